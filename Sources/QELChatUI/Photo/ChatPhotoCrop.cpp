/*
 * Holds the geometry of cropping: mapping between a photo and its turned or mirrored view, the
 * aspect presets, and the crop frame with its handles. ChatPhotoTurn::seen and source are
 * inverses, and the rectangle versions and the transform are built from the point versions.
 * ChatPhotoFrame::drag and place change the frame while holding it to the minimum size and the
 * bounds, with the bounds winning when a fixed ratio makes the two conflict. chatPhotoPixels
 * finally turns a fractional crop into whole pixels inside the image.
 */
#include "QELChatUI/Photo/ChatPhotoCrop.h"

#include <algorithm>
#include <cmath>

namespace qel {

namespace {

// The rectangle spanned by two corner images.
QRectF spanned(QPointF a, QPointF b) {
    return QRectF(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(a.x() - b.x()), std::abs(a.y() - b.y()));
}

// A floored or ceiled coordinate cut into 0…limit; not a number is 0.
int cut(double v, int limit) {
    if (!(v > 0)) return 0;
    // Testing the limit before the cast keeps huge or infinite values out of the conversion, which
    // is undefined for a double that does not fit an int.
    if (v >= limit) return limit;
    return static_cast<int>(v);
}

}  // namespace

// Turns

QPointF ChatPhotoTurn::seen(QPointF point, QSizeF photo) const {
    // The width and height are those of the unturned photo. Mirroring happens first, then the
    // clockwise quarter turns; in a 400 × 300 photo one quarter takes (10, 20) to (280, 10), or to
    // (280, 390) when mirrored.
    const double w = photo.width();
    const double h = photo.height();
    double x = point.x();
    const double y = point.y();
    if (mirrored) x = w - x;
    switch (quarters) {
    case 1: return QPointF(h - y, x);
    case 2: return QPointF(w - x, h - y);
    case 3: return QPointF(y, w - x);
    default: return QPointF(x, y);
    }
}

QRectF ChatPhotoTurn::seen(const QRectF& rect, QSizeF photo) const {
    const QRectF r = rect.normalized();
    // Opposite corners stay opposite under these turns but may swap sides, so the rectangle is
    // rebuilt from their minimum and distance.
    return spanned(seen(r.topLeft(), photo), seen(r.bottomRight(), photo));
}

// Undoes seen in reverse order, the turn first and the mirror last. For a 400 × 300 photo and one
// quarter, (280, 10) goes back to (10, 20). A change to a case in one method needs the matching
// change in the other.
QPointF ChatPhotoTurn::source(QPointF point, QSizeF photo) const {
    const double w = photo.width();
    const double h = photo.height();
    const double sx = point.x();
    const double sy = point.y();
    QPointF p;
    switch (quarters) {
    case 1: p = QPointF(sy, h - sx); break;
    case 2: p = QPointF(w - sx, h - sy); break;
    case 3: p = QPointF(w - sy, sx); break;
    default: p = QPointF(sx, sy); break;
    }
    if (mirrored) p.setX(w - p.x());
    return p;
}

QRectF ChatPhotoTurn::source(const QRectF& rect, QSizeF photo) const {
    const QRectF r = rect.normalized();
    return spanned(source(r.topLeft(), photo), source(r.bottomRight(), photo));
}

QTransform ChatPhotoTurn::transform(QSizeF photo) const {
    // The mapping is affine, so the images of the origin and of the two unit points determine it
    // fully. Deriving it from seen keeps the two in agreement.
    const QPointF o = seen(QPointF(0, 0), photo);
    const QPointF ex = seen(QPointF(1, 0), photo) - o;
    const QPointF ey = seen(QPointF(0, 1), photo) - o;
    return QTransform(ex.x(), ex.y(), ey.x(), ey.y(), o.x(), o.y());
}

QSizeF ChatPhotoTurn::shown(QSizeF photo) const {
    return quarters == 1 || quarters == 3 ? photo.transposed() : photo;
}

// Presets

const std::array<ChatPhotoAspect, 5>& ChatPhotoAspect::all() {
    static const std::array<ChatPhotoAspect, 5> cases{free, original, square, fourThree, sixteenNine};
    return cases;
}

std::optional<ChatPhotoAspect> ChatPhotoAspect::fromRaw(const QString& raw) {
    for (ChatPhotoAspect aspect : all()) {
        if (aspect.raw() == raw) return aspect;
    }
    return std::nullopt;
}

QString ChatPhotoAspect::raw() const {
    switch (case_) {
    case free: return QStringLiteral("Свободно");
    case original: return QStringLiteral("Как в оригинале");
    case square: return QStringLiteral("1:1");
    case fourThree: return QStringLiteral("4:3");
    case sixteenNine: return QStringLiteral("16:9");
    }
    return {};
}

// The result is width over height. The 4:3 and 16:9 presets follow the orientation of the given
// size: 300 × 400 gives 0.75 for 4:3, while a square size counts as landscape. None means no fixed
// ratio, which is also the answer for an empty size.
std::optional<double> ChatPhotoAspect::ratio(QSizeF size) const {
    const double w = size.width();
    const double h = size.height();
    if (!(w > 0) || !(h > 0)) return std::nullopt;
    switch (case_) {
    case free: return std::nullopt;
    case original: return w / h;
    case square: return 1.0;
    case fourThree: return w < h ? 0.75 : 4.0 / 3.0;
    case sixteenNine: return w < h ? 0.5625 : 16.0 / 9.0;
    }
    return std::nullopt;
}

// Handles

const std::array<ChatPhotoHandle, 8>& ChatPhotoHandle::all() {
    static const std::array<ChatPhotoHandle, 8> cases{topLeft, top, topRight, right, bottomRight, bottom, bottomLeft, left};
    return cases;
}

QPointF ChatPhotoHandle::point(const QRectF& rect) const {
    const QRectF r = rect.normalized();
    // A handle that moves neither edge of an axis sits at the middle of that axis.
    const double x = movesLeft() ? r.left() : movesRight() ? r.right() : r.center().x();
    const double y = movesTop() ? r.top() : movesBottom() ? r.bottom() : r.center().y();
    return QPointF(x, y);
}

// The frame

void ChatPhotoFrame::drag(ChatPhotoHandle handle, QPointF by, std::optional<double> ratio) {
    const double bw = size.width();
    const double bh = size.height();
    // The minimum is cut to the photo's own size, so a photo smaller than the minimum can still be
    // framed whole.
    const double mw = std::min(bw, least);
    const double mh = std::min(bh, least);
    const QRectF o = rect.normalized();
    const double oMinX = o.left(), oMaxX = o.right(), oMinY = o.top(), oMaxY = o.bottom();
    const double oMidX = (oMinX + oMaxX) / 2;
    const double oMidY = (oMinY + oMaxY) / 2;

    double minX = oMinX, maxX = oMaxX, minY = oMinY, maxY = oMaxY;
    // Only edges belonging to the handle move. Each is held first to the photo's border and then
    // to the minimum distance from the opposite edge.
    if (handle.movesLeft()) minX = std::min(std::max(oMinX + by.x(), 0.0), oMaxX - mw);
    if (handle.movesRight()) maxX = std::max(oMinX + mw, std::min(oMaxX + by.x(), bw));
    if (handle.movesTop()) minY = std::min(std::max(oMinY + by.y(), 0.0), oMaxY - mh);
    if (handle.movesBottom()) maxY = std::max(oMinY + mh, std::min(oMaxY + by.y(), bh));

    // A missing, zero, negative or non-finite ratio means a free drag, and the edges are used as
    // they are.
    if (!ratio || !(*ratio > 0) || !std::isfinite(*ratio)) {
        rect = QRectF(minX, minY, maxX - minX, maxY - minY);
        return;
    }
    const double r = *ratio;
    const double nW = maxX - minX;
    const double nH = maxY - minY;

    // Side handles let the width lead and top or bottom handles the height. For a corner the
    // larger demand wins: at ratio 1, a drag to 200 × 150 asks for a width of 200.
    double candidate = nW;
    if (handle.isCorner()) candidate = std::max(nW, nH * r);
    else if (handle == ChatPhotoHandle::top || handle == ChatPhotoHandle::bottom) candidate = nH * r;

    // Room the fixed side leaves: the opposite edge, or the centre when
    // neither edge of that axis moves.
    const double roomX = handle.movesRight() ? bw - oMinX
                         : handle.movesLeft() ? oMaxX
                                              : 2 * std::min(oMidX, bw - oMidX);
    const double roomY = handle.movesTop()      ? oMaxY
                         : handle.movesBottom() ? bh - oMinY
                                                : 2 * std::min(oMidY, bh - oMidY);
    // Both limits are widths, with the height limits converted through the ratio: 90 points of
    // vertical room at 16:9 allow a width of 160.
    const double lower = std::max(mw, mh * r);
    const double upper = std::min(roomY * r, roomX);
    // The upper limit is applied last, so the frame stays within its room even where that makes it
    // smaller than the minimum.
    const double width = std::min(upper, std::max(candidate, lower));
    const double height = width / r;

    // The edge opposite the handle stays put; on an axis the handle does not move, the frame grows
    // evenly about its centre.
    const double x = handle.movesRight() ? oMinX : handle.movesLeft() ? oMaxX - width : oMidX - width / 2;
    const double y = handle.movesTop() ? oMaxY - height : handle.movesBottom() ? oMinY : oMidY - height / 2;
    rect = QRectF(x, y, width, height);
}

void ChatPhotoFrame::place(double width, double height, std::optional<double> ratio) {
    (void)ratio;
    if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height)) return;
    const double bw = size.width();
    const double bh = size.height();
    // t enlarges the request to the minimum and u then shrinks it to the photo. Both scale the two
    // sides alike, so the proportions survive: 800 × 300 asked of a 400 × 300 photo gives u = 0.5
    // and 400 × 150.
    const double t = std::max({std::min(bw, least) / width, std::min(bh, least) / height, 1.0});
    const double u = std::min({bh / (t * height), bw / (t * width), 1.0});
    const double w = t * width * u;
    const double h = t * height * u;
    const QPointF mid = rect.normalized().center();
    // The old centre is kept where possible; a frame that would cross a border is shifted inside,
    // not cut.
    const double x = std::min(std::max(mid.x() - w / 2, 0.0), bw - w);
    const double y = std::min(std::max(mid.y() - h / 2, 0.0), bh - h);
    rect = QRectF(x, y, w, h);
}

bool operator==(const ChatPhotoFrame& a, const ChatPhotoFrame& b) {
    // The sides are compared one by one because QSizeF's own equality is fuzzy.
    return a.size.width() == b.size.width() && a.size.height() == b.size.height() && chatPhotoSameRect(a.rect, b.rect);
}

// Whole pixels

QRect chatPhotoPixels(const std::optional<QRectF>& crop, int width, int height) {
    const int w = std::max(width, 0);
    const int h = std::max(height, 0);
    if (!crop) return QRect(0, 0, w, h);
    const int mw = std::min(w, static_cast<int>(ChatPhotoFrame::least));
    const int mh = std::min(h, static_cast<int>(ChatPhotoFrame::least));
    const QRectF c = crop->normalized();
    // Rounding outwards keeps every pixel the crop touches: edges at 10.3 and 20.2 become 10 and
    // 21, a width of 11.
    int left = cut(std::floor(c.left()), w);
    int right = cut(std::ceil(c.right()), w);
    int top = cut(std::floor(c.top()), h);
    int bottom = cut(std::ceil(c.bottom()), h);
    if (right - left < mw) {
        // Moving the left edge back when needed leaves room for the minimum width before the right
        // edge is set from it.
        left = std::min(w - mw, left);
        right = left + mw;
    }
    if (bottom - top < mh) {
        top = std::min(h - mh, top);
        bottom = top + mh;
    }
    return QRect(left, top, right - left, bottom - top);
}

}  // namespace qel
