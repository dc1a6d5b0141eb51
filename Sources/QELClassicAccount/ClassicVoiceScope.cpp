/*
 * Keeps the holder's identifier, its release actions and the closed flag under one mutex, so that
 * testing who holds the slot and changing it are one step.
 */
#include "QELClassicAccount/ClassicVoiceScope.h"

#include "QELClassicAccount/ClassicAccountError.h"

#include <utility>

namespace qel {

using Code = ClassicAccountError::Code;

void ClassicVoiceScope::reserve(const UUID& id) {
    std::lock_guard hold(lock_);
    if (closed_) throw ClassicAccountError(Code::locked);
    if (call_) throw ClassicAccountError(Code::busy);
    call_ = id;
}

bool ClassicVoiceScope::current(const UUID& id) {
    std::lock_guard hold(lock_);
    return !closed_ && call_ == id;
}

void ClassicVoiceScope::whileCurrent(const UUID& id, const std::function<void()>& body) {
    std::lock_guard hold(lock_);
    if (closed_ || call_ != id) throw ClassicAccountError(Code::locked);
    // The lock is still held here, so neither a release nor a close can come between the check and
    // the end of `body`.
    body();
}

void ClassicVoiceScope::attach(const UUID& id, Action action) {
    {
        std::lock_guard hold(lock_);
        if (!closed_ && call_ == id) {
            onClose_.push_back(std::move(action));
            return;
        }
    }
    if (action) action();
    throw ClassicAccountError(Code::locked);
}

void ClassicVoiceScope::finish(const std::optional<UUID>& id) {
    std::vector<Action> taken;
    {
        std::lock_guard hold(lock_);
        // A late release by an earlier holder ends here and leaves the present holder's actions
        // alone.
        if (id && call_ != *id) return;
        if (!id) closed_ = true;
        call_.reset();
        taken = std::exchange(onClose_, {});
    }
    // The actions were moved out and the slot freed under the lock, which is now let go, so an
    // action may call this scope without deadlock.
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
        if (*it) (*it)();
    }
}

bool ClassicVoiceScope::closed() {
    std::lock_guard hold(lock_);
    return closed_;
}

}  // namespace qel
