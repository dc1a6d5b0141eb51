#pragma once

#include "QELWire/Bytes.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <vector>

namespace qel {

// What the voice-note and dictation screens drive a recording through, so
// they run against a substitute in tests; ClassicNoteRecorder is the one
// real recorder.
class ClassicNoteRecording {
public:
    struct Progress {
        std::int64_t frames = 0;
        // The loudest sample since the previous report over 32768, at most 1.
        double peak = 0;
        friend bool operator==(const Progress&, const Progress&) = default;
    };
    // Why a recording ended by itself.
    enum class End { limit, interrupted, failed };
    // Called on the recorder's strand; must not throw.
    using Report = std::function<void(Progress)>;
    using Ended = std::function<void(End)>;

    virtual ~ClassicNoteRecording() = default;

    // Starts recording at most `limit` samples of 16 kHz mono 16-bit audio.
    virtual asio::awaitable<void> start(std::int64_t limit, Report report, Ended ended) = 0;
    // Ends the recording and hands over its pieces of little-endian PCM.
    virtual asio::awaitable<std::vector<Bytes>> finish() = 0;
    // Ends the recording and zeroes every recorded byte.
    virtual asio::awaitable<void> cancel() = 0;
};

}  // namespace qel
