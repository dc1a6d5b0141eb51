// The call video packets and the H.264 codec.
//
// call_video_seal/qel: a 32 KiB key frame fragmented and sealed at MTU 1,200
// by the camera's packet layer (header, nonce, AES-256-GCM, the copy kept
// for resending), into the packets of the frame before, as a sender does.
// call_video_seal/raw: the 29 AES-256-GCM seals of its fragments with their
// 27-byte headers through the crypto interface.
// call_video_open/qel: 32 such frames' packets opened and reassembled by a
// fresh receiving side (so the replay window admits them again).
// call_video_open/raw: the AES-256-GCM opens of the same packets.
//
// h264_encode/qel: a 1280x720 picture scaled to the standard profile and
// encoded by the call encoder. h264_encode/raw: libx264 with the same
// settings on the picture already scaled to 480x270.
// h264_decode/qel: a 60-frame standard stream through the H.264 gate and
// the decoder, pictures out as RGBA. h264_decode/raw: libavcodec on the same
// frames with the same RGBA conversion.
//
// The machine is shared, so each figure's two sides are timed in
// alternation, round after round (the order swapped every round), and the
// figure is the median of the rounds' ratios: a burst of other work then
// slows both sides of a round alike instead of one side's whole run. Beside
// the codec figures, milliseconds per frame.
#include "CQELCrypto/qel_crypto.h"
#include "QELClassicAccount/Calls/Video/ClassicH264Codec.h"
#include "QELClassicAccount/Calls/Video/ClassicVideoPackets.h"

#include "Interleaved.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
#include <x264.h>
}

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

using qel::Bytes;

// Fragments are cut to fit these two values: a packet of 1,200 bytes holds 27 header bytes, 16 tag
// bytes and 1,157 of payload, so a frame of 32,768 bytes needs 28 full fragments and a last one of
// 372.
constexpr std::size_t frameBytes = 32 * 1024;
constexpr int mtu = 1200;
constexpr std::size_t openBatch = 32;
constexpr int streamFrames = 60;

// Fills by a step of 13, modulo 256, so start 5 gives 5, 18, 31 and so on, repeating after 256
// bytes. The output depends only on the arguments, which keeps the inputs the same from run to
// run.
Bytes filled(std::size_t n, std::uint8_t start) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(start + i * 13);
    return b;
}

// The sending and receiving ClassicVideoPackets are built from the same three values and differ
// only in the last constructor flag. If one side got other values, the packets from sealedBatch
// would not match the receiver in openFigure.
const Bytes callID = filled(16, 1);
const Bytes callerShare = filled(32, 2);
const Bytes calleeShare = filled(32, 3);

// Context, key and nonce for the raw side. Both are fixed, so what openFigure seals before the
// timing opens again with the same object.
struct Crypto {
    Crypto() : ctx(qel_crypto_create()) {
        // Later calls pass ctx on without a check, so a failed creation stops the program here.
        if (ctx == nullptr) std::abort();
    }
    ~Crypto() { qel_crypto_destroy(ctx); }
    qel_crypto_ctx* ctx;
    Bytes key = filled(32, 9);
    Bytes nonce = filled(12, 4);
};

using qel::bench::interleaved;
using qel::bench::Paired;
using qel::bench::perOperation;

// Reports one side of a figure as the time of one operation; `frames` per
// operation gives the milliseconds per frame beside it.
void report(benchmark::State& state, double seconds, double frames = 0) {
    // The figure functions return an empty Paired when a step failed. Skipping with an error makes
    // RatioReporter leave this side out, so no ratio is printed from a failed run.
    if (seconds <= 0) return state.SkipWithError("an operation failed");
    // The measuring is already done by now: with one iteration and manual time, the loop only
    // hands the stored seconds to the library.
    for (auto _ : state) state.SetIterationTime(seconds);
    // With 0.004 seconds and one frame per operation the counter shows 4. The packet benchmarks
    // leave `frames` at 0 and get no counter.
    if (frames > 0) state.counters["ms_per_frame"] = seconds * 1000.0 / frames;
}

// Built once, on the first call, and then shared by reference. The packets stay in sending order,
// frame after frame, and the 32 frames start from different fill bytes.
const std::vector<Bytes>& sealedBatch() {
    static const std::vector<Bytes> packets = [] {
        qel::ClassicVideoPackets sender(callID, callerShare, calleeShare, true);
        std::vector<Bytes> out;
        for (std::size_t i = 0; i < openBatch; ++i) {
            for (auto& p : sender.seal(filled(frameBytes, static_cast<std::uint8_t>(i)), true, mtu, 0)) {
                out.push_back(std::move(p));
            }
        }
        return out;
    }();
    return packets;
}

constexpr std::size_t sealBlock = 16;  // frames per timed block

// Both sides come from one interleaved run: the static is filled on the first call, and the second
// benchmark only reads the stored result. Measuring again per benchmark would lose the pairing of
// the rounds.
const Paired& sealFigure() {
    static const Paired figure = [] {
        qel::ClassicVideoPackets sender(callID, callerShare, calleeShare, true);
        Crypto c;
        const Bytes frame = filled(frameBytes, 5);
        const Bytes header = filled(27, 6);
        // 43 is the 27-byte header plus the 16-byte tag, which leaves 1,157 bytes per fragment.
        const std::size_t chunk = mtu - 43;
        Bytes out(chunk + 16);
        std::vector<Bytes> packets;
        // Lives outside the timed blocks, so the sender's clock keeps moving forward from round to
        // round instead of starting over.
        double now = 0;
        bool failed = false;
        const Paired p = interleaved(
            [&] {
                return perOperation(sealBlock, [&] {
                    for (std::size_t i = 0; i < sealBlock; ++i) {
                        // `packets` is handed back in on each call, so the sender can fill the
                        // vector left by the frame before.
                        sender.seal(frame, true, mtu, now, packets);
                        now += 1.0 / 30.0;
                        benchmark::DoNotOptimize(packets.data());
                    }
                });
            },
            [&] {
                return perOperation(sealBlock, [&] {
                    for (std::size_t i = 0; i < sealBlock; ++i) {
                        // Walks the frame as the packet layer's fragments would fall: 29 seals,
                        // with std::min cutting the last one to the 372 bytes that remain.
                        for (std::size_t from = 0; from < frame.size(); from += chunk) {
                            const std::size_t n = std::min(chunk, frame.size() - from);
                            // Failures are gathered with |= and looked at after the run, so a
                            // single bad seal in any round discards the whole figure without a
                            // branch in the timed loop.
                            failed |= qel_crypto_aes256gcm_seal(c.ctx, c.key.data(), c.nonce.data(), header.data(),
                                                                header.size(), frame.data() + from, n,
                                                                out.data()) != 1;
                        }
                        benchmark::DoNotOptimize(out.data());
                    }
                });
            },
            101);
        return failed ? Paired{} : p;
    }();
    return figure;
}

// Both sides open packets of equal number and size. One operation is a frame, not a packet, on
// either side, so the two times can be divided.
const Paired& openFigure() {
    static const Paired figure = [] {
        const auto& packets = sealedBatch();
        Crypto c;
        // The same packet sizes, sealed under the raw key so that they open.
        std::vector<Bytes> raw;
        for (const auto& p : packets) {
            Bytes q(p.size());
            // The first 27 bytes are kept as they are, because they serve as the associated data
            // both here and in the timed open.
            std::memcpy(q.data(), p.data(), 27);
            // The packet's own encrypted payload is used as plaintext, since only its length
            // matters. A 1,200-byte packet gives 1,157 bytes in and 1,173 out with the tag, which
            // fills q exactly from offset 27.
            qel_crypto_aes256gcm_seal(c.ctx, c.key.data(), c.nonce.data(), q.data(), 27, p.data() + 27,
                                      p.size() - 43, q.data() + 27);
            raw.push_back(std::move(q));
        }
        // Large enough for a fragment's plaintext, which is 43 bytes shorter than its packet.
        Bytes out(mtu);
        bool failed = false;
        const Paired p = interleaved(
            [&] {
                // A fresh receiving side each block, so that the replay
                // window admits the packets again; made outside the timing.
                auto receiver = std::make_unique<qel::ClassicVideoPackets>(callID, callerShare, calleeShare, false);
                std::size_t frames = 0;
                const double seconds = perOperation(openBatch, [&] {
                    for (const auto& packet : packets) frames += receiver->receive(packet, 0, true).size();
                });
                // The receiver must hand back exactly 32 frames for the batch. A refused packet
                // leaves a frame incomplete, lowers the count and voids the figure.
                failed |= frames != openBatch;
                return seconds;
            },
            [&] {
                return perOperation(openBatch, [&] {
                    for (const auto& q : raw) {
                        // The length passed includes the tag, so it is the packet size less the 27
                        // header bytes only.
                        failed |= qel_crypto_aes256gcm_open(c.ctx, c.key.data(), c.nonce.data(), q.data(), 27,
                                                            q.data() + 27, q.size() - 27, out.data()) != 1;
                    }
                    benchmark::DoNotOptimize(out.data());
                });
            },
            61);
        return failed ? Paired{} : p;
    }();
    return figure;
}

// Whichever of the two benchmarks of a figure runs first carries out the full measurement. That
// wait does not show in its result, because the reported time is set by hand.
void videoSealQel(benchmark::State& state) { report(state, sealFigure().subject); }
void videoSealRaw(benchmark::State& state) { report(state, sealFigure().floor); }
void videoOpenQel(benchmark::State& state) { report(state, openFigure().subject); }
void videoOpenRaw(benchmark::State& state) { report(state, openFigure().floor); }

// Draws a moving test pattern, so that successive pictures differ and the encoder has changes to
// code. The same step gives the same picture, which lets both encoders work from equal input.
qel::ClassicVideoImage camera720(int step) {
    qel::ClassicVideoImage image{1280, 720, Bytes(1280 * 720 * 4)};
    for (int y = 0; y < 720; ++y) {
        for (int x = 0; x < 1280; ++x) {
            std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * 1280 + x) * 4];
            // The channels wrap modulo 256. For x 10, y 6 and step 2 the pixel is red 16, green 4,
            // blue 14 (10 xor 6 is 12, plus 2).
            p[0] = static_cast<std::uint8_t>(x + step * 3);
            p[1] = static_cast<std::uint8_t>(y - step);
            p[2] = static_cast<std::uint8_t>((x ^ y) + step);
            p[3] = 255;
        }
    }
    return image;
}

// libx264 with the call encoder's settings on pictures already scaled.
class RawEncoder {
public:
    RawEncoder() {
        x264_param_t p;
        // Has to come first, as it sets the whole structure and would overwrite the values below.
        // The zerolatency tune turns off lookahead and frame delay, which encodeOne needs to get
        // output from each call.
        x264_param_default_preset(&p, "veryfast", "zerolatency");
        p.i_log_level = X264_LOG_NONE;
        p.i_width = 480;
        p.i_height = 270;
        p.i_csp = X264_CSP_I420;
        p.i_fps_num = 30;
        p.i_fps_den = 1;
        p.b_vfr_input = 0;
        // At 30 frames a second this allows at most four seconds between key frames.
        p.i_keyint_max = 120;
        p.i_bframe = 0;
        // One thread, so the time measured is the work of a single core.
        p.i_threads = 1;
        p.b_sliced_threads = 0;
        p.b_annexb = 1;
        p.rc.i_rc_method = X264_RC_ABR;
        // Bitrate, maximum and buffer are in kilobits, so the buffer holds one second of stream.
        // The maximum equals the bitrate because the CBR setting below calls for a constant rate.
        p.rc.i_bitrate = 1000;
        p.rc.i_vbv_max_bitrate = 1000;
        p.rc.i_vbv_buffer_size = 1000;
        p.i_nal_hrd = X264_NAL_HRD_CBR;
        // Applied last, so that the profile's limits act on the finished settings.
        x264_param_apply_profile(&p, "high");
        // May be null on failure; made() reports that, and the rest of the constructor does not
        // use the encoder.
        encoder_ = x264_encoder_open(&p);
        // The same pictures, scaled once up front.
        SwsContext* scaler = sws_getContext(1280, 720, AV_PIX_FMT_RGBA, 480, 270, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                                            nullptr, nullptr, nullptr);
        // The steps 0 to 7 match the pictures encodeFigure gives the other encoder. Scaling
        // happens here, outside the timing, so the raw side measures encoding alone.
        for (int i = 0; i < 8; ++i) {
            const auto image = camera720(i);
            // I420 at 480x270 takes 129,600 bytes of luma and two chroma planes of 32,400 each,
            // 194,400 together; the 256 bytes on top are spare room.
            Bytes planes(480 * 270 * 3 / 2 + 256);
            const std::uint8_t* src[1] = {image.rgba.data()};
            const int srcStride[1] = {1280 * 4};
            std::uint8_t* dst[3] = {planes.data(), planes.data() + 480 * 270, planes.data() + 480 * 270 + 240 * 135};
            const int dstStride[3] = {480, 240, 240};
            sws_scale(scaler, src, srcStride, 0, 720, dst, dstStride);
            scaled_.push_back(std::move(planes));
        }
        sws_freeContext(scaler);
    }
    ~RawEncoder() {
        if (encoder_ != nullptr) x264_encoder_close(encoder_);
    }
    // The destructor closes encoder_, so a copy would close the same handle twice.
    RawEncoder(const RawEncoder&) = delete;
    RawEncoder& operator=(const RawEncoder&) = delete;

    bool made() const { return encoder_ != nullptr; }
    // Needs made() to be true. Encodes the next picture in the cycle and succeeds only if the
    // encoder put out bytes for it.
    bool encodeOne() {
        // pts_ picks the picture as well as stamping it: with eight pictures, pts 9 uses picture
        // 1. It is never reset, since x264 expects timestamps to rise.
        Bytes& planes = scaled_[static_cast<std::size_t>(pts_) % scaled_.size()];
        x264_picture_t in;
        // Sets defaults without allocating planes. The planes point into scaled_, which keeps
        // ownership, so the picture must not be released with x264_picture_clean.
        x264_picture_init(&in);
        in.img.i_csp = X264_CSP_I420;
        in.img.i_plane = 3;
        in.img.plane[0] = planes.data();
        in.img.plane[1] = planes.data() + 480 * 270;
        in.img.plane[2] = planes.data() + 480 * 270 + 240 * 135;
        in.img.i_stride[0] = 480;
        in.img.i_stride[1] = 240;
        in.img.i_stride[2] = 240;
        in.i_pts = pts_++;
        x264_picture_t out;
        x264_nal_t* nals = nullptr;
        int count = 0;
        // A negative result is an error and 0 means no output yet; both count as failure. The NAL
        // units belong to the encoder and last only until its next call.
        const bool ok = x264_encoder_encode(encoder_, &nals, &count, &in, &out) > 0;
        benchmark::DoNotOptimize(nals);
        return ok;
    }

private:
    x264_t* encoder_ = nullptr;
    std::vector<Bytes> scaled_;
    std::int64_t pts_ = 0;
};

constexpr std::size_t encodeBlock = 8;  // frames per timed block

const Paired& encodeFigure() {
    static const Paired figure = [] {
        auto encoder = qel::ClassicX264VideoEncoder::make(qel::ClassicVideoProfile::standard, true, false);
        RawEncoder raw;
        // Checked before any timing, because the blocks below use both encoders without further
        // tests.
        if (!encoder || !raw.made()) return Paired{};
        std::vector<qel::ClassicVideoImage> pictures;
        for (int i = 0; i < 8; ++i) pictures.push_back(camera720(i));
        // `time` and `next` carry on across rounds, so the encoder sees one steady 30 fps
        // sequence, with the eight pictures repeating.
        double time = 0;
        std::size_t next = 0;
        bool failed = false;
        const Paired p = interleaved(
            [&] {
                return perOperation(encodeBlock, [&] {
                    for (std::size_t i = 0; i < encodeBlock; ++i) {
                        // An empty optional means no encoded frame came back, and it voids the
                        // figure.
                        encoder->submit(pictures[next++ % pictures.size()], time, false,
                                        [&](std::optional<Bytes> f, bool) { failed |= !f; });
                        time += 1.0 / 30.0;
                    }
                });
            },
            [&] {
                return perOperation(encodeBlock, [&] {
                    for (std::size_t i = 0; i < encodeBlock; ++i) failed |= !raw.encodeOne();
                });
            },
            31);
        return failed ? Paired{} : p;
    }();
    return figure;
}

// Encodes 60 different pictures once and keeps each frame with its key flag, which the project's
// decoder asks for. If the encoder cannot be made or drops a frame, the list comes out short, and
// decodeFigure checks for that.
const std::vector<std::pair<Bytes, bool>>& standardStream() {
    static const std::vector<std::pair<Bytes, bool>> frames = [] {
        std::vector<std::pair<Bytes, bool>> out;
        auto encoder = qel::ClassicX264VideoEncoder::make(qel::ClassicVideoProfile::standard, true, false);
        for (int i = 0; i < streamFrames && encoder; ++i) {
            encoder->submit(camera720(i), i / 30.0, false, [&](std::optional<Bytes> f, bool key) {
                if (f) out.emplace_back(std::move(*f), key);
            });
        }
        return out;
    }();
    return frames;
}

// libavcodec on the stream's frames, each picture converted to RGBA.
class RawDecoder {
public:
    RawDecoder() {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        context_ = avcodec_alloc_context3(codec);
        context_->thread_count = 1;
        // Low delay together with a single thread lets decodeOne expect a picture straight after
        // sending its packet.
        context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
        // Freeing also sets the pointer to null, which is the state made() tests.
        if (avcodec_open2(context_, codec, nullptr) < 0) avcodec_free_context(&context_);
        packet_ = av_packet_alloc();
        picture_ = av_frame_alloc();
    }
    // These calls accept null, so a decoder that never opened or never converted a picture is
    // released the same way.
    ~RawDecoder() {
        sws_freeContext(converter_);
        av_frame_free(&picture_);
        av_packet_free(&packet_);
        avcodec_free_context(&context_);
    }
    RawDecoder(const RawDecoder&) = delete;
    RawDecoder& operator=(const RawDecoder&) = delete;

    bool made() const { return context_ != nullptr; }
    bool decodeOne(const Bytes& frame) {
        // Drops the previous frame's buffer before av_new_packet replaces it; without this each
        // call would leak one. av_new_packet also adds the padding that libavcodec requires behind
        // the data.
        av_packet_unref(packet_);
        av_new_packet(packet_, static_cast<int>(frame.size()));
        std::memcpy(packet_->data, frame.data(), frame.size());
        // "Needs more input" is a negative code too, so a packet that yields no picture at once
        // counts as a failure.
        if (avcodec_send_packet(context_, packet_) < 0 || avcodec_receive_frame(context_, picture_) < 0) return false;
        // Returns the same converter while size and format stay the same, so only the first
        // picture pays for setting it up. The result must be stored, as a change frees the old
        // one.
        converter_ = sws_getCachedContext(converter_, picture_->width, picture_->height,
                                          static_cast<AVPixelFormat>(picture_->format), picture_->width,
                                          picture_->height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        std::uint8_t* dst[1] = {rgba_.data()};
        const int stride[1] = {picture_->width * 4};
        sws_scale(converter_, picture_->data, picture_->linesize, 0, picture_->height, dst, stride);
        av_frame_unref(picture_);
        benchmark::DoNotOptimize(rgba_.data());
        return true;
    }

private:
    AVCodecContext* context_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* picture_ = nullptr;
    SwsContext* converter_ = nullptr;
    // 518,400 bytes for a 480x270 RGBA picture plus 256 spare, so decodeOne must not be given
    // streams with larger pictures.
    Bytes rgba_ = Bytes(480 * 270 * 4 + 256);
};

const Paired& decodeFigure() {
    static const Paired figure = [] {
        const auto& frames = standardStream();
        // A short stream would make the per-frame division wrong, as the blocks below count on
        // exactly 60 frames.
        if (frames.size() != streamFrames) return Paired{};
        // Both decoders live through all rounds and meet the stream from its beginning again each
        // time. This works because the first frame of an encoded stream is a key frame, which
        // needs nothing from earlier pictures.
        qel::ClassicAVCodecVideoDecoder decoder(qel::ClassicVideoNAL::Limits::camera());
        RawDecoder raw;
        if (!raw.made()) return Paired{};
        bool failed = false;
        const Paired p = interleaved(
            [&] {
                return perOperation(streamFrames, [&] {
                    for (const auto& [frame, key] : frames) {
                        failed |= !decoder.decode(frame, key, [](const qel::ClassicVideoImage& image) {
                            benchmark::DoNotOptimize(image.rgba.data());
                        });
                    }
                });
            },
            [&] {
                return perOperation(streamFrames, [&] {
                    for (const auto& [frame, key] : frames) failed |= !raw.decodeOne(frame);
                });
            },
            15);
        return failed ? Paired{} : p;
    }();
    return figure;
}

// The stored seconds are already per frame, hence 1 here rather than the block size.
void encodeQel(benchmark::State& state) { report(state, encodeFigure().subject, 1); }
void encodeRaw(benchmark::State& state) { report(state, encodeFigure().floor, 1); }
void decodeQel(benchmark::State& state) { report(state, decodeFigure().subject, 1); }
void decodeRaw(benchmark::State& state) { report(state, decodeFigure().floor, 1); }

}  // namespace

// RatioReporter splits the name at its last slash and pairs "qel" with "raw" under the part before
// it, so both names of a figure must agree up to there.
BENCHMARK(videoSealQel)->Name("call_video_seal/qel")->Iterations(1)->UseManualTime();
BENCHMARK(videoSealRaw)->Name("call_video_seal/raw")->Iterations(1)->UseManualTime();
BENCHMARK(videoOpenQel)->Name("call_video_open/qel")->Iterations(1)->UseManualTime();
BENCHMARK(videoOpenRaw)->Name("call_video_open/raw")->Iterations(1)->UseManualTime();
// The reporter divides times already converted to the benchmark's unit, so both sides of a figure
// need the same unit or the ratio is off by a power of ten.
BENCHMARK(encodeQel)->Name("h264_encode/qel")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(encodeRaw)->Name("h264_encode/raw")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(decodeQel)->Name("h264_decode/qel")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(decodeRaw)->Name("h264_decode/raw")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
