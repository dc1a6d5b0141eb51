// The H.264 gate with the decoder behind it. The first byte picks the
// sender's key flag and the camera or screen limits; the rest is one frame.
// Properties: an accepted frame's sample is a walk of length-prefixed slices
// of the frame's kind, parameter sets exactly for IDR frames, all within the
// limits; the decoder never produces a picture outside them.
#include "QELClassicAccount/Calls/Video/ClassicH264Codec.h"

#include <cstdlib>

namespace {

using namespace qel;

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static ClassicAVCodecVideoDecoder camera(ClassicVideoNAL::Limits::camera());
    static ClassicAVCodecVideoDecoder screen(ClassicVideoNAL::Limits::screen());
    const bool key = (data[0] & 1) != 0;
    const bool onScreen = (data[0] & 2) != 0;
    const auto limits = onScreen ? ClassicVideoNAL::Limits::screen() : ClassicVideoNAL::Limits::camera();
    const ByteView frame(data + 1, size - 1);
    const auto nal = ClassicVideoNAL::parse(frame, key, limits);
    if (nal) {
        check(nal->idr == key);
        check(nal->sps.has_value() == key && nal->pps.has_value() == key);
        if (key) {
            check(((*nal->sps)[0] & 0x1f) == 7 && ((*nal->pps)[0] & 0x1f) == 8);
            check(nal->widthMBs >= 1 && nal->heightMBs >= 1);
            check(std::max(nal->widthMBs, nal->heightMBs) <= limits.longSide);
            check(std::min(nal->widthMBs, nal->heightMBs) <= limits.shortSide);
        }
        std::size_t at = 0;
        std::size_t units = 0;
        while (at < nal->sample.size()) {
            check(nal->sample.size() - at > 4);
            const std::size_t length = (std::size_t{nal->sample[at]} << 24) | (std::size_t{nal->sample[at + 1]} << 16) |
                                       (std::size_t{nal->sample[at + 2]} << 8) | nal->sample[at + 3];
            at += 4;
            check(length >= 2 && length <= nal->sample.size() - at);
            check((nal->sample[at] & 0x1f) == (key ? 5 : 1));
            at += length;
            ++units;
        }
        check(units >= 1 && units <= ClassicVideoNAL::maxUnits);
        check(nal->sample.size() <= frame.size() + 3 * units);
    }
    auto& decoder = onScreen ? screen : camera;
    const bool produced = decoder.decode(frame, key, [&](const ClassicVideoImage& picture) {
        check(picture.valid());
        check(std::max(picture.width, picture.height) <= limits.longSide * 16);
        check(std::min(picture.width, picture.height) <= limits.shortSide * 16);
    });
    if (!nal) check(!produced && !decoder.hasSession());
    return 0;
}
