#pragma once

#include <QHashFunctions>
#include <QImage>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace qel {

// An affine colour transform over the red, green and blue bytes of a pixel:
// three rows (output red, green, blue) of four cells, the first three
// weighting the input bytes (0…255) and the fourth an offset in byte units.
// Equality is exact, cell by cell.
struct ChatPhotoMatrix {
    std::array<double, 12> cells{};

    static const ChatPhotoMatrix identity;

    // This matrix first, then `next`.
    ChatPhotoMatrix then(const ChatPhotoMatrix& next) const;

    static ChatPhotoMatrix scale(double r, double g, double b);
    // Adds 0.75 × level to every channel.
    static ChatPhotoMatrix brightness(double level);
    // Stretches every channel about the middle value 127.5.
    static ChatPhotoMatrix contrast(double factor);
    // Blends every channel with the luminance: 0 is grey, 1 unchanged.
    static ChatPhotoMatrix saturation(double amount);

    // Tints bytes laid out four to a pixel (red, green, blue, skipped) in
    // place; every whole group of four is processed, row padding included,
    // and the fourth byte is never written. The identity leaves the bytes
    // alone.
    void apply(std::span<std::uint8_t> bytes) const;

    double cell(int row, int column) const { return cells[static_cast<std::size_t>(row * 4 + column)]; }

    friend bool operator==(const ChatPhotoMatrix&, const ChatPhotoMatrix&) = default;
};

// The six filters, in the order of the filter chips; the raw value is the
// chip's label.
class ChatPhotoFilter {
public:
    enum Case { original, mono, sepia, warm, cool, vivid };

    constexpr ChatPhotoFilter(Case c = original) : case_(c) {}

    static const std::array<ChatPhotoFilter, 6>& all();
    // The filter whose label is exactly `raw`, or none.
    static std::optional<ChatPhotoFilter> fromRaw(const QString& raw);

    constexpr Case value() const { return case_; }
    QString raw() const;
    ChatPhotoMatrix matrix() const;

    friend constexpr bool operator==(ChatPhotoFilter, ChatPhotoFilter) = default;

private:
    Case case_;
};

// The three colour sliders, in order; the raw value is the slider's title.
class ChatPhotoLevel {
public:
    enum Case { brightness, contrast, saturation };

    constexpr ChatPhotoLevel(Case c) : case_(c) {}

    static const std::array<ChatPhotoLevel, 3>& all();
    static std::optional<ChatPhotoLevel> fromRaw(const QString& raw);

    constexpr Case value() const { return case_; }
    QString raw() const;

    friend constexpr bool operator==(ChatPhotoLevel, ChatPhotoLevel) = default;

private:
    Case case_;
};

// The colour settings of one edit state. Levels run −100…100; `with` is the
// one setter that keeps them there.
struct ChatPhotoColor {
    static constexpr int lowest = -100;
    static constexpr int highest = 100;

    ChatPhotoFilter filter = ChatPhotoFilter::original;
    int brightness = 0;
    int contrast = 0;
    int saturation = 0;

    // The colour with `level` set to `value`, every level clamped into range.
    ChatPhotoColor with(ChatPhotoLevel level, int value) const;
    int level(ChatPhotoLevel level) const;

    // The filter, then brightness, contrast and saturation, as one matrix;
    // the unedited colour gives exactly the identity.
    ChatPhotoMatrix matrix() const;

    friend bool operator==(const ChatPhotoColor&, const ChatPhotoColor&) = default;
};

// An opaque 8-bit sRGB copy of a picture (QImage::Format_RGBX8888: red,
// green, blue and one skipped byte), on which all colour work is done.
// Transparent parts of the original are white.
class ChatPhotoSource {
public:
    // The opaque copy of `picture`, or none when it is empty or the bitmap
    // cannot be made.
    static std::optional<ChatPhotoSource> make(const QImage& picture);

    const QImage& image() const { return image_; }

    // A copy whose longer side is at most `side` pixels (no reduction when
    // absent or already small enough; a side never drops below 1), tinted
    // with `matrix`; none when the bitmap cannot be made.
    std::optional<QImage> colored(const ChatPhotoMatrix& matrix, std::optional<int> side = std::nullopt) const;

private:
    explicit ChatPhotoSource(QImage image) : image_(std::move(image)) {}

    QImage image_;
};

inline std::size_t qHash(ChatPhotoFilter filter, std::size_t seed = 0) noexcept { return qHash(filter.raw(), seed); }
inline std::size_t qHash(ChatPhotoLevel level, std::size_t seed = 0) noexcept { return qHash(level.raw(), seed); }

}  // namespace qel

template <>
struct std::hash<qel::ChatPhotoFilter> {
    std::size_t operator()(qel::ChatPhotoFilter filter) const noexcept { return qHash(filter.raw()); }
};

template <>
struct std::hash<qel::ChatPhotoLevel> {
    std::size_t operator()(qel::ChatPhotoLevel level) const noexcept { return qHash(level.raw()); }
};
