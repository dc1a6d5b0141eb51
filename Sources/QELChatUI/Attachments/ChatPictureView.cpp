#include "QELChatUI/Attachments/ChatPictureView.h"

#include <QPainter>

namespace qel {

ChatPictureView::ChatPictureView(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void ChatPictureView::setImage(const QImage& image) {
    image_ = image;
    Q_EMIT imageChanged();
    update();
}

void ChatPictureView::paint(QPainter* painter) {
    if (image_.isNull()) return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(QRectF(0, 0, width(), height()), image_);
}

}  // namespace qel
