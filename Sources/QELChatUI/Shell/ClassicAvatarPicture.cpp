/*
 * Setting the source loads the picture there and then, and painting only scales and clips the
 * image kept from that load; a source that gives no image leaves the item blank.
 */
#include "QELChatUI/Shell/ClassicAvatarPicture.h"

#include <QPainter>
#include <QPainterPath>

namespace qel {

ClassicAvatarPicture::ClassicAvatarPicture(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void ClassicAvatarPicture::setSource(const QUrl& source) {
    if (source_ == source) return;
    source_ = source;
    QString path = source.isLocalFile() ? source.toLocalFile() : QString();
    // QImage takes a path, so qrc:/a/b.png is opened as :/a/b.png. A source that is neither local
    // nor qrc leaves the path empty, which clears the old picture.
    if (source.scheme() == QLatin1String("qrc")) path = QLatin1Char(':') + source.path();
    image_ = path.isEmpty() ? QImage() : QImage(path);
    update();
    Q_EMIT sourceChanged();
}

void ClassicAvatarPicture::paint(QPainter* painter) {
    if (image_.isNull() || width() <= 0 || height() <= 0) return;
    const QRectF frame(0, 0, width(), height());
    // A 200 by 100 picture in a 50 by 50 item becomes 100 by 50 and is placed from x = -25, so 25
    // is cut at either side.
    const QSizeF filled = QSizeF(image_.size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(frame.center().x() - filled.width() / 2, frame.center().y() - filled.height() / 2,
                        filled.width(), filled.height());
    QPainterPath circle;
    circle.addEllipse(frame);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setClipPath(circle);
    painter->drawImage(target, image_);
}

}  // namespace qel
