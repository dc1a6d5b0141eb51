#pragma once

// Emoji in the colour emoji font. The default font has plain outline glyphs
// for many emoji and, being first, would draw them; a text holding emoji
// names the colour font for those characters alone (its digits and spaces
// are emoji-sized, so the rest stays in the text's own font).

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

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
};

}  // namespace qel
