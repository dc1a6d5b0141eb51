/*
 * Makes small pictures for files of a cloud copy. added() and listed() choose by file kind and
 * size, then send photos straight to the thumbnailer and videos through frame(), which takes a
 * still from poster() and re-encodes it as JPEG first. poster() runs FFmpeg over bytes in memory,
 * through read and seek callbacks: it seeks, decodes up to the target time, scales, then turns the
 * image upright. Failures there come back as an empty result, so a file simply goes without a
 * picture. horizonSame() is separate and compares byte strings.
 */
#include "QELChatUI/Horizon/HorizonPictures.h"

#include "QELChatUI/Attachments/ChatAttachmentMedia.h"
#include "QELChatUI/Horizon/HorizonBoard.h"

#include <QTransform>

#include <cmath>
#include <cstring>
#include <exception>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace qel {

namespace {

// The video's bytes as a seekable input of the demuxer.
struct MemoryInput {
    const std::uint8_t* data = nullptr;
    std::int64_t size = 0;
    std::int64_t at = 0;
};

// The end is reported as AVERROR_EOF, because FFmpeg does not accept 0 as an end marker from a
// read callback. A request near the end is cut short: with 100 bytes left and 65536 wanted, 100
// are copied.
int readInput(void* opaque, std::uint8_t* out, int wanted) {
    auto* in = static_cast<MemoryInput*>(opaque);
    const std::int64_t left = in->size - in->at;
    if (left <= 0) return AVERROR_EOF;
    const int n = static_cast<int>(std::min<std::int64_t>(left, wanted));
    std::memcpy(out, in->data + in->at, static_cast<std::size_t>(n));
    in->at += n;
    return n;
}

std::int64_t seekInput(void* opaque, std::int64_t offset, int whence) {
    auto* in = static_cast<MemoryInput*>(opaque);
    // FFmpeg asks for the total size through this flag; the read position must not move.
    if (whence & AVSEEK_SIZE) return in->size;
    whence &= ~AVSEEK_FORCE;
    std::int64_t to = 0;
    switch (whence) {
    case SEEK_SET: to = offset; break;
    case SEEK_CUR: to = in->at + offset; break;
    case SEEK_END: to = in->size + offset; break;
    default: return AVERROR(EINVAL);
    }
    // A position equal to the size is allowed, and the next read then reports the end. Anything
    // outside is refused with `at` unchanged, which keeps readInput's pointer arithmetic within
    // the data.
    if (to < 0 || to > in->size) return AVERROR(EINVAL);
    in->at = to;
    return to;
}

// Frees in dependency order: closing the format may still use the I/O context, so that goes
// second. With custom I/O, avformat_close_input leaves `io` to its owner. The buffer is freed
// through io->buffer because FFmpeg may have replaced the one first allocated.
struct Demuxer {
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    ~Demuxer() {
        avformat_close_input(&format);
        if (io) av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

// The allocations can fail, so poster() checks them before use; the free functions accept null,
// which lets the destructor run on a half-built decoder.
struct Decoder {
    AVCodecContext* context = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    AVFrame* kept = av_frame_alloc();
    ~Decoder() {
        av_frame_free(&kept);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&context);
    }
};

// The clockwise turn, in degrees, that shows the stream upright.
double turnOf(const AVStream* stream) {
    const std::uint8_t* matrix = nullptr;
#if LIBAVFORMAT_VERSION_MAJOR >= 61
    const AVPacketSideData* side = av_packet_side_data_get(stream->codecpar->coded_side_data,
                                                           stream->codecpar->nb_coded_side_data,
                                                           AV_PKT_DATA_DISPLAYMATRIX);
    // A display matrix is nine 32-bit integers, 36 bytes; shorter side data is ignored so the
    // rotation call does not read past its end.
    if (side && side->size >= 9 * sizeof(std::int32_t)) matrix = side->data;
#else
    std::size_t size = 0;
    matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (size < 9 * sizeof(std::int32_t)) matrix = nullptr;
#endif
    if (!matrix) return 0;
    // FFmpeg reports the angle counterclockwise, while QTransform turns clockwise on screen, hence
    // the minus sign. The result is rounded to a quarter turn: a reported -89.7 becomes 89.7 and
    // then 90. NaN marks a matrix that cannot be inverted and counts as no turn.
    const double angle = -av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
    if (std::isnan(angle)) return 0;
    return std::round(angle / 90) * 90;
}

// Decodes frames until one at or past `target`, keeping the last decoded
// one when the stream ends first.
bool decodeTo(Demuxer& in, Decoder& d, int stream, std::int64_t target) {
    bool have = false;
    // Takes out every frame the decoder has ready, moving each into `kept`. Returns 1 once the
    // target is reached, otherwise the decoder's negative code, which usually means it wants more
    // input.
    auto drain = [&]() -> int {
        for (;;) {
            const int got = avcodec_receive_frame(d.context, d.frame);
            if (got < 0) return got;
            av_frame_unref(d.kept);
            av_frame_move_ref(d.kept, d.frame);
            have = true;
            // A frame without a timestamp cannot end the search, but it is still kept as a
            // fallback.
            const std::int64_t pts = d.kept->best_effort_timestamp;
            if (pts != AV_NOPTS_VALUE && pts >= target) return 1;
        }
    };
    while (av_read_frame(in.format, d.packet) >= 0) {
        if (d.packet->stream_index == stream) {
            const int sent = avcodec_send_packet(d.context, d.packet);
            av_packet_unref(d.packet);
            // A packet the decoder rejects is skipped, so one damaged packet does not cost the
            // whole poster.
            if (sent < 0 && sent != AVERROR(EAGAIN)) continue;
            if (drain() == 1) return true;
        } else {
            av_packet_unref(d.packet);
        }
    }
    // A null packet starts the flush: decoders hold back frames for reordering, and in a very
    // short clip those may be the only ones.
    avcodec_send_packet(d.context, nullptr);
    drain();
    return have;
}

QImage toImage(const AVFrame* frame) {
    const int w = frame->width;
    const int h = frame->height;
    if (w < 1 || h < 1) return {};
    // Capped at 1 so small frames are not enlarged. A 1920 × 1080 frame gets 320 / 1920 and
    // becomes 320 × 180; the floor of 1 below keeps a very thin frame, say 4000 × 2, from rounding
    // to height 0.
    const double scale = std::min(1.0, double(HorizonPictures::frameSide) / std::max(w, h));
    const int dw = std::max(1, int(std::lround(w * scale)));
    const int dh = std::max(1, int(std::lround(h * scale)));
    SwsContext* sws = sws_getContext(w, h, static_cast<AVPixelFormat>(frame->format), dw, dh, AV_PIX_FMT_RGB24,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws) return {};
    QImage out(dw, dh, QImage::Format_RGB888);
    std::uint8_t* planes[4] = {out.bits(), nullptr, nullptr, nullptr};
    // QImage pads rows to four bytes, so the stride is not always width × 3: a width of 101 takes
    // 304 bytes, not 303.
    int strides[4] = {static_cast<int>(out.bytesPerLine()), 0, 0, 0};
    const int rows = sws_scale(sws, frame->data, frame->linesize, 0, h, planes, strides);
    sws_freeContext(sws);
    if (rows != dh) return {};
    return out;
}

}  // namespace

std::optional<QImage> HorizonPictures::poster(const QByteArray& data) {
    if (data.isEmpty() || data.size() > largestVideo) return std::nullopt;
    // Declared before the demuxer, whose I/O context points to it, so it is destroyed after it.
    MemoryInput input{reinterpret_cast<const std::uint8_t*>(data.constData()), data.size(), 0};
    Demuxer in;
    constexpr int chunk = 65536;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(chunk));
    if (!buffer) return std::nullopt;
    in.io = avio_alloc_context(buffer, chunk, 0, &input, readInput, nullptr, seekInput);
    if (!in.io) {
        // Until the I/O context exists nothing else owns the buffer, so this path frees it by
        // hand; later returns leave it to ~Demuxer.
        av_free(buffer);
        return std::nullopt;
    }
    in.format = avformat_alloc_context();
    if (!in.format) return std::nullopt;
    in.format->pb = in.io;
    in.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // On failure FFmpeg frees the format context and nulls the pointer, so the destructor's close
    // has nothing left to do.
    if (avformat_open_input(&in.format, nullptr, nullptr, nullptr) < 0) return std::nullopt;
    if (avformat_find_stream_info(in.format, nullptr) < 0) return std::nullopt;
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(in.format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream < 0 || !codec) return std::nullopt;
    AVStream* video = in.format->streams[stream];

    Decoder d;
    if (!d.packet || !d.frame || !d.kept) return std::nullopt;
    d.context = avcodec_alloc_context3(codec);
    if (!d.context || avcodec_parameters_to_context(d.context, video->codecpar) < 0) return std::nullopt;
    d.context->thread_count = 1;
    if (avcodec_open2(d.context, codec, nullptr) < 0) return std::nullopt;

    const AVRational base = video->time_base;
    if (base.num <= 0 || base.den <= 0) return std::nullopt;
    const std::int64_t start = video->start_time == AV_NOPTS_VALUE ? 0 : video->start_time;
    // Turns 0.5 s into the stream's own units by way of 1/600 s: 300 ticks become 45000 in a
    // 1/90000 time base. The start time is added because streams need not begin at 0.
    const std::int64_t target = start + av_rescale_q(std::int64_t(frameAt * 600), AVRational{1, 600}, base);
    // Seeks backward to a key frame at or before the target, since decoding has to start from one;
    // decodeTo() then goes forward to the exact time.
    av_seek_frame(in.format, stream, target, AVSEEK_FLAG_BACKWARD);  // from the start when it cannot
    if (!decodeTo(in, d, stream, target)) return std::nullopt;

    QImage image = toImage(d.kept);
    if (image.isNull()) return std::nullopt;
    const double turn = turnOf(video);
    // Turned after scaling, which moves fewer pixels; a quarter turn only swaps the sides, so the
    // 320 limit still holds.
    if (turn != 0) image = image.transformed(QTransform().rotate(turn));
    return image;
}

std::optional<QByteArray> HorizonPictures::frame(const QByteArray& data, std::string_view) {
    try {
        const auto image = poster(data);
        if (!image) return std::nullopt;
        const QByteArray jpeg = ChatAttachmentMedia::encode(*image, "jpeg", frameQuality);
        return ChatAttachmentMedia::thumbnail(jpeg);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

namespace {

QByteArray bytesOf(const CloudR1File& file) {
    return QByteArray(reinterpret_cast<const char*>(file.bytes.data()), static_cast<qsizetype>(file.bytes.size()));
}

std::optional<Bytes> asBytes(const std::optional<QByteArray>& data) {
    if (!data) return std::nullopt;
    return Bytes(data->begin(), data->end());
}

// The header check comes first, so an image declaring a huge area is turned away before the
// thumbnailer decodes it.
std::optional<QByteArray> photoThumbnail(const QByteArray& data) {
    if (!HorizonPictures::bounded(data)) return std::nullopt;
    try {
        return ChatAttachmentMedia::thumbnail(data);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<Bytes> HorizonPictures::added(const CloudR1File& file) {
    switch (HorizonKinds::of(file.name, std::nullopt)) {
    case HorizonKind::photo:
        // Checked before bytesOf() copies the file. Videos have their limit inside poster().
        if (static_cast<qsizetype>(file.bytes.size()) > largestAddedPhoto) return std::nullopt;
        return asBytes(photoThumbnail(bytesOf(file)));
    case HorizonKind::video: return asBytes(frame(bytesOf(file), file.name));
    default: return std::nullopt;
    }
}

std::optional<Bytes> HorizonPictures::listed(const CloudR1File& file) {
    if (HorizonKinds::of(file.name, std::nullopt) != HorizonKind::photo) return std::nullopt;
    if (static_cast<qsizetype>(file.bytes.size()) > largestListedPhoto) return std::nullopt;
    return asBytes(photoThumbnail(bytesOf(file)));
}

bool horizonSame(ByteView a, ByteView b) noexcept {
    if (a.size() != b.size()) return false;
    // The differences are gathered with OR and judged only at the end, so the loop does not stop
    // at the first mismatch. `volatile` keeps the compiler from shortening it. Different lengths
    // do return early.
    volatile std::uint8_t acc = 0;
    for (std::size_t i = 0; i < a.size(); ++i) acc = static_cast<std::uint8_t>(acc | (a[i] ^ b[i]));
    return acc == 0;
}

}  // namespace qel
