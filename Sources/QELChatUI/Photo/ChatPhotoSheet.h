#pragma once

// The photo sheet's rules and its picture. The sheet (Qml/Photo/
// ChatPhotoSheet.qml) shows one draft of the photo desk: a preview with
// "Отправить как есть" / "Отправить" and "Изменить фото", the editor in its
// place while the draft is edited, and the question before edits are thrown
// away. It keeps nothing of its own: what it shows is read from the draft,
// and its two decisions (what "Отмена" and the question's "Удалить" do) are
// the rules below.

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qel {

class ChatPhotoDesk;
class ChatPhotoDraft;

class ChatPhotoSheetRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString cancelText READ cancelText CONSTANT)
    Q_PROPERTY(QString editText READ editText CONSTANT)
    Q_PROPERTY(QString photoLabel READ photoLabel CONSTANT)
    Q_PROPERTY(QString questionTitle READ questionTitle CONSTANT)
    Q_PROPERTY(QString questionDelete READ questionDelete CONSTANT)
    Q_PROPERTY(QString questionKeep READ questionKeep CONSTANT)

public:
    explicit ChatPhotoSheetRules(QObject* parent = nullptr) : QObject(parent) {}

    static QString cancelText();
    static QString editText();
    static QString photoLabel();
    static QString questionTitle();
    static QString questionDelete();
    static QString questionKeep();

    // The send button: "Отправить как есть" until the edit was rendered,
    // "Отправить" once a rendering will be sent.
    Q_INVOKABLE static QString sendText(bool rendered);

    // The picture the preview shows: the last rendering, else the prepared
    // full-size copy, else the photo as picked; a null image when the draft
    // holds none of them (closed, or nothing decoded).
    static QImage shown(const ChatPhotoDraft& draft);

    // The preview's "Отмена": an edited draft raises the question; any
    // other lets go of the desk's draft, which removes the sheet.
    Q_INVOKABLE static void cancel(qel::ChatPhotoDraft* draft, qel::ChatPhotoDesk* desk);
    // The question's "Удалить": asked from the editor, the edit returns to
    // where it was when the editor opened and the preview shows again (a
    // result rendered earlier stays); asked from the preview, the desk
    // lets go of the draft. Either way the question is answered.
    Q_INVOKABLE static void discard(qel::ChatPhotoDraft* draft, qel::ChatPhotoDesk* desk);
};

// The preview's photo: the picture of ChatPhotoSheetRules::shown, scaled to
// fit the item and centred, redrawn whenever the draft changes. Without a
// picture it draws nothing and keeps its place.
class ChatPhotoPreviewPicture : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qel::ChatPhotoDraft* draft READ draft WRITE setDraft NOTIFY draftChanged)
    // The size of the picture shown (0 × 0 without one).
    Q_PROPERTY(int pictureWidth READ pictureWidth NOTIFY pictureChanged)
    Q_PROPERTY(int pictureHeight READ pictureHeight NOTIFY pictureChanged)

public:
    explicit ChatPhotoPreviewPicture(QQuickItem* parent = nullptr);

    ChatPhotoDraft* draft() const { return draft_; }
    void setDraft(ChatPhotoDraft* draft);
    QImage picture() const;
    int pictureWidth() const { return picture().width(); }
    int pictureHeight() const { return picture().height(); }
    // Where the picture lands inside an item of `width` × `height`: the
    // largest centred rectangle of the picture's proportions.
    static QRectF fitted(QSizeF picture, double width, double height);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void draftChanged();
    void pictureChanged();

private:
    void follow();

    QPointer<ChatPhotoDraft> draft_;
    QMetaObject::Connection changed_;
};

}  // namespace qel
