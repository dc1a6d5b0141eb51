/*
 * Turns RGBA pictures into H.264 frames with libswscale and x264. submit() crops and scales a
 * picture into planes_, encodes those planes, and annexB() rewrites the result with start codes,
 * so scaling must come before encoding. make() opens a High session or falls back to Main, and the
 * first pictures submitted must then prove the session by giving a key frame that parses. Each
 * submit calls `finished` exactly once, before it returns.
 */
#include "QELClassicAccount/Calls/Video/ClassicH264Codec.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libswscale/swscale.h>
#include <libavutil/pixfmt.h>
#include <x264.h>
}

namespace qel {
namespace ClassicH264Codec {

namespace {

void putStartCode(Bytes& out) { out.insert(out.end(), {0, 0, 0, 1}); }

// The unit type is the low five bits of the first byte: 0x67 gives 7 (SPS) and 0x68 gives 8 (PPS).
bool parameterSet(ByteView set, int type) {
    return set.size() >= 2 && set.size() <= ClassicVideoNAL::maxParameterSet && (set[0] & 0x1f) == type;
}

}  // namespace

// Keeps slices only (types 1 and 5) and leaves out other units. Whether the frame is key follows
// from a type 5 slice, not from the encoder's flag. One malformed length refuses the whole sample.
std::optional<Encoded> annexB(ByteView sample, int nalLengthSize, ByteView sps, ByteView pps) {
    if (sample.size() < 5 || sample.size() > maxFrameBytes || nalLengthSize != 4) return std::nullopt;
    Encoded result;
    Bytes slices;
    std::size_t pos = 0;
    std::size_t units = 0;
    bool any = false;
    while (pos < sample.size()) {
        // Four length bytes and one unit byte must remain, which keeps the reads below in bounds.
        // For 00 00 00 01 65 the length is 1, one byte remains and the type is 5, so the frame is
        // key.
        if (sample.size() - pos < 5) return std::nullopt;
        const std::size_t length = (std::size_t{sample[pos]} << 24) | (std::size_t{sample[pos + 1]} << 16) |
                                   (std::size_t{sample[pos + 2]} << 8) | std::size_t{sample[pos + 3]};
        pos += 4;
        // Comparing with the remaining bytes avoids the overflow that pos + length could have.
        if (length == 0 || length > sample.size() - pos) return std::nullopt;
        if (++units > ClassicVideoNAL::maxUnits) return std::nullopt;
        const int type = sample[pos] & 0x1f;
        if (type == 1 || type == 5) {
            putStartCode(slices);
            slices.insert(slices.end(), sample.begin() + static_cast<std::ptrdiff_t>(pos),
                          sample.begin() + static_cast<std::ptrdiff_t>(pos + length));
            any = true;
            if (type == 5) result.keyframe = true;
        }
        pos += length;
    }
    if (!any) return std::nullopt;
    if (!result.keyframe) {
        result.data = std::move(slices);
        return result;
    }
    // Only key frames need the sets, so other frames pass even when the sets are empty.
    if (!parameterSet(sps, 7) || !parameterSet(pps, 8)) return std::nullopt;
    result.data.reserve(8 + sps.size() + pps.size() + slices.size());
    putStartCode(result.data);
    result.data.insert(result.data.end(), sps.begin(), sps.end());
    putStartCode(result.data);
    result.data.insert(result.data.end(), pps.begin(), pps.end());
    result.data.insert(result.data.end(), slices.begin(), slices.end());
    // Start codes take the same room as the lengths they replace, so only the added sets can push
    // the frame over the limit.
    if (result.data.size() > maxFrameBytes) return std::nullopt;
    return result;
}

// Finds the centred part of the source that fills the target without distortion. For 1280x720 into
// 360x640 the scale is max(0.281, 0.889), so the crop is 405x720 at x = (1280 - 405) / 2 = 437, y
// = 0. Source sizes must be above zero, as they are divisors.
Crop coverCrop(int srcW, int srcH, int dstW, int dstH) {
    Crop crop;
    crop.scale = std::max(static_cast<double>(dstW) / srcW, static_cast<double>(dstH) / srcH);
    // The clamp keeps rounding from giving an empty crop or one wider than the source.
    crop.width = std::clamp(static_cast<int>(std::lround(dstW / crop.scale)), 1, srcW);
    crop.height = std::clamp(static_cast<int>(std::lround(dstH / crop.scale)), 1, srcH);
    crop.x = (srcW - crop.width) / 2;
    crop.y = (srcH - crop.height) / 2;
    return crop;
}

}  // namespace ClassicH264Codec

namespace {

// Owns the x264 encoder and closes it on destruction. readHeaders() must succeed before sps() and
// pps() hold anything.
class X264Engine final : public ClassicH264Engine {
public:
    explicit X264Engine(x264_t* encoder) : encoder_(encoder) {}
    ~X264Engine() override { x264_encoder_close(encoder_); }

    bool readHeaders() {
        x264_nal_t* nals = nullptr;
        int count = 0;
        if (x264_encoder_headers(encoder_, &nals, &count) < 0) return false;
        for (int i = 0; i < count; ++i) {
            if (nals[i].i_payload <= 4) continue;
            // Skips the four-byte length in front of each unit, since the stored sets are bare
            // units.
            Bytes unit(nals[i].p_payload + 4, nals[i].p_payload + nals[i].i_payload);
            if (nals[i].i_type == NAL_SPS) sps_ = std::move(unit);
            if (nals[i].i_type == NAL_PPS) pps_ = std::move(unit);
        }
        return !sps_.empty() && !pps_.empty();
    }

    std::optional<Output> encode(const std::uint8_t* const planes[3], const int strides[3], bool forceKey,
                                 std::int64_t pts) override {
        x264_picture_t in;
        x264_picture_init(&in);
        in.img.i_csp = X264_CSP_I420;
        in.img.i_plane = 3;
        for (int i = 0; i < 3; ++i) {
            // x264's picture struct has non-const plane pointers, though the encoder only reads
            // from them.
            in.img.plane[i] = const_cast<std::uint8_t*>(planes[i]);
            in.img.i_stride[i] = strides[i];
        }
        in.i_type = forceKey ? X264_TYPE_IDR : X264_TYPE_AUTO;
        in.i_pts = pts;
        x264_picture_t out;
        x264_nal_t* nals = nullptr;
        int count = 0;
        const int size = x264_encoder_encode(encoder_, &nals, &count, &in, &out);
        // Zero means that x264 gave no output for this picture, which counts as a failure just as
        // an error does.
        if (size <= 0 || count <= 0) return std::nullopt;
        Output result;
        // x264 lays a frame's units out back to back, so `size` bytes from the first one cover
        // them all. They are copied because the memory is x264's own and is reused by later calls.
        result.sample.assign(nals[0].p_payload, nals[0].p_payload + size);
        result.keyframe = out.b_keyframe != 0;
        return result;
    }
    ByteView sps() const override { return sps_; }
    ByteView pps() const override { return pps_; }
    int nalLengthSize() const override { return 4; }

private:
    x264_t* encoder_;
    Bytes sps_;
    Bytes pps_;
};

class X264Factory final : public ClassicH264EngineFactory {
public:
    std::unique_ptr<ClassicH264Engine> make(Level level, int width, int height, int bitsPerSecond,
                                            bool constantRate) override {
        x264_param_t p;
        // zerolatency turns off lookahead and frame delay, so each encode call returns the picture
        // it was given.
        if (x264_param_default_preset(&p, "veryfast", "zerolatency") < 0) return nullptr;
        p.i_log_level = X264_LOG_NONE;
        p.i_width = width;
        p.i_height = height;
        p.i_csp = X264_CSP_I420;
        p.i_fps_num = 30;
        p.i_fps_den = 1;
        p.b_vfr_input = 0;
        // 120 frames at 30 per second is 4 seconds, the same spacing submit() uses for forced key
        // frames.
        p.i_keyint_max = 120;
        p.i_bframe = 0;
        p.i_threads = 1;
        p.b_sliced_threads = 0;
        // Gives length-prefixed units, which annexB() and nalLengthSize() rely on. With repeated
        // headers off, the sets come from readHeaders() alone.
        p.b_annexb = 0;
        p.b_repeat_headers = 0;
        // x264 takes kilobits: 1500000 becomes 1500, and anything below 1000 becomes 1 rather than
        // 0.
        const int rate = std::max(bitsPerSecond / 1000, 1);
        p.rc.i_rc_method = X264_RC_ABR;
        p.rc.i_bitrate = rate;
        p.rc.i_vbv_max_bitrate = rate;
        // A buffer equal to the rate holds one second of bits.
        p.rc.i_vbv_buffer_size = rate;
        p.i_nal_hrd = constantRate ? X264_NAL_HRD_CBR : X264_NAL_HRD_NONE;
        // Applied after the other settings, because it restricts them to what the profile allows.
        if (x264_param_apply_profile(&p, level == Level::high ? "high" : "main") < 0) return nullptr;
        x264_t* encoder = x264_encoder_open(&p);
        if (encoder == nullptr) return nullptr;
        auto engine = std::make_unique<X264Engine>(encoder);
        // The engine already owns the encoder, so this return closes it.
        if (!engine->readHeaders()) return nullptr;
        return engine;
    }
};

}  // namespace

std::shared_ptr<ClassicH264EngineFactory> x264EngineFactory() {
    static const auto factory = std::make_shared<X264Factory>();
    return factory;
}

std::unique_ptr<ClassicX264VideoEncoder> ClassicX264VideoEncoder::make(
    ClassicVideoProfile profile, bool landscape, bool mainOnly, std::shared_ptr<ClassicH264EngineFactory> factory) {
    if (!factory) return nullptr;
    std::unique_ptr<ClassicX264VideoEncoder> encoder(
        new ClassicX264VideoEncoder(profile, landscape, std::move(factory)));
    // Up to four sessions are tried in all: High with constant rate, High without, then Main in
    // the same two ways.
    if (!mainOnly) encoder->engine_ = encoder->makeSession(ClassicH264EngineFactory::Level::high, true);
    if (!encoder->engine_) {
        // Tells submit() that there is no lower level left to fall back to.
        encoder->usingMain_ = true;
        encoder->engine_ = encoder->makeSession(ClassicH264EngineFactory::Level::main, true);
    }
    if (!encoder->engine_) return nullptr;
    return encoder;
}

ClassicX264VideoEncoder::ClassicX264VideoEncoder(ClassicVideoProfile profile, bool landscape,
                                                 std::shared_ptr<ClassicH264EngineFactory> factory)
    : profile_(profile), landscape_(landscape), factory_(std::move(factory)) {
    const auto [w, h] = videoSize(profile, landscape);
    width_ = w;
    height_ = h;
    // Room past the last plane for the scaler's vector writes.
    planes_.resize(static_cast<std::size_t>(w) * h * 3 / 2 + 256);
}

ClassicX264VideoEncoder::~ClassicX264VideoEncoder() { sws_freeContext(scaler_); }

std::unique_ptr<ClassicH264Engine> ClassicX264VideoEncoder::makeSession(ClassicH264EngineFactory::Level level,
                                                                        bool tryConstantRate) {
    const int rate = kbps(profile_) * 1000;
    auto engine = factory_->make(level, width_, height_, rate, tryConstantRate);
    if (!engine && tryConstantRate) engine = factory_->make(level, width_, height_, rate, false);
    return engine;
}

bool ClassicX264VideoEncoder::scale(const ClassicVideoImage& picture) {
    if (!picture.valid()) return false;
    const auto crop = ClassicH264Codec::coverCrop(picture.width, picture.height, width_, height_);
    // The context is built for the crop's size, not the picture's, and is reused while the sizes
    // stay the same.
    scaler_ = sws_getCachedContext(scaler_, crop.width, crop.height, AV_PIX_FMT_RGBA, width_, height_,
                                   AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (scaler_ == nullptr) return false;
    // Points at the crop's first pixel, four bytes each: x = 437, y = 0 is byte 1748. The stride
    // remains a full picture row, so the parts beside the crop are skipped.
    const std::uint8_t* source[1] = {picture.rgba.data() +
                                     (static_cast<std::size_t>(crop.y) * picture.width + crop.x) * 4};
    const int sourceStride[1] = {picture.width * 4};
    // The planes lie back to back, the colour ones at half size each way. At 640x480, u starts at
    // 307200 and v at 384000; encode() computes the same offsets, so the two must change together.
    std::uint8_t* y = planes_.data();
    std::uint8_t* u = y + static_cast<std::size_t>(width_) * height_;
    std::uint8_t* v = u + static_cast<std::size_t>(width_ / 2) * (height_ / 2);
    std::uint8_t* target[3] = {y, u, v};
    const int targetStride[3] = {width_, width_ / 2, width_ / 2};
    return sws_scale(scaler_, source, sourceStride, 0, crop.height, target, targetStride) == height_;
}

std::optional<ClassicH264Codec::Encoded> ClassicX264VideoEncoder::encode(bool key) {
    std::uint8_t* y = planes_.data();
    std::uint8_t* u = y + static_cast<std::size_t>(width_) * height_;
    std::uint8_t* v = u + static_cast<std::size_t>(width_ / 2) * (height_ / 2);
    const std::uint8_t* const planes[3] = {y, u, v};
    const int strides[3] = {width_, width_ / 2, width_ / 2};
    // The counter moves on even when encoding fails and carries over to a replacement engine, so
    // timestamps keep rising.
    auto out = engine_->encode(planes, strides, key, pts_++);
    if (!out) return std::nullopt;
    return ClassicH264Codec::annexB(out->sample, engine_->nalLengthSize(), engine_->sps(), engine_->pps());
}

void ClassicX264VideoEncoder::submit(const ClassicVideoImage& picture, double time, bool forceIDR,
                                     const Finished& finished) {
    if (!scale(picture)) {
        finished(std::nullopt, false);
        return;
    }
    // Once the session is proven, a failed frame is only reported; the engine stays and the next
    // picture is tried with it.
    if (proven_) {
        if (!engine_) {
            finished(std::nullopt, false);
            return;
        }
        // `time` is in seconds: after a forced key frame at 10.0, the next is due at 14.0 unless
        // one is asked for sooner.
        const bool key = forceIDR || time - lastForcedIDR_ >= 4.0;
        if (key) lastForcedIDR_ = time;
        auto out = encode(key);
        if (!out) {
            finished(std::nullopt, false);
            return;
        }
        finished(std::move(out->data), out->keyframe);
        return;
    }
    // Runs at most twice, first with the session from make() and then with a Main one. The same
    // scaled planes are encoded again, so the picture is not lost when the first session fails.
    while (engine_) {
        auto out = encode(true);
        if (out && out->keyframe) {
            const auto nal = ClassicVideoNAL::parse(out->data, true, ClassicVideoNAL::Limits::camera());
            // The byte after the SPS header is the profile: 100 is High and 77 is Main. Another
            // value, such as 66 for Baseline, fails the session.
            if (nal && nal->sps && nal->sps->size() > 1 && ((*nal->sps)[1] == 100 || (*nal->sps)[1] == 77)) {
                lastForcedIDR_ = time;
                proven_ = true;
                finished(std::move(out->data), true);
                return;
            }
        }
        engine_.reset();
        // engine_ is now empty and proven_ still false, so later pictures skip the loop and are
        // reported as failed at once.
        if (usingMain_) break;
        usingMain_ = true;
        engine_ = makeSession(ClassicH264EngineFactory::Level::main, false);
    }
    finished(std::nullopt, false);
}

}  // namespace qel
