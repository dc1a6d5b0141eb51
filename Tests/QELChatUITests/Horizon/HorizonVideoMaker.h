#pragma once

// Makes short test videos with FFmpeg at test time: MPEG-4 Visual in an MP4
// file, every frame a key frame, optionally carrying the display matrix a
// phone writes for a video recorded upright (the stored frames are turned a
// quarter counterclockwise and must be shown turned a quarter clockwise).
// Frames before `switchAt` seconds are green; later ones are red on their
// left half and blue on their right half.

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

namespace qel::horizon_test {

inline QByteArray makeVideo(int width, int height, int frames, int fps, double switchAt, bool upright = false) {
    QTemporaryDir dir;
    if (!dir.isValid()) throw std::runtime_error("no temporary directory");
    const std::string path = dir.filePath(QStringLiteral("clip.mp4")).toStdString();

    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "mp4", path.c_str()) < 0) throw std::runtime_error("muxer");
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!codec) throw std::runtime_error("no mpeg4 encoder");
    AVStream* stream = avformat_new_stream(out, nullptr);
    AVCodecContext* enc = avcodec_alloc_context3(codec);
    enc->width = width;
    enc->height = height;
    enc->pix_fmt = AV_PIX_FMT_YUV420P;
    enc->time_base = AVRational{1, fps};
    enc->framerate = AVRational{fps, 1};
    enc->gop_size = 1;
    enc->bit_rate = 400000;
    if (out->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(enc, codec, nullptr) < 0) throw std::runtime_error("encoder");
    avcodec_parameters_from_context(stream->codecpar, enc);
    stream->time_base = enc->time_base;
    if (upright) {
        auto* matrix = reinterpret_cast<std::int32_t*>(
            av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(std::int32_t)));
        // a = 0, b = 1, c = -1, d = 0 in 16.16, w = 1 in 2.30.
        const std::int32_t portrait[9] = {0, 1 << 16, 0, -(1 << 16), 0, 0, 0, 0, 1 << 30};
        std::copy(portrait, portrait + 9, matrix);
    }
    if (avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) throw std::runtime_error("open output");
    if (avformat_write_header(out, nullptr) < 0) throw std::runtime_error("header");

    AVFrame* frame = av_frame_alloc();
    frame->format = enc->pix_fmt;
    frame->width = width;
    frame->height = height;
    av_frame_get_buffer(frame, 0);
    AVPacket* packet = av_packet_alloc();
    auto drain = [&] {
        while (avcodec_receive_packet(enc, packet) == 0) {
            av_packet_rescale_ts(packet, enc->time_base, stream->time_base);
            packet->stream_index = stream->index;
            av_interleaved_write_frame(out, packet);
        }
    };
    for (int i = 0; i < frames; ++i) {
        av_frame_make_writable(frame);
        const bool late = double(i) / fps >= switchAt;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // BT.601 studio range: green (Y 145), red (Y 81, V 240), blue (Y 41, U 240).
                std::uint8_t luma = 145;
                if (late) luma = x < width / 2 ? 81 : 41;
                frame->data[0][y * frame->linesize[0] + x] = luma;
            }
        }
        for (int y = 0; y < height / 2; ++y) {
            for (int x = 0; x < width / 2; ++x) {
                std::uint8_t u = 54, v = 34;  // green
                if (late) {
                    const bool left = x < width / 4;
                    u = left ? 90 : 240;
                    v = left ? 240 : 110;
                }
                frame->data[1][y * frame->linesize[1] + x] = u;
                frame->data[2][y * frame->linesize[2] + x] = v;
            }
        }
        frame->pts = i;
        avcodec_send_frame(enc, frame);
        drain();
    }
    avcodec_send_frame(enc, nullptr);
    drain();
    av_write_trailer(out);
    avio_closep(&out->pb);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&enc);
    avformat_free_context(out);

    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("read back");
    return file.readAll();
}

}  // namespace qel::horizon_test
