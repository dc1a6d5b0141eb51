// The call video packets and the H.264 codec.
//
// call_video_seal/qel: a 32 KiB key frame fragmented and sealed at MTU 1,200
// by the camera's packet layer (header, nonce, AES-256-GCM, cache).
// call_video_seal/raw: the 29 AES-256-GCM seals of its fragments with their
// 27-byte headers through the crypto interface.
// call_video_open/qel: 256 such frames' packets opened and reassembled by a
// fresh receiving side (so the replay window admits them again).
// call_video_open/raw: the AES-256-GCM opens of the same packets.
//
// h264_encode/qel: a 1280x720 picture scaled to the standard profile and
// encoded by the call encoder. h264_encode/raw: libx264 with the same
// settings on the picture already scaled to 480x270.
// h264_decode/qel: a 60-frame standard stream through the H.264 gate and
// the decoder, pictures out as RGBA. h264_decode/raw: libavcodec on the same
// frames with the same RGBA conversion.
#include "CQELCrypto/qel_crypto.h"
#include "QELClassicAccount/Calls/Video/ClassicH264Codec.h"
#include "QELClassicAccount/Calls/Video/ClassicVideoPackets.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
#include <x264.h>
}

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

using qel::Bytes;

constexpr std::size_t frameBytes = 32 * 1024;
constexpr int mtu = 1200;
constexpr std::size_t openBatch = 256;
constexpr int streamFrames = 60;

Bytes filled(std::size_t n, std::uint8_t start) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(start + i * 13);
    return b;
}

const Bytes callID = filled(16, 1);
const Bytes callerShare = filled(32, 2);
const Bytes calleeShare = filled(32, 3);

struct Crypto {
    Crypto() : ctx(qel_crypto_create()) {
        if (ctx == nullptr) std::abort();
    }
    ~Crypto() { qel_crypto_destroy(ctx); }
    qel_crypto_ctx* ctx;
    Bytes key = filled(32, 9);
    Bytes nonce = filled(12, 4);
};

void videoSealQel(benchmark::State& state) {
    qel::ClassicVideoPackets sender(callID, callerShare, calleeShare, true);
    const Bytes frame = filled(frameBytes, 5);
    double now = 0;
    for (auto _ : state) {
        auto packets = sender.seal(frame, true, mtu, now);
        now += 1.0 / 30.0;
        benchmark::DoNotOptimize(packets.data());
    }
}

void videoSealRaw(benchmark::State& state) {
    Crypto c;
    const Bytes frame = filled(frameBytes, 5);
    const Bytes header = filled(27, 6);
    const std::size_t chunk = mtu - 43;
    Bytes out(chunk + 16);
    for (auto _ : state) {
        for (std::size_t from = 0; from < frame.size(); from += chunk) {
            const std::size_t n = std::min(chunk, frame.size() - from);
            if (qel_crypto_aes256gcm_seal(c.ctx, c.key.data(), c.nonce.data(), header.data(), header.size(),
                                          frame.data() + from, n, out.data()) != 1) {
                state.SkipWithError("seal");
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
}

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

void videoOpenQel(benchmark::State& state) {
    const auto& packets = sealedBatch();
    for (auto _ : state) {
        qel::ClassicVideoPackets receiver(callID, callerShare, calleeShare, false);
        std::size_t frames = 0;
        for (const auto& p : packets) frames += receiver.receive(p, 0, true).size();
        if (frames != openBatch) state.SkipWithError("frames lost");
    }
}

void videoOpenRaw(benchmark::State& state) {
    Crypto c;
    // The same packet sizes, sealed under the raw key so that they open.
    std::vector<Bytes> packets;
    for (const auto& p : sealedBatch()) {
        Bytes q(p.size());
        std::memcpy(q.data(), p.data(), 27);
        qel_crypto_aes256gcm_seal(c.ctx, c.key.data(), c.nonce.data(), q.data(), 27, p.data() + 27, p.size() - 43,
                                  q.data() + 27);
        packets.push_back(std::move(q));
    }
    Bytes out(mtu);
    for (auto _ : state) {
        for (const auto& p : packets) {
            if (qel_crypto_aes256gcm_open(c.ctx, c.key.data(), c.nonce.data(), p.data(), 27, p.data() + 27,
                                          p.size() - 27, out.data()) != 1) {
                state.SkipWithError("open");
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
}

qel::ClassicVideoImage camera720(int step) {
    qel::ClassicVideoImage image{1280, 720, Bytes(1280 * 720 * 4)};
    for (int y = 0; y < 720; ++y) {
        for (int x = 0; x < 1280; ++x) {
            std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * 1280 + x) * 4];
            p[0] = static_cast<std::uint8_t>(x + step * 3);
            p[1] = static_cast<std::uint8_t>(y - step);
            p[2] = static_cast<std::uint8_t>((x ^ y) + step);
            p[3] = 255;
        }
    }
    return image;
}

void perFrame(benchmark::State& state, std::chrono::steady_clock::duration spent, double framesPerIteration) {
    const double ms = std::chrono::duration<double, std::milli>(spent).count();
    state.counters["ms_per_frame"] = ms / (static_cast<double>(state.iterations()) * framesPerIteration);
}

void encodeQel(benchmark::State& state) {
    auto encoder = qel::ClassicX264VideoEncoder::make(qel::ClassicVideoProfile::standard, true, false);
    if (!encoder) return state.SkipWithError("no encoder");
    std::vector<qel::ClassicVideoImage> pictures;
    for (int i = 0; i < 8; ++i) pictures.push_back(camera720(i));
    double time = 0;
    std::size_t i = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        encoder->submit(pictures[i++ % pictures.size()], time, false, [&](std::optional<Bytes> f, bool) {
            if (!f) state.SkipWithError("encode");
        });
        time += 1.0 / 30.0;
    }
    perFrame(state, std::chrono::steady_clock::now() - start, 1);
}

void encodeRaw(benchmark::State& state) {
    x264_param_t p;
    x264_param_default_preset(&p, "veryfast", "zerolatency");
    p.i_log_level = X264_LOG_NONE;
    p.i_width = 480;
    p.i_height = 270;
    p.i_csp = X264_CSP_I420;
    p.i_fps_num = 30;
    p.i_fps_den = 1;
    p.b_vfr_input = 0;
    p.i_keyint_max = 120;
    p.i_bframe = 0;
    p.i_threads = 1;
    p.b_sliced_threads = 0;
    p.b_annexb = 1;
    p.rc.i_rc_method = X264_RC_ABR;
    p.rc.i_bitrate = 1000;
    p.rc.i_vbv_max_bitrate = 1000;
    p.rc.i_vbv_buffer_size = 1000;
    p.i_nal_hrd = X264_NAL_HRD_CBR;
    x264_param_apply_profile(&p, "high");
    x264_t* encoder = x264_encoder_open(&p);
    if (encoder == nullptr) return state.SkipWithError("no encoder");
    // The same pictures, scaled once up front.
    std::vector<Bytes> scaled;
    SwsContext* scaler = sws_getContext(1280, 720, AV_PIX_FMT_RGBA, 480, 270, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                                        nullptr, nullptr, nullptr);
    for (int i = 0; i < 8; ++i) {
        const auto image = camera720(i);
        Bytes planes(480 * 270 * 3 / 2 + 256);
        const std::uint8_t* src[1] = {image.rgba.data()};
        const int srcStride[1] = {1280 * 4};
        std::uint8_t* dst[3] = {planes.data(), planes.data() + 480 * 270, planes.data() + 480 * 270 + 240 * 135};
        const int dstStride[3] = {480, 240, 240};
        sws_scale(scaler, src, srcStride, 0, 720, dst, dstStride);
        scaled.push_back(std::move(planes));
    }
    sws_freeContext(scaler);
    std::int64_t pts = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        Bytes& planes = scaled[static_cast<std::size_t>(pts) % scaled.size()];
        x264_picture_t in;
        x264_picture_init(&in);
        in.img.i_csp = X264_CSP_I420;
        in.img.i_plane = 3;
        in.img.plane[0] = planes.data();
        in.img.plane[1] = planes.data() + 480 * 270;
        in.img.plane[2] = planes.data() + 480 * 270 + 240 * 135;
        in.img.i_stride[0] = 480;
        in.img.i_stride[1] = 240;
        in.img.i_stride[2] = 240;
        in.i_pts = pts++;
        x264_picture_t out;
        x264_nal_t* nals = nullptr;
        int count = 0;
        if (x264_encoder_encode(encoder, &nals, &count, &in, &out) <= 0) state.SkipWithError("encode");
        benchmark::DoNotOptimize(nals);
    }
    perFrame(state, std::chrono::steady_clock::now() - start, 1);
    x264_encoder_close(encoder);
}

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

void decodeQel(benchmark::State& state) {
    const auto& frames = standardStream();
    if (frames.size() != streamFrames) return state.SkipWithError("no stream");
    qel::ClassicAVCodecVideoDecoder decoder(qel::ClassicVideoNAL::Limits::camera());
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (const auto& [frame, key] : frames) {
            if (!decoder.decode(frame, key, [](const qel::ClassicVideoImage& image) {
                    benchmark::DoNotOptimize(image.rgba.data());
                })) {
                state.SkipWithError("decode");
            }
        }
    }
    perFrame(state, std::chrono::steady_clock::now() - start, streamFrames);
}

void decodeRaw(benchmark::State& state) {
    const auto& frames = standardStream();
    if (frames.size() != streamFrames) return state.SkipWithError("no stream");
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->thread_count = 1;
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (avcodec_open2(context, codec, nullptr) < 0) return state.SkipWithError("no decoder");
    AVPacket* packet = av_packet_alloc();
    AVFrame* picture = av_frame_alloc();
    SwsContext* converter = nullptr;
    Bytes rgba(480 * 270 * 4 + 256);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (const auto& [frame, key] : frames) {
            av_packet_unref(packet);
            av_new_packet(packet, static_cast<int>(frame.size()));
            std::memcpy(packet->data, frame.data(), frame.size());
            if (avcodec_send_packet(context, packet) < 0 || avcodec_receive_frame(context, picture) < 0) {
                state.SkipWithError("decode");
                continue;
            }
            converter = sws_getCachedContext(converter, picture->width, picture->height,
                                             static_cast<AVPixelFormat>(picture->format), picture->width,
                                             picture->height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
            std::uint8_t* dst[1] = {rgba.data()};
            const int stride[1] = {picture->width * 4};
            sws_scale(converter, picture->data, picture->linesize, 0, picture->height, dst, stride);
            av_frame_unref(picture);
            benchmark::DoNotOptimize(rgba.data());
        }
    }
    perFrame(state, std::chrono::steady_clock::now() - start, streamFrames);
    sws_freeContext(converter);
    av_frame_free(&picture);
    av_packet_free(&packet);
    avcodec_free_context(&context);
}

}  // namespace

BENCHMARK(videoSealQel)->Name("call_video_seal/qel");
BENCHMARK(videoSealRaw)->Name("call_video_seal/raw");
BENCHMARK(videoOpenQel)->Name("call_video_open/qel")->Unit(benchmark::kMillisecond);
BENCHMARK(videoOpenRaw)->Name("call_video_open/raw")->Unit(benchmark::kMillisecond);
BENCHMARK(encodeQel)->Name("h264_encode/qel")->Unit(benchmark::kMillisecond);
BENCHMARK(encodeRaw)->Name("h264_encode/raw")->Unit(benchmark::kMillisecond);
BENCHMARK(decodeQel)->Name("h264_decode/qel")->Unit(benchmark::kMillisecond);
BENCHMARK(decodeRaw)->Name("h264_decode/raw")->Unit(benchmark::kMillisecond);
