#pragma once

// The system's switch that keeps the screen from dimming and locking.

#include <functional>

namespace qel {

class ClassicAwakeSystem {
public:
    // What the system side is doing:
    // unavailable  there is no system to ask (no session bus): holding does nothing
    // released     not keeping the screen awake
    // holding      the system confirmed the hold
    // failed       the system refused or did not answer the last request
    enum class State { unavailable, released, holding, failed };

    virtual ~ClassicAwakeSystem() = default;
    // Asks the system to keep the screen awake (true) or to let it sleep
    // again (false). Called on the main thread, only when the wish changes.
    virtual void apply(bool on) = 0;
    virtual State state() const = 0;
    // Called on the main thread whenever state() changes.
    std::function<void()> stateChanged;
};

}  // namespace qel
