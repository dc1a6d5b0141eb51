/*
 * Runs a whole encoding in one call: it opens the muxer and encoder a format names, feeds computed
 * samples frame by frame, and writes out the packets after each frame. A flush and the trailer
 * finish the file, which is then read back from a temporary directory that goes away on return.
 * The checked setup steps throw std::runtime_error, so a test fails with a short reason instead of
 * getting empty bytes.
 */
#pragma once

// Makes short test sounds with FFmpeg at test time: a sine tone of a given
// length, rate and channel count encoded as Ogg Vorbis, MP3, FLAC or a
// plain WAV, returned as the file's bytes.

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace qel::horizon_test {

// The names are looked up in FFmpeg at run time, so an FFmpeg built without, say, libmp3lame makes
// makeSound throw "no encoder".
struct SoundFormat {
    const char* muxer;    // "ogg", "mp3", "flac", "wav"
    const char* encoder;  // "libvorbis", "libmp3lame", "flac", "pcm_s16le"
    const char* file;     // "tone.ogg" …
};

inline const SoundFormat oggVorbis{"ogg", "libvorbis", "tone.ogg"};
inline const SoundFormat mp3{"mp3", "libmp3lame", "tone.mp3"};
inline const SoundFormat flac{"flac", "flac", "tone.flac"};
inline const SoundFormat wav{"wav", "pcm_s16le", "tone.wav"};

inline QByteArray makeSound(const SoundFormat& format, double seconds, int rate = 44100, int channels = 2) {
    QTemporaryDir dir;
    if (!dir.isValid()) throw std::runtime_error("no temporary directory");
    // A file on disk can be sought, which a muxer such as WAV's uses to fill in the header's sizes
    // at the end.
    const std::string path = dir.filePath(QString::fromLatin1(format.file)).toStdString();
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, format.muxer, path.c_str()) < 0) throw std::runtime_error("muxer");
    const AVCodec* codec = avcodec_find_encoder_by_name(format.encoder);
    if (!codec) throw std::runtime_error("no encoder");
    AVStream* stream = avformat_new_stream(out, nullptr);
    AVCodecContext* enc = avcodec_alloc_context3(codec);
    enc->sample_rate = rate;
    av_channel_layout_default(&enc->ch_layout, channels);
    // Takes the first sample format the encoder lists; the switch below writes samples to suit it.
    enc->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    enc->bit_rate = 96000;
    enc->time_base = AVRational{1, rate};
    // Some containers keep the codec's headers in their own header. The flag has to be set before
    // the encoder is opened.
    if (out->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(enc, codec, nullptr) < 0) throw std::runtime_error("encoder");
    avcodec_parameters_from_context(stream->codecpar, enc);
    stream->time_base = enc->time_base;
    if (avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) throw std::runtime_error("open output");
    if (avformat_write_header(out, nullptr) < 0) throw std::runtime_error("header");

    // PCM encoders report 0, meaning any size will do.
    const int frameSize = enc->frame_size > 0 ? enc->frame_size : 1024;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    auto drain = [&] {
        while (avcodec_receive_packet(enc, packet) == 0) {
            // avformat_write_header may have changed the stream's time base, so times counted in
            // 1/rate are converted here.
            av_packet_rescale_ts(packet, enc->time_base, stream->time_base);
            packet->stream_index = stream->index;
            av_interleaved_write_frame(out, packet);
        }
    };
    const auto total = static_cast<std::int64_t>(seconds * rate);
    for (std::int64_t at = 0; at < total; at += frameSize) {
        // The last frame may be short: 48000 samples in frames of 1024 make 46 full ones and one
        // of 896.
        const int n = static_cast<int>(std::min<std::int64_t>(frameSize, total - at));
        frame->nb_samples = n;
        frame->format = enc->sample_fmt;
        frame->sample_rate = rate;
        av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
        av_frame_get_buffer(frame, 0);
        const bool planar = av_sample_fmt_is_planar(enc->sample_fmt);
        for (int i = 0; i < n; ++i) {
            // The phase comes from the sample's place in the whole tone, so frames join without a
            // click.
            const double v = 0.4 * std::sin(2 * M_PI * 440.0 * static_cast<double>(at + i) / rate);
            for (int c = 0; c < channels; ++c) {
                const int plane = planar ? c : 0;
                // For sample 5 of the second stereo channel, planar data uses plane 1, slot 5;
                // packed data uses plane 0, slot 5 * 2 + 1 = 11.
                const int slot = planar ? i : i * channels + c;
                switch (enc->sample_fmt) {
                case AV_SAMPLE_FMT_FLTP:
                case AV_SAMPLE_FMT_FLT:
                    reinterpret_cast<float*>(frame->data[plane])[slot] = static_cast<float>(v);
                    break;
                case AV_SAMPLE_FMT_S32P:
                case AV_SAMPLE_FMT_S32:
                    reinterpret_cast<std::int32_t*>(frame->data[plane])[slot] = static_cast<std::int32_t>(v * 2147483647.0);
                    break;
                default:
                    reinterpret_cast<std::int16_t*>(frame->data[plane])[slot] = static_cast<std::int16_t>(v * 32767.0);
                }
            }
        }
        frame->pts = at;
        avcodec_send_frame(enc, frame);
        drain();
        // Drops the buffer and resets the fields, which is why the loop sets them anew for each
        // frame.
        av_frame_unref(frame);
    }
    // A null frame tells the encoder that input has ended, so it hands out the packets it held
    // back; this must come before the trailer.
    avcodec_send_frame(enc, nullptr);
    drain();
    av_write_trailer(out);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&enc);
    // Closing writes out buffered bytes, so it has to precede reading the file back.
    avio_closep(&out->pb);
    avformat_free_context(out);

    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("read back");
    return file.readAll();
}

}  // namespace qel::horizon_test
