#pragma once

#include "QELChannel/Transport.h"
#include "QELClassicAccount/Lan/LanWire.h"
#include "QELWire/Bytes.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/strand.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qel {

// One TCP connection under a LAN link, dialled to a typed IPv4 address or
// accepted by the listener. No delay; keep-alive after 30 s idle with 5 s
// between probes. Knows nothing of TLS or frames. Every socket operation
// runs on the stream's own strand. Errors are LanLinkError: address,
// unreachable (dialling) and closed (reading, writing).
class LanTCPStream final : public ChannelTransport,
                           public LanDirectWrite,
                           public std::enable_shared_from_this<LanTCPStream> {
public:
    static constexpr std::size_t readLimit = 4096;
    static constexpr int keepIdleSeconds = 30;
    static constexpr int keepIntervalSeconds = 5;

    // A dotted IPv4 address of four plain decimal numbers (no leading zero)
    // in 10/8, 127/8, 169.254/16, 172.16/12 or 192.168/16.
    static bool validHost(std::string_view host);

    // Dials; address before anything is opened for a host the rule refuses
    // or port 0; unreachable for a refusal (at once), any failure or no
    // answer within `timeout`.
    static asio::awaitable<std::shared_ptr<LanTCPStream>> connect(asio::any_io_executor executor, std::string host,
                                                                  std::uint16_t port,
                                                                  std::chrono::milliseconds timeout);
    // Takes over a socket the listener accepted; it is ready at once.
    static std::shared_ptr<LanTCPStream> accepted(asio::ip::tcp::socket socket);

    // The next 1...4096 bytes; none at the end of the stream.
    asio::awaitable<std::optional<Bytes>> read() override;
    asio::awaitable<void> write(Bytes bytes) override;
    // Writes from bytes the caller keeps alive and unchanged until it returns.
    asio::awaitable<void> writeFrom(ByteView bytes) override;
    void close() override;

    LanTCPStream(asio::strand<asio::any_io_executor> strand, asio::ip::tcp::socket socket);

private:
    static void tune(asio::ip::tcp::socket& socket);

    asio::strand<asio::any_io_executor> strand_;
    // Touched only on strand_.
    asio::ip::tcp::socket socket_;
    bool ended_ = false;
};

}  // namespace qel
