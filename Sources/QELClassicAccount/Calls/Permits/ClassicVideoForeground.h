#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace qel {

// Identifies one resource started under a permit, or one renderer of a
// picture; unique within the process.
using ClassicVideoResourceID = std::uint64_t;
ClassicVideoResourceID newVideoResourceID();

// The rule that the camera, and watching the peer's camera or screen, start
// only from a user's gesture while the app is in the foreground, and stop as
// soon as it leaves the foreground. The app shell owns one instance, tells it
// when the scene becomes active and revokes it when the scene stops being
// active. One lock covers its fields and the gestures of all its permits.
class ClassicVideoForeground : public std::enable_shared_from_this<ClassicVideoForeground> {
    struct Gesture;

public:
    using Action = std::function<void()>;

    // The capability to start one resource once, from one gesture in one
    // foreground activation. Copies share one gesture.
    class Permit {
    public:
        // Not cancelled, the owner active, and of the owner's epoch.
        bool isCurrent() const;
        // pending -> cancelled; an admitted or cancelled gesture stays.
        void cancelPending() const;
        // A new pending permit of the same epoch for a resource still running
        // under this one; none otherwise.
        std::optional<Permit> forActiveResource() const;
        // Registers `stop` for `id` and runs `start` under the lock: only once
        // per permit, only while current, only for an id not yet running.
        bool begin(ClassicVideoResourceID id, Action stop, const Action& start) const;
        // The resource stopped by itself: forgets its stop action without
        // running it and ends the permit.
        void finish(ClassicVideoResourceID id) const;

        std::uint64_t epoch() const { return epoch_; }

    private:
        friend class ClassicVideoForeground;
        Permit(std::shared_ptr<ClassicVideoForeground> owner, std::uint64_t epoch, std::shared_ptr<Gesture> gesture)
            : owner_(std::move(owner)), epoch_(epoch), gesture_(std::move(gesture)) {}

        std::shared_ptr<ClassicVideoForeground> owner_;
        std::uint64_t epoch_;
        std::shared_ptr<Gesture> gesture_;
    };

    static std::shared_ptr<ClassicVideoForeground> make();

    // Inactive -> active under a new epoch; nothing while active.
    void becameActive();
    // Inactive; runs every registered stop action once, outside the lock.
    void revoke();
    // A permit of the current epoch, or none while inactive.
    std::optional<Permit> permit();

    bool active() const;
    std::size_t runningResources() const;

private:
    ClassicVideoForeground() = default;

    struct Gesture {
        enum class State { pending, admitted, cancelled };
        State state = State::pending;
        ClassicVideoResourceID admitted = 0;
    };

    mutable std::mutex lock_;
    // Guarded by lock_, as are the gestures of every permit issued.
    bool active_ = false;
    std::uint64_t epoch_ = 0;
    std::map<ClassicVideoResourceID, Action> stops_;
};

// The call screen's taps on its camera and watch controls, each turned into
// a permit; a newer tap cancels the older one of the same control while it
// is still pending. Main thread only.
class ClassicVideoPanelGestures {
public:
    enum class Action { camera, watch };

    std::optional<ClassicVideoForeground::Permit> issue(Action action, ClassicVideoForeground& scene);
    // Cancels every stored permit still pending and forgets them all.
    void cancelPending();

private:
    std::map<Action, ClassicVideoForeground::Permit> gestures_;
};

}  // namespace qel
