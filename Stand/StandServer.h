#pragma once

#include "Certificates.h"
#include "StandState.h"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace qel::stand {

struct StandOptions {
    std::filesystem::path state;
    std::string host = "127.0.0.1";
    std::uint16_t port = 7443;
    std::vector<std::string> features;
    bool mail = false;
    std::vector<std::pair<std::string, std::int64_t>> limits;
    LeafKind leaf = LeafKind::valid;
    bool tls12Only = false;
    // A fault every connection shows before the framed channel starts.
    std::string fault;
    // Enables the test operations that script faults and push events.
    bool testMode = false;
    int threads = 4;
};

// The stand's TLS listener and the framed channel it speaks.
class StandServer {
public:
    StandServer(asio::io_context& io, StandOptions options, const KeyedCertificate& leaf, StandState& state);

    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
    void start();

    // The greeting line this stand sends, without its line feed.
    std::string greeting() const;

private:
    asio::io_context& io_;
    StandOptions options_;
    StandState& state_;
    asio::ssl::context tls_;
    asio::ip::tcp::acceptor acceptor_;
};

}  // namespace qel::stand
