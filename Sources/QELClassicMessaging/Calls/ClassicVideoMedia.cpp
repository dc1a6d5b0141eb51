/*
 * Carries camera video both ways between a device, a packet layer and a UDP path. An encoded frame
 * enters through `submit`, waits in the session's `WorkQueue`, is sealed on `crypto_` and leaves
 * datagram by datagram from `write` on the writer's queue. A received datagram goes through
 * `receive` to `crypto_`, and the frames it completes go to the device. Work is stamped with the
 * session's generation and with `revision_`, which only grows; raising it makes queued and
 * half-sent work stale. After a session starts or its profile changes, nothing is sent until
 * `allowTransmission` names the profile being encoded.
 */
#include "QELClassicMessaging/Calls/ClassicVideoMedia.h"

#include <chrono>
#include <future>
#include <thread>

namespace qel {

// The writer's inbox of one camera session: at most two items, the oldest
// kept; finishing it (the session's end) refuses every later offer and
// interrupts the writer. Its own lock, never held while writing.
class ClassicVideoMedia::WorkQueue {
public:
    enum class Offer { accepted, full, finished };

    WorkQueue(UUID generation, EventHandler handler) : id(generation), event(std::move(handler)) {}
    const UUID id;
    // Both members are const, so the writer reads them without the lock, even after the session
    // has ended.
    const EventHandler event;

    // `pump` tells whether the caller must start the writer's drain.
    Offer offer(Work item, bool& pump) {
        std::lock_guard guard(lock_);
        pump = false;
        if (finished_) return Offer::finished;
        if (items_.size() >= waitingFrames) return Offer::full;
        items_.push_back(std::move(item));
        // `draining_` keeps a single drain posted at a time: only the offer that finds it false
        // asks for a pump, and later items are picked up by the drain already running.
        if (!draining_) {
            draining_ = true;
            pump = true;
        }
        return Offer::accepted;
    }
    // The next item, or none when empty (the drain then ends) or finished.
    std::optional<Work> take() {
        std::lock_guard guard(lock_);
        if (finished_ || items_.empty()) {
            // Cleared under the same lock that saw the queue empty, so an offer arriving just
            // afterwards finds no drain and asks for one. Otherwise its item could stay in the
            // queue with nobody to take it.
            draining_ = false;
            return std::nullopt;
        }
        std::optional<Work> item = std::move(items_.front());
        items_.pop_front();
        return item;
    }
    void finish() {
        std::lock_guard guard(lock_);
        finished_ = true;
        items_.clear();
    }
    bool cancelled() const {
        std::lock_guard guard(lock_);
        return finished_;
    }

private:
    mutable std::mutex lock_;
    std::deque<Work> items_;
    bool draining_ = false;
    bool finished_ = false;
};

namespace {

// Cannot be interrupted and so reports true; with this pace, `write` notices a finished session
// from `cancelled()` after the sleep.
bool sleepPace(std::uint64_t nanoseconds) {
    std::this_thread::sleep_for(std::chrono::nanoseconds(nanoseconds));
    return true;
}

}  // namespace

std::shared_ptr<ClassicVideoMedia> ClassicVideoMedia::make(Parts parts) {
    std::shared_ptr<ClassicVideoMedia> media(new ClassicVideoMedia(std::move(parts)));
    // The listener is installed once a shared_ptr owns the object, and holds it weakly, so that
    // the UDP path does not keep the pipeline alive.
    std::weak_ptr<ClassicVideoMedia> weak = media;
    media->udp_->listenForCamera([weak](ByteView datagram) {
        if (const std::shared_ptr<ClassicVideoMedia> self = weak.lock()) self->receive(datagram);
    });
    return media;
}

ClassicVideoMedia::ClassicVideoMedia(Parts parts)
    : udp_(std::move(parts.udp)),
      packets_(std::move(parts.packets)),
      device_(std::move(parts.device)),
      crypto_(parts.crypto ? std::move(parts.crypto) : std::make_shared<ClassicThreadQueue>("qel.video.packets")),
      writer_(parts.writer ? std::move(parts.writer) : std::make_shared<ClassicThreadQueue>("qel.video.writer")),
      clock_(parts.clock ? std::move(parts.clock) : std::make_shared<SystemVideoClock>()),
      pace_(parts.pace ? std::move(parts.pace) : Pace(sleepPace)) {}

ClassicVideoMedia::~ClassicVideoMedia() {
    std::lock_guard guard(lock_);
    if (work_) work_->finish();
}

// Capturing by reference works because the caller stays here until the task is done. Do not call
// it from a `crypto_` task, which would wait for itself, nor with `lock_` held, since tasks on
// that queue take `lock_`. `work` has to return normally, as the promise is fulfilled only after
// it.
void ClassicVideoMedia::onCrypto(const std::function<void()>& work) {
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    crypto_->post([&work, &done] {
        work();
        done.set_value();
    });
    finished.wait();
}

// ---- sending

void ClassicVideoMedia::startCamera(const UUID& generation, EventHandler event) {
    std::lock_guard order(transitions_);
    std::lock_guard guard(lock_);
    // A start during a running session is ignored, whatever its generation; `stopCamera` must come
    // first.
    if (closed_ || sendID_) return;
    sendID_ = generation;
    transmissionEnabled_ = false;
    needsIDR_ = true;
    exhausted_ = false;
    encodedProfile_.reset();
    ++revision_;
    nextMeasure_ = 0;
    sentFrames_.clear();
    nextKey_ = 0;
    nextNack_ = 0;
    work_ = std::make_shared<WorkQueue>(generation, event);
    std::weak_ptr<ClassicVideoMedia> weak = weak_from_this();
    device_->startCamera(
        [weak, generation, event](Bytes frame, bool keyframe, ClassicVideoProfile profile) {
            if (const std::shared_ptr<ClassicVideoMedia> self = weak.lock()) {
                self->submit(std::move(frame), keyframe, profile, generation, event);
            }
        },
        [event](ClassicVideoFailure failure) {
            event(Event{Event::Kind::cameraFailure, ClassicVideoProfile::low, failure});
        });
}

void ClassicVideoMedia::submit(Bytes frame, bool keyframe, ClassicVideoProfile profile, const UUID& id,
                               const EventHandler& event) {
    // A unique_lock, so that it can be released before each call of `event`.
    std::unique_lock guard(lock_);
    if (closed_ || exhausted_ || sendID_ != id) return;
    std::uint32_t frameID = 0;
    try {
        // The ID is reserved before the size and profile checks, so a frame dropped below has
        // taken one too. A failure here sets `exhausted_`, which turns away the session's later
        // frames at the top; the limit is therefore announced from here only once, and the next
        // `startCamera` clears the flag.
        frameID = packets_->reserveFrameID();
    } catch (...) {
        exhausted_ = true;
        guard.unlock();
        event(Event{Event::Kind::sequenceLimit});
        return;
    }
    // A frame of exactly 524,288 bytes still passes. Dropping one breaks the chain of dependent
    // frames, so the revision moves on and sending resumes with a keyframe.
    if (frame.empty() || frame.size() > maxFrameBytes) {
        ++revision_;
        needsIDR_ = true;
        device_->requestKeyFrame();
        return;
    }
    // True for a session's first frame and after a profile switch. Frames are dropped until a
    // keyframe of the new profile comes; that keyframe is not sent either, but announces `ready`.
    // Sending resumes with the keyframe that `allowTransmission` requests.
    if (encodedProfile_ != profile) {
        if (!keyframe) return;
        encodedProfile_ = profile;
        transmissionEnabled_ = false;
        needsIDR_ = true;
        ++revision_;
        guard.unlock();
        event(Event{Event::Kind::ready, profile});
        return;
    }
    if (transmissionEnabled_ && (keyframe || !needsIDR_) && work_) {
        bool pump = false;
        const std::shared_ptr<WorkQueue> queue = work_;
        switch (queue->offer(Work{false, frameID, std::move(frame), keyframe, {}, revision_}, pump)) {
        case WorkQueue::Offer::accepted:
            if (keyframe) needsIDR_ = false;
            break;
        case WorkQueue::Offer::full:
            // Raising the revision also gives up the frames still waiting. With two items queued
            // at revision 7, a third frame makes it 8, and the writer then skips both because
            // `canSendLocked` compares 7 with 8.
            ++revision_;
            needsIDR_ = true;
            device_->requestKeyFrame();
            break;
        case WorkQueue::Offer::finished: break;
        }
        if (pump) this->pump(queue);
    }
    const double now = clock_->now();
    // Frames drive this timer: after a measure at 10.0 s, a frame at 10.4 raises none and the
    // first one from 10.5 on does. Frames that were not transmitted count as well.
    if (now >= nextMeasure_) {
        nextMeasure_ = now + measureEvery;
        guard.unlock();
        event(Event{Event::Kind::measure});
    }
}

void ClassicVideoMedia::allowTransmission(const UUID& generation, ClassicVideoProfile profile) {
    std::lock_guard guard(lock_);
    // Comparing the profile discards a late permission for one the encoder has since left.
    if (closed_ || sendID_ != generation || encodedProfile_ != profile) return;
    transmissionEnabled_ = true;
    needsIDR_ = true;
    device_->requestKeyFrame();
}

// Starts the writer on a queue that has just become non-empty; it takes the
// items in order until the queue is empty or finished.
void ClassicVideoMedia::pump(const std::shared_ptr<WorkQueue>& queue) {
    std::weak_ptr<ClassicVideoMedia> weak = weak_from_this();
    writer_->post([weak, queue] {
        while (std::optional<Work> item = queue->take()) {
            // Locked anew for each item, so a waiting drain does not keep the pipeline alive; once
            // it is gone the drain just ends.
            const std::shared_ptr<ClassicVideoMedia> self = weak.lock();
            if (!self) return;
            self->write(*item, *queue);
        }
    });
}

// Seals or looks up the datagrams on `crypto_`, then sends them from the writer's thread. Stale
// work leaves `datagrams` empty and ends quietly. A failed picture forces a new keyframe through
// `droppedPicture`, while a failed resend is dropped unless the sequence numbers have run out.
void ClassicVideoMedia::write(const Work& item, const WorkQueue& queue) {
    const UUID& id = queue.id;
    const EventHandler& event = queue.event;
    const bool picture = !item.resend;
    const std::uint64_t revision = item.revision;
    std::vector<Bytes> datagrams;
    bool exhausted = false;
    bool failed = false;
    onCrypto([&] {
        {
            std::lock_guard guard(lock_);
            if (!canSendLocked(id, revision)) return;
        }
        try {
            const double now = clock_->now();
            if (picture) {
                datagrams =
                    packets_->seal(item.data, item.frameID, item.keyframe, static_cast<int>(udp_->cameraMTU()), now);
            } else {
                datagrams = packets_->retransmit(item.frameID, item.indexes, now);
            }
        } catch (const ClassicVideoPacketError& error) {
            exhausted = error.code() == ClassicVideoPacketError::Code::sequenceExhausted;
            failed = true;
        } catch (...) {
            failed = true;
        }
    });
    const auto fail = [&](bool sequence) {
        if (sequence) {
            event(Event{Event::Kind::sequenceLimit});
        } else if (picture) {
            droppedPicture(id, revision);
        }
    };
    if (failed) {
        fail(exhausted);
        return;
    }
    if (datagrams.empty()) return;
    // Five datagrams pause 25 ms / 5 = 5 ms after each but the last, 20 ms in all. The minimum of
    // 1 keeps the divisor above zero.
    const std::uint64_t spacing = datagrams.size() > 1 ? datagrams.size() : 1;
    for (std::size_t i = 0; i < datagrams.size(); ++i) {
        if (queue.cancelled()) return;
        if (!send(datagrams[i], id, revision)) {
            if (picture) droppedPicture(id, revision);
            return;
        }
        if (!picture) resentDatagrams_.fetch_add(1, std::memory_order_relaxed);
        if (i + 1 < datagrams.size()) {
            if (!pace_(frameSpreadNanos / spacing) || queue.cancelled()) {
                fail(false);
                return;
            }
        }
    }
    if (picture) sentFrame(id, revision);
}

bool ClassicVideoMedia::canSendLocked(const UUID& id, std::uint64_t revision) const {
    return !closed_ && sendID_ == id && transmissionEnabled_ && revision_ == revision;
}

// Check and send share one hold of `lock_`, so no camera datagram leaves once `stopCamera` or
// `close` has cleared `sendID_`. False means either stale work or a refusal by the UDP path.
bool ClassicVideoMedia::send(ByteView datagram, const UUID& id, std::uint64_t revision) {
    std::lock_guard guard(lock_);
    if (!canSendLocked(id, revision)) return false;
    return udp_->sendCamera(datagram);
}

void ClassicVideoMedia::droppedPicture(const UUID& id, std::uint64_t revision) {
    std::lock_guard guard(lock_);
    // The revision test lets one loss request one keyframe: the first report for revision 7 moves
    // it to 8, and a further report for 7 does nothing.
    if (closed_ || sendID_ != id || revision_ != revision) return;
    revision_ = revision + 1;
    needsIDR_ = true;
    device_->requestKeyFrame();
}

void ClassicVideoMedia::sentFrame(const UUID& id, std::uint64_t revision) {
    std::lock_guard guard(lock_);
    if (sendID_ != id || revision_ != revision) return;
    const double t = clock_->now();
    std::deque<double> kept;
    for (const double entry : sentFrames_) {
        if (t - entry <= 1) kept.push_back(entry);
    }
    sentFrames_ = std::move(kept);
    // Entries older than a second are gone by now; beyond 120 within a second, further frames are
    // not counted.
    if (sentFrames_.size() < sentHistory) sentFrames_.push_back(t);
}

ClassicVideoMedia::Answered ClassicVideoMedia::answered() const {
    return Answered{keyRequestsAnswered_.load(std::memory_order_relaxed),
                    resentDatagrams_.load(std::memory_order_relaxed)};
}

// `now` must come from the same time base as `clock_`, which stamped the entries.
double ClassicVideoMedia::sentFPS(double now) {
    std::lock_guard guard(lock_);
    double count = 0;
    for (const double entry : sentFrames_) {
        if (now - entry <= 1) ++count;
    }
    return count;
}

void ClassicVideoMedia::requestKey(double now) {
    std::lock_guard guard(lock_);
    // Requests within 0.5 s of an answered one are dropped, not postponed. Neither `needsIDR_` nor
    // `revision_` changes, so frames keep flowing until the keyframe comes.
    if (closed_ || !sendID_ || now < nextKey_) return;
    nextKey_ = now + keyEvery;
    device_->requestKeyFrame();
    keyRequestsAnswered_.fetch_add(1, std::memory_order_relaxed);
}

void ClassicVideoMedia::retransmit(std::uint32_t frameID, const std::vector<int>& indexes, double now) {
    std::lock_guard guard(lock_);
    // At most one fragment request per 20 ms is taken up. It shares the two waiting places with
    // pictures, and when both are taken it is dropped without touching the revision.
    if (closed_ || !transmissionEnabled_ || indexes.empty() || now < nextNack_) return;
    nextNack_ = now + nackEvery;
    if (!work_ || !sendID_) return;
    bool pump = false;
    const std::shared_ptr<WorkQueue> queue = work_;
    (void)queue->offer(Work{true, frameID, {}, false, indexes, revision_}, pump);
    if (pump) this->pump(queue);
}

void ClassicVideoMedia::stopCamera(const std::optional<UUID>& generation) {
    std::lock_guard order(transitions_);
    {
        std::lock_guard guard(lock_);
        if (generation && generation != sendID_) return;
        sendID_.reset();
        transmissionEnabled_ = false;
        // The writer may hold this queue on its own, so resetting `work_` alone would not stop it;
        // finishing it does, between two datagrams.
        if (work_) work_->finish();
        work_.reset();
        device_->stopCamera();
    }
    // Runs after `lock_` is released, because tasks on `crypto_` take that lock. `transitions_` is
    // still held, so a new session cannot start before the packets have been reset.
    onCrypto([this] { packets_->stopSending(); });
}

// ---- watching

void ClassicVideoMedia::startWatching(const UUID& generation) {
    std::lock_guard order(transitions_);
    std::lock_guard guard(lock_);
    if (closed_) return;
    watchID_ = generation;
    device_->startWatching();
}

void ClassicVideoMedia::stopWatching(const std::optional<UUID>& generation) {
    std::lock_guard order(transitions_);
    {
        std::lock_guard guard(lock_);
        if (generation && generation != watchID_) return;
        watchID_.reset();
        device_->stopWatching();
    }
    onCrypto([this] { packets_->stopReceiving(); });
}

void ClassicVideoMedia::receive(ByteView datagram) {
    std::optional<UUID> watching;
    {
        std::lock_guard guard(lock_);
        if (closed_) return;
        int free = freeSlots_.load();
        // Claims one of 96 slots, or drops the datagram when none is left, which bounds the copies
        // waiting for `crypto_`. The slot is returned at the task's end, after decoding.
        do {
            if (free <= 0) return;
        } while (!freeSlots_.compare_exchange_weak(free, free - 1));
        watching = watchID_;
    }
    std::weak_ptr<ClassicVideoMedia> weak = weak_from_this();
    crypto_->post([weak, watching, copy = Bytes(datagram.begin(), datagram.end())] {
        const std::shared_ptr<ClassicVideoMedia> self = weak.lock();
        if (!self) return;
        bool assembling = false;
        {
            std::lock_guard guard(self->lock_);
            if (self->closed_) {
                ++self->freeSlots_;
                return;
            }
            // A datagram that arrived under an earlier watching session still goes to the packets,
            // but with `assembling` false.
            assembling = watching && watching == self->watchID_;
        }
        std::vector<ClassicVideoFrame> frames;
        try {
            frames = self->packets_->receive(copy, self->clock_->now(), assembling);
        } catch (...) {
            frames.clear();
        }
        {
            // Checked again because watching may have stopped or changed while the packets worked
            // without the lock.
            std::lock_guard guard(self->lock_);
            if (!self->closed_ && watching && watching == self->watchID_) {
                for (const ClassicVideoFrame& frame : frames) self->device_->decode(frame.data, frame.keyframe);
            }
        }
        ++self->freeSlots_;
    });
}

void ClassicVideoMedia::feedback(double now, std::function<void(Feedback)> done) {
    std::weak_ptr<ClassicVideoMedia> weak = weak_from_this();
    crypto_->post([weak, now, done = std::move(done)] {
        // If the pipeline is gone, `done` still runs, with zero counters, so a waiting caller gets
        // an answer.
        Feedback result;
        if (const std::shared_ptr<ClassicVideoMedia> self = weak.lock()) {
            ClassicVideoAssembler::Feedback wanted = self->packets_->feedback(now);
            const ClassicVideoAssembler::Stats stats = self->packets_->stats();
            result.missing = std::move(wanted.missing);
            result.needsKeyframe = wanted.needsKeyframe;
            result.received = stats.received;
            result.lost = stats.lost;
            result.late = stats.late;
            result.assembleMS = stats.assembleMS;
        }
        done(std::move(result));
    });
}

asio::awaitable<ClassicVideoMedia::Feedback> ClassicVideoMedia::feedback(double now) {
    std::shared_ptr<ClassicVideoMedia> self = shared_from_this();
    auto waiting = suspend<Feedback>([self, now](Continuation<Feedback> continuation) {
        self->feedback(now, [continuation](Feedback result) { continuation.resume(std::move(result)); });
    });
    co_return co_await std::move(waiting);
}

void ClassicVideoMedia::close() {
    std::lock_guard order(transitions_);
    {
        std::lock_guard guard(lock_);
        if (closed_) return;
        closed_ = true;
        sendID_.reset();
        watchID_.reset();
        if (work_) work_->finish();
        work_.reset();
    }
    // `closed_` is already set, so a datagram or frame still on its way is turned away in
    // `receive` or `submit`.
    udp_->listenForCamera(nullptr);
    device_->close();
    onCrypto([this] {
        packets_->stopSending();
        packets_->stopReceiving();
    });
}

}  // namespace qel
