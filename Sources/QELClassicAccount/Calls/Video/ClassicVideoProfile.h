#pragma once

#include "QELWire/Bytes.h"

#include <optional>
#include <string_view>
#include <utility>

namespace qel {

// The camera quality profile: the encoder's picture size and bit rate. The
// short side is the long side x 9 / 16 rounded down to an even number.
enum class ClassicVideoProfile { low, standard, high };

inline constexpr ClassicVideoProfile classicVideoProfiles[] = {ClassicVideoProfile::low, ClassicVideoProfile::standard,
                                                               ClassicVideoProfile::high};

constexpr std::string_view rawValue(ClassicVideoProfile p) {
    switch (p) {
    case ClassicVideoProfile::low: return "360p30";
    case ClassicVideoProfile::standard: return "480p30";
    case ClassicVideoProfile::high: return "720p30";
    }
    return "";
}

constexpr std::optional<ClassicVideoProfile> videoProfileNamed(std::string_view raw) {
    for (ClassicVideoProfile p : classicVideoProfiles) {
        if (rawValue(p) == raw) return p;
    }
    return std::nullopt;
}

constexpr int longSide(ClassicVideoProfile p) {
    switch (p) {
    case ClassicVideoProfile::low: return 360;
    case ClassicVideoProfile::standard: return 480;
    case ClassicVideoProfile::high: return 720;
    }
    return 0;
}

constexpr int shortSide(ClassicVideoProfile p) { return longSide(p) * 9 / 16 / 2 * 2; }
constexpr int kbps(ClassicVideoProfile p) {
    switch (p) {
    case ClassicVideoProfile::low: return 600;
    case ClassicVideoProfile::standard: return 1000;
    case ClassicVideoProfile::high: return 2000;
    }
    return 0;
}
constexpr int fps(ClassicVideoProfile) { return 30; }

// (width, height): long x short for landscape, short x long for portrait.
constexpr std::pair<int, int> videoSize(ClassicVideoProfile p, bool landscape) {
    return landscape ? std::pair{longSide(p), shortSide(p)} : std::pair{shortSide(p), longSide(p)};
}

// A plain picture: width x height pixels of 4 bytes (R, G, B, A), rows packed.
struct ClassicVideoImage {
    int width = 0;
    int height = 0;
    Bytes rgba;

    bool valid() const {
        return width > 0 && height > 0 && rgba.size() == static_cast<std::size_t>(width) * height * 4;
    }
};

}  // namespace qel
