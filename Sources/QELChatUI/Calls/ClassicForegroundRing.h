#pragma once

// The alert of an incoming call while the app is in the foreground: a
// two-tone signal looped at a volume of 0.55 and a vibration pulse at once
// and then every 2 s. The signal is a 2-second 8 kHz WAV made in memory
// once per process. The ring sets the shared audio session to ambient
// itself and gives it back when it stops, unless someone has changed the
// category meanwhile. Main thread only.

#include "QELWire/Bytes.h"

#include <cstdint>
#include <memory>

namespace qel {

class ClassicAudioSession;
class ClassicClientClock;
class ClassicTask;

// One looping sound; made stopped.
class ClassicRingPlayer {
public:
    virtual ~ClassicRingPlayer() = default;
    // Plays the sound in an endless loop at `volume` (0…1); false when the
    // output refuses.
    virtual bool play(double volume) = 0;
    virtual void stop() = 0;
};

// Makes ring players from WAV bytes; none when the bytes cannot be played.
class ClassicRingSound {
public:
    virtual ~ClassicRingSound() = default;
    virtual std::unique_ptr<ClassicRingPlayer> make(const Bytes& wav) = 0;
};

// The production sound: a PulseAudio playback stream of its own at the
// WAV's own rate, fed from a thread of its own.
std::shared_ptr<ClassicRingSound> makePulseRingSound();

// The vibration pulse; the desktop has none, tests count the pulses.
class ClassicVibration {
public:
    virtual ~ClassicVibration() = default;
    virtual void pulse() = 0;
};

class ClassicNoVibration final : public ClassicVibration {
public:
    void pulse() override {}
};

class ClassicForegroundRing {
public:
    static constexpr double volume = 0.55;
    static constexpr std::uint64_t pulseNS = 2'000'000'000;

    // The process's ring over PulseAudio, the shared audio session and the
    // main thread's timer.
    ClassicForegroundRing();
    ClassicForegroundRing(std::shared_ptr<ClassicRingSound> sound, std::shared_ptr<ClassicVibration> vibration,
                          ClassicAudioSession& session, std::shared_ptr<ClassicClientClock> clock);
    ~ClassicForegroundRing();
    ClassicForegroundRing(const ClassicForegroundRing&) = delete;
    ClassicForegroundRing& operator=(const ClassicForegroundRing&) = delete;

    // Begins ringing; nothing while ringing. A sound that cannot start
    // leaves the vibration alone ringing.
    void start();
    // Ends ringing; harmless when idle.
    void stop();
    bool ringing() const noexcept { return pulse_ != nullptr; }
    bool sounding() const noexcept { return player_ != nullptr; }

    // The ring signal: 32,044 bytes of 16-bit mono PCM at 8 kHz, two bursts
    // of 440 + 550 Hz (0–0.4 s and 0.5–0.9 s) with 1/65 s ramps.
    static const Bytes& ringtone();

private:
    std::shared_ptr<ClassicRingSound> sound_;
    std::shared_ptr<ClassicVibration> vibration_;
    ClassicAudioSession& session_;
    std::shared_ptr<ClassicClientClock> clock_;
    std::unique_ptr<ClassicRingPlayer> player_;
    std::shared_ptr<ClassicTask> pulse_;
    bool ownsAmbient_ = false;
};

}  // namespace qel
