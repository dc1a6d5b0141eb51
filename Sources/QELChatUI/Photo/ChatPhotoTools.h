#pragma once

// The label and ink tools of the photo editor: the label row (new label,
// the 30-label limit), the ink row (palette, pen widths, eraser, the full
// drawing notice) and the label panel (its buttons, text field and style
// chips), drawn by Qml/Photo/ChatPhotoLabelTools.qml, ChatPhotoInkTools.qml
// and ChatPhotoWriting.qml. The views keep nothing of their own; their
// texts and limits are here, and ChatPhotoToolsView gives them the values
// they derive from the draft's committed state.

#include "QELChatUI/Photo/ChatPhotoEdit.h"

#include <QColor>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace qel {

class ChatPhotoDraft;

namespace ChatPhotoCopy {
// The pen-width names by width choice: "Тонкое перо", "Среднее перо",
// "Толстое перо"; there is one width button per name.
QStringList widths();
}  // namespace ChatPhotoCopy

class ChatPhotoToolRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Palette order (the inks' raw values 0…6): spoken names and colours.
    Q_PROPERTY(QStringList inkNames READ inkNames CONSTANT)
    Q_PROPERTY(QList<QColor> inkColors READ inkColors CONSTANT)
    Q_PROPERTY(QStringList widths READ widths CONSTANT)
    // Chip texts in chip order; they are the sizes' and backs' raw values.
    Q_PROPERTY(QStringList sizes READ sizes CONSTANT)
    Q_PROPERTY(QStringList backs READ backs CONSTANT)
    Q_PROPERTY(QString newLabelText READ newLabelText CONSTANT)
    Q_PROPERTY(QString labelsFullText READ labelsFullText CONSTANT)
    Q_PROPERTY(QString drawingFullText READ drawingFullText CONSTANT)
    Q_PROPERTY(QString eraserText READ eraserText CONSTANT)
    Q_PROPERTY(QString cancelText READ cancelText CONSTANT)
    Q_PROPERTY(QString deleteText READ deleteText CONSTANT)
    Q_PROPERTY(QString doneText READ doneText CONSTANT)
    Q_PROPERTY(QString fieldLabel READ fieldLabel CONSTANT)
    // The wait before the label field takes the keyboard, in milliseconds.
    Q_PROPERTY(int typingDelay READ typingDelay CONSTANT)

public:
    explicit ChatPhotoToolRules(QObject* parent = nullptr) : QObject(parent) {}

    static QString inkName(ChatPhotoInk ink);
    static QStringList inkNames();
    // The swatch shows exactly what a stroke of that ink draws.
    static QList<QColor> inkColors();
    static QStringList widths() { return ChatPhotoCopy::widths(); }
    static QStringList sizes();
    static QStringList backs();
    static QString newLabelText();
    static QString labelsFullText();
    static QString drawingFullText();
    static QString eraserText();
    static QString cancelText();
    static QString deleteText();
    static QString doneText();
    static QString fieldLabel();
    static int typingDelay() { return 200; }

    // The pen-width button's capsule: 2, 4 and 6 points thick.
    Q_INVOKABLE static double penThickness(int width) { return 2.0 * width + 2.0; }

    // No new label: the state holds 30 labels or more (one being written
    // is not counted until it is committed).
    static bool labelsFull(const ChatPhotoState& state);
    // The pen refuses a new stroke: 700 strokes, or 80,000 points in all.
    static bool drawingFull(const ChatPhotoState& state);
};

// What the tool views derive from one draft's committed state, following
// the draft's changes. It holds only the draft it reads.
class ChatPhotoToolsView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qel::ChatPhotoDraft* draft READ draft WRITE setDraft NOTIFY draftChanged)
    Q_PROPERTY(bool labelsFull READ labelsFull NOTIFY changed)
    Q_PROPERTY(bool drawingFull READ drawingFull NOTIFY changed)
    // The swatch the ink row marks: the pen's ink, −1 (none) while erasing.
    Q_PROPERTY(int penSwatch READ penSwatch NOTIFY changed)

public:
    explicit ChatPhotoToolsView(QObject* parent = nullptr) : QObject(parent) {}

    ChatPhotoDraft* draft() const { return draft_; }
    void setDraft(ChatPhotoDraft* draft);
    bool labelsFull() const;
    bool drawingFull() const;
    int penSwatch() const;

    // The ink row's palette: that ink for the pen, and the eraser off.
    Q_INVOKABLE void choosePen(int ink) const;
    // The ink row's "Ластик": the eraser on when off and off when on.
    Q_INVOKABLE void toggleEraser() const;
    // The label panel's palette and chips: the label being written takes
    // the ink, size or back, and so does the next new label. Nothing
    // without a label being written or for an unknown value.
    Q_INVOKABLE void restyleInk(int ink) const;
    Q_INVOKABLE void restyleSize(const QString& size) const;
    Q_INVOKABLE void restyleBack(const QString& back) const;

Q_SIGNALS:
    void draftChanged();
    void changed();

private:
    QPointer<ChatPhotoDraft> draft_;
    QMetaObject::Connection follow_;
};

}  // namespace qel
