#pragma once

// The app-wide arbiter of the single audio use: at most one of recording,
// dictation, playback, read-aloud or the tester's trial holds the audio at a
// time, and a call takes it from all of them. Main thread only.

#include "QELChatUI/Model/ClassicTask.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace qel {

class ClassicClientClock;

class ClassicAudioUse {
public:
    enum class Use { trial, recording, dictation, playing, speaking };
    enum class Cause { call, account, other };
    // Stops the current use for a cause; may hand back the task that
    // finishes when the use has stopped.
    using Stop = std::function<std::shared_ptr<ClassicTask>(Cause)>;

    std::optional<Use> current;
    bool inCall = false;
    Stop stop;

    // The account closed: unless the current use is the tester's trial,
    // clears `current` and `stop` and runs the stop action with cause
    // account, returning its task; otherwise returns none.
    std::shared_ptr<ClassicTask> accountClosed();

    // Waits until `task` finishes or `nanoseconds` pass on `clock`,
    // whichever comes first; when the time runs out it cancels the task.
    // Throws the cancellation error when the waiting task is cancelled.
    static asio::awaitable<void> settle(std::shared_ptr<ClassicTask> task, std::uint64_t nanoseconds,
                                        std::shared_ptr<ClassicClientClock> clock);
};

}  // namespace qel
