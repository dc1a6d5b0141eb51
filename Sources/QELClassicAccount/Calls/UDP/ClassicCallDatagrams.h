#pragma once

#include "QELWire/Bytes.h"

#include <cstdint>
#include <functional>

namespace qel {

// The camera media's view of the call's datagram path.
class ClassicCameraDatagrams {
public:
    using Listener = std::function<void(ByteView datagram)>;

    virtual ~ClassicCameraDatagrams() = default;
    // The largest camera datagram the path takes.
    virtual std::int64_t cameraMTU() const = 0;
    // Sends one camera datagram; false when it was not accepted.
    virtual bool sendCamera(ByteView chunk) = 0;
    // Installs, or with an empty function removes, the camera listener.
    virtual void listenForCamera(Listener listener) = 0;
};

// The screen media's view of the call's datagram path.
class ClassicScreenDatagrams {
public:
    using Listener = std::function<void(ByteView datagram)>;

    virtual ~ClassicScreenDatagrams() = default;
    // Installs, or with an empty function removes, the screen listener.
    virtual void listenForScreen(Listener listener) = 0;
};

}  // namespace qel
