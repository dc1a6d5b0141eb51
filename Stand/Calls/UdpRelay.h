#pragma once

#include "Calls/RelayDatagrams.h"

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace qel::stand {

// What the relay does with payloads (the test mode's switches): forward
// them, drop them all, or drop so many in a hundred.
struct UdpRelaySettings {
    bool dropAll = false;
    int lossPercent = 0;
    // Above 0: the receive buffer asked for instead of the usual, without
    // going past the system's limit, as a system that grants no more would.
    int receiveBuffer = 0;
};

// The relay's UDP socket on the listen address: the two tokens of each
// paired meeting, the address each side last registered from, and the
// payloads passed from one side to the other without the token. Payloads
// longer than the meeting's limit, for a side that has not registered, or
// with an unknown token are dropped; sending never waits (a full socket
// buffer drops the datagram). The socket is read on a thread of its own, so
// that no work of the stand's connections keeps the relay from emptying it:
// every call's tick arrives at about the same moment, and the system may
// grant the socket room for little more than one such burst.
class UdpRelay {
public:
    using Tokens = std::array<std::string, 2>;

    // Binds `host`:`port`; with `port` 0, or when that port is taken and
    // `anyPort`, an ephemeral one. Throws when it cannot bind.
    UdpRelay(const std::string& host, std::uint16_t port, bool anyPort, UdpRelaySettings settings);
    // Stops the relay's thread and waits for it.
    ~UdpRelay();
    UdpRelay(const UdpRelay&) = delete;
    UdpRelay& operator=(const UdpRelay&) = delete;

    std::uint16_t port() const { return port_; }
    // Starts the relay's thread; once.
    void start();

    // Any thread: the two sides' tokens of a meeting just paired, and the
    // largest payload it passes; forget() when the meeting ends.
    void admit(const Tokens& tokens, std::size_t maxPayload);
    void forget(const Tokens& tokens);
    // Test mode, any thread, by either side's token of a paired meeting:
    // stop or resume passing its payloads both ways; false for a meeting
    // the relay does not know.
    bool setDropped(const std::string& token, bool dropped);
    // Test mode, any thread: sends `payload` from the relay's socket to the
    // side whose token is given, at the address it registered from; false
    // for an unknown meeting or a side not registered.
    bool inject(const std::string& token, std::string_view payload);

private:
    struct Lane {
        Tokens tokens;
        std::size_t maxPayload = 0;
        std::array<asio::ip::udp::endpoint, 2> peers;
        std::array<bool, 2> bound{false, false};
        std::array<LossPattern, 2> loss;
        bool dropped = false;
    };

    asio::awaitable<void> receive();
    void sort(std::string_view datagram, const asio::ip::udp::endpoint& from);

    // The relay's own loop; the socket's work runs on its thread alone.
    asio::io_context io_;
    asio::ip::udp::socket socket_;
    std::uint16_t port_ = 0;
    const UdpRelaySettings settings_;
    // Guards lanes_ (admit and forget come from the connections' strands).
    std::mutex lock_;
    std::map<std::string, std::shared_ptr<Lane>, std::less<>> lanes_;
    std::thread thread_;
};

}  // namespace qel::stand
