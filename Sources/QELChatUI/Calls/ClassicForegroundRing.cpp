/*
 * Rings by running two independent parts, a looping player and a repeating vibration task. The
 * task marks the ring as running, so ringing() holds even when no sound could start. start() takes
 * the audio session before it plays, and stop() cancels the task, stops the player and then
 * releases the session.
 */
#include "QELChatUI/Calls/ClassicForegroundRing.h"

#include "QELChatUI/Model/ClassicClientClock.h"
#include "QELChatUI/Model/ClassicTask.h"
#include "QELClassicAccount/Audio/ClassicAudioSession.h"

#include <QtGlobal>

#include <atomic>
#include <cmath>

namespace qel {

namespace {

void putLE(Bytes& out, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void putText(Bytes& out, const char* text) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(text[i]));
}

// Builds a 44-byte WAV header and 16,000 samples: 2 s at 8,000 a second, mono, 2 bytes each.
Bytes synthesise() {
    constexpr int rate = 8000;
    constexpr int samples = 16000;
    Bytes wav;
    wav.reserve(44 + 2 * samples);
    putText(wav, "RIFF");
    // The RIFF size leaves out the first 8 bytes: 32,044 - 8 = 32,036.
    putLE(wav, 36 + 2 * samples, 4);
    putText(wav, "WAVE");
    putText(wav, "fmt ");
    putLE(wav, 16, 4);
    putLE(wav, 1, 2);
    putLE(wav, 1, 2);
    putLE(wav, rate, 4);
    putLE(wav, 2 * rate, 4);
    putLE(wav, 2, 2);
    putLE(wav, 16, 2);
    putText(wav, "data");
    putLE(wav, 2 * samples, 4);
    for (int i = 0; i < samples; ++i) {
        const double t = static_cast<double>(i) / rate;
        // Time within the current burst. At t = 0.45 it is -0.05, which is silent; at t = 0.6 it
        // is 0.1, inside the second burst. From 0.9 s on it is past 0.4, so the rest of the loop
        // is silence.
        const double h = t < 0.4 ? t : t - 0.5;
        double e = 0;
        // Fades both ends to avoid clicks: 5 ms into a burst the level is 65 * 0.005 = 0.325.
        if (h >= 0 && h < 0.4) e = std::max(0.0, std::min({1.0, 65 * h, 65 * (0.4 - h)}));
        const double value = (std::sin(2764.601535159018 * t) + std::sin(3455.7519189487725 * t)) * 4800 * e;
        // Two sines at 4,800 each stay within 9,600, so the 16-bit cast cannot overflow.
        const auto sample = static_cast<std::int16_t>(value);
        putLE(wav, static_cast<std::uint16_t>(sample), 2);
    }
    return wav;
}


}  // namespace

const Bytes& ClassicForegroundRing::ringtone() {
    static const Bytes wav = synthesise();
    return wav;
}

ClassicForegroundRing::ClassicForegroundRing()
    : ClassicForegroundRing(makePulseRingSound(), std::make_shared<ClassicNoVibration>(), ClassicAudioSession::shared(),
                            std::make_shared<SystemClientClock>()) {}

ClassicForegroundRing::ClassicForegroundRing(std::shared_ptr<ClassicRingSound> sound,
                                             std::shared_ptr<ClassicVibration> vibration,
                                             ClassicAudioSession& session, std::shared_ptr<ClassicClientClock> clock)
    : sound_(std::move(sound)), vibration_(std::move(vibration)), session_(session), clock_(std::move(clock)) {}

ClassicForegroundRing::~ClassicForegroundRing() { stop(); }

void ClassicForegroundRing::start() {
    if (pulse_) return;
    // Shared by all rings, so the warning appears once per process.
    static std::atomic<bool> told{false};
    bool sounded = false;
    if (std::unique_ptr<ClassicRingPlayer> player = sound_ ? sound_->make(ringtone()) : nullptr) {
        try {
            session_.setCategory(ClassicAudioSession::Category::ambient, ClassicAudioSession::Mode::standard, 0);
            session_.setActive(true);
            // Set only after activation succeeded, but before playing: if the player refuses,
            // stop() still gives the session back.
            ownsAmbient_ = true;
            if (player->play(volume)) {
                player_ = std::move(player);
                sounded = true;
            }
        } catch (const ClassicAudioSessionError&) {
            // No sound; the vibration rings alone.
        }
    }
    if (!sounded && !told.exchange(true)) qWarning("The call ring's sound could not start; it vibrates only.");

    vibration_->pulse();
    const std::shared_ptr<ClassicClientClock> clock = clock_;
    // The task captures no ring, and holds the vibration weakly, so it does not depend on either
    // staying alive.
    const std::weak_ptr<ClassicVibration> vibration = vibration_;
    pulse_ = ClassicTask::spawn([clock, vibration]() -> asio::awaitable<void> {
        // The loop has no exit of its own; stop() ends it by cancelling the task.
        for (;;) {
            auto nap = clock->sleep(pulseNS);
            co_await std::move(nap);
            if (auto v = vibration.lock()) v->pulse();
        }
    });
}

void ClassicForegroundRing::stop() {
    if (auto pulse = std::exchange(pulse_, nullptr)) pulse->cancel();
    if (auto player = std::exchange(player_, nullptr)) player->stop();
    if (ownsAmbient_) {
        try {
            if (session_.category() == ClassicAudioSession::Category::ambient) session_.setActive(false, true);
        } catch (const ClassicAudioSessionError&) {
            // Left as it is.
        }
    }
    // Cleared even if the release failed, so a second stop() does not try again.
    ownsAmbient_ = false;
}

}  // namespace qel
