#pragma once

#include "QELClassicAccount/Audio/VoiceSampleFIFO.h"
#include "QELWire/Bytes.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace qel {

// What the sound system tells an open device, in this order: an
// interruption began, it ended and the device should go on, the sound server
// was reset, the output route changed (another sink, headphones plugged in,
// the loudspeaker chosen), the device was lost.
enum class VoiceDeviceEvent { interrupted, resume, reset, routeChanged, unavailable };

// The audio device of calls, voice notes and dictation: 16 kHz mono signed
// 16-bit samples in 20 ms frames of 320 samples (640 bytes, little-endian).
// The microphone fills the capture buffer from the device's own thread; the
// owner takes frames out of it and puts frames to play into the output
// buffer, which the device's thread drains into the loudspeaker. open,
// close, suspend, setSpeaker and playingOnSpeaker are called one at a time
// from the owner's side; play and capturedFrame may run meanwhile on
// another thread of the owner's.
class VoiceDevice {
public:
    static constexpr std::size_t frameSamples = 320;
    static constexpr std::size_t frameBytes = 640;

    // Called on the device's own thread; it must not close the device itself
    // (hand the event to another executor instead). Never called once
    // close() has returned.
    using EventHandler = std::function<void(VoiceDeviceEvent)>;

    virtual ~VoiceDevice() = default;

    // Fails with ClassicVoiceError: alreadyStarted when open, unavailable
    // when the microphone may not be used or no sound server answers, audio
    // with the sound server's status when a stream cannot start. A failed
    // open leaves the device closed.
    virtual void open(bool microphone, bool speaker, EventHandler event) = 0;
    // Stops both streams, drops the handler and zeroes both buffers;
    // harmless when repeated or when the device never opened.
    virtual void close() = 0;
    virtual VoiceSampleFIFO& capture() = 0;

    // Exactly one frame from the capture buffer, or none when fewer samples
    // are there or the buffer is busy at that instant.
    std::optional<Bytes> capturedFrame() {
        std::array<std::int16_t, frameSamples> samples{};
        if (capture().take(samples, true) != frameSamples) return std::nullopt;
        Bytes frame(frameBytes);
        for (std::size_t i = 0; i < frameSamples; ++i) {
            const auto bits = static_cast<std::uint16_t>(samples[i]);
            frame[2 * i] = static_cast<std::uint8_t>(bits & 0xFF);
            frame[2 * i + 1] = static_cast<std::uint8_t>(bits >> 8);
        }
        samples.fill(0);
        return frame;
    }
    // Queues one 640-byte frame to play; false when the output buffer was
    // busy at that instant (or the frame is not 640 bytes).
    virtual bool play(ByteView frame) = 0;
    // Sends the output to the loudspeaker or back to the route's choice;
    // off withdraws the loudspeaker boost at once. Fails with the audio
    // session's error.
    virtual void setSpeaker(bool on) = 0;
    // Whether the sound plays on the loudspeaker; none while the device is
    // not open or the route has no outputs.
    virtual std::optional<bool> playingOnSpeaker() = 0;
    // Stops the streams but keeps them, empties both buffers; open() still
    // refuses until close().
    virtual void suspend() = 0;
};

}  // namespace qel
