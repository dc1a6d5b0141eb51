/*
 * Holds an image with its fill mode and corner radius, schedules a repaint when they are set, and
 * paints the image stretched over the item or scaled to cover it.
 */
#include "QELChatUI/Attachments/ChatPictureView.h"
#include "QELChatUI/Shell/ClassicAccessibleButton.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace qel {

ChatPictureView::ChatPictureView(QQuickItem* parent) : QQuickPaintedItem(parent) { installAccessibleButtons(); }

// Images are not compared, so setting the same one again still notifies and repaints.
void ChatPictureView::setImage(const QImage& image) {
    image_ = image;
    Q_EMIT imageChanged();
    update();
}

void ChatPictureView::setFilled(bool value) {
    if (filled_ == value) return;
    filled_ = value;
    Q_EMIT imageChanged();
    update();
}

void ChatPictureView::setRadius(double value) {
    // Raised to 0 before the comparison, so a negative value on a zero radius counts as no change.
    value = std::max(value, 0.0);
    if (radius_ == value) return;
    radius_ = value;
    Q_EMIT imageChanged();
    update();
}

void ChatPictureView::paint(QPainter* painter) {
    if (image_.isNull() || width() <= 0 || height() <= 0) return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF frame(0, 0, width(), height());
    if (radius_ > 0) {
        QPainterPath rounded;
        rounded.addRoundedRect(frame, radius_, radius_);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setClipPath(rounded);
    }
    if (!filled_) {
        painter->drawImage(frame, image_);
        return;
    }
    // Covering the frame: the shorter side fits, the longer one overflows.
    const double k = std::max(width() / image_.width(), height() / image_.height());
    // A 400x200 image in a 100x100 frame gets k = max(0.25, 0.5) = 0.5 and size 200x100, so 50 is
    // cut on each side.
    const QSizeF size(image_.width() * k, image_.height() * k);
    // Intersecting keeps the rounded clip set above; replacing it would bring the square corners
    // back.
    painter->setClipRect(frame, Qt::IntersectClip);
    painter->drawImage(QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size), image_);
}

}  // namespace qel
