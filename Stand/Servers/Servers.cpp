#include "Servers/Servers.h"

#include "QELServerList/Permit.h"
#include "QELWire/Binary.h"

#include <ctime>
#include <stdexcept>
#include <utility>

namespace qel::stand {

namespace {

std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::int64_t now() { return static_cast<std::int64_t>(std::time(nullptr)); }

}  // namespace

Servers::Servers(const StandOptions& options, KeyedCertificate authority)
    : options_(options), authority_(std::move(authority)), listing_(options.state / "servers") {}

void Servers::attach(Dispatch& table, Tables) {
    table.add(*this, {
                         {"servers_get", &Servers::serversGet},
                         {"servers_put", &Servers::serversPut},
                         {"update_revoked", &Servers::updateRevoked},
                     });
    // The list exchange comes before any login, and an updates-only client
    // never logs in.
    for (const char* op : {"servers_get", "servers_put", "update_revoked"}) table.allowBeforeSignIn(op);
    if (options_.testMode) {
        table.add(*this, {{"test_servers", &Servers::testServers}});
        table.allowBeforeSignIn("test_servers");
    }
}

void Servers::listen(asio::io_context& io, Hub& hub, std::uint16_t firstPort, const std::string& firstPin) {
    std::vector<ListedServer> listed{ListedServer{"s1", firstPort, firstPin}};
    for (int n = 2; n <= options_.servers; ++n) {
        StandOptions own = options_;
        if (options_.port != 0 && options_.port + n - 1 > 65535) {
            throw std::runtime_error("--servers: no port left for s" + std::to_string(n));
        }
        own.port = options_.port == 0 ? 0 : static_cast<std::uint16_t>(options_.port + n - 1);
        const KeyedCertificate leaf = listing_.leaf(n, authority_, options_.host);
        more_.push_back(std::make_unique<StandServer>(io, own, leaf, hub));
        listed.push_back(ListedServer{"s" + std::to_string(n), more_.back()->port(), pinOf(leaf.certificatePEM)});
    }
    listing_.publish(options_.host, listed, now());
}

void Servers::start() {
    for (auto& server : more_) server->start();
}

Answer Servers::serversGet(const Call& call) {
    return Answer::of(bodyReplyFrame(call.id, textOf(listing_.listFile())));
}

Answer Servers::serversPut(const Call& call) { return Answer::of(replyFrame(call.id)); }

Answer Servers::updateRevoked(const Call& call) {
    const auto& file = listing_.revocationFile();
    if (!file) return Answer::of(replyFrame(call.id));
    return Answer::of(bodyReplyFrame(call.id, textOf(*file)));
}

Answer Servers::testServers(const Call& call) {
    const auto make = call.header.find("make");
    if (make == call.header.end() || !make->is_string()) return Answer::of(refusalFrame(call.id, "invalid_request"));
    const std::string what = make->get<std::string>();
    if (what == "newer" || what == "clash") {
        const ServerList& list = what == "newer" ? listing_.swapNewer(now()) : listing_.swapClash(now());
        return Answer::of(replyFrame(call.id, {{"seq", list.seq()}, {"fingerprint", Hex::encode(list.fingerprint())}}));
    }
    if (what == "revocation") {
        return Answer::of(replyFrame(call.id, {{"fingerprint", Hex::encode(listing_.revokeServed(now()))}}));
    }
    if (what == "permit") {
        const auto server = call.header.find("server");
        if (server == call.header.end() || !server->is_string()) {
            return Answer::of(refusalFrame(call.id, "invalid_request"));
        }
        return Answer::of(
            bodyReplyFrame(call.id, textOf(listing_.permit(server->get<std::string>(), now(), Permit::suspendSpan))));
    }
    return Answer::of(refusalFrame(call.id, "invalid_request"));
}

}  // namespace qel::stand
