#pragma once

#include "QELClassicAccount/Audio/ClassicAudioSession.h"
#include "QELClassicAccount/Audio/VoiceDevice.h"
#include "QELClassicAccount/Audio/VoiceSampleFIFO.h"
#include "QELClassicAccount/Audio/VoiceSpeakerGain.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace qel {

namespace detail {
class PulseSinkQuestions;
}

// Where the PulseAudio device records from and plays to.
struct PulseVoiceSettings {
    // The sound server's address ("unix:/run/user/1000/pulse/native"); empty
    // for the user's own server as PulseAudio finds it. Never autospawned.
    std::string server;
    // The capture source's name; empty for the server's default source,
    // followed when the default changes.
    std::string source;
    // The playback sink's name; empty for the server's default sink.
    std::string sink;
    // How long opening the device may take in all, and connecting and each
    // later request.
    std::chrono::milliseconds timeout{5000};
    // The monotonic clock the opening's deadline is read from; empty for the
    // system's.
    std::function<std::chrono::steady_clock::time_point()> clock;
    // How the device asks the server about its playback sink; empty for the
    // server's own questions.
    std::shared_ptr<detail::PulseSinkQuestions> sinkQuestions;
    // The most samples the capture stream may send at a time: 2.5 s, as its
    // owners take 3 s without a sample for a microphone that went silent.
    std::size_t longestFragment = 40000;
};

// The audio device on a PulseAudio sound server: a capture stream and a
// playback stream of 16 kHz mono signed 16-bit samples, both asking for
// 20 ms fragments, with the media role "phone" and asking for the echo
// canceller, on libpulse's threaded mainloop. The capture buffer is sized
// from what the server granted: a source without dynamic latency sends
// seconds at once, and the buffer holds the owner's wish plus two such
// fragments, so nothing is dropped while the owner takes its frames at
// their pace. The mainloop's callbacks never allocate; the capture callback
// waits for the capture buffer's lock (held by the owner only for a copy),
// the playback callback and the boost only try theirs. Opening sets the shared
// audio session to play-and-record (voice chat, Bluetooth allowed) and
// activates it; the loudspeaker questions read the sink's active port. A
// stream the server moves or a change of the sink's port reports
// routeChanged, a cork request of the server (another phone stream) reports
// interrupted and its end resume, a lost server or a failed stream reports
// unavailable (once). Playback through the loudspeaker alone is boosted.
class PulseVoiceDevice : public VoiceDevice {
public:
    static constexpr std::size_t outputSamples = 1600;

    // The capture buffer holds `captureSamples` samples (at least 1), and
    // two of the server's capture fragments more once open. With
    // `yieldsSession`, close() leaves the audio session active when another
    // user has changed its category since. The session defaults to the
    // process's own.
    PulseVoiceDevice(std::size_t captureSamples, bool yieldsSession, PulseVoiceSettings settings = {},
                     ClassicAudioSession* session = nullptr);
    ~PulseVoiceDevice() override;
    PulseVoiceDevice(const PulseVoiceDevice&) = delete;
    PulseVoiceDevice& operator=(const PulseVoiceDevice&) = delete;

    // Fails with alreadyStarted while open or suspended, unavailable without
    // the record permission, when no server answers or it offers no such
    // source, with audio and PulseAudio's error code when a stream cannot
    // start at 16 kHz mono 16-bit (PA_ERR_TOOLARGE when the source sends
    // more than the settings' longest fragment at a time), or with the audio
    // session's error. All its
    // steps share one deadline of the settings' timeout (the audio session's
    // permission check is bounded by its own), so a sound server that hangs
    // holds the caller for one timeout, not one per step.
    void open(bool microphone, bool speaker, EventHandler event) override;
    // Must not be called from the device's event handler.
    void close() override;
    VoiceSampleFIFO& capture() override { return capture_; }
    VoiceSampleFIFO& output() { return output_; }
    bool play(ByteView frame) override;
    // Its questions to the server share one deadline of the settings'
    // timeout.
    void setSpeaker(bool on) override;
    std::optional<bool> playingOnSpeaker() override;
    void suspend() override;

    // The boost's wish as the route last set it.
    bool boostWanted();

private:
    struct Live;

    void observe(const ClassicAudioNotice& notice, const EventHandler& event);
    void followRoute();
    // Reads the playback sink's active port into the session's route,
    // waiting at most `timeout`; with live_'s loop unlocked, from the owner's
    // side.
    void refreshRoute(ClassicAudioNotice::RouteReason reason, std::chrono::milliseconds timeout);

    const PulseVoiceSettings settings_;
    const bool yieldsSession_;
    ClassicAudioSession& session_;
    const std::size_t captureSamples_;
    VoiceSampleFIFO capture_;
    VoiceSampleFIFO output_;
    VoiceSpeakerBoost boost_;
    // Guards live_, active_ and observer_ against concurrent open and close.
    std::mutex lock_;
    std::unique_ptr<Live> live_;
    // Read by the observer on the posting thread.
    std::atomic<bool> active_{false};
    std::optional<ClassicAudioSession::ObserverID> observer_;
};

}  // namespace qel
