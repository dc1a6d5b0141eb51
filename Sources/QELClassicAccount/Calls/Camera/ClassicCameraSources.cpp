/*
 * Delivers camera pictures as RGBA, either from a V4L2 device or from a drawn test pattern. The
 * factory behind systemCameraSources picks between them by which device paths exist. Both kinds of
 * source call the handler on a thread made by start(), and stop() clears a flag and joins that
 * thread, so stop() must not be called from inside the handler. Device frames arrive as YUYV,
 * which the scaler converts directly, or as Motion-JPEG, which ClassicMotionJpeg decodes first.
 * The pattern carries its frame number in a band along the top, from which read() recovers it.
 */
#include "QELClassicAccount/Calls/Camera/ClassicCameraSource.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace qel {

namespace ClassicSyntheticCamera {

namespace {
constexpr int cells = 20;

// Paints a grey rectangle, opaque, with x1 and y1 exclusive; the caller keeps the corners inside
// the picture, as nothing is clipped here.
void fill(ClassicVideoImage& image, int x0, int y0, int x1, int y1, std::uint8_t value) {
    for (int y = y0; y < y1; ++y) {
        std::uint8_t* row = &image.rgba[static_cast<std::size_t>(y) * image.width * 4];
        for (int x = x0; x < x1; ++x) {
            row[x * 4] = value;
            row[x * 4 + 1] = value;
            row[x * 4 + 2] = value;
            row[x * 4 + 3] = 255;
        }
    }
}

// Cells 0, 1, 18 and 19 are fixed markers; cells 2 to 17 hold bits 15 down to 0. For frame 5 only
// cells 15 and 17 of the number are white. Higher bits are not drawn, so frame 65541 looks like
// frame 5 in the band.
bool cellBit(std::uint32_t frame, int cell) {
    if (cell == 0 || cell == 18) return true;
    if (cell == 1 || cell == 19) return false;
    return ((frame >> (15 - (cell - 2))) & 1) != 0;
}
}  // namespace

ClassicVideoImage draw(std::uint32_t frame, int width, int height) {
    ClassicVideoImage image{width, height, Bytes(static_cast<std::size_t>(width) * height * 4)};
    const int band = height / 5;
    for (int y = band; y < height; ++y) {
        std::uint8_t* row = &image.rgba[static_cast<std::size_t>(y) * width * 4];
        for (int x = 0; x < width; ++x) {
            // Bars are 32 pixels wide and shift by 4 pixels a frame. After 64 frames the shift
            // would be 256 pixels, a whole number of 64-pixel bar pairs, so the wrap of the
            // remainder shows no jump and the sum stays small.
            const bool bar = ((x + y + static_cast<int>(frame % 64) * 4) / 32) % 2 == 0;
            row[x * 4] = bar ? 200 : 40;
            row[x * 4 + 1] = 90;
            row[x * 4 + 2] = bar ? 40 : 200;
            row[x * 4 + 3] = 255;
        }
    }
    for (int cell = 0; cell < cells; ++cell) {
        // Multiplying before dividing makes each cell end where the next begins, so the band
        // covers the full width even when it is not a multiple of 20: at width 30 the first cells
        // span 0 to 1 and 1 to 3.
        fill(image, cell * width / cells, 0, (cell + 1) * width / cells, band, cellBit(frame, cell) ? 255 : 0);
    }
    return image;
}

std::optional<std::uint16_t> read(const ClassicVideoImage& picture) {
    if (!picture.valid()) return std::nullopt;
    // The band is the top fifth of the picture, so a tenth of the height is its middle, away from
    // edges blurred by scaling.
    const int y = picture.height / 10;
    std::uint32_t value = 0;
    for (int cell = 0; cell < cells; ++cell) {
        // The middle of the cell: at width 1280, cell 2 spans 128 to 192 and is sampled at 160.
        const int x = (2 * cell + 1) * picture.width / (2 * cells);
        int sum = 0;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const std::size_t at =
                    (static_cast<std::size_t>(std::clamp(y + dy, 0, picture.height - 1)) * picture.width +
                     static_cast<std::size_t>(std::clamp(x + dx, 0, picture.width - 1))) *
                    4;
                sum += (picture.rgba[at] + picture.rgba[at + 1] + picture.rgba[at + 2]) / 3;
            }
        }
        // The mean of a 3 × 3 patch decides the bit, so noise in a single pixel does not flip it.
        const bool bit = sum / 9 > 128;
        if (cell < 2 || cell >= 18) {
            // The markers do not depend on the frame number, so 0 serves for the comparison. One
            // wrong marker means the picture does not carry the pattern.
            if (bit != cellBit(0, cell)) return std::nullopt;
        } else {
            // Cells come most significant bit first, so each one shifts the earlier bits up.
            value = (value << 1) | (bit ? 1 : 0);
        }
    }
    return static_cast<std::uint16_t>(value);
}

namespace {

class SyntheticSource final : public ClassicCameraSource {
public:
    // fps must be at least 1, since the thread divides by it; source() ensures that.
    SyntheticSource(int width, int height, int fps) : width_(width), height_(height), fps_(fps) {}
    ~SyntheticSource() override { stop(); }

    bool start(Handler handler) override {
        // Assigning to a std::thread that is still joinable ends the process, so an earlier run is
        // joined first.
        stop();
        running_ = true;
        thread_ = std::thread([this, handler = std::move(handler)] {
            std::uint32_t frame = 0;
            auto next = std::chrono::steady_clock::now();
            std::unique_lock guard(lock_);
            while (running_) {
                // The lock is released while drawing and delivering, so stop() can clear the flag
                // without waiting for the handler to return; only its join waits.
                guard.unlock();
                handler(draw(frame++, width_, height_));
                guard.lock();
                // The next deadline is counted from the previous one, not from now, so drawing
                // time does not slow the rate. At 30 pictures a second the step is 33333
                // microseconds; after a slow handler the following waits return at once until the
                // schedule is caught up.
                next += std::chrono::microseconds(1'000'000 / fps_);
                wake_.wait_until(guard, next, [this] { return !running_; });
            }
        });
        return true;
    }
    void stop() override {
        {
            std::lock_guard guard(lock_);
            // Changed under the lock so the wakeup cannot fall between the thread's check of the
            // flag and its wait.
            running_ = false;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    void setTurn(ClassicCameraTurn) override {}

private:
    int width_;
    int height_;
    int fps_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool running_ = false;
    std::thread thread_;
};

}  // namespace

std::unique_ptr<ClassicCameraSource> source(int width, int height, int fps) {
    return std::make_unique<SyntheticSource>(width, height, std::max(fps, 1));
}

}  // namespace ClassicSyntheticCamera

namespace {

// Repeats an ioctl that a signal interrupted; other failures come back as -1 with errno set.
int retrying(int fd, unsigned long request, void* arg) {
    int result;
    do {
        result = ioctl(fd, request, arg);
    } while (result == -1 && errno == EINTR);
    return result;
}

}  // namespace

// The FFmpeg objects of one decoder. The free functions accept null, so a codec that was only
// partly set up is released the same way.
struct ClassicMotionJpeg::Codec {
    ~Codec() {
        avcodec_free_context(&context);
        av_frame_free(&frame);
        av_packet_free(&packet);
        sws_freeContext(converter);
    }
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* converter = nullptr;
    std::vector<std::uint8_t> padded;
};

ClassicMotionJpeg::ClassicMotionJpeg(int width, int height)
    : width_(width), height_(height), codec_(std::make_unique<Codec>()) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    if (codec == nullptr) return;
    codec_->context = avcodec_alloc_context3(codec);
    codec_->frame = av_frame_alloc();
    codec_->packet = av_packet_alloc();
    if (codec_->context == nullptr || codec_->frame == nullptr || codec_->packet == nullptr) return;
    // A single thread avoids the delay of frame threading, so decode() can ask for the picture
    // right after sending its packet.
    codec_->context->thread_count = 1;
    // Only a frame of the stream's size is taken, so the decoder never
    // makes room for much more: a frame whose header claimed 2288 × 65511
    // pixels had it allocate gigabytes before the size was looked at. The
    // decoder checks its buffers with the width rounded up to its row
    // alignment, hence the margin.
    codec_->context->max_pixels = static_cast<std::int64_t>(width + 128) * (height + 16);
    // Freeing also sets the pointer to null, which decode() takes as having no decoder and answers
    // with none.
    if (avcodec_open2(codec_->context, codec, nullptr) < 0) avcodec_free_context(&codec_->context);
}

ClassicMotionJpeg::~ClassicMotionJpeg() = default;

std::optional<ClassicVideoImage> ClassicMotionJpeg::decode(const std::uint8_t* data, std::size_t size) {
    Codec& c = *codec_;
    // The upper bound of 64 MiB also keeps the size within the int that the packet holds.
    if (c.context == nullptr || data == nullptr || size == 0 || size > (1u << 26)) return std::nullopt;
    // The decoder reads a little past the end of what it is given.
    c.padded.assign(data, data + size);
    c.padded.resize(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    c.packet->data = c.padded.data();
    c.packet->size = static_cast<int>(size);
    const int sent = avcodec_send_packet(c.context, c.packet);
    // The packet does not own its data, so this only resets its fields; the bytes stay in padded,
    // whose storage is reused for the next frame.
    av_packet_unref(c.packet);
    if (sent < 0 || avcodec_receive_frame(c.context, c.frame) < 0) {
        // Clears what the failed frame left in the decoder, so the next one starts afresh.
        avcodec_flush_buffers(c.context);
        return std::nullopt;
    }
    std::optional<ClassicVideoImage> image;
    if (c.frame->width == width_ && c.frame->height == height_) {
        // JPEG's full-range formats go to the scaler as their plain ones with
        // the range set, as it asks.
        AVPixelFormat format = static_cast<AVPixelFormat>(c.frame->format);
        bool full = c.frame->color_range == AVCOL_RANGE_JPEG;
        switch (format) {
        case AV_PIX_FMT_YUVJ420P: format = AV_PIX_FMT_YUV420P; full = true; break;
        case AV_PIX_FMT_YUVJ422P: format = AV_PIX_FMT_YUV422P; full = true; break;
        case AV_PIX_FMT_YUVJ440P: format = AV_PIX_FMT_YUV440P; full = true; break;
        case AV_PIX_FMT_YUVJ444P: format = AV_PIX_FMT_YUV444P; full = true; break;
        default: break;
        }
        // Reuses the converter while the size and format stay the same and makes a new one when a
        // frame comes in another format.
        c.converter = sws_getCachedContext(c.converter, width_, height_, format, width_, height_, AV_PIX_FMT_RGBA,
                                           SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (c.converter != nullptr) {
            const int* table = sws_getCoefficients(SWS_CS_ITU601);
            // The range is not among the arguments of the cached context, so it is set for each
            // frame. The output is full range, with brightness 0 and contrast and saturation at
            // 1.0 in 16.16 fixed point.
            sws_setColorspaceDetails(c.converter, table, full ? 1 : 0, table, 1, 0, 1 << 16, 1 << 16);
        }
        ClassicVideoImage picture{width_, height_, {}};
        picture.rgba.resize(static_cast<std::size_t>(width_) * height_ * 4);
        std::uint8_t* target[1] = {picture.rgba.data()};
        const int targetStride[1] = {width_ * 4};
        if (c.converter != nullptr &&
            sws_scale(c.converter, c.frame->data, c.frame->linesize, 0, height_, target, targetStride) == height_) {
            image = std::move(picture);
        }
    }
    // Reached for frames of the wrong size as well, so the decoder's buffers are given back either
    // way.
    av_frame_unref(c.frame);
    return image;
}

namespace {

// A V4L2 capture device read through memory-mapped buffers, in YUYV where
// the device gives it at the asked size, else in Motion-JPEG.
class V4L2Source final : public ClassicCameraSource {
public:
    ~V4L2Source() override {
        // The thread reads the mapped buffers, so it has to be joined before they are unmapped and
        // the descriptor is closed.
        stop();
        for (auto& b : buffers_) munmap(b.start, b.length);
        if (fd_ >= 0) ::close(fd_);
        sws_freeContext(converter_);
    }

    // Sets up the device without starting it. Each early return destroys the half-made source,
    // whose destructor unmaps the buffers mapped so far and closes the descriptor.
    static std::unique_ptr<V4L2Source> open(const std::string& path, int width, int height) {
        auto s = std::unique_ptr<V4L2Source>(new V4L2Source());
        s->fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (s->fd_ < 0) return nullptr;
        v4l2_capability cap{};
        if (retrying(s->fd_, VIDIOC_QUERYCAP, &cap) < 0 || (cap.capabilities & V4L2_CAP_VIDEO_CAPTURE) == 0 ||
            (cap.capabilities & V4L2_CAP_STREAMING) == 0) {
            return nullptr;
        }
        v4l2_format format{};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        format.fmt.pix.width = static_cast<std::uint32_t>(width);
        format.fmt.pix.height = static_cast<std::uint32_t>(height);
        format.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
        format.fmt.pix.field = V4L2_FIELD_NONE;
        // A driver may accept the call yet put in another pixel format, so the answer is checked
        // as well as the result.
        if (retrying(s->fd_, VIDIOC_S_FMT, &format) < 0 || format.fmt.pix.pixelformat != V4L2_PIX_FMT_YUYV) {
            // The driver may have rewritten the structure, so the second request is built from
            // scratch.
            format = v4l2_format{};
            format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            format.fmt.pix.width = static_cast<std::uint32_t>(width);
            format.fmt.pix.height = static_cast<std::uint32_t>(height);
            format.fmt.pix.pixelformat = V4L2_PIX_FMT_MJPEG;
            format.fmt.pix.field = V4L2_FIELD_NONE;
            if (retrying(s->fd_, VIDIOC_S_FMT, &format) < 0 || format.fmt.pix.pixelformat != V4L2_PIX_FMT_MJPEG) {
                return nullptr;
            }
        }
        // The driver may also adjust the size, so what it answered counts from here on, not what
        // was asked for.
        s->width_ = static_cast<int>(format.fmt.pix.width);
        s->height_ = static_cast<int>(format.fmt.pix.height);
        s->stride_ = static_cast<int>(format.fmt.pix.bytesperline);
        if (s->width_ < 2 || s->height_ < 2 || s->width_ > 4096 || s->height_ > 4096) return nullptr;
        if (format.fmt.pix.pixelformat == V4L2_PIX_FMT_MJPEG) {
            s->motion_ = std::make_unique<ClassicMotionJpeg>(s->width_, s->height_);
        } else if (s->stride_ < s->width_ * 2) {
            return nullptr;
        }
        v4l2_requestbuffers request{};
        request.count = 4;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        // The driver may grant fewer buffers than the 4 asked for; with under 2 it could not fill
        // one while another is being read.
        if (retrying(s->fd_, VIDIOC_REQBUFS, &request) < 0 || request.count < 2) return nullptr;
        for (std::uint32_t i = 0; i < request.count; ++i) {
            v4l2_buffer b{};
            b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            b.memory = V4L2_MEMORY_MMAP;
            b.index = i;
            if (retrying(s->fd_, VIDIOC_QUERYBUF, &b) < 0) return nullptr;
            void* start = mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, s->fd_, b.m.offset);
            if (start == MAP_FAILED) return nullptr;
            s->buffers_.push_back({start, b.length});
        }
        return s;
    }

    bool start(Handler handler) override {
        // Stopping also takes every buffer out of the driver's queue, so all of them can be queued
        // again below after an earlier run.
        stop();
        for (std::uint32_t i = 0; i < buffers_.size(); ++i) {
            v4l2_buffer b{};
            b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            b.memory = V4L2_MEMORY_MMAP;
            b.index = i;
            if (retrying(fd_, VIDIOC_QBUF, &b) < 0) return false;
        }
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (retrying(fd_, VIDIOC_STREAMON, &type) < 0) return false;
        // Set before the thread exists; otherwise the loop could see false and end at once.
        running_ = true;
        thread_ = std::thread([this, handler = std::move(handler)] { loop(handler); });
        return true;
    }

    void stop() override {
        running_ = false;
        // The loop notices the flag after at most one poll timeout of 100 ms, plus the time of a
        // handler that is still running. Streaming is turned off only after the join, so no buffer
        // is being read by then.
        if (thread_.joinable()) thread_.join();
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (fd_ >= 0) retrying(fd_, VIDIOC_STREAMOFF, &type);
    }
    void setTurn(ClassicCameraTurn) override {}

private:
    struct Mapped {
        void* start;
        std::size_t length;
    };
    V4L2Source() = default;

    void loop(const Handler& handler) {
        while (running_) {
            pollfd p{fd_, POLLIN, 0};
            // The timeout lets the loop look at running_ again even when the camera sends nothing.
            if (poll(&p, 1, 100) <= 0) continue;
            v4l2_buffer b{};
            b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            b.memory = V4L2_MEMORY_MMAP;
            if (retrying(fd_, VIDIOC_DQBUF, &b) < 0) continue;
            if (motion_ && b.index < buffers_.size() && b.bytesused <= buffers_[b.index].length) {
                auto image =
                    motion_->decode(static_cast<const std::uint8_t*>(buffers_[b.index].start), b.bytesused);
                if (image) handler(std::move(*image));
            } else if (!motion_ && b.index < buffers_.size() &&
                       b.bytesused >= static_cast<std::uint32_t>(stride_) * static_cast<std::uint32_t>(height_)) {
                ClassicVideoImage image{width_, height_, {}};
                // The picture has 256 spare bytes while the scaler writes and is cut to its exact
                // size before it is handed over.
                image.rgba.resize(static_cast<std::size_t>(width_) * height_ * 4 + 256);
                converter_ = sws_getCachedContext(converter_, width_, height_, AV_PIX_FMT_YUYV422, width_, height_,
                                                  AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
                const std::uint8_t* source[1] = {static_cast<const std::uint8_t*>(buffers_[b.index].start)};
                const int sourceStride[1] = {stride_};
                std::uint8_t* target[1] = {image.rgba.data()};
                const int targetStride[1] = {width_ * 4};
                const bool converted =
                    converter_ != nullptr &&
                    sws_scale(converter_, source, sourceStride, 0, height_, target, targetStride) == height_;
                image.rgba.resize(static_cast<std::size_t>(width_) * height_ * 4);
                if (converted) handler(std::move(image));
            }
            // The handler got a picture of its own, so the driver may now overwrite this buffer.
            // Without this step the driver would run out of buffers and the pictures would stop.
            retrying(fd_, VIDIOC_QBUF, &b);
        }
    }

    int fd_ = -1;
    int width_ = 0;
    int height_ = 0;
    int stride_ = 0;
    // Filled in the order of the driver's indexes, so the index of a dequeued buffer finds its
    // mapping here.
    std::vector<Mapped> buffers_;
    SwsContext* converter_ = nullptr;
    std::unique_ptr<ClassicMotionJpeg> motion_;
    // Atomic because stop() writes it while the loop reads it without a lock.
    std::atomic<bool> running_{false};
    std::thread thread_;
};

class SystemSources final : public ClassicCameraSources {
public:
    explicit SystemSources(ClassicCameraSettings settings) : settings_(std::move(settings)) {}
    bool authorized() const override {
        if (settings_.synthetic) return true;
        // Without a device the synthetic pattern stands in.
        return access(settings_.frontDevice.c_str(), F_OK) != 0 || access(settings_.frontDevice.c_str(), R_OK | W_OK) == 0;
    }
    // Tries the asked device, then the front one, then the pattern. With no back device but a
    // front one present, asking for the back camera opens the front. A device that exists but does
    // not open gives null instead of falling back to the pattern.
    std::unique_ptr<ClassicCameraSource> open(bool front, ClassicCameraTurn) override {
        if (!settings_.synthetic) {
            const std::string& path = front ? settings_.frontDevice : settings_.backDevice;
            if (access(path.c_str(), F_OK) == 0) return V4L2Source::open(path, settings_.width, settings_.height);
            if (access(settings_.frontDevice.c_str(), F_OK) == 0) {
                return V4L2Source::open(settings_.frontDevice, settings_.width, settings_.height);
            }
        }
        return ClassicSyntheticCamera::source(settings_.width, settings_.height);
    }

private:
    ClassicCameraSettings settings_;
};

}  // namespace

std::shared_ptr<ClassicCameraSources> systemCameraSources(ClassicCameraSettings settings) {
    return std::make_shared<SystemSources>(std::move(settings));
}

}  // namespace qel
