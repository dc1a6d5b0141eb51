#pragma once

// The app-wide arbiter of the single audio use: at most one of recording,
// dictation, playback, read-aloud or the tester's trial holds the audio at a
// time, and a call takes it from all of them. The arbiter holds no audio
// itself; each holder sets up and lets go of the audio session on its own.
// Main thread only.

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

    // Present exactly while `stop` may be; every step that clears `current`
    // clears `stop` with it, before any stop action runs.
    std::optional<Use> current;
    // A call holds the audio; written by the client model only.
    bool inCall = false;
    Stop stop;

    // Claims the audio for `use`. Refused during a call, while a trial,
    // recording or dictation holds it (even for the same use), and for a
    // trial while playback or read-aloud holds it. Any other claim displaces
    // playback or read-aloud: their stop action is taken out and run with
    // cause other (its task is not waited for) before the claim is written,
    // so an end() the old holder issues from inside it releases nothing. On
    // refusal nothing changes and `action` is dropped uncalled.
    bool begin(Use use, Stop action);

    // Releases the claim when `use` holds it; the stop action is dropped
    // without being called.
    void end(Use use);

    // The account closed: unless the current use is the tester's trial,
    // clears `current` and `stop` and runs the stop action with cause
    // account, returning its task; otherwise returns none.
    std::shared_ptr<ClassicTask> accountClosed();

    // Waits until `task` finishes or `nanoseconds` pass on `clock`,
    // whichever comes first; when the time runs out it cancels the task.
    // Throws the cancellation error when the waiting task is cancelled; the
    // task is then still cancelled once the time runs out, unless it has
    // finished by then.
    static asio::awaitable<void> settle(std::shared_ptr<ClassicTask> task, std::uint64_t nanoseconds,
                                        std::shared_ptr<ClassicClientClock> clock);
};

// The level shown while a voice note records: a 60 dB scale from -60 dBFS
// (0) to full scale (1) that rises at once and falls by at most one full
// scale per 0.3 s.
struct ClassicNoteMeter {
    double value = 0;
    // Seconds of system uptime of the last reading.
    std::optional<double> at;

    // Feeds one peak (linear, 1 = full scale) read at `time` seconds; a time
    // before `at` counts as no time passed.
    void show(double level, double time);

    friend bool operator==(const ClassicNoteMeter&, const ClassicNoteMeter&) = default;
};

}  // namespace qel
