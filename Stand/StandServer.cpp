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

#include <algorithm>
#include <array>
#include <limits>
#include <map>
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
        auto bounded = asio::dynamic_buffer(buffer, kMaxLine + 1);
        n = co_await asio::async_read_until(stream, bounded, '\n', asio::use_awaitable);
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
            const auto into = asio::buffer(more);
            co_await asio::async_read(stream, into, asio::use_awaitable);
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
    const auto from = asio::buffer(bytes);
    co_await asio::async_write(stream, from, asio::use_awaitable);
}

// Waits until the peer goes away.
template <class AnyStream>
asio::awaitable<void> hold(AnyStream& stream) {
    std::array<char, 512> sink{};
    try {
        const auto into = asio::buffer(sink);
        for (;;) co_await stream.async_read_some(into, asio::use_awaitable);
    } catch (const std::system_error&) {
    }
}

std::string replyLine(std::uint64_t id, bool ok) {
    json j = json::object();
    j["i"] = id;
    j["ok"] = ok;
    return j.dump() + "\n";
}

std::string refusalLine(std::uint64_t id, const std::string& code) {
    json j = json::object();
    j["code"] = code;
    j["i"] = id;
    j["ok"] = false;
    return j.dump() + "\n";
}

// A reply header announcing a body of `count` bytes.
std::string blobReplyLine(std::uint64_t id, std::size_t count) {
    json j = json::object();
    j["blob"] = count;
    j["i"] = id;
    j["ok"] = true;
    return j.dump() + "\n";
}

// A greeting fault: the bytes sent instead of the greeting, and whether the
// stand then waits for the client to go away (else it ends the connection).
struct ScriptedGreeting {
    std::string bytes;
    bool holdAfter = true;
};

std::optional<ScriptedGreeting> scriptedGreeting(const std::string& fault) {
    if (fault == "greeting_silent") return ScriptedGreeting{};
    if (fault == "greeting_oversized") {
        return ScriptedGreeting{"{\"pad\":\"" + std::string(4100, 'x') + "\",\"status\":\"ok\",\"v\":2}\n"};
    }
    if (fault == "greeting_broken") return ScriptedGreeting{"{\"v\":2,\"status\":\n"};
    if (fault == "greeting_refused") return ScriptedGreeting{"{\"status\":\"ok\",\"v\":3}\n"};
    if (fault == "greeting_truncated") return ScriptedGreeting{"{\"v\":2,", false};
    return std::nullopt;
}

// One request as the stand received it.
struct Request {
    std::uint64_t id = 0;
    const json& header;
    const std::optional<std::string>& body;
};

// What the stand does after a request: the bytes to send (maybe none), then
// go on, stop answering, or end the connection.
struct Answer {
    enum class After { next, silence, close };
    std::string bytes;
    After after = After::next;
};

using Handler = Answer (*)(const Request&);

// Largest scripted push: enough for every bound a client checks, small
// enough that no request can make the stand allocate without limit.
constexpr std::int64_t kMaxPushCount = 4096;
constexpr std::int64_t kMaxPushSize = 327680;
constexpr std::int64_t kMaxPushBytes = 8 * 1024 * 1024;

// A member that must be an integer in [low, high] when present.
std::optional<std::int64_t> boundedMember(const json& header, const char* key, std::int64_t fallback,
                                          std::int64_t low, std::int64_t high) {
    if (!header.contains(key)) return fallback;
    const json& value = header[key];
    if (!value.is_number_integer()) return std::nullopt;
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(high)) return std::nullopt;
        return static_cast<std::int64_t>(n);
    }
    const auto n = value.get<std::int64_t>();
    if (n < low || n > high) return std::nullopt;
    return n;
}

Answer ping(const Request& r) { return {replyLine(r.id, true)}; }

Answer testEcho(const Request& r) {
    const std::string payload = r.body.value_or("");
    return {blobReplyLine(r.id, payload.size()) + payload};
}

Answer testPush(const Request& r) {
    const auto count = boundedMember(r.header, "count", 1, std::numeric_limits<std::int64_t>::min(), kMaxPushCount);
    const auto size = boundedMember(r.header, "size", 0, std::numeric_limits<std::int64_t>::min(), kMaxPushSize);
    const bool named = !r.header.contains("name") || r.header["name"].is_string();
    if (!count || !size || !named || std::max<std::int64_t>(*count, 0) * std::max<std::int64_t>(*size, 0) > kMaxPushBytes) {
        return {refusalLine(r.id, "invalid_request")};
    }
    const auto name = r.header.value("name", std::string("note"));
    std::string out;
    for (std::int64_t k = 0; k < *count; ++k) {
        json event = json::object();
        event["e"] = name;
        event["n"] = k;
        if (*size > 0) event["blob"] = *size;
        out += event.dump() + "\n";
        if (*size > 0) out += std::string(static_cast<std::size_t>(*size), 'x');
    }
    return {out + replyLine(r.id, true)};
}

Answer testFault(const Request& r) {
    const json* fault = r.header.contains("fault") ? &r.header["fault"] : nullptr;
    const std::string name = fault != nullptr && fault->is_string() ? fault->get<std::string>() : std::string();
    if (name == "wrong_id") return {replyLine(r.id + 1, true)};
    if (name == "blob_over") return {blobReplyLine(r.id, 65537) + std::string(65537, 'x')};
    if (name == "body_short") return {blobReplyLine(r.id, 100) + std::string(50, 'x'), Answer::After::close};
    if (name == "silent") return {std::string(), Answer::After::silence};
    if (name == "close_mid_frame") return {"{\"i\":", Answer::After::close};
    if (name == "broken_header") return {"{\"i\":" + std::to_string(r.id) + ",\"ok\":tru}\n"};
    return {refusalLine(r.id, "unknown_fault")};
}

// The operations the stand answers; the scripted ones only in test mode.
// A new operation is one function and one row here.
const std::map<std::string, Handler, std::less<>>& handlers(bool testMode) {
    static const std::map<std::string, Handler, std::less<>> plain = {
        {"ping", &ping},
    };
    static const std::map<std::string, Handler, std::less<>> scripted = [] {
        auto all = plain;
        all.emplace("test_echo", &testEcho);
        all.emplace("test_push", &testPush);
        all.emplace("test_fault", &testFault);
        return all;
    }();
    return testMode ? scripted : plain;
}

// Answers the framed channel until the peer goes away or breaks the framing.
asio::awaitable<void> converse(Stream& stream, std::string& buffer, bool testMode) {
    const auto& table = handlers(testMode);
    bool silent = false;
    for (;;) {
        auto line = co_await readLine(stream, buffer);
        if (!line) co_return;
        json header = json::parse(*line, nullptr, false);
        if (!header.is_object() || !header.contains("i") || !header["i"].is_number_unsigned() ||
            !header.contains("t") || !header["t"].is_string()) {
            co_return;
        }
        const auto id = header["i"].get<std::uint64_t>();
        const auto op = header["t"].get<std::string>();
        std::optional<std::string> body;
        if (header.contains("blob")) {
            if (!header["blob"].is_number_unsigned() || header["blob"].get<std::uint64_t>() > 4194304) co_return;
            body = co_await readBody(stream, buffer, header["blob"].get<std::size_t>());
            if (!body) co_return;
        }
        if (silent) continue;
        const Request request{id, header, body};
        const auto found = table.find(op);
        Answer answer = found != table.end() ? found->second(request) : Answer{refusalLine(id, "unknown_op")};
        if (!answer.bytes.empty()) co_await send(stream, std::move(answer.bytes));
        if (answer.after == Answer::After::close) co_return;
        if (answer.after == Answer::After::silence) silent = true;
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
                        if (auto scripted = scriptedGreeting(fault)) {
                            if (!scripted->bytes.empty()) co_await send(stream, std::move(scripted->bytes));
                            if (scripted->holdAfter) co_await hold(stream);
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
