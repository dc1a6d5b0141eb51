/*
 * Runs a call's camera from capture to encoded frame, and passes the peer's video on to `view_`.
 * Public methods decide under `lock_` and post the heavy work to the capture queue, where the
 * source, the encoder and their counters live. A picture goes from the camera's callback through
 * the gate to `captured`, into the encoder, and back through `completed` to the owner's callback.
 * Starting, switching or stopping raises `cameraEpoch_`, while replacing an encoder raises
 * `codecRevision_`, and work begun under an older number drops out. A watchdog timer ends the
 * camera when no frame succeeds for `stallSeconds`.
 */
#include "QELClassicAccount/Calls/Camera/ClassicVideoDevice.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <thread>

namespace qel {

namespace {

// Stands for "not yet": now minus this is infinite, so the first picture passes every spacing
// check.
constexpr double minusInfinity = -std::numeric_limits<double>::infinity();

class ThreadTimer final : public ClassicVideoTimer {
public:
    ThreadTimer(double first, double every, std::function<void()> handler) {
        // The thread holds its own reference to the state and never touches the timer object, so
        // it can finish after a detach even when the timer is already gone.
        thread_ = std::thread([state = state_, first, every, handler = std::move(handler)] {
            using clock = std::chrono::steady_clock;
            auto next = clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(first));
            const auto step = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(every));
            std::unique_lock guard(state->lock);
            for (;;) {
                // Returns true only when cancelled; a plain timeout falls through to the handler.
                // Deadlines advance by the step and not from the end of the handler, so with 5 and
                // 0.25 they are 5.0, 5.25, 5.5, and a slow handler is followed by ticks that are
                // already due.
                if (state->wake.wait_until(guard, next, [&] { return state->cancelled; })) return;
                // The handler runs unlocked, because `cancel` called from inside it takes this
                // same lock.
                guard.unlock();
                handler();
                guard.lock();
                next += step;
            }
        });
    }
    ~ThreadTimer() override { cancel(); }
    void cancel() override {
        {
            // The flag changes under the lock so that the thread can't check it, miss the
            // notification and then sleep on until its deadline.
            std::lock_guard guard(state_->lock);
            state_->cancelled = true;
        }
        state_->wake.notify_all();
        if (!thread_.joinable()) return;
        // A thread can't join itself. When the handler cancels its own timer the thread is
        // detached, and the loop ends at its next wait; from elsewhere, join makes sure no tick is
        // still running on return.
        if (std::this_thread::get_id() == thread_.get_id()) {
            thread_.detach();
        } else {
            thread_.join();
        }
    }

private:
    struct State {
        std::mutex lock;
        std::condition_variable wake;
        bool cancelled = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::thread thread_;
};

class ThreadTimers final : public ClassicVideoTimers {
public:
    std::unique_ptr<ClassicVideoTimer> repeat(double first, double every, std::function<void()> handler) override {
        return std::make_unique<ThreadTimer>(first, every, std::move(handler));
    }
};

}  // namespace

std::shared_ptr<ClassicVideoTimers> threadVideoTimers() { return std::make_shared<ThreadTimers>(); }

std::shared_ptr<ClassicVideoDevice> ClassicVideoDevice::make(ClassicCameraSettings settings) {
    Parts parts;
    parts.sources = systemCameraSources(std::move(settings));
    parts.codecs = x264EngineFactory();
    parts.capture = std::make_shared<ClassicThreadQueue>("org.qel.camera.capture");
    parts.viewer = std::make_shared<ClassicThreadQueue>("org.qel.camera.viewer");
    parts.timers = threadVideoTimers();
    parts.clock = std::make_shared<SystemVideoClock>();
    parts.decoder = std::make_unique<ClassicAVCodecVideoDecoder>(ClassicVideoNAL::Limits::camera());
    return make(std::move(parts));
}

std::shared_ptr<ClassicVideoDevice> ClassicVideoDevice::make(Parts parts) {
    return std::shared_ptr<ClassicVideoDevice>(new ClassicVideoDevice(std::move(parts)));
}

// `view_` reads the member `clock_`, since `parts.clock` has been moved from by then. This works
// because `clock_` is declared before `view_` in the class, and members are initialised in that
// order.
ClassicVideoDevice::ClassicVideoDevice(Parts parts)
    : sources_(std::move(parts.sources)),
      codecs_(std::move(parts.codecs)),
      capture_(std::move(parts.capture)),
      timers_(std::move(parts.timers)),
      clock_(std::move(parts.clock)),
      view_(ClassicPeerVideo::make({ClassicVideoNAL::Limits::camera().maxBytes, drawInterval, pictureSide},
                                   std::move(parts.viewer), std::move(parts.decoder), clock_)),
      lastEncode_(minusInfinity),
      lastPreview_(minusInfinity) {}

ClassicVideoDevice::~ClassicVideoDevice() {
    close();
    // The release posted by `close` can't lock its weak pointer once destruction has begun, so a
    // source still held is stopped here directly.
    if (source_) source_->stop();
}

std::unique_ptr<ClassicX264VideoEncoder> ClassicVideoDevice::makeEncoder(ClassicVideoProfile profile,
                                                                         bool landscape, bool mainOnly) {
    return ClassicX264VideoEncoder::make(profile, landscape, mainOnly, codecs_);
}

void ClassicVideoDevice::startCamera(Encoded encoded, Failed failed) {
    // Declared before the guard, so it is destroyed after it and the old watchdog is cancelled
    // with `lock_` already free.
    RetiredWatchdog retired;
    std::lock_guard guard(lock_);
    if (closed_ || encoded_) return;
    encoded_ = std::move(encoded);
    failure_ = std::move(failed);
    front_ = true;
    requested_ = ClassicVideoProfile::low;
    load_ = 0;
    scheduleCameraLocked(retired);
}

// Shared by start and switch. Raising the epoch first makes everything queued for the previous
// camera stale, and then a new watchdog and a new open are tied to the new number.
void ClassicVideoDevice::scheduleCameraLocked(RetiredWatchdog& retired) {
    const std::uint64_t epoch = ++cameraEpoch_;
    const bool front = front_;
    view_->clearLocal();
    // A tick of the old watchdog sees the new epoch and changes nothing.
    if (watchdog_) retired.timer = std::move(watchdog_);
    // Opening counts as progress. If it begins at 100 s and nothing is encoded, the first tick at
    // about 105 s reports the stall; a frame at 103 s moves that to about 108 s.
    lastSuccess_ = clock_->now();
    watchdog_ = timers_->repeat(stallSeconds, watchdogEvery, [weak = weak_from_this(), epoch] {
        if (auto self = weak.lock()) self->failCamera(epoch, ClassicVideoFailure::device, true);
    });
    capture_->post([weak = weak_from_this(), epoch, front] {
        if (auto self = weak.lock()) self->openCamera(epoch, front);
    });
}

// Clears the callbacks at once but only posts the release, because the source and encoder belong
// to the capture queue. `watched_` is reset too, so the next start runs at the slow spacing until
// someone watches again.
void ClassicVideoDevice::stopCameraLocked(RetiredWatchdog& retired) {
    ++cameraEpoch_;
    encoded_ = nullptr;
    failure_ = nullptr;
    view_->clearLocal();
    watched_ = false;
    if (watchdog_) retired.timer = std::move(watchdog_);
    capture_->post([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->releaseCamera();
    });
}

void ClassicVideoDevice::stopCamera() {
    RetiredWatchdog retired;
    std::lock_guard guard(lock_);
    stopCameraLocked(retired);
}

// Ends the camera of one epoch and reports it at most once, since the first call raises the epoch
// and later ones return early. Callers must not hold `lock_`. From a watchdog tick, the retired
// timer is cancelled on its own thread, which takes the detach path in `cancel`.
void ClassicVideoDevice::failCamera(std::uint64_t epoch, ClassicVideoFailure reason, bool onlyIfStalled) {
    Failed report;
    RetiredWatchdog retired;
    {
        std::lock_guard guard(lock_);
        if (closed_ || epoch != cameraEpoch_) return;
        if (onlyIfStalled && clock_->now() - lastSuccess_ < stallSeconds) return;
        // Must be taken before `stopCameraLocked`, which clears `failure_`.
        report = std::move(failure_);
        stopCameraLocked(retired);
    }
    if (report) report(reason);
}

void ClassicVideoDevice::releaseCamera() {
    // Both revisions rise before the source stops, so late camera callbacks and encoder results
    // are ignored. Those results will never lower `inflight_`, which is why it is zeroed below.
    ++codecRevision_;
    ++gate_->revision;
    if (source_) source_->stop();
    source_.reset();
    encoder_.reset();
    inflight_ = 0;
}

// Opens the source, tests the encoders and installs both only if the epoch still holds. The epoch
// is checked again between the slow steps, so a stop or switch abandons the work early.
void ClassicVideoDevice::openCamera(std::uint64_t epoch, bool front) {
    releaseCamera();
    ClassicCameraTurn turn;
    {
        std::lock_guard guard(lock_);
        if (closed_ || epoch != cameraEpoch_ || !encoded_) return;
        turn = turn_;
    }
    generation_ = epoch;
    // `failCamera` locks `lock_`, which isn't recursive, so each use of this must stand outside
    // the guarded blocks.
    auto fail = [&](ClassicVideoFailure reason) { failCamera(epoch, reason, false); };
    if (!sources_->authorized()) return fail(ClassicVideoFailure::device);
    auto source = sources_->open(front, turn);
    if (!source) return fail(ClassicVideoFailure::device);

    std::vector<ClassicVideoProfile> kept;
    for (ClassicVideoProfile p : classicVideoProfiles) {
        {
            std::lock_guard guard(lock_);
            if (closed_ || epoch != cameraEpoch_) return;
        }
        // A profile counts as available when an encoder for it can be made; the trial encoder is
        // discarded at once.
        if (makeEncoder(p, false, false)) kept.push_back(p);
    }
    ClassicVideoProfile chosen;
    {
        std::lock_guard guard(lock_);
        availableProfiles_ = kept;
        // A request that can't be met falls back to low. Low itself is mandatory: without it the
        // camera fails below, even if other profiles worked.
        if (std::find(kept.begin(), kept.end(), requested_) == kept.end()) requested_ = ClassicVideoProfile::low;
        chosen = requested_;
    }
    if (std::find(kept.begin(), kept.end(), ClassicVideoProfile::low) == kept.end()) {
        return fail(ClassicVideoFailure::codec);
    }
    auto encoder = makeEncoder(chosen, isLandscape(turn), false);
    if (!encoder) return fail(ClassicVideoFailure::codec);
    {
        std::lock_guard guard(lock_);
        if (closed_ || epoch != cameraEpoch_) return;
    }
    encoder_ = std::move(encoder);
    source_ = std::move(source);
    mirrored_ = front;
    keyWanted_ = true;
    inflight_ = 0;
    encodeFailures_ = 0;
    lastEncode_ = minusInfinity;
    lastPreview_ = minusInfinity;
    const std::uint64_t revision = ++gate_->revision;
    gate_->pending = false;
    const bool started = source_->start(
        [weak = weak_from_this(), gate = gate_, queue = capture_, revision](ClassicVideoImage picture) {
            if (gate->revision != revision) return;
            // Late pictures are dropped: at most one waits for the capture queue.
            if (gate->pending.exchange(true)) return;
            queue->post([weak, revision, picture = std::move(picture)]() mutable {
                if (auto device = weak.lock()) device->captured(revision, std::move(picture));
            });
        });
    if (!started) fail(ClassicVideoFailure::device);
}

void ClassicVideoDevice::captured(std::uint64_t sourceRevision, ClassicVideoImage picture) {
    // Cleared before any check, because a stale or invalid picture that left it set would make the
    // camera's callback drop all later ones.
    gate_->pending = false;
    if (sourceRevision != gate_->revision || !encoder_ || !picture.valid()) return;
    bool watched;
    {
        std::lock_guard guard(lock_);
        // The numbers differ when a stop or switch has been decided but its work on this queue
        // hasn't run yet.
        if (closed_ || generation_ != cameraEpoch_) return;
        watched = watched_;
    }
    const double now = clock_->now();
    // With pictures 33 ms apart and an interval of about 83 ms, previews fall at 0, 100 and 200
    // ms. This comes before the encoder limits, so the preview goes on while the encoder is
    // behind.
    if (now - lastPreview_ >= previewInterval) {
        if (const auto ticket = view_->renderTicket()) {
            lastPreview_ = now;
            if (auto preview = makeVideoPicture(picture, mirrored_, previewSide)) {
                const std::uint64_t generation = generation_;
                view_->publishLocal(std::move(*preview), *ticket,
                                    [this, generation] { return cameraEpoch_ == generation; });
            }
        }
    }
    // At most two pictures are in the encoder. Leaving here keeps `keyWanted_` set for a later
    // picture.
    if (inflight_ >= 2) return;
    const double spacing = watched ? watchedSpacing : unwatchedSpacing;
    const double since = now - lastEncode_;
    // A wanted key frame may cut the spacing to 0.03 s. Unwatched, with the last encode at 10.00,
    // a picture at 10.05 is skipped unless a key frame is wanted.
    if (since < spacing && !(keyWanted_ && since >= 0.03)) return;
    // Unwatched frames come about a second apart and are all forced to be key frames.
    const bool force = !watched || keyWanted_;
    keyWanted_ = false;
    ++inflight_;
    lastEncode_ = now;
    const std::uint64_t generation = generation_;
    const std::uint64_t revision = codecRevision_;
    const ClassicVideoProfile profile = encoder_->profile();
    const bool landscape = encoder_->landscape();
    // The result is posted back so that `completed` touches the counters on the capture queue,
    // along with the epoch, revision, profile and start time that held at submission.
    encoder_->submit(picture, now, force, [&](std::optional<Bytes> frame, bool key) {
        capture_->post([weak = weak_from_this(), frame = std::move(frame), key, generation, revision, profile,
                        landscape, now]() mutable {
            if (auto self = weak.lock()) self->completed(std::move(frame), key, generation, revision, profile, landscape, now);
        });
    });
}

void ClassicVideoDevice::completed(std::optional<Bytes> frame, bool key, std::uint64_t generation,
                                   std::uint64_t revision, ClassicVideoProfile profile, bool landscape,
                                   double start) {
    // A stale result leaves `inflight_` alone, since whatever raised the number has already reset
    // the count.
    if (generation != generation_ || revision != codecRevision_) return;
    inflight_ = std::max(inflight_ - 1, 0);
    if (frame) {
        encodeFailures_ = 0;
        Encoded deliver;
        {
            std::lock_guard guard(lock_);
            // A frame of a profile no longer requested is dropped here and doesn't count as
            // progress for the watchdog.
            if (generation == cameraEpoch_ && !closed_ && requested_ == profile) {
                const double now = clock_->now();
                lastSuccess_ = now;
                // Load is encoding time as a share of a 1/30 s frame: 20 ms gives 0.6. The first
                // sample is taken whole and later ones are smoothed, so 40 ms next gives 0.15 *
                // 1.2 + 0.85 * 0.6 = 0.69.
                const double sample = std::max(now - start, 0.0) * 30.0;
                load_ = load_ == 0 ? sample : 0.15 * sample + 0.85 * load_;
                deliver = encoded_;
            }
        }
        if (deliver) deliver(std::move(*frame), key, profile);
        return;
    }
    keyWanted_ = true;
    // Three failures in a row give up on this encoder. If it wasn't using main, a main-only one
    // replaces it; if it was, or the replacement can't be made, the camera fails.
    if (++encodeFailures_ < 3) return;
    // Drops the result of another picture still in the old encoder, so it can't count against the
    // new one.
    ++codecRevision_;
    const bool wasMain = encoder_ && encoder_->usingMain();
    encoder_.reset();
    inflight_ = 0;
    if (!wasMain) encoder_ = makeEncoder(profile, landscape, true);
    encodeFailures_ = 0;
    if (!encoder_) failCamera(generation, ClassicVideoFailure::codec, false);
}

// Keeps the callbacks and the requested profile, so the owner goes on receiving frames without a
// new start.
void ClassicVideoDevice::switchCamera() {
    RetiredWatchdog retired;
    std::lock_guard guard(lock_);
    if (closed_ || !encoded_) return;
    front_ = !front_;
    scheduleCameraLocked(retired);
}

void ClassicVideoDevice::setWatched(bool watched) {
    {
        std::lock_guard guard(lock_);
        if (closed_ || watched == watched_) return;
        watched_ = watched;
    }
    // A key frame wish lets a new watcher get a picture after 0.03 s instead of waiting out the
    // slow spacing.
    requestKeyFrame();
}

void ClassicVideoDevice::requestKeyFrame() {
    capture_->post([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->keyWanted_ = true;
    });
}

// Runs on the capture queue without `lock_`, as failing takes it. The source keeps running;
// clearing `lastEncode_` and asking for a key frame make the next picture start the new stream at
// once.
void ClassicVideoDevice::replaceEncoder(std::uint64_t epoch, ClassicVideoProfile profile, bool landscape) {
    encoder_.reset();
    ++codecRevision_;
    inflight_ = 0;
    encodeFailures_ = 0;
    encoder_ = makeEncoder(profile, landscape, false);
    if (!encoder_) return failCamera(epoch, ClassicVideoFailure::codec, false);
    keyWanted_ = true;
    lastEncode_ = minusInfinity;
}

void ClassicVideoDevice::setProfile(ClassicVideoProfile profile) {
    std::lock_guard guard(lock_);
    if (closed_ || !encoded_ || profile == requested_ ||
        std::find(availableProfiles_.begin(), availableProfiles_.end(), profile) == availableProfiles_.end()) {
        return;
    }
    // Takes effect for delivery immediately: `completed` now discards frames of the old profile,
    // even before the encoder is replaced.
    requested_ = profile;
    capture_->post([weak = weak_from_this(), epoch = cameraEpoch_.load(), profile] {
        auto self = weak.lock();
        if (!self || epoch != self->generation_) return;
        // `openCamera` may already have picked up the request, and then there is nothing to
        // rebuild.
        if (self->encoder_ && self->encoder_->profile() == profile) return;
        {
            std::lock_guard inner(self->lock_);
            // After two quick changes, only the job matching the latest request goes on.
            if (epoch != self->cameraEpoch_ || self->requested_ != profile) return;
        }
        const bool landscape = self->encoder_ ? self->encoder_->landscape() : false;
        self->replaceEncoder(epoch, profile, landscape);
    });
}

void ClassicVideoDevice::setTurn(ClassicCameraTurn turn) {
    std::lock_guard guard(lock_);
    if (closed_ || turn == turn_) return;
    // Remembered even with no camera running, because `openCamera` reads it for the next one.
    turn_ = turn;
    if (!encoded_) return;
    capture_->post([weak = weak_from_this(), epoch = cameraEpoch_.load(), turn] {
        auto self = weak.lock();
        if (!self || epoch != self->generation_ || !self->encoder_) return;
        {
            std::lock_guard inner(self->lock_);
            if (epoch != self->cameraEpoch_ || self->turn_ != turn) return;
        }
        if (self->source_) self->source_->setTurn(turn);
        // A turn that stays within portrait or within landscape needs only the source told, not a
        // new encoder.
        if (self->encoder_->landscape() == isLandscape(turn)) return;
        self->replaceEncoder(epoch, self->encoder_->profile(), isLandscape(turn));
    });
}

std::vector<ClassicVideoProfile> ClassicVideoDevice::supportedProfiles() const {
    std::lock_guard guard(lock_);
    return availableProfiles_;
}

// Zero until the first frame is delivered after a start; 1.0 means encoding takes a full 1/30 s.
double ClassicVideoDevice::encodeLoad() const {
    std::lock_guard guard(lock_);
    return load_;
}

ClassicVideoProfile ClassicVideoDevice::requestedProfile() const {
    std::lock_guard guard(lock_);
    return requested_;
}

void ClassicVideoDevice::close() {
    {
        // Leaving this block releases the lock and then cancels the watchdog, both before the view
        // is closed. Closing is final: `startCamera` refuses afterwards.
        RetiredWatchdog retired;
        std::lock_guard guard(lock_);
        if (closed_) return;
        closed_ = true;
        stopCameraLocked(retired);
    }
    view_->close();
}

}  // namespace qel
