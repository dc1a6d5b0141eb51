#pragma once

#include "QELWire/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace qel {

// One encoded frame that passed the H.264 gate: a bounded subset of H.264
// (Baseline, Main or High profile, 4:2:0 8-bit progressive pictures within
// a size limit, I and P slices only, parameter sets before the slices). The
// gate keeps hostile or oversized streams away from the decoder.
struct ClassicVideoNAL {
    // The bounds of a stream. Sides are in 16x16 macroblocks, in either
    // orientation; maxReferenceMacroblocks bounds max_num_ref_frames times
    // the picture's macroblocks when set.
    struct Limits {
        std::size_t maxBytes = 0;
        int longSide = 0;
        int shortSide = 0;
        std::optional<std::int64_t> maxReferenceMacroblocks;
        friend bool operator==(const Limits&, const Limits&) = default;

        // The peer's camera, and the check of the own encoder's first frame.
        static Limits camera() { return {524'288, 80, 45, std::nullopt}; }
        // The peer's shared screen.
        static Limits screen() { return {4'194'304, 240, 135, 184'320}; }
    };

    // A raw byte sequence payload read bit by bit, most significant first.
    class Bits {
    public:
        explicit Bits(ByteView bytes) : bytes_(bytes) {}
        // The next n bits (0 <= n <= 32); none, position unchanged, when
        // fewer remain.
        std::optional<std::int64_t> read(int n);
        // One unsigned Exp-Golomb code with at most 24 leading zeros.
        std::optional<std::int64_t> ue();
        std::size_t position() const { return position_; }

    private:
        ByteView bytes_;
        std::size_t position_ = 0;
    };

    static constexpr std::size_t maxUnits = 128;
    static constexpr std::size_t maxParameterSet = 4096;

    std::optional<Bytes> sps;  // header byte included; IDR frames only
    std::optional<Bytes> pps;
    Bytes sample;              // the slices, each after its 4-byte big-endian length
    bool idr = false;
    // The SPS's picture size in macroblocks (IDR frames only).
    int widthMBs = 0;
    int heightMBs = 0;

    // The accepted frame, or none. `keyframe` is what the sender said the
    // frame is; it must agree with the frame's content.
    static std::optional<ClassicVideoNAL> parse(ByteView frame, bool keyframe, const Limits& limits);

    // The slice header check, on at most 24 bytes after the slice's header
    // byte.
    static bool allowedSlice(ByteView slice, bool idr, const Limits& limits);
    // The sequence parameter set check, on the bytes after its header byte;
    // the picture size in macroblocks when it passes.
    struct SPSSize {
        int width = 0;
        int height = 0;
    };
    static std::optional<SPSSize> boundedSPS(ByteView rbsp, const Limits& limits);
};

}  // namespace qel
