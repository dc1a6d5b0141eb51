/*
 * Takes one Annex-B frame apart and either turns it into length-prefixed slices plus parameter
 * sets or rejects it whole. The parser first cuts the frame into units, then passes over them once
 * in stream order, handing slices and the SPS to their own checks, which read Exp-Golomb fields
 * through a shared bit reader. Failure travels upward as an empty optional, so a partly filled
 * result never leaves. The checks work on unescaped copies, while the output keeps the units'
 * original bytes.
 */
#include "QELClassicAccount/Calls/Video/ClassicVideoNAL.h"

#include <algorithm>
#include <vector>

namespace qel {

std::optional<std::int64_t> ClassicVideoNAL::Bits::read(int n) {
    if (n < 0 || n > 32) return std::nullopt;
    // Compares against the bits that remain instead of adding to position_; position_ never passes
    // the end, so the subtraction cannot wrap.
    if (bytes_.size() * 8 - position_ < static_cast<std::size_t>(n)) return std::nullopt;
    std::int64_t value = 0;
    for (int i = 0; i < n; ++i) {
        const std::size_t at = position_ + static_cast<std::size_t>(i);
        // Bit 10 is in byte 1 and is shifted down by 7 - 2 = 5.
        value = (value << 1) | ((bytes_[at / 8] >> (7 - at % 8)) & 1);
    }
    position_ += static_cast<std::size_t>(n);
    return value;
}

// Counts leading zeros up to the first 1, then reads that many more bits. For 00101, zeros is 2
// and the rest is 01, giving (4 - 1) + 1 = 4. Every failure puts the position back to the start of
// the code.
std::optional<std::int64_t> ClassicVideoNAL::Bits::ue() {
    const std::size_t start = position_;
    int zeros = 0;
    for (;;) {
        auto bit = read(1);
        if (!bit) {
            position_ = start;
            return std::nullopt;
        }
        if (*bit == 1) break;
        // The 25th zero fails, so a value is at most 2^25 - 2 and the callers' 64-bit arithmetic
        // on it has ample room.
        if (++zeros > 24) {
            position_ = start;
            return std::nullopt;
        }
    }
    // A lone 1 bit leaves zeros at 0; read(0) then succeeds with 0 and the code's value is 0.
    auto rest = read(zeros);
    if (!rest) {
        position_ = start;
        return std::nullopt;
    }
    return ((std::int64_t{1} << zeros) - 1) + *rest;
}

namespace {

// Emulation prevention removed from a slice header: after two zero bytes a
// 3 is dropped and the byte after it is data whatever it is.
Bytes lenientPayload(ByteView in) {
    Bytes out;
    out.reserve(in.size());
    int zeros = 0;
    for (std::uint8_t b : in) {
        if (zeros >= 2 && b == 3) {
            zeros = 0;
            continue;
        }
        out.push_back(b);
        // The count starts again after a dropped 3, so in 00 00 03 00 00 03 both 3s go and four
        // zeros remain.
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

// The same for a parameter set, strictly: the byte after a dropped 3 must
// be 0..3 and a 3 may not end the unit.
std::optional<Bytes> strictPayload(ByteView in) {
    Bytes out;
    out.reserve(in.size());
    int zeros = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const std::uint8_t b = in[i];
        if (zeros >= 2 && b == 3) {
            // The end test must come first, because in[i + 1] does not exist for the last byte.
            if (i + 1 == in.size() || in[i + 1] > 3) return std::nullopt;
            zeros = 0;
            continue;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

// Walks over one scaling list without keeping it, only to leave the reader at the next field.
// False means a truncated list or a code above 255.
bool skipScalingList(ClassicVideoNAL::Bits& bits, int size) {
    std::int64_t lastScale = 8;
    std::int64_t nextScale = 8;
    for (int j = 0; j < size; ++j) {
        // Once nextScale is 0 the remaining entries take no bits, so the loop must stop reading
        // codes. From the initial 8, code 16 gives delta -8 and reaches this state at once.
        if (nextScale != 0) {
            auto code = bits.ue();
            if (!code || *code > 255) return false;
            // Maps the unsigned code to a signed one: 3 becomes +2 and 4 becomes -2. The delta
            // stays within -127..128, so adding 256 below keeps the remainder from going negative.
            const std::int64_t delta = (*code % 2 == 1) ? (*code + 1) / 2 : -(*code / 2);
            nextScale = (lastScale + delta + 256) % 256;
            if (nextScale != 0) lastScale = nextScale;
        }
    }
    return true;
}

// A half-open byte range of the frame, start code excluded.
struct Unit {
    std::size_t from;
    std::size_t to;
};

// Splits an Annex-B frame at its start codes (two or more zero bytes and a
// 1); none when it does not open with one, holds an empty unit or more than
// maxUnits.
std::optional<std::vector<Unit>> split(ByteView frame) {
    const std::size_t n = frame.size();
    std::size_t i = 0;
    while (i < n && frame[i] == 0) ++i;
    if (i < 2 || i == n || frame[i] != 1) return std::nullopt;
    std::vector<Unit> units;
    std::size_t from = i + 1;
    std::size_t runStart = 0;
    std::size_t run = 0;
    for (std::size_t j = from; j < n; ++j) {
        const std::uint8_t b = frame[j];
        if (b == 0) {
            // Remembers where the zeros began, since they belong to the next start code and not to
            // the unit before it. In 00 00 00 01 65 88 00 00 01 41 9A the units are [4, 6) and [9,
            // 11).
            if (run == 0) runStart = j;
            ++run;
            continue;
        }
        if (b == 1 && run >= 2) {
            if (runStart <= from) return std::nullopt;
            units.push_back({from, runStart});
            // Checked while splitting, so a frame full of start codes cannot grow the vector past
            // the limit by more than one entry.
            if (units.size() > ClassicVideoNAL::maxUnits) return std::nullopt;
            from = j + 1;
        }
        run = 0;
    }
    std::size_t to = n;
    while (to > from && frame[to - 1] == 0) --to;
    if (to <= from) return std::nullopt;
    units.push_back({from, to});
    if (units.size() > ClassicVideoNAL::maxUnits) return std::nullopt;
    return units;
}

// Writes the length big-endian in four bytes: 300 becomes 00 00 01 2C.
void putLength(Bytes& out, std::size_t length) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>((length >> shift) & 0xff));
}

}  // namespace

bool ClassicVideoNAL::allowedSlice(ByteView slice, bool idr, const Limits& limits) {
    // The three fields read here need little room: at the screen limits, accepted values take at
    // most 29 + 7 + 17 = 53 bits. The cut may fall right after an escaping 3, which the strict
    // variant would refuse, hence the lenient one.
    const Bytes rbsp = lenientPayload(slice.first(std::min<std::size_t>(slice.size(), 24)));
    Bits bits(rbsp);
    auto firstMB = bits.ue();
    if (!firstMB || *firstMB >= std::int64_t{limits.longSide} * limits.shortSide) return false;
    auto sliceType = bits.ue();
    if (!sliceType || *sliceType >= 10) return false;
    auto ppsID = bits.ue();
    if (!ppsID || *ppsID >= 256) return false;
    const std::int64_t kind = *sliceType % 5;
    return kind == 2 || (kind == 0 && !idr);
}

// Expects the bytes still escaped and unescapes them itself. Fields have variable length, so even
// those that do not matter must be read, in order, to reach the picture size.
std::optional<ClassicVideoNAL::SPSSize> ClassicVideoNAL::boundedSPS(ByteView raw, const Limits& limits) {
    auto rbsp = strictPayload(raw);
    if (!rbsp) return std::nullopt;
    Bits bits(*rbsp);
    auto profile = bits.read(8);
    if (!profile || (*profile != 66 && *profile != 77 && *profile != 100)) return std::nullopt;
    if (!bits.read(8) || !bits.read(8)) return std::nullopt;  // constraint flags, level
    auto spsID = bits.ue();
    if (!spsID || *spsID > 31) return std::nullopt;
    // Of the three accepted profiles only High carries these fields; reading them for the others
    // would shift everything after.
    if (*profile == 100) {
        auto chroma = bits.ue();
        if (!chroma || *chroma != 1) return std::nullopt;
        auto lumaDepth = bits.ue();
        if (!lumaDepth || *lumaDepth != 0) return std::nullopt;
        auto chromaDepth = bits.ue();
        if (!chromaDepth || *chromaDepth != 0) return std::nullopt;
        if (!bits.read(1)) return std::nullopt;  // qpprime_y_zero_transform_bypass_flag
        auto matrix = bits.read(1);
        if (!matrix) return std::nullopt;
        if (*matrix == 1) {
            for (int list = 0; list < 8; ++list) {
                auto present = bits.read(1);
                if (!present) return std::nullopt;
                // The first six lists are 4x4 with 16 entries, the last two 8x8 with 64.
                if (*present == 1 && !skipScalingList(bits, list < 6 ? 16 : 64)) return std::nullopt;
            }
        }
    }
    auto frameNum = bits.ue();
    if (!frameNum || *frameNum > 12) return std::nullopt;
    auto pocType = bits.ue();
    if (!pocType || *pocType > 2) return std::nullopt;
    if (*pocType == 0) {
        auto lsb = bits.ue();
        if (!lsb || *lsb > 12) return std::nullopt;
    } else if (*pocType == 1) {
        // The two offsets are signed codes, but signed and unsigned codes have the same bit
        // length, so ue() is enough to skip them.
        if (!bits.read(1) || !bits.ue() || !bits.ue()) return std::nullopt;
        auto cycle = bits.ue();
        if (!cycle || *cycle > 255) return std::nullopt;
        for (std::int64_t k = 0; k < *cycle; ++k) {
            if (!bits.ue()) return std::nullopt;
        }
    }
    auto refs = bits.ue();
    if (!refs || *refs > 16) return std::nullopt;
    if (!bits.read(1)) return std::nullopt;  // gaps_in_frame_num_value_allowed_flag
    auto width = bits.ue();
    auto height = width ? bits.ue() : std::nullopt;
    if (!width || !height) return std::nullopt;
    auto frameMBsOnly = bits.read(1);
    // Only with this flag set does the coded height count whole-frame macroblocks, as the size
    // check below assumes.
    if (!frameMBsOnly || *frameMBsOnly != 1) return std::nullopt;
    const std::int64_t w = *width + 1;
    const std::int64_t h = *height + 1;
    if (std::max(w, h) > limits.longSide || std::min(w, h) > limits.shortSide) return std::nullopt;
    // The sides are already bounded, so the product cannot overflow. A 240x135 screen may have 5
    // references (162,000) but not 6 (194,400).
    if (limits.maxReferenceMacroblocks && *refs * w * h > *limits.maxReferenceMacroblocks) return std::nullopt;
    return SPSSize{static_cast<int>(w), static_cast<int>(h)};
}

std::optional<ClassicVideoNAL> ClassicVideoNAL::parse(ByteView frame, bool keyframe, const Limits& limits) {
    if (frame.empty() || frame.size() > limits.maxBytes) return std::nullopt;
    auto units = split(frame);
    if (!units) return std::nullopt;
    ClassicVideoNAL result;
    std::optional<bool> sliceIDR;
    for (const Unit& u : *units) {
        const ByteView unit = frame.subspan(u.from, u.to - u.from);
        // split() yields no empty unit, so the first byte exists.
        const std::uint8_t header = unit[0];
        if ((header & 0x80) != 0) return std::nullopt;
        switch (header & 0x1f) {
        case 1:
        case 5: {
            const bool isIDR = (header & 0x1f) == 5;
            if (unit.size() < 2) return std::nullopt;
            // The first slice settles whether the frame is IDR, and later ones must agree. A set
            // sliceIDR also makes the cases below refuse parameter sets that follow a slice.
            if (sliceIDR && *sliceIDR != isIDR) return std::nullopt;
            sliceIDR = isIDR;
            if (!allowedSlice(unit.subspan(1), isIDR, limits)) return std::nullopt;
            putLength(result.sample, unit.size());
            result.sample.insert(result.sample.end(), unit.begin(), unit.end());
            break;
        }
        case 7: {
            if (result.sps || sliceIDR || unit.size() > maxParameterSet) return std::nullopt;
            auto size = boundedSPS(unit.subspan(1), limits);
            if (!size) return std::nullopt;
            result.widthMBs = size->width;
            result.heightMBs = size->height;
            result.sps = Bytes(unit.begin(), unit.end());
            break;
        }
        case 8:
            if (result.pps || sliceIDR || unit.size() < 2 || unit.size() > maxParameterSet) return std::nullopt;
            result.pps = Bytes(unit.begin(), unit.end());
            break;
        // Supplemental information, access unit delimiters and filler are accepted but left out of
        // the sample.
        case 6:
        case 9:
        case 12: break;
        default: return std::nullopt;
        }
    }
    if (!sliceIDR || *sliceIDR != keyframe) return std::nullopt;
    const bool both = result.sps && result.pps;
    const bool neither = !result.sps && !result.pps;
    // A keyframe must bring both parameter sets and any other frame neither; one alone is refused
    // in both cases.
    if (keyframe ? !both : !neither) return std::nullopt;
    result.idr = keyframe;
    return result;
}

}  // namespace qel
