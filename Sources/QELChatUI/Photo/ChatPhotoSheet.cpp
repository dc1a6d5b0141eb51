/*
 * Supplies the photo sheet's texts, decides what cancelling and discarding do to a draft, and
 * paints the preview. The decisions act on the draft and desk passed in and keep no state. The
 * preview item holds a weak pointer to its draft and, on each change signal, announces a new
 * picture and repaints, fetching the image anew from the draft while painting.
 */
#include "QELChatUI/Photo/ChatPhotoSheet.h"

#include "QELChatUI/Photo/ChatPhotoDesk.h"
#include "QELChatUI/Photo/ChatPhotoDraft.h"
#include "QELChatUI/Photo/ChatPhotoResult.h"

#include <QPainter>

namespace qel {

QString ChatPhotoSheetRules::cancelText() { return QStringLiteral("Отмена"); }
QString ChatPhotoSheetRules::editText() { return QStringLiteral("Изменить фото"); }
QString ChatPhotoSheetRules::photoLabel() { return QStringLiteral("Фото"); }
QString ChatPhotoSheetRules::questionTitle() { return QStringLiteral("Удалить изменения?"); }
QString ChatPhotoSheetRules::questionDelete() { return QStringLiteral("Удалить"); }
QString ChatPhotoSheetRules::questionKeep() { return QStringLiteral("Отмена"); }

QString ChatPhotoSheetRules::sendText(bool rendered) {
    return rendered ? QStringLiteral("Отправить") : QStringLiteral("Отправить как есть");
}

QImage ChatPhotoSheetRules::shown(const ChatPhotoDraft& draft) {
    if (const ChatPhotoResult* result = draft.result(); result != nullptr && !result->image.isNull()) {
        return result->image;
    }
    if (const ChatPhotoSource* source = draft.source(); source != nullptr && !source->image().isNull()) {
        return source->image();
    }
    if (draft.pixels() && !draft.pixels()->isNull()) return *draft.pixels();
    return {};
}

void ChatPhotoSheetRules::cancel(ChatPhotoDraft* draft, ChatPhotoDesk* desk) {
    // A missing draft counts as unedited, so cancelling still reaches the desk.
    if (draft != nullptr && draft->edited()) {
        draft->setAsking(true);
        return;
    }
    if (desk != nullptr) desk->drop();
}

void ChatPhotoSheetRules::discard(ChatPhotoDraft* draft, ChatPhotoDesk* desk) {
    if (draft != nullptr && draft->editing()) {
        draft->back();
        draft->setAsking(false);
        return;
    }
    // Dropping may destroy the draft: it is not touched afterwards (closing
    // it has answered the question already).
    if (desk != nullptr) {
        desk->drop();
    } else if (draft != nullptr) {
        draft->setAsking(false);
    }
}

ChatPhotoPreviewPicture::ChatPhotoPreviewPicture(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void ChatPhotoPreviewPicture::setDraft(ChatPhotoDraft* draft) {
    if (draft_ == draft) return;
    // The old draft's signal is cut before the pointer changes, or it would go on triggering
    // repaints here.
    QObject::disconnect(changed_);
    draft_ = draft;
    if (draft != nullptr) changed_ = connect(draft, &ChatPhotoDraft::changed, this, &ChatPhotoPreviewPicture::follow);
    Q_EMIT draftChanged();
    // Runs for a null draft too, so the previous picture is cleared from the item.
    follow();
}

QImage ChatPhotoPreviewPicture::picture() const {
    // The pointer turns null when the draft is destroyed, which yields a null image.
    return draft_ ? ChatPhotoSheetRules::shown(*draft_) : QImage();
}

// The smaller ratio wins so that both sides fit. A 400 × 200 picture in a 300 × 300 item gets
// min(0.75, 1.5) = 0.75, so 300 × 150 placed at (0, 75). The negated comparisons also turn away
// NaN sizes.
QRectF ChatPhotoPreviewPicture::fitted(QSizeF picture, double width, double height) {
    if (picture.isEmpty() || !(width > 0) || !(height > 0)) return {};
    const double scale = std::min(width / picture.width(), height / picture.height());
    const QSizeF size(picture.width() * scale, picture.height() * scale);
    return QRectF(QPointF((width - size.width()) / 2, (height - size.height()) / 2), size);
}

void ChatPhotoPreviewPicture::paint(QPainter* painter) {
    const QImage image = picture();
    if (image.isNull()) return;
    const QRectF target = fitted(image.size(), width(), height());
    if (target.isEmpty()) return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, image);
}

void ChatPhotoPreviewPicture::follow() {
    Q_EMIT pictureChanged();
    update();
}

}  // namespace qel
