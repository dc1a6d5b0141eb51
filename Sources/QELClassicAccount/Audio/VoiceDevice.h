#pragma once

#include "QELClassicAccount/Audio/VoiceSampleFIFO.h"

#include <functional>

namespace qel {

// What the sound system tells an open device, in this order: an
// interruption began, it ended, the sound server was reset, the capture
// route changed (another source, headphones plugged in), the device was lost.
enum class VoiceDeviceEvent { interrupted, resume, reset, routeChanged, unavailable };

// The audio device: opened with the microphone and an event handler, it
// fills its capture buffer with 16 kHz mono 16-bit samples from its own
// thread until it is closed. This build has capture only: a device asked for
// the loudspeaker refuses with ClassicVoiceError unavailable.
class VoiceDevice {
public:
    // Called on the device's own thread; it must not close the device itself
    // (hand the event to another executor instead). Never called once
    // close() has returned.
    using EventHandler = std::function<void(VoiceDeviceEvent)>;

    virtual ~VoiceDevice() = default;

    // Fails with ClassicVoiceError: alreadyStarted when open, unavailable
    // when the microphone may not be used, audio with the sound server's
    // status when capture cannot start.
    virtual void open(bool microphone, bool speaker, EventHandler event) = 0;
    // Stops capture, drops the handler and zeroes the capture buffer;
    // harmless when repeated or when the device never opened.
    virtual void close() = 0;
    virtual VoiceSampleFIFO& capture() = 0;
};

}  // namespace qel
