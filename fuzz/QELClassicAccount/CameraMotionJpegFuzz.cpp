// Any bytes as a Motion-JPEG camera frame, for a stream of 24 × 16 and of
// 640 × 480. Properties: a frame either gives nothing or a whole RGBA
// picture of the stream's size, and a broken frame leaves the decoder able
// to take the next one.
#include "QELClassicAccount/Calls/Camera/ClassicCameraSource.h"

#include <cstdlib>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void decode(qel::ClassicMotionJpeg& decoder, int width, int height, const std::uint8_t* data, std::size_t size) {
    const auto picture = decoder.decode(data, size);
    if (!picture) return;
    check(picture->width == width && picture->height == height);
    check(picture->rgba.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static qel::ClassicMotionJpeg small(24, 16);
    static qel::ClassicMotionJpeg large(640, 480);
    decode(small, 24, 16, data, size);
    decode(large, 640, 480, data, size);
    return 0;
}
