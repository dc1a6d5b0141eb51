#pragma once

#include "QELClassicMessaging/Mesh/Link/MeshLinkID.h"
#include "QELWire/Bytes.h"

#include <cstdint>
#include <functional>
#include <string>

namespace qel {

// The radio as the mesh node holds it. The callbacks run synchronously
// inside the radio's own processing and may call back into it.
class MeshNodeTransport {
public:
    virtual ~MeshNodeTransport() = default;

    std::function<void(const MeshLinkID&, bool isCentral, std::uint8_t peerCaps)> onOpen;
    std::function<void(const MeshLinkID&)> onClose;
    std::function<void(const MeshLinkID&, std::uint8_t kind, const Bytes& body)> onFrame;
    std::function<void(const std::string&)> onStatus;

    virtual void start(bool store, bool pair) = 0;
    virtual void stop() = 0;
    // True when the frame was sealed and queued on a link that still exists.
    virtual bool send(const MeshLinkID& link, std::uint8_t kind, const Bytes& body) = 0;
    // Closes the link with a pause of 300 s.
    virtual void disconnect(const MeshLinkID& link) = 0;
};

}  // namespace qel
