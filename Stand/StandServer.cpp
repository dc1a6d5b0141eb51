#include "StandServer.h"

#include <asio/buffer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/ssl/stream.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <nlohmann/json.hpp>
#include <openssl/ssl.h>

#include <array>
#include <iostream>
#include <optional>

namespace qel::stand {

namespace {

using asio::ip::tcp;
using Stream = asio::ssl::stream<tcp::socket>;
using nlohmann::json;

constexpr std::size_t kMaxLine = 4096;
constexpr std::string_view kSessionLine = "{\"v\":2,\"op\":\"session\"}";

// One line without its line feed, or nothing when the peer ended or sent a
// line that is too long.
asio::awaitable<std::optional<std::string>> readLine(Stream& stream, std::string& buffer) {
    std::size_t n = 0;
    try {
        n = co_await asio::async_read_until(stream, asio::dynamic_buffer(buffer, kMaxLine + 1), '\n',
                                            asio::use_awaitable);
    } catch (const std::system_error&) {
        co_return std::nullopt;
    }
    std::string line = buffer.substr(0, n - 1);
    buffer.erase(0, n);
    co_return std::optional<std::string>(std::move(line));
}

asio::awaitable<std::optional<std::string>> readBody(Stream& stream, std::string& buffer, std::size_t count) {
    if (buffer.size() < count) {
        std::string more(count - buffer.size(), '\0');
        try {
            co_await asio::async_read(stream, asio::buffer(more), asio::use_awaitable);
        } catch (const std::system_error&) {
            co_return std::nullopt;
        }
        buffer += more;
    }
    std::string body = buffer.substr(0, count);
    buffer.erase(0, count);
    co_return std::optional<std::string>(std::move(body));
}

// Callers pass a named string: see the note on temporaries in co_await.
asio::awaitable<void> send(Stream& stream, std::string bytes) {
    co_await asio::async_write(stream, asio::buffer(bytes), asio::use_awaitable);
}

// Waits until the peer goes away.
template <class AnyStream>
asio::awaitable<void> hold(AnyStream& stream) {
    std::array<char, 512> sink{};
    try {
        for (;;) co_await stream.async_read_some(asio::buffer(sink), asio::use_awaitable);
    } catch (const std::system_error&) {
    }
}

std::string replyLine(std::int64_t id, bool ok) {
    json j = json::object();
    j["i"] = id;
    j["ok"] = ok;
    return j.dump() + "\n";
}

std::string refusalLine(std::int64_t id, const std::string& code) {
    json j = json::object();
    j["code"] = code;
    j["i"] = id;
    j["ok"] = false;
    return j.dump() + "\n";
}

// A reply header announcing a body of `count` bytes.
std::string blobReplyLine(std::int64_t id, std::size_t count) {
    json j = json::object();
    j["blob"] = count;
    j["i"] = id;
    j["ok"] = true;
    return j.dump() + "\n";
}

// Answers the framed channel until the peer goes away or breaks the framing.
asio::awaitable<void> converse(Stream& stream, std::string& buffer, bool testMode) {
    bool silent = false;
    for (;;) {
        auto line = co_await readLine(stream, buffer);
        if (!line) co_return;
        json header = json::parse(*line, nullptr, false);
        if (!header.is_object() || !header.contains("i") || !header["i"].is_number_unsigned() ||
            !header.contains("t") || !header["t"].is_string()) {
            co_return;
        }
        const auto id = header["i"].get<std::int64_t>();
        const auto op = header["t"].get<std::string>();
        std::optional<std::string> body;
        if (header.contains("blob")) {
            if (!header["blob"].is_number_unsigned() || header["blob"].get<std::uint64_t>() > 4194304) co_return;
            body = co_await readBody(stream, buffer, header["blob"].get<std::size_t>());
            if (!body) co_return;
        }
        if (silent) continue;
        if (op == "ping") {
            {
                std::string bytes = replyLine(id, true);
                co_await send(stream, std::move(bytes));
            }
        } else if (testMode && op == "test_echo") {
            const std::string payload = body.value_or("");
            {
                std::string bytes = blobReplyLine(id, payload.size()) + payload;
                co_await send(stream, std::move(bytes));
            }
        } else if (testMode && op == "test_push") {
            const auto count = header.value("count", 1);
            const auto size = header.value("size", 0);
            const auto name = header.value("name", std::string("note"));
            std::string out;
            for (int k = 0; k < count; ++k) {
                json event = json::object();
                event["e"] = name;
                event["n"] = k;
                if (size > 0) event["blob"] = size;
                out += event.dump() + "\n";
                if (size > 0) out += std::string(static_cast<std::size_t>(size), 'x');
            }
            {
                std::string bytes = out + replyLine(id, true);
                co_await send(stream, std::move(bytes));
            }
        } else if (testMode && op == "test_fault") {
            const auto fault = header.value("fault", std::string());
            if (fault == "wrong_id") {
                {
                    std::string bytes = replyLine(id + 1, true);
                    co_await send(stream, std::move(bytes));
                }
            } else if (fault == "blob_over") {
                {
                    std::string bytes = blobReplyLine(id, 65537) + std::string(65537, 'x');
                    co_await send(stream, std::move(bytes));
                }
            } else if (fault == "body_short") {
                {
                    std::string bytes = blobReplyLine(id, 100) + std::string(50, 'x');
                    co_await send(stream, std::move(bytes));
                }
                co_return;
            } else if (fault == "silent") {
                silent = true;
            } else if (fault == "close_mid_frame") {
                {
                    std::string bytes = "{\"i\":";
                    co_await send(stream, std::move(bytes));
                }
                co_return;
            } else if (fault == "broken_header") {
                {
                    std::string bytes = "{\"i\":" + std::to_string(id) + ",\"ok\":tru}\n";
                    co_await send(stream, std::move(bytes));
                }
            } else {
                {
                    std::string bytes = refusalLine(id, "unknown_fault");
                    co_await send(stream, std::move(bytes));
                }
            }
        } else {
            {
                std::string bytes = refusalLine(id, "unknown_op");
                co_await send(stream, std::move(bytes));
            }
        }
    }
}

}  // namespace

StandServer::StandServer(asio::io_context& io, StandOptions options, const KeyedCertificate& leaf, StandState& state)
    : io_(io), options_(std::move(options)), state_(state), tls_(asio::ssl::context::tls_server), acceptor_(io) {
    SSL_CTX* ctx = tls_.native_handle();
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(ctx, options_.tls12Only ? TLS1_2_VERSION : TLS1_3_VERSION);
    SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_num_tickets(ctx, 0);
    tls_.use_certificate_chain(asio::buffer(leaf.certificatePEM));
    tls_.use_private_key(asio::buffer(leaf.keyPEM), asio::ssl::context::pem);
    const tcp::endpoint endpoint(asio::ip::make_address(options_.host), options_.port);
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen(asio::socket_base::max_listen_connections);
}

std::string StandServer::greeting() const {
    json g{{"v", 2}, {"status", "ok"}, {"mail", options_.mail}, {"features", options_.features}};
    json limits = json::object();
    for (const auto& [name, value] : options_.limits) limits[name] = value;
    g["limits"] = limits;
    return g.dump();
}

void StandServer::start() {
    asio::co_spawn(
        io_,
        [this]() -> asio::awaitable<void> {
            for (;;) {
                tcp::socket socket(io_);
                try {
                    auto strand = asio::make_strand(io_);
                    socket = co_await acceptor_.async_accept(strand, asio::use_awaitable);
                } catch (const std::system_error& e) {
                    if (e.code() == asio::error::operation_aborted) throw;
                    continue;  // one failed accept (a vanished client, a full table) does not stop the stand
                }
                state_.noteConnection();
                const auto executor = socket.get_executor();
                asio::co_spawn(
                    executor,
                    [this, socket = std::move(socket)]() mutable -> asio::awaitable<void> {
                        Stream stream(std::move(socket), tls_);
                        const std::string& fault = options_.fault;
                        if (fault == "handshake_stall") {
                            co_await hold(stream.next_layer());
                            co_return;
                        }
                        co_await stream.async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
                        std::string buffer;
                        auto first = co_await readLine(stream, buffer);
                        if (!first || *first != kSessionLine) co_return;
                        if (fault == "greeting_silent") {
                            co_await hold(stream);
                            co_return;
                        }
                        if (fault == "greeting_oversized") {
                            {
                                std::string bytes = "{\"pad\":\"" + std::string(4100, 'x') + "\",\"status\":\"ok\",\"v\":2}\n";
                                co_await send(stream, std::move(bytes));
                            }
                            co_await hold(stream);
                            co_return;
                        }
                        if (fault == "greeting_broken") {
                            {
                                std::string bytes = "{\"v\":2,\"status\":\n";
                                co_await send(stream, std::move(bytes));
                            }
                            co_await hold(stream);
                            co_return;
                        }
                        if (fault == "greeting_refused") {
                            {
                                std::string bytes = "{\"status\":\"ok\",\"v\":3}\n";
                                co_await send(stream, std::move(bytes));
                            }
                            co_await hold(stream);
                            co_return;
                        }
                        if (fault == "greeting_truncated") {
                            {
                                std::string bytes = "{\"v\":2,";
                                co_await send(stream, std::move(bytes));
                            }
                            co_return;
                        }
                        std::string greetingBytes = greeting() + "\n";
                        if (fault == "greeting_with_frame") greetingBytes += "{\"e\":\"hello\",\"n\":1}\n";
                        co_await send(stream, std::move(greetingBytes));
                        co_await converse(stream, buffer, options_.testMode);
                        asio::error_code ignored;
                        stream.lowest_layer().shutdown(tcp::socket::shutdown_both, ignored);
                    },
                    [](std::exception_ptr) {});
            }
        },
        [](std::exception_ptr error) {
            if (!error) return;
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                std::cerr << "qel-stand: accept stopped: " << e.what() << "\n";
            }
        });
}

}  // namespace qel::stand
