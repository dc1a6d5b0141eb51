#pragma once

#include "QELClassicAccount/Calls/Camera/ClassicCameraSource.h"
#include "QELClassicAccount/Calls/Screen/ClassicPeerVideo.h"
#include "QELClassicAccount/Calls/Video/ClassicH264Codec.h"
#include "QELClassicAccount/Calls/Video/ClassicVideoSupport.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace qel {

// Why the camera stopped: it could not be opened or stopped delivering
// ("Камера недоступна."), or no usable encoder ("Не удалось закодировать
// видео.").
enum class ClassicVideoFailure { device, codec };

// What the camera pipeline and the camera operations need of the camera.
class ClassicCameraDevice {
public:
    using Encoded = std::function<void(Bytes frame, bool keyframe, ClassicVideoProfile profile)>;
    using Failed = std::function<void(ClassicVideoFailure failure)>;
    virtual ~ClassicCameraDevice() = default;
    // Starts capture and encoding; `encoded` gets every frame, `failed` one
    // failure; ignored while started.
    virtual void startCamera(Encoded encoded, Failed failed) = 0;
    // No callback comes afterwards.
    virtual void stopCamera() = 0;
    virtual void startWatching() = 0;
    virtual void stopWatching() = 0;
    // The next encoded frame is a key frame.
    virtual void requestKeyFrame() = 0;
    // One complete frame of the peer.
    virtual void decode(ByteView frame, bool keyframe) = 0;
    virtual void close() = 0;
    virtual void setProfile(ClassicVideoProfile profile) = 0;
    virtual void setWatched(bool watched) = 0;
    virtual std::vector<ClassicVideoProfile> supportedProfiles() const = 0;
    virtual double encodeLoad() const = 0;
    virtual std::uint64_t decodedFrameCount() const = 0;
};

// A repeating timer, cancelled by its handle (also from its own handler).
class ClassicVideoTimer {
public:
    virtual ~ClassicVideoTimer() = default;
    virtual void cancel() = 0;
};
class ClassicVideoTimers {
public:
    virtual ~ClassicVideoTimers() = default;
    virtual std::unique_ptr<ClassicVideoTimer> repeat(double first, double every, std::function<void()> handler) = 0;
};
// One thread per timer.
std::shared_ptr<ClassicVideoTimers> threadVideoTimers();

// The camera of a call: captures through a camera source, feeds every
// picture through the H.264 encoder and hands each frame to one callback,
// keeps a small preview for the call screen, and decodes and draws the
// peer's camera video. Every asynchronous step carries the epoch or revision
// it started under and drops itself when that has changed. Capture work runs
// on the capture queue, peer decoding on the viewer queue; `lock_` guards
// the decisions and is never held while an owner's callback runs.
class ClassicVideoDevice final : public ClassicCameraDevice, public std::enable_shared_from_this<ClassicVideoDevice> {
public:
    struct Parts {
        std::shared_ptr<ClassicCameraSources> sources;
        std::shared_ptr<ClassicH264EngineFactory> codecs;
        std::shared_ptr<ClassicVideoQueue> capture;
        std::shared_ptr<ClassicVideoQueue> viewer;
        std::shared_ptr<ClassicVideoTimers> timers;
        std::shared_ptr<ClassicVideoClock> clock;
        std::unique_ptr<ClassicVideoDecoding> decoder;
    };
    static constexpr double stallSeconds = 5.0;
    static constexpr double watchdogEvery = 0.25;
    static constexpr double watchedSpacing = 0.030333333333333334;
    static constexpr double unwatchedSpacing = 0.99;
    static constexpr double previewInterval = 1.0 / 12.0;
    static constexpr int previewSide = 320;
    static constexpr double drawInterval = 1.0 / 18.0;
    static constexpr int pictureSide = 1280;

    // The production device: the system's cameras (or the synthetic one),
    // libx264 and libavcodec, thread queues, the uptime clock.
    static std::shared_ptr<ClassicVideoDevice> make(ClassicCameraSettings settings = {});
    static std::shared_ptr<ClassicVideoDevice> make(Parts parts);
    ~ClassicVideoDevice() override;

    void startCamera(Encoded encoded, Failed failed) override;
    void stopCamera() override;
    void startWatching() override { view_->startWatching(); }
    void stopWatching() override { view_->stopWatching(); }
    void requestKeyFrame() override;
    void decode(ByteView frame, bool keyframe) override { view_->decode(frame, keyframe); }
    void close() override;
    void setProfile(ClassicVideoProfile profile) override;
    void setWatched(bool watched) override;
    std::vector<ClassicVideoProfile> supportedProfiles() const override;
    double encodeLoad() const override;
    std::uint64_t decodedFrameCount() const override { return view_->decodedFrameCount(); }

    // For the call screens.
    bool requestCamera() const { return sources_->authorized(); }
    void switchCamera();
    void setTurn(ClassicCameraTurn turn);
    ClassicVideoResourceID attachRenderer() { return view_->attachRenderer(); }
    void detachRenderer(ClassicVideoResourceID id) { view_->detachRenderer(id); }
    std::optional<ClassicVideoPicture> picture(bool local) const { return view_->picture(local); }

    ClassicVideoProfile requestedProfile() const;

private:
    explicit ClassicVideoDevice(Parts parts);

    // A watchdog taken out under lock_ and stopped once lock_ is released:
    // stopping waits for a running tick, and a tick takes lock_.
    struct RetiredWatchdog {
        std::unique_ptr<ClassicVideoTimer> timer;
        ~RetiredWatchdog() {
            if (timer) timer->cancel();
        }
    };
    // Under lock_; the watchdog they replace or end goes to `retired`.
    void scheduleCameraLocked(RetiredWatchdog& retired);
    void stopCameraLocked(RetiredWatchdog& retired);
    void failCamera(std::uint64_t epoch, ClassicVideoFailure reason, bool onlyIfStalled);
    // On the capture queue.
    void releaseCamera();
    void openCamera(std::uint64_t epoch, bool front);
    void captured(std::uint64_t sourceRevision, ClassicVideoImage picture);
    void completed(std::optional<Bytes> frame, bool key, std::uint64_t generation, std::uint64_t revision,
                   ClassicVideoProfile profile, bool landscape, double start);
    void replaceEncoder(std::uint64_t epoch, ClassicVideoProfile profile, bool landscape);
    std::unique_ptr<ClassicX264VideoEncoder> makeEncoder(ClassicVideoProfile profile, bool landscape, bool mainOnly);

    std::shared_ptr<ClassicCameraSources> sources_;
    std::shared_ptr<ClassicH264EngineFactory> codecs_;
    std::shared_ptr<ClassicVideoQueue> capture_;
    std::shared_ptr<ClassicVideoTimers> timers_;
    std::shared_ptr<ClassicVideoClock> clock_;
    std::shared_ptr<ClassicPeerVideo> view_;

    mutable std::mutex lock_;
    // Guarded by lock_ (the epoch is also read without it by the preview).
    bool closed_ = false;
    bool front_ = true;
    bool watched_ = false;
    std::atomic<std::uint64_t> cameraEpoch_{0};
    std::vector<ClassicVideoProfile> availableProfiles_{ClassicVideoProfile::low};
    ClassicVideoProfile requested_ = ClassicVideoProfile::low;
    ClassicCameraTurn turn_ = ClassicCameraTurn::portrait;
    double load_ = 0;
    Encoded encoded_;
    Failed failure_;
    double lastSuccess_ = 0;
    std::unique_ptr<ClassicVideoTimer> watchdog_;

    // Touched only on the capture queue.
    std::unique_ptr<ClassicCameraSource> source_;
    std::unique_ptr<ClassicX264VideoEncoder> encoder_;
    std::uint64_t generation_ = 0;
    std::uint64_t codecRevision_ = 0;
    // Shared with the camera's thread, which never holds the device itself
    // (it could otherwise end up releasing the last reference there).
    struct SourceGate {
        std::atomic<std::uint64_t> revision{0};
        std::atomic<bool> pending{false};
    };
    std::shared_ptr<SourceGate> gate_ = std::make_shared<SourceGate>();
    int inflight_ = 0;
    bool keyWanted_ = true;
    bool mirrored_ = false;
    int encodeFailures_ = 0;
    double lastEncode_;
    double lastPreview_;
};

}  // namespace qel
