#pragma once

#include "Certificates.h"
#include "Hub.h"
#include "StandOptions.h"

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qel::stand {

// The stand's TLS listener: accepts up to maxConnections at once and runs
// each as a Connection whose requests the hub answers.
class StandServer {
public:
    StandServer(asio::io_context& io, StandOptions options, const KeyedCertificate& leaf, Hub& hub);

    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
    void start();
    // Stops listening for good: connections to the port are refused.
    void close();

    // The greeting line this stand sends, without its line feed.
    const std::string& greeting() const { return greeting_; }

private:
    asio::awaitable<void> acceptLoop();

    asio::io_context& io_;
    StandOptions options_;
    Hub& hub_;
    std::string greeting_;
    asio::ssl::context tls_;
    // The accept loop's own strand, its socket and the timer it pauses on.
    asio::strand<asio::io_context::executor_type> strand_;
    asio::ip::tcp::acceptor acceptor_;
    asio::steady_timer pause_;
    // Connections open now (from any connection's strand).
    std::atomic<std::size_t> open_{0};
};

}  // namespace qel::stand
