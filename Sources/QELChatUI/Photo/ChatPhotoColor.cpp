/*
 * Turns colour settings into one affine matrix and applies it to an opaque sRGB copy of a picture.
 * Filters and slider levels each yield a small matrix, and ChatPhotoColor::matrix chains them with
 * then, so a pixel is rounded and clipped once, however many adjustments are combined.
 * ChatPhotoSource::make fixes the byte layout that ChatPhotoMatrix::apply relies on, and colored
 * scales a copy first and tints it afterwards, leaving the stored image as it was. Failures to
 * build a bitmap come back as an empty optional.
 */
#include "QELChatUI/Photo/ChatPhotoColor.h"

#include <QColorSpace>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace qel {

namespace {

// Weights of red, green and blue in the luminance the saturation blends with.
constexpr double lumaRed = 0.299;
constexpr double lumaGreen = 0.587;
// The three weights add up to 1, which is what lets saturation leave greys unchanged.
constexpr double lumaBlue = 0.114;

constexpr double brightnessStep = 0.75;
constexpr double middle = 127.5;

// Rounds half up into a byte; anything below 0, and a value that is not a
// number, is 0.
inline std::uint8_t toByte(double v) {
    if (!(v >= 0)) return 0;
    // Capping before the half is added keeps the cast in range: 300 becomes 255.5 and truncates to
    // 255, while 127.5 becomes 128.
    return static_cast<std::uint8_t>(std::min(v, 255.0) + 0.5);
}

const QColorSpace& srgb() {
    static const QColorSpace space(QColorSpace::SRgb);
    return space;
}

}  // namespace

// The matrix

const ChatPhotoMatrix ChatPhotoMatrix::identity{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}};

// The product is next × this, so the order of calls matters. This matrix's offset also passes
// through next's weights: brightness(10) adds 7.5, and a following contrast(2) turns v into 2(v +
// 7.5) − 127.5, an offset of −112.5.
ChatPhotoMatrix ChatPhotoMatrix::then(const ChatPhotoMatrix& next) const {
    ChatPhotoMatrix out;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            out.cells[static_cast<std::size_t>(i * 4 + j)] =
                next.cell(i, 0) * cell(0, j) + next.cell(i, 1) * cell(1, j) + next.cell(i, 2) * cell(2, j);
        }
        out.cells[static_cast<std::size_t>(i * 4 + 3)] = next.cell(i, 0) * cell(0, 3) + next.cell(i, 1) * cell(1, 3) +
                                                          next.cell(i, 2) * cell(2, 3) + next.cell(i, 3);
    }
    return out;
}

ChatPhotoMatrix ChatPhotoMatrix::scale(double r, double g, double b) {
    return ChatPhotoMatrix{{r, 0, 0, 0, 0, g, 0, 0, 0, 0, b, 0}};
}

ChatPhotoMatrix ChatPhotoMatrix::brightness(double level) {
    const double x = brightnessStep * level;
    return ChatPhotoMatrix{{1, 0, 0, x, 0, 1, 0, x, 0, 0, 1, x}};
}

ChatPhotoMatrix ChatPhotoMatrix::contrast(double factor) {
    const double f = factor;
    // The offset cancels the scaling at the middle, so 127.5 maps to itself for any factor. With
    // factor 1.9 it is −114.75, and a byte of 200 gives 265.25, which apply clips to 255.
    const double o = middle - middle * f;
    return ChatPhotoMatrix{{f, 0, 0, o, 0, f, 0, o, 0, 0, f, o}};
}

// Each row sums to 1, so a pixel with equal channels keeps its value at any amount. Amounts above
// 1 push the channels away from the luminance instead of towards it.
ChatPhotoMatrix ChatPhotoMatrix::saturation(double amount) {
    const double s = amount;
    const double r = lumaRed * (1 - s);
    const double g = lumaGreen * (1 - s);
    const double b = lumaBlue * (1 - s);
    return ChatPhotoMatrix{{s + r, g, b, 0, r, s + g, b, 0, r, g, s + b, 0}};
}

void ChatPhotoMatrix::apply(std::span<std::uint8_t> bytes) const {
    const std::size_t n = bytes.size();
    if (n < 4 || *this == identity) return;
    const double r0 = cells[0], r1 = cells[1], r2 = cells[2], r3 = cells[3];
    const double g0 = cells[4], g1 = cells[5], g2 = cells[6], g3 = cells[7];
    const double b0 = cells[8], b1 = cells[9], b2 = cells[10], b3 = cells[11];
    std::uint8_t* p = bytes.data();
    for (std::size_t o = 0; o + 3 < n; o += 4) {
        // All three inputs are read before the first write, because each output byte depends on
        // all of them.
        const double r = p[o], g = p[o + 1], b = p[o + 2];
        p[o] = toByte(r0 * r + r1 * g + r2 * b + r3);
        p[o + 1] = toByte(g0 * r + g1 * g + g2 * b + g3);
        p[o + 2] = toByte(b0 * r + b1 * g + b2 * b + b3);
    }
}

// Filters and levels

const std::array<ChatPhotoFilter, 6>& ChatPhotoFilter::all() {
    static const std::array<ChatPhotoFilter, 6> cases{original, mono, sepia, warm, cool, vivid};
    return cases;
}

// The match is an exact string comparison, so another case or spelling gives none.
std::optional<ChatPhotoFilter> ChatPhotoFilter::fromRaw(const QString& raw) {
    for (ChatPhotoFilter filter : all()) {
        if (filter.raw() == raw) return filter;
    }
    return std::nullopt;
}

// These strings are more than display text: fromRaw looks them up and the hash functions in the
// header hash them, so two cases must not share one.
QString ChatPhotoFilter::raw() const {
    switch (case_) {
    case original: return QStringLiteral("Оригинал");
    case mono: return QStringLiteral("Ч/Б");
    case sepia: return QStringLiteral("Сепия");
    case warm: return QStringLiteral("Тёплый");
    case cool: return QStringLiteral("Холодный");
    case vivid: return QStringLiteral("Яркий");
    }
    return {};
}

ChatPhotoMatrix ChatPhotoFilter::matrix() const {
    switch (case_) {
    case original: return ChatPhotoMatrix::identity;
    case mono: return ChatPhotoMatrix::saturation(0);
    case sepia:
        // The red and green rows sum to more than 1, so bright pixels clip: white comes out as
        // 255, 255, 239.
        return ChatPhotoMatrix{{0.393, 0.769, 0.189, 0, 0.349, 0.686, 0.168, 0, 0.272, 0.534, 0.131, 0}};
    case warm: return ChatPhotoMatrix::scale(1.1, 1.02, 0.88);
    case cool: return ChatPhotoMatrix::scale(0.9, 1, 1.12);
    // Saturation comes first, so contrast stretches the channels after they have been spread
    // apart.
    case vivid: return ChatPhotoMatrix::saturation(1.3).then(ChatPhotoMatrix::contrast(1.08));
    }
    return ChatPhotoMatrix::identity;
}

const std::array<ChatPhotoLevel, 3>& ChatPhotoLevel::all() {
    static const std::array<ChatPhotoLevel, 3> cases{brightness, contrast, saturation};
    return cases;
}

std::optional<ChatPhotoLevel> ChatPhotoLevel::fromRaw(const QString& raw) {
    for (ChatPhotoLevel level : all()) {
        if (level.raw() == raw) return level;
    }
    return std::nullopt;
}

QString ChatPhotoLevel::raw() const {
    switch (case_) {
    case brightness: return QStringLiteral("Яркость");
    case contrast: return QStringLiteral("Контраст");
    case saturation: return QStringLiteral("Насыщенность");
    }
    return {};
}

// The colour

ChatPhotoColor ChatPhotoColor::with(ChatPhotoLevel level, int value) const {
    ChatPhotoColor out = *this;
    switch (level.value()) {
    case ChatPhotoLevel::brightness: out.brightness = value; break;
    case ChatPhotoLevel::contrast: out.contrast = value; break;
    case ChatPhotoLevel::saturation: out.saturation = value; break;
    }
    // All three levels are clamped, not just the one being set, because the fields are public and
    // may already hold a value out of range.
    out.brightness = std::clamp(out.brightness, lowest, highest);
    out.contrast = std::clamp(out.contrast, lowest, highest);
    out.saturation = std::clamp(out.saturation, lowest, highest);
    return out;
}

int ChatPhotoColor::level(ChatPhotoLevel level) const {
    switch (level.value()) {
    case ChatPhotoLevel::brightness: return brightness;
    case ChatPhotoLevel::contrast: return contrast;
    case ChatPhotoLevel::saturation: return saturation;
    }
    return 0;
}

ChatPhotoMatrix ChatPhotoColor::matrix() const {
    const double b = brightness;
    const double c = contrast;
    const double s = saturation;
    // Contrast is scaled differently on each side of zero: −100 gives a factor of 0.4 and 100
    // gives 1.9.
    const double k = c < 0 ? 0.6 : 0.9;
    // With the original filter and zero levels each factor here is exactly 1 and each offset
    // exactly 0, so the product equals the identity and apply can skip the pixels.
    return filter.matrix()
        .then(ChatPhotoMatrix::brightness(b))
        .then(ChatPhotoMatrix::contrast(1 + k * c / 100))
        .then(ChatPhotoMatrix::saturation(1 + s / 100));
}

// Working copies

std::optional<ChatPhotoSource> ChatPhotoSource::make(const QImage& picture) {
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0) return std::nullopt;
    QImage in = picture;
    // A ratio other than 1 would make the painter below draw the image at a reduced size; at 1 it
    // covers the output pixel for pixel.
    in.setDevicePixelRatio(1);
    // An image without a valid colour space is not converted; its values are taken as sRGB when
    // the result is tagged below.
    if (in.colorSpace().isValid() && in.colorSpace() != srgb()) {
        in.convertToColorSpace(srgb());
        if (in.isNull()) return std::nullopt;
    }
    QImage out;
    if (!in.hasAlphaChannel()) {
        // Nothing to compose: the conversion copies every pixel exactly.
        out = in.convertToFormat(QImage::Format_RGBX8888);
        if (out.isNull()) return std::nullopt;
    } else {
        out = QImage(in.width(), in.height(), QImage::Format_RGBX8888);
        if (out.isNull()) return std::nullopt;
        // A new QImage holds uninitialised pixels, so the white must be laid down before the
        // picture is blended over it.
        out.fill(Qt::white);
        QPainter painter;
        if (!painter.begin(&out)) return std::nullopt;
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(QPoint(0, 0), in);
        painter.end();
    }
    out.setColorSpace(srgb());
    return ChatPhotoSource(std::move(out));
}

std::optional<QImage> ChatPhotoSource::colored(const ChatPhotoMatrix& matrix, std::optional<int> side) const {
    const int width = image_.width();
    const int height = image_.height();
    if (width <= 0 || height <= 0) return std::nullopt;
    double t = 1;
    // The cap at 1 prevents enlargement. A 4000 × 3000 picture with side 1000 gets t = 0.25 and
    // becomes 1000 × 750.
    if (side) t = std::min(static_cast<double>(*side) / std::max(width, height), 1.0);
    // Rounding can reach 0 for very thin pictures: 5000 × 2 at side 100 gives a height of 0.04,
    // which is raised to 1.
    const int w = std::max(1, static_cast<int>(std::lround(t * width)));
    const int h = std::max(1, static_cast<int>(std::lround(t * height)));
    QImage out;
    if (w == width && h == height) {
        out = image_.copy();
    } else {
        out = image_.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // apply assumes red, green, blue and a skipped byte in that order, so a scaled image in
        // another format must be converted back first.
        if (!out.isNull() && out.format() != QImage::Format_RGBX8888) out = out.convertToFormat(QImage::Format_RGBX8888);
    }
    if (out.isNull() || out.width() != w || out.height() != h) return std::nullopt;
    std::uint8_t* bits = out.bits();
    if (bits == nullptr) return std::nullopt;
    matrix.apply(std::span<std::uint8_t>(bits, static_cast<std::size_t>(out.sizeInBytes())));
    out.setColorSpace(srgb());
    return out;
}

}  // namespace qel
