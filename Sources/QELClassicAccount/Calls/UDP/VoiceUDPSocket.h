#pragma once

#include "QELClassicAccount/Calls/Trace/ClassicVoiceTrace.h"
#include "QELWire/Bytes.h"

#include <asio/any_io_executor.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qel {

// One connected UDP socket to the relay as the path sees it: state and
// viability events, one-message sends and receives. Every callback runs on
// the network's queue. An error is its system code.
class VoiceUDPSocket {
public:
    enum class State { ready, waiting, failed, cancelled };
    using Error = std::optional<std::int32_t>;
    struct Handlers {
        std::function<void(State, Error)> state;
        std::function<void(bool viable)> viability;
    };

    virtual ~VoiceUDPSocket() = default;
    // Starts the connection; its events go to `handlers`.
    virtual void start(Handlers handlers) = 0;
    // Sends one whole datagram; `done` gets the error, if any.
    virtual void send(Bytes datagram, std::function<void(Error)> done) = 0;
    // The next datagram, or an error.
    virtual void receive(std::function<void(std::optional<Bytes>, Error)> done) = 0;
    // Ends the connection; later callbacks report `cancelled` or nothing.
    virtual void cancel() = 0;
    // The network under the socket.
    virtual ClassicVoiceTrace::Link link() const = 0;
};

// Where the path's sockets and timers come from, and its serial queue.
class VoiceUDPNetwork {
public:
    virtual ~VoiceUDPNetwork() = default;
    // A new, unstarted connection to an IP address and port.
    virtual std::shared_ptr<VoiceUDPSocket> connect(const std::string& host, std::uint16_t port) = 0;
    // Runs `work` on the queue.
    virtual void post(std::function<void()> work) = 0;
    // Runs `work` on the queue after `nanoseconds`.
    virtual void after(std::uint64_t nanoseconds, std::function<void()> work) = 0;
};

// The network interface that holds a socket's local address.
struct VoiceLinkInterface {
    std::string name;
    bool running = false;   // up and running
    bool wireless = false;  // a Wi-Fi interface
};

// The network under a socket as the trace names it: none without an
// interface or when it is not running; wifi over a wireless interface,
// cellular over a modem's (wwan, rmnet, ccmni), other for any other.
ClassicVoiceTrace::Link voiceLinkOf(const std::optional<VoiceLinkInterface>& interface);

// The interface holding the local address `local` (an IPv4 or IPv6 address
// in text), or none when no interface holds it.
std::optional<VoiceLinkInterface> voiceInterfaceOf(const std::string& local);

// The production network: asio UDP sockets connected to the relay, on one
// strand of `executor`.
std::shared_ptr<VoiceUDPNetwork> makeAsioVoiceUDPNetwork(asio::any_io_executor executor);

}  // namespace qel
