#pragma once

// The repeating poll of the voice-note screens (the player's 100 ms
// position clock), behind a face so tests fire it by hand.

#include <functional>
#include <memory>

namespace qel {

class ClassicNoteTicker {
public:
    virtual ~ClassicNoteTicker() = default;
    // Calls `tick` every `milliseconds` on the main thread until stop() or
    // the next start(); the first call comes one period after start().
    virtual void start(int milliseconds, std::function<void()> tick) = 0;
    virtual void stop() = 0;
};

// A QTimer of the main thread.
std::unique_ptr<ClassicNoteTicker> makeQtTicker();

}  // namespace qel
