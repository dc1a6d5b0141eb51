#pragma once

// Where the My data player decodes a sound file: never on the main thread,
// so a long or crafted file does not hold the screen.

#include "QELWire/Secret.h"

#include <functional>
#include <memory>
#include <optional>

namespace qel {

class ClassicSoundDecoder {
public:
    virtual ~ClassicSoundDecoder() = default;
    // Decodes `file` with ClassicSoundReader::wav and calls `done` on the
    // main thread with the WAV, or with nothing when the bytes are no sound
    // the reader takes.
    virtual void decode(Secret file, std::function<void(std::optional<Secret> wav)> done) = 0;
};

// Decodes on Qt's global thread pool and hands the result to the main
// thread's event loop.
std::shared_ptr<ClassicSoundDecoder> makePoolSoundDecoder();

}  // namespace qel
