#pragma once

// Background time from the platform: asked for while the model closes the
// account after the app left the foreground, so that the lock finishes
// before the system suspends or sleeps.

#include <functional>
#include <optional>

namespace qel {

class ChatBackgroundTime {
public:
    using Action = std::function<void()>;

    virtual ~ChatBackgroundTime() = default;
    // Asks for background time. `expiration` runs on the main thread when the
    // platform is about to take that time away. Returns the action that ends
    // the background time, or none when none could be had; the caller runs it
    // once, when its work is done.
    virtual std::optional<Action> begin(Action expiration) = 0;
};

// The background time one closing holds. It is ended at most once: whoever
// ends it takes the action out, clears it and then runs it. Destroying a
// lease does not run the action.
class ClassicClosingLease {
public:
    std::optional<ChatBackgroundTime::Action> end;

    void finish() {
        std::optional<ChatBackgroundTime::Action> action = std::move(end);
        end.reset();
        if (action && *action) (*action)();
    }
};

}  // namespace qel
