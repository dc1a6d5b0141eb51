#pragma once

#include "QELClassicAccount/Audio/VoiceDevice.h"
#include "QELClassicAccount/Audio/VoiceSampleFIFO.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

namespace qel {

// Where the PulseAudio device records from.
struct PulseVoiceSettings {
    // The sound server's address ("unix:/run/user/1000/pulse/native"); empty
    // for the user's own server as PulseAudio finds it. Never autospawned.
    std::string server;
    // The capture source's name; empty for the server's default source,
    // followed when the default changes.
    std::string source;
    // How long connecting and each setup step may take.
    std::chrono::milliseconds timeout{5000};
};

// The audio device on a PulseAudio sound server: a capture stream of 16 kHz
// mono signed 16-bit samples on libpulse's threaded mainloop, its samples put
// into the capture buffer from the mainloop's thread. A stream the server
// moves to another source reports routeChanged; a lost server or a failed
// stream reports unavailable (once). Capture only: asked for the loudspeaker
// it refuses with unavailable.
class PulseVoiceDevice : public VoiceDevice {
public:
    // The capture buffer holds `captureSamples` samples (at least 1).
    explicit PulseVoiceDevice(std::size_t captureSamples, PulseVoiceSettings settings = {});
    ~PulseVoiceDevice() override;
    PulseVoiceDevice(const PulseVoiceDevice&) = delete;
    PulseVoiceDevice& operator=(const PulseVoiceDevice&) = delete;

    // Fails with unavailable when no server answers or it offers no such
    // source, with audio and PulseAudio's error code when the stream cannot
    // start at 16 kHz mono 16-bit. Blocks at most a few setup steps of the
    // settings' timeout.
    void open(bool microphone, bool speaker, EventHandler event) override;
    // Must not be called from the device's event handler.
    void close() override;
    VoiceSampleFIFO& capture() override { return capture_; }

private:
    struct Live;

    const PulseVoiceSettings settings_;
    VoiceSampleFIFO capture_;
    // Guards live_ against concurrent open and close.
    std::mutex lock_;
    std::unique_ptr<Live> live_;
};

}  // namespace qel
