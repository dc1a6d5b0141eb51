#include "StandServer.h"

#include "Connection.h"

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include <nlohmann/json.hpp>
#include <openssl/ssl.h>

#include <cerrno>
#include <chrono>
#include <iostream>
#include <memory>

namespace qel::stand {

namespace {

using asio::ip::tcp;

// How long accepting pauses when the process is out of descriptors.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

bool outOfDescriptors(const asio::error_code& ec) {
    return ec == asio::error::no_descriptors || ec.value() == ENFILE || ec == asio::error::no_buffer_space ||
           ec == asio::error::no_memory;
}

std::string greetingOf(const StandOptions& options) {
    nlohmann::json g{{"v", 2}, {"status", "ok"}, {"mail", options.mail}, {"features", options.features}};
    nlohmann::json limits = nlohmann::json::object();
    for (const auto& [name, value] : options.limits) limits[name] = value;
    g["limits"] = limits;
    return g.dump();
}

}  // namespace

StandServer::StandServer(asio::io_context& io, StandOptions options, const KeyedCertificate& leaf, Hub& hub)
    : io_(io),
      options_(std::move(options)),
      hub_(hub),
      greeting_(greetingOf(options_)),
      tls_(asio::ssl::context::tls_server),
      strand_(asio::make_strand(io)),
      acceptor_(strand_),
      pause_(strand_) {
    SSL_CTX* ctx = tls_.native_handle();
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(ctx, options_.tls12Only ? TLS1_2_VERSION : TLS1_3_VERSION);
    SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_num_tickets(ctx, 0);
    // Buffers of idle connections go back to the pool.
    SSL_CTX_set_mode(ctx, SSL_MODE_RELEASE_BUFFERS);
    tls_.use_certificate_chain(asio::buffer(leaf.certificatePEM));
    tls_.use_private_key(asio::buffer(leaf.keyPEM), asio::ssl::context::pem);
    const tcp::endpoint endpoint(asio::ip::make_address(options_.host), options_.port);
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen(asio::socket_base::max_listen_connections);
}

void StandServer::start() {
    asio::co_spawn(strand_, [this]() { return acceptLoop(); }, [](std::exception_ptr error) {
        if (!error) return;
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            std::cerr << "qel-stand: accept stopped: " << e.what() << std::endl;
        }
    });
}

void StandServer::close() {
    asio::post(strand_, [this] {
        asio::error_code ignored;
        acceptor_.close(ignored);
    });
}

asio::awaitable<void> StandServer::acceptLoop() {
    bool starved = false;
    for (;;) {
        asio::error_code ec;
        auto strand = asio::make_strand(io_);
        tcp::socket socket = co_await acceptor_.async_accept(strand, asio::redirect_error(asio::use_awaitable, ec));
        if (ec == asio::error::operation_aborted) co_return;
        if (ec && outOfDescriptors(ec)) {
            // The connection stays in the backlog; try again after a pause
            // rather than spin on a listener that stays readable.
            if (!starved) {
                std::cerr << "qel-stand: out of file descriptors (" << open_.load()
                          << " connections open): accepting paused until some close" << std::endl;
                starved = true;
            }
            pause_.expires_after(kAcceptPause);
            asio::error_code ignored;
            co_await pause_.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
            continue;
        }
        if (ec) continue;  // a client that vanished before it was accepted
        if (starved) {
            std::cerr << "qel-stand: accepting again" << std::endl;
            starved = false;
        }
        if (open_.load() >= options_.maxConnections) {
            asio::error_code ignored;
            socket.shutdown(tcp::socket::shutdown_both, ignored);
            socket.close(ignored);
            continue;
        }
        open_ += 1;
        // Replies are joined into batches by the write queue; Nagle would
        // only hold each batch back for the client's delayed ACK.
        asio::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        asio::post(hub_.strand(), [&state = hub_.state()] {
            try {
                state.noteConnection();
            } catch (const std::exception& e) {
                std::cerr << "qel-stand: " << e.what() << std::endl;
            }
        });
        auto connection = std::make_shared<Connection>(std::move(socket), tls_, hub_, options_, greeting_, hub_.nextLinkId(),
                                                       [this] { open_ -= 1; });
        // Queued on the hub before anything the connection asks.
        asio::post(hub_.strand(), [&hub = hub_, link = std::shared_ptr<Link>(connection), port = port()] {
            hub.noteListener(link.get(), port);
        });
        asio::co_spawn(
            connection->executor(), [connection]() { return connection->run(); },
            [](std::exception_ptr error) {
                if (!error) return;
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& e) {
                    std::cerr << "qel-stand: connection ended: " << e.what() << std::endl;
                }
            });
    }
}

}  // namespace qel::stand
