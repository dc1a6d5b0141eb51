/*
 * Turns a sound file in memory into a WAV by running it through FFmpeg: the demuxer pulls bytes
 * through the read and seek callbacks, packets of one audio stream go to the decoder, and decoded
 * frames go through the resampler into a growing buffer. That buffer starts with 44 blank bytes,
 * which setHeader fills once the length is known. The native objects belong to one Reading, so an
 * Unreadable thrown part-way frees what exists so far. The output wrapper at the end runs this
 * decode before passing the WAV to its inner output.
 */
#include "QELChatUI/Audio/ClassicSoundReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace qel {

namespace {

// The demuxers of the sounds the board plays; playlists, concatenation
// lists and every other demuxer that could reach beyond the bytes are not
// among them.
constexpr const char* demuxers = "mp3,aac,mov,mp4,m4a,3gp,3g2,mj2,wav,caf,aiff,flac,ogg,amr,amrnb,amrwb";
constexpr std::size_t ioBlock = 32'768;
// No real sound runs faster (studio recordings stop at 384 kHz). A header
// claiming more would have the resampler build a filter of gigabytes.
constexpr int mostInputRate = 384'000;

// The cursor behind the I/O callbacks. `at` stays within 0 … bytes.size(), and the view does not
// own the bytes, so the caller's file must outlive the Reading.
struct Memory {
    ByteView bytes;
    std::size_t at = 0;
};

// Returns a short count near the end and AVERROR_EOF after it, since a custom read callback must
// not report the end as 0. With 100 bytes and `at` 90, a request for 32 copies 10, and the next
// call gets the EOF.
int readMemory(void* opaque, std::uint8_t* buffer, int size) {
    auto* m = static_cast<Memory*>(opaque);
    if (m->at >= m->bytes.size()) return AVERROR_EOF;
    const std::size_t n = std::min(static_cast<std::size_t>(size), m->bytes.size() - m->at);
    std::memcpy(buffer, m->bytes.data() + m->at, n);
    m->at += n;
    return static_cast<int>(n);
}

std::int64_t seekMemory(void* opaque, std::int64_t offset, int whence) {
    auto* m = static_cast<Memory*>(opaque);
    const auto size = static_cast<std::int64_t>(m->bytes.size());
    std::int64_t target = 0;
    // AVSEEK_SIZE asks for the length and must not move the cursor; AVSEEK_FORCE is only a hint
    // flag and is masked off first.
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return size;
    case SEEK_SET: target = offset; break;
    case SEEK_CUR: target = static_cast<std::int64_t>(m->at) + offset; break;
    case SEEK_END: target = size + offset; break;
    default: return -1;
    }
    // A target equal to the size is allowed: the next read then reports the end.
    if (target < 0 || target > size) return -1;
    m->at = static_cast<std::size_t>(target);
    return target;
}

// No other file is ever opened on behalf of the bytes.
int refuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

struct Reading {
    Memory memory;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    std::uint8_t* converted = nullptr;

    // The format goes before the I/O context it still points to. The buffer is freed through
    // io->buffer because libavformat may have replaced the block first handed to it.
    ~Reading() {
        av_freep(&converted);
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&resampler);
        avcodec_free_context(&codec);
        if (format) avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }
};

[[noreturn]] void fail(const char* what) { throw ClassicSoundReader::Unreadable(what); }

void put16(PlainBytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xff));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(PlainBytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xff));
}

// Overwrites the 44 reserved bytes, so `wav` must already hold them and the samples. For stereo at
// 48000 Hz the byte rate is 48000 × 2 × 2 = 192000 and the frame size 4; one second gives a data
// size of 192000 and a RIFF size of 192036.
void setHeader(PlainBytes& wav, int channels, int rate) {
    const auto data = static_cast<std::uint32_t>(wav.size() - 44);
    PlainBytes head;
    head.reserve(44);
    head.insert(head.end(), {'R', 'I', 'F', 'F'});
    put32(head, 36 + data);
    head.insert(head.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(head, 16);
    put16(head, 1);
    put16(head, static_cast<std::uint16_t>(channels));
    put32(head, static_cast<std::uint32_t>(rate));
    put32(head, static_cast<std::uint32_t>(rate * channels * 2));
    put16(head, static_cast<std::uint16_t>(channels * 2));
    put16(head, 16);
    head.insert(head.end(), {'d', 'a', 't', 'a'});
    put32(head, data);
    std::copy(head.begin(), head.end(), wav.begin());
}

}  // namespace

Secret ClassicSoundReader::wav(ByteView file) {
    if (file.empty()) fail("empty sound");
    if (file.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) fail("sound too large");
    Reading r;
    r.memory.bytes = file;
    auto* block = static_cast<std::uint8_t*>(av_malloc(ioBlock));
    if (!block) fail("no memory");
    r.io = avio_alloc_context(block, static_cast<int>(ioBlock), 0, &r.memory, &readMemory, nullptr, &seekMemory);
    // Until the context exists the block has no other owner; afterwards Reading frees it.
    if (!r.io) {
        av_free(block);
        fail("no memory");
    }
    r.format = avformat_alloc_context();
    if (!r.format) fail("no memory");
    r.format->pb = r.io;
    r.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    r.format->io_open = &refuseOpen;
    // Allocated copies, because the format context frees its option strings itself. A null
    // whitelist would mean no restriction, hence the check before opening.
    r.format->format_whitelist = av_strdup(demuxers);
    r.format->protocol_whitelist = av_strdup("none");
    if (!r.format->format_whitelist || !r.format->protocol_whitelist) fail("no memory");
    if (avformat_open_input(&r.format, nullptr, nullptr, nullptr) < 0) {
        r.format = nullptr;  // freed by the failed open
        fail("not a sound container");
    }
    if (avformat_find_stream_info(r.format, nullptr) < 0) fail("no stream information");
    const AVCodec* decoder = nullptr;
    const int stream = av_find_best_stream(r.format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (stream < 0 || !decoder) fail("no audio stream");
    r.codec = avcodec_alloc_context3(decoder);
    if (!r.codec) fail("no memory");
    if (avcodec_parameters_to_context(r.codec, r.format->streams[stream]->codecpar) < 0) fail("bad stream");
    if (avcodec_open2(r.codec, decoder, nullptr) < 0) fail("no decoder");
    const int inRate = r.codec->sample_rate;
    if (inRate <= 0 || r.codec->ch_layout.nb_channels <= 0) fail("no sample format");
    if (inRate > mostInputRate) fail("sample rate out of range");
    // Six channels are mixed down to stereo and mono stays mono; 96000 Hz becomes 48000 and 44100
    // stays.
    const int channels = std::min(r.codec->ch_layout.nb_channels, 2);
    const int rate = std::clamp(inRate, 8000, 48000);
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, channels);
    if (swr_alloc_set_opts2(&r.resampler, &outLayout, AV_SAMPLE_FMT_S16, rate, &r.codec->ch_layout,
                            r.codec->sample_fmt, inRate, 0, nullptr) < 0 ||
        swr_init(r.resampler) < 0)
        fail("no resampler");
    r.packet = av_packet_alloc();
    r.frame = av_frame_alloc();
    if (!r.packet || !r.frame) fail("no memory");

    PlainBytes out(44, 0);
    // Stereo at 48000 Hz allows 900 × 48000 × 2 × 2 = 172,800,000 bytes, which also fits the
    // header's 32-bit sizes.
    const std::size_t mostBytes = ClassicSoundReader::mostSeconds * static_cast<std::size_t>(rate) *
                                  static_cast<std::size_t>(channels) * 2;
    int room = 0;
    // The resampler reads each frame as the stream's first settings describe
    // it; a frame in another format, layout or rate would be read past its
    // planes.
    const int inFormat = r.codec->sample_fmt;
    const int inChannels = r.codec->ch_layout.nb_channels;
    // Converts one frame and appends it; a null frame asks the resampler for the samples it still
    // holds.
    const auto take = [&](const AVFrame* frame) {
        if (frame && (frame->format != inFormat || frame->ch_layout.nb_channels != inChannels ||
                      frame->sample_rate != inRate))
            fail("sound settings change mid-stream");
        const int inSamples = frame ? frame->nb_samples : 0;
        // An upper bound that counts samples held back from earlier frames, so the buffer can take
        // the whole result; it is replaced only when a frame needs more than `room`.
        const int most = swr_get_out_samples(r.resampler, inSamples);
        if (most < 0) fail("resampling failed");
        if (most == 0) return;
        if (most > room) {
            av_freep(&r.converted);
            if (av_samples_alloc(&r.converted, nullptr, channels, most, AV_SAMPLE_FMT_S16, 0) < 0) fail("no memory");
            room = most;
        }
        const int got = swr_convert(r.resampler, &r.converted, room,
                                    frame ? const_cast<const std::uint8_t**>(frame->extended_data) : nullptr, inSamples);
        if (got < 0) fail("resampling failed");
        const std::size_t bytes = static_cast<std::size_t>(got) * static_cast<std::size_t>(channels) * 2;
        // Checked before appending, so `out` does not pass the limit even by one frame.
        if (out.size() - 44 + bytes > mostBytes) fail("sound too long");
        out.insert(out.end(), r.converted, r.converted + bytes);
    };
    // One packet can yield several frames or none, so frames are taken until the decoder wants
    // more input or has ended.
    const auto drain = [&]() {
        while (true) {
            const int received = avcodec_receive_frame(r.codec, r.frame);
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
            if (received < 0) fail("undecodable audio");
            take(r.frame);
            av_frame_unref(r.frame);
        }
    };
    while (true) {
        const int read = av_read_frame(r.format, r.packet);
        if (read == AVERROR_EOF) break;
        if (read < 0) fail("damaged container");
        if (r.packet->stream_index == stream) {
            const int sent = avcodec_send_packet(r.codec, r.packet);
            av_packet_unref(r.packet);
            // A damaged packet is skipped as a player would; the rest plays.
            if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) fail("undecodable audio");
            drain();
        } else {
            av_packet_unref(r.packet);
        }
    }
    // Decoder first, then resampler: the null packet releases frames the decoder delayed, and
    // these must pass through the resampler before its own tail is flushed.
    avcodec_send_packet(r.codec, nullptr);
    drain();
    take(nullptr);
    if (out.size() == 44) fail("no samples");
    setHeader(out, channels, rate);
    return Secret(ByteView(out.data(), out.size()));
}

namespace {

class DecodingSoundOutput final : public ClassicSoundOutput {
public:
    explicit DecodingSoundOutput(std::shared_ptr<ClassicSoundOutput> inner) : inner_(std::move(inner)) {}
    // Decodes on the calling thread; an Unreadable leaves before `inner_` is asked for a player.
    std::unique_ptr<ClassicSoundPlayer> make(Secret file) override {
        Secret wav = ClassicSoundReader::wav(file.view());
        return inner_->make(std::move(wav));
    }

private:
    std::shared_ptr<ClassicSoundOutput> inner_;
};

}  // namespace

std::shared_ptr<ClassicSoundOutput> makeDecodingSoundOutput(std::shared_ptr<ClassicSoundOutput> inner) {
    return std::make_shared<DecodingSoundOutput>(std::move(inner));
}

}  // namespace qel
