/*
 * Composes an edited photo and turns it into an attachment. The drawing routine lays down the
 * tinted photo, then the ink, then the labels, inside one clip. Rasterising calls it on a bitmap
 * of the cropped size, with the painter shifted so that the crop's corner falls on the first
 * pixel. Making a result runs in a fixed order: rasterise, encode down the quality ladder, then
 * build the thumbnail from the encoded bytes. Helpers return no picture on failure, and the making
 * step turns that into an exception.
 */
#include "QELChatUI/Photo/ChatPhotoResult.h"

#include "QELChatUI/Attachments/ChatMediaError.h"

#include <QColorSpace>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>
#include <QRect>
#include <QRectF>
#include <QTransform>

#include <cmath>

namespace qel {
namespace {

bool whole(double v) { return std::abs(v - std::round(v)) < 1e-9; }

// Whether `t` maps whole pixels onto whole pixels (quarter turns, mirrors
// and whole shifts at scale 1): drawn unfiltered, such a picture keeps
// every pixel exactly, while filtering would blend neighbours.
bool movesWholePixels(const QTransform& t) {
    // Lets through -1, 0 and 1, the entries a quarter turn or mirror can have; a scale of 2 fails
    // here.
    const auto unit = [](double v) { return whole(v) && std::abs(v) <= 1.0 + 1e-9; };
    // The determinant must be 1 or -1, which rejects collapsed matrices. A quarter turn (0, 1, -1,
    // 0) gives 0·0 - 1·(-1) = 1 and passes, while a shift by half a pixel fails on dx.
    return t.type() <= QTransform::TxRotate && unit(t.m11()) && unit(t.m12()) && unit(t.m21()) && unit(t.m22()) &&
           std::abs(std::abs(t.m11() * t.m22() - t.m12() * t.m21()) - 1) < 1e-9 && whole(t.dx()) && whole(t.dy());
}

// Strokes on a layer of their own, in device pixels over the part of the
// photo that can show, then laid over what `painter` has drawn.
void drawInk(const ChatPhotoState& state, QSizeF size, QPainter& painter, const ChatPhotoStroke* live) {
    QPaintDevice* device = painter.device();
    if (device == nullptr) return;
    const QTransform toDevice = painter.deviceTransform();
    const double ratio = device->devicePixelRatio();
    const QRect bounds(0, 0, static_cast<int>(std::ceil(device->width() * ratio)),
                       static_cast<int>(std::ceil(device->height() * ratio)));
    // The layer covers just the photo's part of the device, cut further by the clip, so a zoomed
    // view does not allocate a layer for pixels that cannot show.
    QRect area = toDevice.mapRect(QRectF(QPointF(0, 0), size)).toAlignedRect() & bounds;
    if (painter.hasClipping()) area &= toDevice.mapRect(painter.clipBoundingRect()).toAlignedRect();
    if (area.isEmpty()) return;
    QImage layer(area.size(), QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull()) return;
    layer.fill(Qt::transparent);
    {
        QPainter ink(&layer);
        ink.setRenderHint(QPainter::Antialiasing);
        // Points go to device pixels first and are then shifted into the layer: with the area
        // starting at x = 100, device pixel 130 becomes layer pixel 30.
        ink.setTransform(toDevice * QTransform::fromTranslate(-area.x(), -area.y()));
        ink.setPen(QPen(Qt::black, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        for (const ChatPhotoStroke& stroke : state.strokes) {
            ink.save();
            stroke.draw(ink, size, true);
            ink.restore();
        }
        if (live != nullptr) live->draw(ink, size, false);
    }
    painter.save();
    painter.setWorldTransform(QTransform());
    // Whatever the device adds to the world transform (its pixel ratio) is
    // undone so that one layer pixel covers one device pixel.
    const QTransform extra = painter.deviceTransform();
    // The two factors cancel what the painter adds: at ratio 2 the inverse halves and the device
    // doubles, leaving a plain shift by the area's corner.
    painter.setWorldTransform(QTransform::fromTranslate(area.x(), area.y()) * extra.inverted());
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QPointF(0, 0), layer);
    painter.restore();
}

}  // namespace

void ChatPhotoResult::draw(const ChatPhotoState& state, const QImage* picture, QSizeF size, QPainter& painter,
                           const ChatPhotoStroke* live) {
    painter.save();
    painter.setClipRect(QRectF(QPointF(0, 0), state.turn.shown(size)), Qt::IntersectClip);
    painter.save();
    painter.setTransform(state.turn.transform(size), true);
    if (picture != nullptr && !picture->isNull()) {
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform, !movesWholePixels(painter.deviceTransform()));
        painter.drawImage(QRectF(QPointF(0, 0), size), *picture);
        painter.restore();
    }
    if (!state.strokes.empty() || live != nullptr) drawInk(state, size, painter, live);
    // Ends the turn but keeps the clip, since labels are placed in shown coordinates and receive
    // the turn as an argument.
    painter.restore();
    for (const ChatPhotoLabel& label : state.labels) {
        painter.save();
        label.draw(painter, size, state.turn);
        painter.restore();
    }
    painter.restore();
}

std::optional<QImage> ChatPhotoResult::raster(const ChatPhotoState& state, const ChatPhotoSource& source) {
    const std::optional<QImage> tinted = source.colored(state.color.matrix());
    if (!tinted || tinted->isNull()) return std::nullopt;
    const QSizeF size(tinted->width(), tinted->height());
    const QRect crop = ChatPhotoState::pixels(state.crop, tinted->width(), tinted->height());
    // The crop is in photo pixels; after a quarter turn its width and height trade places, so the
    // bitmap is sized from the turned rectangle.
    const QRectF shown = state.turn.seen(QRectF(crop), size);
    const auto w = static_cast<int>(std::lround(shown.width()));
    const auto h = static_cast<int>(std::lround(shown.height()));
    if (w <= 0 || h <= 0) return std::nullopt;
    QImage out(w, h, QImage::Format_RGBX8888);
    if (out.isNull()) return std::nullopt;
    out.setColorSpace(QColorSpace(QColorSpace::SRgb));
    // The format carries no alpha, so transparent parts of a photo come out white.
    out.fill(Qt::white);
    QPainter painter;
    if (!painter.begin(&out)) return std::nullopt;
    painter.translate(-shown.x(), -shown.y());
    draw(state, &*tinted, size, painter, nullptr);
    painter.end();
    return out;
}

QByteArray ChatPhotoResult::encoded(const QImage& image, qsizetype limit) {
    for (const double quality : qualities) {
        QByteArray jpeg = ChatPhotoJPEG::bare(ChatAttachmentMedia::encode(image, "jpeg", quality));
        // The size is measured after the filter, and a JPEG of exactly the limit still fits. With
        // a limit of 1000 and sizes 1400 and 1000, the second quality is returned.
        if (jpeg.size() <= limit) return jpeg;
    }
    throw ChatMediaError(ChatMediaError::Code::tooLarge);
}

ChatPhotoResult ChatPhotoResult::make(const ChatPhotoSource& source, const ChatPhotoState& state, const QString& name,
                                      qsizetype limit) {
    std::optional<QImage> picture = raster(state, source);
    if (!picture) throw ChatMediaError(ChatMediaError::Code::invalidImage);
    QByteArray bytes = encoded(*picture, limit);
    // Made from the encoded bytes and filtered separately, because it is a JPEG of its own; this
    // must come before the bytes are moved into the draft.
    QByteArray thumbnail = ChatPhotoJPEG::bare(ChatAttachmentMedia::thumbnail(bytes));
    return ChatPhotoResult{state, std::move(*picture),
                           ChatAttachmentDraft{name, std::move(bytes), QStringLiteral("image"), std::move(thumbnail)}};
}

}  // namespace qel
