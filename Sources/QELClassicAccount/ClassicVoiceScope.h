#pragma once

#include "QELChatStore/ChatStoreValues.h"

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace qel {

// A one-holder slot with release actions, safe from any thread: a call or a
// canvas room reserves it under its own identifier, attaches its clean-up and
// releases it; closing the slot ends the holder and refuses every later
// reservation. Errors are ClassicAccountError (busy, locked).
class ClassicVoiceScope {
public:
    using Action = std::function<void()>;

    ClassicVoiceScope() = default;
    ClassicVoiceScope(const ClassicVoiceScope&) = delete;
    ClassicVoiceScope& operator=(const ClassicVoiceScope&) = delete;

    // locked once closed, busy while anyone (the same identifier too) holds it.
    void reserve(const UUID& id);
    bool current(const UUID& id);
    // Runs `body` under the scope's lock while `id` holds the open scope;
    // locked without running it otherwise. `body` must not call this scope.
    void whileCurrent(const UUID& id, const std::function<void()>& body);
    // Keeps `action` for the holder's release; a stranger's action runs at once
    // and the call throws locked.
    void attach(const UUID& id, Action action);
    // Frees the slot when `id` holds it and runs its actions, newest first.
    void release(const UUID& id) { finish(id); }
    // Closes the scope for good and runs the holder's actions, newest first.
    void close() { finish(std::nullopt); }
    // Without an identifier: close(); with one: release(id).
    void finish(const std::optional<UUID>& id);

    bool closed();

private:
    std::mutex lock_;
    // Guarded by lock_.
    bool closed_ = false;
    std::optional<UUID> call_;
    std::vector<Action> onClose_;
};

}  // namespace qel
