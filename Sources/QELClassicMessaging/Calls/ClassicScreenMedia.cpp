/*
 * Turns the peer's screen datagrams into frames for the viewer. receive copies each datagram and
 * posts it to crypto_, where packets_ yields whole frames that go to device_ only while the screen
 * is announced, watched and not closed. Changes that affect assembly take transitions_, update the
 * flags under lock_, release it, then wait for crypto_ to switch assembly to match. Feedback is
 * gathered on the same queue, so it does not race with reassembly.
 */
#include "QELClassicMessaging/Calls/ClassicScreenMedia.h"

#include <future>
#include <vector>

namespace qel {

std::shared_ptr<ClassicScreenMedia> ClassicScreenMedia::make(Parts parts) {
    std::shared_ptr<ClassicScreenMedia> media(new ClassicScreenMedia(std::move(parts)));
    std::weak_ptr<ClassicScreenMedia> weak = media;
    // The media owns udp_, and udp_ keeps this listener, so a strong capture would form a cycle
    // that frees neither.
    media->udp_->listenForScreen([weak](ByteView datagram) {
        if (const std::shared_ptr<ClassicScreenMedia> self = weak.lock()) self->receive(datagram);
    });
    return media;
}

ClassicScreenMedia::ClassicScreenMedia(Parts parts)
    : udp_(std::move(parts.udp)),
      packets_(std::move(parts.packets)),
      device_(std::move(parts.device)),
      crypto_(parts.crypto ? std::move(parts.crypto) : std::make_shared<ClassicThreadQueue>("qel.screen.packets")),
      clock_(parts.clock ? std::move(parts.clock) : std::make_shared<SystemVideoClock>()) {}

// Blocks until the work has run, which is what lets the lambda borrow locals. It must not be
// called with lock_ held: a queued receive task takes lock_, so each side would wait for the
// other.
void ClassicScreenMedia::onCrypto(const std::function<void()>& work) {
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    crypto_->post([&work, &done] {
        work();
        done.set_value();
    });
    finished.wait();
}

void ClassicScreenMedia::announce() {
    std::lock_guard order(transitions_);
    bool watching = false;
    {
        std::lock_guard guard(lock_);
        if (closed_) return;
        announced_ = true;
        watching = watchID_.has_value();
        if (watching) device_->restart();
    }
    onCrypto([this, watching] { packets_->assemble(watching); });
}

void ClassicScreenMedia::requalify() {
    std::lock_guard order(transitions_);
    std::lock_guard guard(lock_);
    if (!closed_ && announced_ && watchID_) device_->restart();
}

void ClassicScreenMedia::withdraw() {
    std::lock_guard order(transitions_);
    {
        std::lock_guard guard(lock_);
        announced_ = false;
        if (watchID_) {
            watchID_.reset();
            device_->stopWatching();
        }
    }
    onCrypto([this] { packets_->assemble(false); });
}

void ClassicScreenMedia::startWatching(const UUID& generation) {
    std::lock_guard order(transitions_);
    bool assemble = false;
    {
        std::lock_guard guard(lock_);
        // Watching may start before the peer announces: the viewer is started at once, and
        // assembly stays off until announce turns it on.
        if (closed_ || watchID_) return;
        watchID_ = generation;
        device_->startWatching();
        assemble = announced_;
    }
    onCrypto([this, assemble] { packets_->assemble(assemble); });
}

void ClassicScreenMedia::stopWatching(const std::optional<UUID>& generation) {
    std::lock_guard order(transitions_);
    {
        std::lock_guard guard(lock_);
        // An empty generation stops whatever runs. A given one also differs from an empty
        // watchID_, so a late stop for a finished session returns here.
        if (generation && generation != watchID_) return;
        watchID_.reset();
        device_->stopWatching();
    }
    onCrypto([this] { packets_->assemble(false); });
}

void ClassicScreenMedia::receive(ByteView datagram) {
    {
        std::lock_guard guard(lock_);
        if (closed_) return;
        int free = freeSlots_.load();
        // Claims one of the 128 slots or drops the datagram, which bounds the queue. With one slot
        // left and two threads racing, one stores 0; the other's exchange fails, reloads 0 and
        // returns.
        do {
            if (free <= 0) return;
        } while (!freeSlots_.compare_exchange_weak(free, free - 1));
    }
    std::weak_ptr<ClassicScreenMedia> weak = weak_from_this();
    crypto_->post([weak, copy = Bytes(datagram.begin(), datagram.end())] {
        const std::shared_ptr<ClassicScreenMedia> self = weak.lock();
        if (!self) return;
        std::vector<ClassicVideoFrame> frames;
        try {
            frames = self->packets_->receive(copy, self->clock_->now());
        } catch (...) {
            // A datagram that throws yields no frames, and control still reaches the line that
            // returns its slot.
            frames.clear();
        }
        if (!frames.empty()) {
            std::lock_guard guard(self->lock_);
            // Checked again because the watch may have ended while the datagram was queued.
            if (!self->closed_ && self->announced_ && self->watchID_) {
                for (const ClassicVideoFrame& frame : frames) self->device_->decode(frame.data, frame.keyframe);
            }
        }
        ++self->freeSlots_;
    });
}

void ClassicScreenMedia::feedback(double now, std::function<void(Feedback)> done) {
    std::weak_ptr<ClassicScreenMedia> weak = weak_from_this();
    crypto_->post([weak, now, done = std::move(done)] {
        Feedback result;
        if (const std::shared_ptr<ClassicScreenMedia> self = weak.lock()) {
            ClassicVideoAssembler::Feedback wanted = self->packets_->feedback(now);
            const ClassicVideoAssembler::Stats stats = self->packets_->stats();
            result.missing = std::move(wanted.missing);
            result.needsKeyframe = wanted.needsKeyframe || self->device_->awaitingKeyframe();
            result.received = stats.received;
            result.lost = stats.lost;
            result.late = stats.late;
            result.assembleMS = stats.assembleMS;
        }
        done(std::move(result));
    });
}

asio::awaitable<ClassicScreenMedia::Feedback> ClassicScreenMedia::feedback(double now) {
    // Held across the wait, so the weak pointer in the callback version can still be locked.
    std::shared_ptr<ClassicScreenMedia> self = shared_from_this();
    auto waiting = suspend<Feedback>([self, now](Continuation<Feedback> continuation) {
        self->feedback(now, [continuation](Feedback result) { continuation.resume(std::move(result)); });
    });
    co_return co_await std::move(waiting);
}

void ClassicScreenMedia::close() {
    std::lock_guard order(transitions_);
    {
        std::lock_guard guard(lock_);
        if (closed_) return;
        // Set before the listener is removed and the device closed, so a datagram arriving in
        // between is dropped and a queued one does not reach the closed device.
        closed_ = true;
        watchID_.reset();
    }
    udp_->listenForScreen(nullptr);
    device_->close();
    onCrypto([this] { packets_->assemble(false); });
}

}  // namespace qel
