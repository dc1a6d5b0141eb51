/*
 * Hides a source item and paints a blurred snapshot of it instead, renewed by a timer. Changes of
 * source or activity go through apply(), which drops the old grab and either restores the source
 * or hides it and starts grabbing. Grabs finish asynchronously: regrab() stores the request in
 * grab_, and only the result that still matches it is blurred and painted.
 */
#include "QELChatUI/Shell/ChatCaptureBlur.h"

#include <QPainter>

#include <algorithm>
#include <vector>

namespace qel {
namespace {

// One box pass of half-width `r` along rows (horizontal) or columns.
void boxPass(QImage& image, int r, bool horizontal) {
    // A zero half-width would average each pixel with itself, so the pass is skipped.
    if (r <= 0) return;
    const int width = image.width();
    const int height = image.height();
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    std::vector<int> sums(4);
    std::vector<QRgb> line(static_cast<std::size_t>(length));
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> QRgb& {
            return horizontal ? reinterpret_cast<QRgb*>(image.scanLine(l))[i]
                              : reinterpret_cast<QRgb*>(image.scanLine(i))[l];
        };
        // The line is copied first because results are written back in place, while the moving
        // window still needs the unblurred pixels behind it.
        for (int i = 0; i < length; ++i) line[static_cast<std::size_t>(i)] = at(i);
        // Indexes past either end repeat the edge pixel, so the window always holds 2 * r + 1
        // samples and borders do not darken.
        auto pixel = [&](int i) { return line[static_cast<std::size_t>(std::clamp(i, 0, length - 1))]; };
        int a = 0, red = 0, green = 0, blue = 0;
        for (int i = -r; i <= r; ++i) {
            const QRgb p = pixel(i);
            a += qAlpha(p); red += qRed(p); green += qGreen(p); blue += qBlue(p);
        }
        const int span = 2 * r + 1;
        // The sums slide instead of being rebuilt, so the cost per pixel does not depend on r.
        // With r = 1 and values 10, 20, 60, the first sum is 10 + 10 + 20 = 40, giving 13; then 10
        // leaves and 60 enters, giving 90 / 3 = 30.
        for (int i = 0; i < length; ++i) {
            at(i) = qRgba(red / span, green / span, blue / span, a / span);
            const QRgb out = pixel(i - r);
            const QRgb in = pixel(i + r + 1);
            a += qAlpha(in) - qAlpha(out);
            red += qRed(in) - qRed(out);
            green += qGreen(in) - qGreen(out);
            blue += qBlue(in) - qBlue(out);
        }
    }
}

}  // namespace

ChatCaptureBlur::ChatCaptureBlur(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAcceptedMouseButtons(Qt::NoButton);
    refresh_.setInterval(500);
    connect(&refresh_, &QTimer::timeout, this, [this] {
        // A tick is skipped while a grab is unanswered, so slow grabs do not pile up.
        if (!pending_) regrab();
    });
}

void ChatCaptureBlur::setSource(QQuickItem* source) {
    if (source_ == source) return;
    const bool wasActive = active_;
    // Deactivating first gives the old source its opacity back; reactivating afterwards saves and
    // hides the new one. Swapping source_ directly would leave the old item invisible.
    setActive(false);
    source_ = source;
    Q_EMIT sourceChanged();
    setActive(wasActive);
}

void ChatCaptureBlur::setRadius(int radius) {
    radius = std::max(0, radius);
    if (radius_ == radius) return;
    radius_ = radius;
    Q_EMIT radiusChanged();
    if (active_) regrab();
}

void ChatCaptureBlur::setActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    apply();
    Q_EMIT activeChanged();
}

void ChatCaptureBlur::apply() {
    refresh_.stop();
    // Clearing grab_ makes a result still under way fail the comparison in regrab(), so it cannot
    // bring back an outdated image.
    grab_.reset();
    pending_ = false;
    if (!active_ || source_ == nullptr) {
        if (source_ != nullptr) source_->setOpacity(sourceOpacity_);
        const bool wasReady = ready();
        blurred_ = QImage();
        update();
        if (wasReady) Q_EMIT readyChanged();
        return;
    }
    // The sharp content is never drawn while captured: it is hidden before
    // the first blurred grab is ready.
    sourceOpacity_ = source_->opacity() > 0 ? source_->opacity() : 1.0;
    source_->setOpacity(0);
    refresh_.start();
    regrab();
}

void ChatCaptureBlur::regrab() {
    if (!active_ || source_ == nullptr || source_->width() <= 0 || source_->height() <= 0) return;
    QSharedPointer<QQuickItemGrabResult> grab = source_->grabToImage();
    // With no grab started, pending_ is left alone and a later timer tick can try again.
    if (grab.isNull()) return;
    pending_ = true;
    grab_ = grab;
    QPointer<ChatCaptureBlur> self(this);
    connect(grab.data(), &QQuickItemGrabResult::ready, this, [self, grab] {
        // A newer request, such as one made by setRadius(), replaces grab_, and the older result
        // is then ignored.
        if (self == nullptr || self->grab_ != grab) return;
        self->grab_.reset();
        self->pending_ = false;
        if (!self->active_) return;
        const bool wasReady = self->ready();
        QImage image = grab->image().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        self->blurred_ = blur(image, self->radius_);
        self->update();
        if (!wasReady) Q_EMIT self->readyChanged();
    });
}

QImage ChatCaptureBlur::blur(const QImage& source, int radius) {
    QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (radius <= 0 || image.isNull()) return image;
    // Three passes spread the radius between them: 20 gives r = 6 and a reach of 18 pixels. Radii
    // of 1 and 2 would divide to 0, so r is at least 1.
    const int r = std::max(1, radius / 3);
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(image, r, true);
        boxPass(image, r, false);
    }
    return image;
}

void ChatCaptureBlur::paint(QPainter* painter) {
    if (!active_ || blurred_.isNull()) return;
    // The image is scaled to this item's size, which may differ from the grab's size in pixels.
    painter->drawImage(QRectF(0, 0, width(), height()), blurred_);
}

}  // namespace qel
