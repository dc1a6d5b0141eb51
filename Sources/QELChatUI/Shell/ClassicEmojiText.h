#pragma once

// Emoji in the colour emoji font. The default font has plain outline glyphs
// for many emoji and, being first, would draw them; a text holding emoji
// names the colour font for those characters alone (its digits and spaces
// are emoji-sized, so the rest stays in the text's own font).

#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <utility>
#include <vector>


class QSyntaxHighlighter;

namespace qel {

class ClassicEmojiText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString family READ family CONSTANT)

public:
    using QObject::QObject;

    static QString family() { return QStringLiteral("Noto Color Emoji"); }
    // Whether `text` holds a character drawn as an emoji.
    Q_INVOKABLE static bool holds(const QString& text);
    // `text` as rich text: escaped, its spaces and line breaks kept, each
    // run of emoji (with its joiners, modifiers and selectors) in the
    // colour emoji font.
    Q_INVOKABLE static QString markup(const QString& text);
    // Where `text`'s emoji runs lie: their start and length, in UTF-16 units.
    static std::vector<std::pair<int, int>> runs(const QString& text);
};

// The emoji of an editable text in the colour emoji font, as the user types
// them: the field's document keeps its plain text, and only the drawing of
// each emoji run names that font. Set `document` to a TextArea's or
// TextEdit's `textDocument`.
class ClassicEmojiHighlighter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument* document READ document WRITE setDocument NOTIFY documentChanged)

public:
    using QObject::QObject;
    ~ClassicEmojiHighlighter() override;

    QQuickTextDocument* document() const { return document_; }
    void setDocument(QQuickTextDocument* document);

Q_SIGNALS:
    void documentChanged();

private:
    QPointer<QQuickTextDocument> document_;
    QPointer<QSyntaxHighlighter> highlighter_;
};

}  // namespace qel
