// Motion-JPEG camera frames: the synthetic pattern encoded as a camera
// sends it (with or without Huffman tables) decodes to a picture whose
// frame number reads back; frames that are broken or of another size give
// nothing.
#include "QELClassicAccount/Calls/Camera/ClassicCameraSource.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace qel {
namespace {

using Frame = std::vector<std::uint8_t>;

// One frame of the pattern as a baseline JPEG from libavcodec's encoder.
Frame encoded(std::uint32_t number, int width, int height) {
    const ClassicVideoImage picture = ClassicSyntheticCamera::draw(number, width, height);
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    // A function that returns a value cannot use ASSERT, so the check is followed by an explicit
    // return that keeps a null codec from being used.
    EXPECT_NE(codec, nullptr);
    if (codec == nullptr) return {};
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->width = width;
    context->height = height;
    context->pix_fmt = AV_PIX_FMT_YUVJ420P;
    context->time_base = AVRational{1, 30};
    // Fixed quality instead of a bit rate: the quantiser 3 is scaled to libavcodec's lambda units,
    // and the frame is given the same value further down.
    context->flags |= AV_CODEC_FLAG_QSCALE;
    context->global_quality = FF_QP2LAMBDA * 3;
    EXPECT_EQ(avcodec_open2(context, codec, nullptr), 0);
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUVJ420P;
    frame->width = width;
    frame->height = height;
    // The buffer is sized from the format, width and height, so these must be set first.
    EXPECT_EQ(av_frame_get_buffer(frame, 0), 0);
    // Full-range 4:2:0, as JPEG holds it.
    SwsContext* converter = sws_getContext(width, height, AV_PIX_FMT_RGBA, width, height, AV_PIX_FMT_YUV420P,
                                           SWS_BILINEAR, nullptr, nullptr, nullptr);
    const int* table = sws_getCoefficients(SWS_CS_ITU601);
    // The two ones after the tables mark source and target as full range. The plain YUV420P target
    // would otherwise be written in limited range, with luma from 16 to 235. Brightness stays 0,
    // and 1 << 16 is a factor of one for contrast and saturation.
    sws_setColorspaceDetails(converter, table, 1, table, 1, 0, 1 << 16, 1 << 16);
    const std::uint8_t* source[1] = {picture.rgba.data()};
    // Four bytes for each RGBA pixel, so a row of 640 pixels takes 2560.
    const int stride[1] = {width * 4};
    sws_scale(converter, source, stride, 0, height, frame->data, frame->linesize);
    frame->quality = context->global_quality;
    AVPacket* packet = av_packet_alloc();
    Frame out;
    if (avcodec_send_frame(context, frame) == 0 && avcodec_receive_packet(context, packet) == 0) {
        // Copied out because the packet's bytes go away when it is freed below.
        out.assign(packet->data, packet->data + packet->size);
    }
    av_packet_free(&packet);
    sws_freeContext(converter);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    EXPECT_FALSE(out.empty());
    return out;
}

// The frame without its DHT segments, as many cameras send it.
Frame withoutTables(const Frame& jpeg) {
    // Keeps the two-byte start marker, then walks the header segments one by one. It needs a
    // well-formed JPEG, since the segment lengths are taken as they stand.
    Frame out(jpeg.begin(), jpeg.begin() + 2);
    std::size_t i = 2;
    while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF) {
        const std::uint8_t marker = jpeg[i + 1];
        // At the start of scan the walk ends: the compressed data behind it is not divided into
        // segments with lengths, so the rest is copied as it is.
        if (marker == 0xDA) break;
        // The length is big-endian and counts its own two bytes but not the marker. Bytes 0x00
        // 0x10 mean 16, so the next segment begins 18 bytes on.
        const std::size_t length = static_cast<std::size_t>(jpeg[i + 2]) * 256 + jpeg[i + 3];
        if (marker != 0xC4) out.insert(out.end(), jpeg.begin() + static_cast<long>(i), jpeg.begin() + static_cast<long>(i + 2 + length));
        i += 2 + length;
    }
    out.insert(out.end(), jpeg.begin() + static_cast<long>(i), jpeg.end());
    return out;
}

// Mean absolute difference per colour channel between two pictures.
double meanDifference(const ClassicVideoImage& a, const ClassicVideoImage& b) {
    double sum = 0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < a.rgba.size() && i < b.rgba.size(); ++i) {
        // Alpha is skipped, as JPEG does not carry it and it would only dilute the mean.
        if (i % 4 == 3) continue;
        sum += std::abs(static_cast<int>(a.rgba[i]) - static_cast<int>(b.rgba[i]));
        ++count;
    }
    // With nothing to compare, the largest possible difference is given, so that an empty picture
    // fails the bound instead of passing with 0.
    return count == 0 ? 255.0 : sum / static_cast<double>(count);
}

// Looks for a DHT marker ahead of the scan and stops at the start of scan, so the compressed data
// is not searched.
bool hasTables(const Frame& jpeg) {
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC4) return true;
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) return false;
    }
    return false;
}

TEST(MotionJpeg, CameraFramesDecodeWithOrWithoutTheirTables) {
    ClassicMotionJpeg decoder(640, 480);
    // 513 is 2 * 256 + 1 and so sets bits in both bytes of the number; 40,000 needs the top one of
    // its 16 bits.
    for (const std::uint32_t number : {1u, 513u, 40'000u}) {
        SCOPED_TRACE(number);
        const Frame full = encoded(number, 640, 480);
        const Frame bare = withoutTables(full);
        // Proves the two inputs really differ in their tables; otherwise the second decode would
        // only repeat the first.
        ASSERT_TRUE(hasTables(full));
        ASSERT_FALSE(hasTables(bare));
        for (const Frame* frame : {&full, &bare}) {
            const auto picture = decoder.decode(frame->data(), frame->size());
            ASSERT_TRUE(picture.has_value());
            EXPECT_EQ(picture->width, 640);
            EXPECT_EQ(picture->height, 480);
            EXPECT_EQ(picture->rgba.size(), 640u * 480u * 4u);
            EXPECT_EQ(ClassicSyntheticCamera::read(*picture), std::optional<std::uint16_t>(number & 0xFFFF));
            // Full range kept: a range mix-up moves every dark and light tone.
            const double difference = meanDifference(*picture, ClassicSyntheticCamera::draw(number, 640, 480));
            EXPECT_LT(difference, 7.0);  // about 5 here; about 9 with the range mixed up
        }
    }
}

TEST(MotionJpeg, BrokenOrOtherSizedFramesGiveNothingAndTheNextOneDecodes) {
    ClassicMotionJpeg decoder(640, 480);
    const Frame good = encoded(7, 640, 480);
    const Frame other = encoded(7, 320, 240);
    // One repeated byte that is never 0xFF, so it holds no JPEG marker.
    const Frame noise(5'000, 0x5A);
    // A proper beginning that breaks off after 200 bytes.
    const Frame head(good.begin(), good.begin() + 200);
    EXPECT_FALSE(decoder.decode(other.data(), other.size()).has_value());
    EXPECT_FALSE(decoder.decode(noise.data(), noise.size()).has_value());
    EXPECT_FALSE(decoder.decode(head.data(), head.size()).has_value());
    // A length of zero with a valid pointer, then a null pointer with a length: each must be
    // refused on its own.
    EXPECT_FALSE(decoder.decode(good.data(), 0).has_value());
    EXPECT_FALSE(decoder.decode(nullptr, 10).has_value());
    // The same decoder is used throughout, so this shows that the refused frames left nothing
    // behind that spoils a good one.
    const auto picture = decoder.decode(good.data(), good.size());
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(ClassicSyntheticCamera::read(*picture), std::optional<std::uint16_t>(7));
}

}  // namespace
}  // namespace qel
