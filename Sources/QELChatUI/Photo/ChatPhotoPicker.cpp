/*
 * Brings in a photo from a picked file or a camera frame, prepares it through the work runner and
 * hands the outcome to the owner's callback. Both models follow one path: the background function
 * writes into a shared slot, then the completion function, guarded by a QPointer, clears the busy
 * flag, signals the change and calls finish(), where done_ lets a single outcome through. The
 * camera model also polls a frame source on a timer for its preview. The V4L2 source keeps its
 * newest frame under a mutex, filled by the capture callback and read by both preview and shutter.
 */
#include "QELChatUI/Photo/ChatPhotoPicker.h"

#include "QELChatUI/Attachments/ChatCameraProbe.h"
#include "QELChatUI/Attachments/ChatMediaError.h"
#include "QELChatUI/Photo/ChatPhotoResult.h"
#include "QELClassicAccount/Calls/Camera/ClassicCameraSource.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

namespace qel {
namespace {

// Whether `bytes` begin like a picture Qt can read, whatever the file was
// called.
bool picture(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return false;
    // canRead() answers without decoding the whole picture, so this is a cheap test ahead of the
    // full decode in ChatPickedPhoto::picked().
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    return reader.canRead();
}

}  // namespace

// The picker.

ChatPhotoPicker::ChatPhotoPicker(ChatPhotoPicked picked, std::shared_ptr<ChatPhotoWork> work, QObject* parent)
    : QObject(parent), picked_(std::move(picked)), work_(std::move(work)) {}

ChatPhotoPicker::~ChatPhotoPicker() {
    // The worker holds its own reference to the flag, so setting it here reaches a read that
    // outlives the picker.
    if (stop_) stop_->store(true);
}

ChatPickedPhoto ChatPhotoPicker::load(const std::filesystem::path& file, const std::function<bool()>& stop) {
    // Throwing from this callback is what breaks the read off. The stop request is tested ahead of
    // the size limit, so it wins when both apply.
    const QByteArray bytes = ChatAttachmentMedia::read(file, [&stop](std::int64_t count) {
        if (stop && stop()) throw std::system_error(std::make_error_code(std::errc::operation_canceled));
        if (count > ChatAttachmentMedia::wholeInput) throw ChatMediaError(ChatMediaError::Code::tooLarge);
    });
    if (!picture(bytes)) throw ChatMediaError(ChatMediaError::Code::invalidImage);
    return ChatPickedPhoto::picked(bytes, QString::fromStdString(file.filename().string()));
}

void ChatPhotoPicker::choose(const QUrl& file) {
    if (!file.isLocalFile()) {
        // Repeats the guard of the path overload because this branch calls finish() directly: a
        // remote URL arriving during a load would otherwise set done_, and the load's own result
        // would be dropped.
        if (loading_ || done_) return;
        finish(std::exception_ptr(std::make_exception_ptr(ChatMediaError(ChatMediaError::Code::unreadable))));
        return;
    }
    choose(std::filesystem::path(file.toLocalFile().toStdString()));
}

void ChatPhotoPicker::choose(const std::filesystem::path& file) {
    if (loading_ || done_) return;
    loading_ = true;
    Q_EMIT loadingChanged();
    // A fresh flag for this load. The worker captures the path, the flag and the outcome slot but
    // not the picker, which may be destroyed while it runs.
    stop_ = std::make_shared<std::atomic<bool>>(false);
    auto outcome = std::make_shared<std::optional<ChatPhotoOutcome>>();
    work_->run(
        [file, stop = stop_, outcome] {
            try {
                *outcome = ChatPhotoOutcome(load(file, [&stop] { return stop->load(); }));
            } catch (...) {
                *outcome = ChatPhotoOutcome(std::current_exception());
            }
        },
        [self = QPointer<ChatPhotoPicker>(this), outcome] {
            // With the picker gone the result is dropped and the owner's callback is not called.
            if (!self) return;
            self->loading_ = false;
            self->stop_.reset();
            Q_EMIT self->loadingChanged();
            self->finish(std::move(*outcome));
        });
}

void ChatPhotoPicker::cancel() {
    if (loading_ || done_) return;
    finish(std::nullopt);
}

void ChatPhotoPicker::dismantle() {
    // Only raises the flag: loading_ stays true until the completion function runs, and a read
    // already past its last check still delivers its photo.
    if (stop_) stop_->store(true);
}

void ChatPhotoPicker::finish(std::optional<ChatPhotoOutcome> outcome) {
    if (done_) return;
    // Set before the callback, so a choose() or cancel() made from inside it returns at once.
    done_ = true;
    if (picked_) picked_(std::move(outcome));
}

// Frame sources.

namespace {

// Copies of one QImage share a cache key, so ChatStillCamera::refresh() announces this picture
// once and then sees no change.
class SyntheticFrames final : public StillFrameSource {
public:
    explicit SyntheticFrames(QImage picture) : picture_(std::move(picture)) {}
    void start() override {}
    QImage frame() override { return picture_; }
    void stop() override {}

private:
    const QImage picture_;
};

// The first video capture device through the call camera's V4L2 source.
class SystemFrames final : public StillFrameSource {
public:
    ~SystemFrames() override { stop(); }

    void start() override {
        if (camera_) return;
        const std::string device = find();
        ClassicCameraSettings settings;
        // Both sides name the same node, so there is one device to open whichever side is asked
        // for.
        settings.frontDevice = device;
        settings.backDevice = device;
        settings.width = 1920;
        settings.height = 1080;
        std::unique_ptr<ClassicCameraSource> camera = systemCameraSources(settings)->open(true, ClassicCameraTurn::portrait);
        if (!camera) throw ChatMediaError(ChatMediaError::Code::unavailableCamera);
        // The capture callback holds the slot weakly: a frame that arrives after this source is
        // destroyed finds nothing to lock and is discarded.
        std::weak_ptr<Latest> latest = latest_;
        const bool started = camera->start([latest](ClassicVideoImage image) {
            if (!image.valid()) return;
            const auto held = latest.lock();
            if (!held) return;
            // This QImage only borrows the callback's buffer. Converting to a different format
            // allocates new pixels, so the stored frame outlives the buffer; it is done before
            // taking the lock to keep readers waiting less.
            QImage wrapped(image.rgba.data(), image.width, image.height, image.width * 4, QImage::Format_RGBA8888);
            QImage frame = wrapped.convertToFormat(QImage::Format_RGBX8888);
            const std::lock_guard lock(held->mutex);
            held->frame = std::move(frame);
        });
        if (!started) throw ChatMediaError(ChatMediaError::Code::unavailableCamera);
        // Assigned only after a successful start, so a failed one leaves camera_ null and start()
        // can be tried again.
        camera_ = std::move(camera);
    }

    QImage frame() override {
        const std::lock_guard lock(latest_->mutex);
        return latest_->frame;
    }

    void stop() override {
        // The newest frame stays in latest_, so frame() still returns it after a stop.
        if (camera_) camera_->stop();
        camera_.reset();
    }

private:
    struct Latest {
        std::mutex mutex;
        QImage frame;
    };

    // The node the camera choice found. No node at all is no camera; nodes
    // this user may not open are a refusal.
    static std::string find() {
        const ChatCameraLookup found = ChatCameraProbe().look();
        if (found.capture) return ChatCameraNodes::path(*found.capture);
        throw ChatMediaError(found.refused ? ChatMediaError::Code::deniedCamera : ChatMediaError::Code::unavailableCamera);
    }

    std::shared_ptr<Latest> latest_ = std::make_shared<Latest>();
    std::unique_ptr<ClassicCameraSource> camera_;
};

}  // namespace

std::shared_ptr<StillFrameSource> StillFrameSource::system() { return std::make_shared<SystemFrames>(); }

std::shared_ptr<StillFrameSource> StillFrameSource::synthetic(QImage picture) {
    return std::make_shared<SyntheticFrames>(std::move(picture));
}

// The camera.

ChatStillCamera::ChatStillCamera(ChatPhotoPicked picked, std::shared_ptr<StillFrameSource> source,
                                 std::shared_ptr<ChatPhotoWork> work, QObject* parent)
    : QObject(parent), picked_(std::move(picked)), source_(std::move(source)), work_(std::move(work)) {
    timer_.setInterval(previewEvery);
    connect(&timer_, &QTimer::timeout, this, &ChatStillCamera::refresh);
}

ChatStillCamera::~ChatStillCamera() {
    if (source_) source_->stop();
}

void ChatStillCamera::open() {
    if (done_ || timer_.isActive()) return;
    try {
        if (!source_) throw ChatMediaError(ChatMediaError::Code::unavailableCamera);
        source_->start();
    } catch (...) {
        finish(ChatPhotoOutcome(std::current_exception()));
        return;
    }
    // Asks for a frame at once instead of waiting for the first tick; if none has arrived yet, a
    // later tick picks it up.
    refresh();
    timer_.start();
}

void ChatStillCamera::refresh() {
    if (!source_ || done_) return;
    QImage frame = source_->frame();
    // An equal cache key means the source still holds the frame already shown. A null frame leaves
    // the earlier preview in place.
    if (frame.isNull() || frame.cacheKey() == preview_.cacheKey()) return;
    preview_ = std::move(frame);
    Q_EMIT previewChanged();
}

void ChatStillCamera::shoot() {
    if (done_ || shooting_ || !source_) return;
    // Asks the source rather than using preview_, which may lag behind by a timer interval. Before
    // the first frame the shutter does nothing and the camera keeps running.
    const QImage frame = source_->frame();
    if (frame.isNull()) return;
    shooting_ = true;
    Q_EMIT shootingChanged();
    timer_.stop();
    // The frame is already held by value, so the camera can be released while the shot is encoded.
    source_->stop();
    auto outcome = std::make_shared<std::optional<ChatPhotoOutcome>>();
    work_->run(
        [frame, outcome] {
            try {
                *outcome = ChatPhotoOutcome(shot(frame));
            } catch (...) {
                *outcome = ChatPhotoOutcome(std::current_exception());
            }
        },
        [self = QPointer<ChatStillCamera>(this), outcome] {
            if (!self) return;
            self->shooting_ = false;
            Q_EMIT self->shootingChanged();
            self->finish(std::move(*outcome));
        });
}

void ChatStillCamera::cancel() {
    if (done_ || shooting_) return;
    finish(std::nullopt);
}

void ChatStillCamera::finish(std::optional<ChatPhotoOutcome> outcome) {
    if (done_) return;
    done_ = true;
    timer_.stop();
    if (source_) source_->stop();
    if (picked_) picked_(std::move(outcome));
}

QSize ChatStillCamera::target(int width, int height) {
    if (width <= 0 || height <= 0) return {};
    // With the limit at 2560, 4000 × 3000 gives a factor of 0.64 and 2560 × 1920, while 1920 ×
    // 1080 is capped at factor 1 and kept. A 10000 × 1 frame would round to a height of 0, hence
    // the minimum of 1.
    const double factor = std::min(static_cast<double>(largestSide) / std::max(width, height), 1.0);
    return {std::max(static_cast<int>(std::lround(width * factor)), 1),
            std::max(static_cast<int>(std::lround(height * factor)), 1)};
}

ChatPickedPhoto ChatStillCamera::shot(const QImage& frame, const ChatPhotoEncoder& encoder) {
    const QSize size = target(frame.width(), frame.height());
    if (frame.isNull() || size.isEmpty()) throw ChatMediaError(ChatMediaError::Code::invalidImage);
    QImage pixels(size, QImage::Format_RGBX8888);
    if (pixels.isNull()) throw ChatMediaError(ChatMediaError::Code::invalidImage);
    // A new QImage has uninitialised pixels; white also becomes the backdrop for any transparent
    // part of the frame.
    pixels.fill(Qt::white);
    {
        // The inner block ends the painter before the pixels are encoded and moved.
        QPainter painter(&pixels);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(QPoint(0, 0), size), frame);
    }
    QByteArray jpeg = ChatPhotoJPEG::bare(encoder.photo(pixels, quality));
    QByteArray thumbnail = ChatPhotoJPEG::bare(encoder.thumbnail(jpeg));
    return ChatPickedPhoto{
        ChatAttachmentDraft{QStringLiteral("Фото.jpg"), std::move(jpeg), QStringLiteral("image"), std::move(thumbnail)},
        std::move(pixels)};
}

}  // namespace qel
