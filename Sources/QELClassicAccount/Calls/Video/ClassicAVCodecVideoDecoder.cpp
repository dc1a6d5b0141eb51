/*
 * Decodes H.264 frames into RGBA images with libavcodec and libswscale. decode() parses a frame,
 * opens a decoder when the frame's parameter sets differ from those in use, rewrites the units
 * with start codes and hands the picture to the output before it returns. A frame that fails to
 * parse or yields no picture drops the decoder, and decoding then resumes only with a frame that
 * carries both parameter sets.
 */
#include "QELClassicAccount/Calls/Video/ClassicH264Codec.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

namespace qel {

namespace {

void putUnit(Bytes& out, ByteView unit) {
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), unit.begin(), unit.end());
}

}  // namespace

ClassicAVCodecVideoDecoder::ClassicAVCodecVideoDecoder(ClassicVideoNAL::Limits limits) : limits_(limits) {}

ClassicAVCodecVideoDecoder::~ClassicAVCodecVideoDecoder() {
    reset();
    sws_freeContext(converter_);
}

// Can be called repeatedly, since the libav free functions accept null and null the pointers.
// Clearing parameters_ forces the next sets to count as new; the converter is kept because it
// depends on picture sizes, not on the stream.
void ClassicAVCodecVideoDecoder::reset() {
    avcodec_free_context(&context_);
    av_frame_free(&picture_);
    av_packet_free(&packet_);
    parameters_.clear();
}

// Needs both sets in `nal` and a reset beforehand, because it overwrites picture_ and packet_.
bool ClassicAVCodecVideoDecoder::configure(const ClassicVideoNAL& nal) {
    const int w = nal.widthMBs * 16;
    const int h = nal.heightMBs * 16;
    const int shorter = std::min(w, h);
    const int longer = std::max(w, h);
    // Limits are in macroblocks and apply in either orientation: 30 by 40 macroblocks is 480x640,
    // so 480 is held against the short side and 640 against the long one.
    if (shorter < 2 || shorter > limits_.shortSide * 16 || longer > limits_.longSide * 16) return false;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (codec == nullptr) return false;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (context == nullptr) return false;
    // Frame threads would hold pictures back, and decode() treats a packet without an immediate
    // picture as a failure.
    context->thread_count = 1;
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    Bytes extradata;
    putUnit(extradata, *nal.sps);
    putUnit(extradata, *nal.pps);
    // The context frees this memory itself, so it must come from av_malloc's family. The zeroed
    // padding is there because libavcodec's reader may run past the end.
    context->extradata = static_cast<std::uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (context->extradata == nullptr) {
        avcodec_free_context(&context);
        return false;
    }
    std::memcpy(context->extradata, extradata.data(), extradata.size());
    context->extradata_size = static_cast<int>(extradata.size());
    picture_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (picture_ == nullptr || packet_ == nullptr || avcodec_open2(context, codec, nullptr) < 0) {
        // The local context is not yet in context_, so reset() would not free it.
        avcodec_free_context(&context);
        reset();
        return false;
    }
    context_ = context;
    parameters_ = extradata;
    ++sessionsMade_;
    return true;
}

bool ClassicAVCodecVideoDecoder::decode(ByteView frame, bool key, const Output& output) {
    const auto nal = ClassicVideoNAL::parse(frame, key, limits_);
    if (!nal) {
        reset();
        return false;
    }
    if (nal->sps && nal->pps) {
        Bytes sets;
        putUnit(sets, *nal->sps);
        putUnit(sets, *nal->pps);
        // Repeated identical sets keep the open decoder and its reference pictures.
        if (sets != parameters_ || context_ == nullptr) {
            reset();
            if (!configure(*nal)) return false;
        }
    }
    if (context_ == nullptr) return false;

    scratch_.clear();
    if (nal->idr) scratch_ = parameters_;
    // Each unit follows a four-byte big-endian length, so 00 00 01 00 means 256 bytes. The length
    // is replaced by a start code of the same size.
    for (std::size_t pos = 0; pos + 4 <= nal->sample.size();) {
        const std::size_t length = (std::size_t{nal->sample[pos]} << 24) | (std::size_t{nal->sample[pos + 1]} << 16) |
                                   (std::size_t{nal->sample[pos + 2]} << 8) | std::size_t{nal->sample[pos + 3]};
        pos += 4;
        putUnit(scratch_, ByteView(nal->sample).subspan(pos, length));
        pos += length;
    }
    // Releases the previous frame's data before av_new_packet overwrites the packet's fields.
    av_packet_unref(packet_);
    if (av_new_packet(packet_, static_cast<int>(scratch_.size())) < 0) return false;
    std::memcpy(packet_->data, scratch_.data(), scratch_.size());
    ++frame_;
    packet_->pts = frame_;
    packet_->dts = frame_;

    bool produced = false;
    if (avcodec_send_packet(context_, packet_) >= 0 && avcodec_receive_frame(context_, picture_) >= 0) {
        const int w = picture_->width;
        const int h = picture_->height;
        // Checked again on the decoded picture, whose size can differ from the macroblock size:
        // 360 rows are coded as 368 and cropped. The buffer below is sized from these values.
        const bool withinLimits = w >= 2 && h >= 2 && std::max(w, h) <= limits_.longSide * 16 &&
                                  std::min(w, h) <= limits_.shortSide * 16;
        if (withinLimits) {
            converter_ = sws_getCachedContext(converter_, w, h, static_cast<AVPixelFormat>(picture_->format), w, h,
                                              AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
            if (converter_ != nullptr) {
                ClassicVideoImage image;
                image.width = w;
                image.height = h;
                // The converter's vector code may write a little past the
                // last row's end: room for it, then the exact size.
                image.rgba.resize(static_cast<std::size_t>(w) * h * 4 + 256);
                std::uint8_t* target[1] = {image.rgba.data()};
                const int stride[1] = {w * 4};
                const int rows = sws_scale(converter_, picture_->data, picture_->linesize, 0, h, target, stride);
                image.rgba.resize(static_cast<std::size_t>(w) * h * 4);
                if (rows == h) {
                    produced = true;
                    // `image` ends with this block, so the receiver must copy or take what it
                    // wants to keep.
                    output(image);
                }
            }
        }
        av_frame_unref(picture_);
    }
    if (!produced) {
        reset();
        return false;
    }
    return true;
}

}  // namespace qel
