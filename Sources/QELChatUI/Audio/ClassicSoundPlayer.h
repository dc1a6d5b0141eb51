#pragma once

// The sound output of voice notes and read-aloud audio: one in-memory WAV
// per player, played at a rate with the pitch kept. There is no completion
// callback: callers poll `playing()` and `currentTime()` (the voice-note
// player every 100 ms) and treat a player that stopped by itself as the end.
// Main thread only.

#include "QELWire/Bytes.h"
#include "QELWire/Secret.h"

#include <memory>
#include <string>

namespace qel {

class ClassicSoundPlayer {
public:
    virtual ~ClassicSoundPlayer() = default;

    // The length of the loaded sound in seconds.
    virtual double duration() const = 0;
    // The position in seconds, 0 … duration.
    virtual double currentTime() const = 0;
    // Moves the position; a value outside 0 … duration is clamped.
    virtual void setCurrentTime(double seconds) = 0;
    // Starts or continues the sound; false when the output refuses.
    virtual bool play() = 0;
    // Holds the sound at its position.
    virtual void pause() = 0;
    // Ends the sound and lets the output go; the position stays where it is.
    virtual void stop() = 0;
    // True while sound is going out (false after pause, stop or the end).
    virtual bool playing() const = 0;
    // The rate, 0.5 … 2.0 (clamped); it may change while playing, and the
    // new rate is heard at once, the pitch kept.
    virtual float rate() const = 0;
    virtual void setRate(float rate) = 0;
};

// Makes players. `make` takes the player's own copy of the file, which the
// player wipes when it goes away, and throws ClassicVoiceNote::Failure when
// the bytes are not a readable PCM WAV (8-48 kHz, mono or stereo, 8 or 16 bit).
class ClassicSoundOutput {
public:
    virtual ~ClassicSoundOutput() = default;
    virtual std::unique_ptr<ClassicSoundPlayer> make(Secret wav) = 0;
};

// The production output: decodes with the voice-note WAV reader, stretches
// with SoundTouch and plays through a PulseAudio playback stream. The
// optional names pick the PulseAudio server and sink (none: the defaults).
std::shared_ptr<ClassicSoundOutput> makePulseSoundOutput(std::string server = {}, std::string sink = {});

}  // namespace qel
