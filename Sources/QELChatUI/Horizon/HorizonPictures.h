#pragma once

// The pictures of cloud-copy files: the size guard read from an image's
// header only, the poster frame of a video, the two picture rules (a file
// being added, a file of a listed copy), and the constant-time comparison
// of two byte strings. Stateless; the picture work runs off the main thread.

#include "QELPrivateCloud/Archive/CloudR1Archive.h"
#include "QELWire/Bytes.h"

#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <optional>
#include <string_view>

namespace qel {

struct HorizonPictures {
    HorizonPictures() = delete;

    static constexpr std::int64_t largestArea = 16'000'000;
    static constexpr qsizetype largestVideo = 33'554'432;
    static constexpr qsizetype largestAddedPhoto = 33'554'432;
    static constexpr qsizetype largestListedPhoto = 2'097'152;
    static constexpr int frameSide = 320;
    static constexpr double frameAt = 0.5;  // seconds
    static constexpr double frameQuality = 0.8;

    // Whether an encoded image declares, in its header, a size of at least
    // 1 × 1 and at most 16,000,000 pixels. Nothing is decoded.
    static bool bounded(const QByteArray& data);
    // The thumbnail of a video's frame at 0.5 s, turned upright and at most
    // 320 × 320; none for empty or oversized data or any failure.
    static std::optional<QByteArray> frame(const QByteArray& data, std::string_view name);
    // The raw poster frame before encoding, for callers that show it.
    static std::optional<QImage> poster(const QByteArray& data);

    // The thumbnail of a file being added to the cloud: photos within the
    // limits get one, videos a poster frame, anything else none.
    static std::optional<Bytes> added(const CloudR1File& file);
    // The thumbnail of a file read from a listed copy: small photos only.
    static std::optional<Bytes> listed(const CloudR1File& file);
};

// Equality of two byte strings that looks at every byte of equal-length
// inputs whatever it finds.
bool horizonSame(ByteView a, ByteView b) noexcept;

}  // namespace qel
