/*
 * Ties each running video resource to a user's gesture and to one foreground activation. A permit
 * records the epoch it was issued in, begin() spends its gesture and stores a stop action in
 * stops_, and revoke() runs the stored actions. Permits, gestures and stops_ are all read and
 * changed under the owner's lock_.
 */
#include "QELClassicAccount/Calls/Permits/ClassicVideoForeground.h"

#include <atomic>
#include <vector>

namespace qel {

ClassicVideoResourceID newVideoResourceID() {
    // Relaxed order is enough since only uniqueness matters. Counting starts at 1, so the 0 of an
    // unused gesture is never an issued id.
    static std::atomic<ClassicVideoResourceID> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

std::shared_ptr<ClassicVideoForeground> ClassicVideoForeground::make() {
    return std::shared_ptr<ClassicVideoForeground>(new ClassicVideoForeground());
}

void ClassicVideoForeground::becameActive() {
    std::lock_guard guard(lock_);
    // A repeated call must not raise the epoch, as that would end permits that are still current.
    if (active_) return;
    // Keeps old permits dead after a return to the foreground: one from epoch 1 no longer matches
    // once the epoch is 2.
    ++epoch_;
    active_ = true;
}

void ClassicVideoForeground::revoke() {
    std::map<ClassicVideoResourceID, Action> taken;
    {
        std::lock_guard guard(lock_);
        active_ = false;
        // The actions are moved out and run after the lock is released, because the mutex is not
        // recursive and a stop action may call finish().
        taken.swap(stops_);
    }
    for (auto& [id, stop] : taken) {
        if (stop) stop();
    }
}

std::optional<ClassicVideoForeground::Permit> ClassicVideoForeground::permit() {
    std::lock_guard guard(lock_);
    if (!active_) return std::nullopt;
    return Permit(shared_from_this(), epoch_, std::make_shared<Gesture>());
}

bool ClassicVideoForeground::active() const {
    std::lock_guard guard(lock_);
    return active_;
}

std::size_t ClassicVideoForeground::runningResources() const {
    std::lock_guard guard(lock_);
    return stops_.size();
}

bool ClassicVideoForeground::Permit::isCurrent() const {
    std::lock_guard guard(owner_->lock_);
    return gesture_->state != Gesture::State::cancelled && owner_->active_ && epoch_ == owner_->epoch_;
}

void ClassicVideoForeground::Permit::cancelPending() const {
    std::lock_guard guard(owner_->lock_);
    if (gesture_->state == Gesture::State::pending) gesture_->state = Gesture::State::cancelled;
}

std::optional<ClassicVideoForeground::Permit> ClassicVideoForeground::Permit::forActiveResource() const {
    std::lock_guard guard(owner_->lock_);
    if (!owner_->active_ || epoch_ != owner_->epoch_ || gesture_->state != Gesture::State::admitted ||
        !owner_->stops_.contains(gesture_->admitted)) {
        return std::nullopt;
    }
    // The new permit has its own gesture, so the spent one can lead to another start while its
    // resource runs.
    return Permit(owner_, epoch_, std::make_shared<Gesture>());
}

bool ClassicVideoForeground::Permit::begin(ClassicVideoResourceID id, Action stop, const Action& start) const {
    std::lock_guard guard(owner_->lock_);
    if (!owner_->active_ || epoch_ != owner_->epoch_ || owner_->stops_.contains(id) ||
        gesture_->state != Gesture::State::pending) {
        return false;
    }
    gesture_->state = Gesture::State::admitted;
    gesture_->admitted = id;
    owner_->stops_[id] = std::move(stop);
    // Running under the lock keeps revoke() from slipping in between registration and start.
    // `start` must therefore not call back into this object or its permits, which would deadlock.
    if (start) start();
    return true;
}

void ClassicVideoForeground::Permit::finish(ClassicVideoResourceID id) const {
    std::lock_guard guard(owner_->lock_);
    // A late finish from an earlier epoch is ignored; revoke() has already removed that stop
    // action.
    if (epoch_ != owner_->epoch_ || gesture_->state != Gesture::State::admitted || gesture_->admitted != id) return;
    owner_->stops_.erase(id);
    gesture_->state = Gesture::State::cancelled;
}

std::optional<ClassicVideoForeground::Permit> ClassicVideoPanelGestures::issue(Action action,
                                                                               ClassicVideoForeground& scene) {
    const auto earlier = gestures_.find(action);
    // Happens even when the scene then gives no permit. An admitted gesture is unaffected, so a
    // running resource goes on.
    if (earlier != gestures_.end()) earlier->second.cancelPending();
    auto permit = scene.permit();
    if (permit) {
        gestures_.insert_or_assign(action, *permit);
    } else {
        gestures_.erase(action);
    }
    return permit;
}

void ClassicVideoPanelGestures::cancelPending() {
    for (auto& [action, permit] : gestures_) permit.cancelPending();
    gestures_.clear();
}

}  // namespace qel
