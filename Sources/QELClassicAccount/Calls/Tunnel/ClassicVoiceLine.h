#pragma once

#include "QELWire/Bytes.h"

#include <asio/awaitable.hpp>

#include <set>
#include <string>

namespace qel {

// The call signalling's line to the peer: frames both ways, the peer's
// features, and a close that works from any thread.
class ClassicVoiceLine {
public:
    virtual ~ClassicVoiceLine() = default;
    // The next frame; waits without a deadline.
    virtual asio::awaitable<Bytes> read() = 0;
    // Sends one frame within the line's own deadline.
    virtual asio::awaitable<void> send(Bytes data) = 0;
    // Ends the line; any thread, any number of times.
    virtual void close() = 0;
    virtual const std::set<std::string>& peerFeatures() const = 0;
};

}  // namespace qel
