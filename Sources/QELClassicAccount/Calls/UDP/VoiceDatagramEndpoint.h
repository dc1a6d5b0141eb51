#pragma once

#include "QELWire/Bytes.h"

#include <functional>

namespace qel {

// The audio media's view of a datagram path: one audio or proof packet
// out, the packet and down listeners, a fresh socket on request, and close.
class VoiceDatagramEndpoint {
public:
    using PacketListener = std::function<void(ByteView datagram)>;
    using DownListener = std::function<void()>;

    virtual ~VoiceDatagramEndpoint() = default;
    // Hands one audio (`proof` false) or proof packet to the socket; a
    // packet that cannot go now is dropped.
    virtual void send(ByteView packet, bool proof) = 0;
    // Installs both listeners. `down` is called each time the socket is
    // lost, and at once (outside the path's lock) when the path is closed or
    // not registered at the moment of the call.
    virtual void listenForPackets(PacketListener packet, DownListener down) = 0;
    // Asks for a fresh socket.
    virtual void restart() = 0;
    // Closes the path for good; any thread, any number of times.
    virtual void close() = 0;
};

}  // namespace qel
