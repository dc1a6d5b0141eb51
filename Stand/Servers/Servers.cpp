/*
 * Runs the listeners beside the stand's own and answers the list exchange that comes before a
 * login. listen() binds the servers, publishes their list through ServersListing and gives each
 * listed port its own "login" and "logout"; start() may only follow it. Handlers learn which
 * server was addressed from the port the connection came in on, matched against the published
 * list. hello() leaves nonce and challenge per connection in issued_, where login() in
 * ServersLogin.cpp checks them and uses them up. testServers() only sets state, such as faults,
 * silences and swapped lists, that later calls then read.
 */
#include "Servers/Servers.h"

#include "QELAccountKeys/Backend.h"
#include "QELServerList/Permit.h"
#include "QELWire/Binary.h"
#include "QELWire/Canonical.h"
#include "QELWire/WirePrefix.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <set>
#include <stdexcept>
#include <utility>

namespace qel::stand {

namespace {

std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::int64_t now() { return static_cast<std::int64_t>(std::time(nullptr)); }

}  // namespace

// Building the listing creates the directory and any missing key files, so construction already
// touches the disk and can throw.
Servers::Servers(const StandOptions& options, KeyedCertificate authority)
    : options_(options), authority_(std::move(authority)), listing_(options.state / "servers") {}

// The tables are held in an optional because they arrive here, after construction; login(),
// logout() and testLogin() prepare their statements on them.
void Servers::attach(Dispatch& table, Tables tables) {
    tables_.emplace(std::move(tables));
    table.add(*this, {
                         {"hello", &Servers::hello},
                         {"servers_get", &Servers::serversGet},
                         {"servers_put", &Servers::serversPut},
                         {"update_revoked", &Servers::updateRevoked},
                     });
    // The list exchange comes before any login, and an updates-only client
    // never logs in.
    for (const char* op : {"hello", "servers_get", "servers_put", "update_revoked"}) table.allowBeforeSignIn(op);
    if (options_.testMode) {
        table.add(*this, {{"test_servers", &Servers::testServers}});
        table.allowBeforeSignIn("test_servers");
    }
}

// All transport ids are checked before the first port is bound, so a mistyped option throws with
// nothing opened. Publishing waits for the end of the binding loop, because the list carries the
// real ports.
void Servers::listen(asio::io_context& io, Hub& hub, std::uint16_t firstPort, const std::string& firstPin) {
    std::map<std::string, std::string> transports;
    for (const auto& [id, kind] : options_.serverTransports) {
        // The number is read from the digits after the first character: "s3" gives 3, while "s"
        // and "sx" give 0 and are refused below. "s1" is refused too, since that listener belongs
        // to the caller and is not made here.
        const int n = id.size() > 1 && id.find_first_not_of("0123456789", 1) == std::string::npos
                          ? std::atoi(id.c_str() + 1)
                          : 0;
        if (n < 2 || n > options_.servers) {
            throw std::runtime_error("--server-transport: " + id + " is not one of s2...s" +
                                     std::to_string(options_.servers));
        }
        transports[id] = kind;
    }
    // s1 must come first: the entry at index k is server k + 1, and listedIndex(), the key files
    // and the leaf numbers all count on that.
    std::vector<ListedServer> listed{ListedServer{"s1", firstPort, firstPin}};
    for (int n = 2; n <= options_.servers; ++n) {
        const std::string id = "s" + std::to_string(n);
        const std::string transport = transports.count(id) ? transports[id] : std::string();
        // A fresh copy for each server, so that a feature removed or a TLS limit set for one does
        // not carry over to the next.
        StandOptions own = options_;
        // With port 65534 and three servers, s2 gets 65535 and s3 would need 65536, which throws
        // here instead of wrapping in the cast below. Port 0 stays 0 for each server, which asks
        // for an ephemeral port.
        if (options_.port != 0 && options_.port + n - 1 > 65535) {
            throw std::runtime_error("--servers: no port left for s" + std::to_string(n));
        }
        own.port = options_.port == 0 ? 0 : static_cast<std::uint16_t>(options_.port + n - 1);
        if (transport == "plain") std::erase(own.features, "servers-1");
        if (transport == "tls12") own.tls12Only = true;
        // The listed pin is taken from this leaf whatever the server presents. For "unpinned" s2
        // presents leaf 18 instead, kept in files of its own, so its certificate and its pin
        // disagree.
        const KeyedCertificate leaf = listing_.leaf(n, authority_, options_.host);
        // An unpinned server serves a good leaf of the same authority, not the listed one.
        const KeyedCertificate served =
            transport == "unpinned" ? listing_.leaf(n + 16, authority_, options_.host) : leaf;
        more_.push_back(std::make_unique<StandServer>(io, own, served, hub));
        // The port is read back from the bound listener, as an ephemeral one is not known earlier.
        listed.push_back(ListedServer{id, more_.back()->port(), pinOf(leaf.certificatePEM)});
        // A refusing server is bound first to obtain a port for the list and then closed. The
        // recorded index is that in more_, so 0 stands for s2.
        if (transport == "refused") {
            more_.back()->close();
            refused_.insert(more_.size() - 1);
        }
    }
    listing_.publish(options_.host, listed, now());
    // s1 gets these handlers too, although its listener was made elsewhere. Only "login" is opened
    // to connections that are not signed in.
    for (const ListedServer& server : listed) {
        hub.listenerTable(server.port).add(*this, {{"login", &Servers::login}, {"logout", &Servers::logout}});
        hub.listenerTable(server.port).allowBeforeSignIn("login");
    }
}

void Servers::start() {
    for (std::size_t k = 0; k < more_.size(); ++k) {
        if (!refused_.count(k)) more_[k]->start();
    }
}

// Refusals come first, then the fault set for this server is looked up, and the challenge is
// recorded before the greeting is built. Faults alter what is sent, not what issued_ holds.
Answer Servers::hello(const Call& call) {
    const auto nonce = call.header.find("nonce");
    const auto seq = call.header.find("seq");
    if (nonce == call.header.end() || !nonce->is_string() || seq == call.header.end() ||
        !seq->is_number_integer()) {
        return Answer::of(refusalFrame(call.id, "invalid_request"));
    }
    const std::string nonceHex = nonce->get<std::string>();
    // Upper-case digits are refused. The nonce is kept as text and login() compares it as text, so
    // each value may have only one spelling.
    if (nonceHex.size() != 64 || nonceHex.find_first_not_of("0123456789abcdef") != std::string::npos) {
        return Answer::of(refusalFrame(call.id, "invalid_request"));
    }
    const auto& listed = listing_.servers();
    const int n = listedIndex(call);
    if (n == 0) return Answer::of(refusalFrame(call.id, "unavailable"));
    const auto faultFound = greetingFaults_.find(listed[static_cast<std::size_t>(n - 1)].id);
    const std::string fault = faultFound == greetingFaults_.end() ? std::string() : faultFound->second;
    // This fault returns before a challenge is made, so an entry from an earlier hello on the
    // connection stays as it was.
    if (fault == "body") return Answer::of(replyFrame(call.id));
    const std::string challenge = Hex::encode(Backend::random(32));
    // Entries of ended connections go first. The map is keyed by raw pointer, and the weak link is
    // what shows that a key no longer belongs to a living connection.
    std::erase_if(issued_, [](const auto& entry) { return entry.second.link.expired(); });
    // A second hello on the same connection overwrites the first, so only the latest challenge can
    // be used to log in.
    issued_[call.from.get()] = Issued{call.from, nonceHex, challenge};
    // The neighbour: the next listed server (itself when it is alone).
    const int other = static_cast<int>(n % static_cast<int>(listed.size())) + 1;
    // "other": the greeting of another listed server, signed by it.
    const int named = fault == "other" ? other : n;
    // With three servers the neighbour of s3 is 3 % 3 + 1 = 1. A server listed alone is its own
    // neighbour, so "other", "key" and "two" then change nothing.
    const ListedServer& server = listed[static_cast<std::size_t>(named - 1)];

    std::string echoed = nonceHex;
    // One digit is changed and the result is still well-formed hex, so only a comparison with the
    // nonce sent reveals it.
    if (fault == "nonce") echoed[0] = echoed[0] == '0' ? '1' : '0';
    CanonicalValue::Array features{"servers-1"};
    if (offerUpdates_) features.emplace_back("updates-2");
    CanonicalValue::Object fields{
        {"v", 1},
        {"kind", "greeting"},
        {"server", server.id},
        {"epoch", 1},
        {"seq", listing_.served().seq()},
        {"list", Hex::encode(listing_.served().fingerprint())},
        {"challenge", challenge},
        {"nonce", echoed},
        {"tls", fault == "tls" ? std::string(64, '0') : Hex::encode(Pin::digest(server.pin))},
        {"at", now()},
        {"features", std::move(features)},
    };
    // Added before signing, so the signature covers the extra field and holds.
    if (fault == "extra") fields.emplace("extra", 1);
    const CanonicalValue record(std::move(fields));
    std::vector<HybridSignature> signed_;
    // For "key" the record still names this server while the neighbour's key signs it.
    const int signer = fault == "key" ? other : named;
    signed_.push_back(listing_.serverKey(signer).sign(WirePrefix::greeting(), record));
    if (fault == "two" && other != named) {
        signed_.push_back(listing_.serverKey(other).sign(WirePrefix::greeting(), record));
    }
    // An envelope lists its signatures in the byte order of their keys.
    std::sort(signed_.begin(), signed_.end(),
              [](const HybridSignature& a, const HybridSignature& b) { return a.key() < b.key(); });
    CanonicalValue::Array signatures;
    for (const HybridSignature& signature : signed_) signatures.push_back(signature.canonical());
    const CanonicalValue envelope(CanonicalValue::Object{{"r", record}, {"s", std::move(signatures)}});
    return Answer::of(bodyReplyFrame(call.id, textOf(Canonical::encode(envelope))));
}

// Looks in the servers of the last publish(), which swapped lists do not change: a server that was
// dropped from the served list still finds its number here.
int Servers::listedIndex(const Call& call) const {
    const std::uint16_t port = call.hub.listenerOf(call.from.get());
    const auto& listed = listing_.servers();
    for (std::size_t k = 0; k < listed.size(); ++k) {
        if (listed[k].port == port) return static_cast<int>(k) + 1;
    }
    return 0;
}

Answer Servers::serversGet(const Call& call) {
    const int n = listedIndex(call);
    // A connection on a listener that is not listed has number 0; it can't be silenced and gets
    // the list.
    if (n > 0 && silentLists_.count(listing_.servers()[static_cast<std::size_t>(n - 1)].id)) {
        return Answer{std::string(), nullptr, Answer::After::silence};
    }
    return Answer::of(bodyReplyFrame(call.id, textOf(listing_.listFile())));
}

// Acknowledges the offered list without taking it over; the served one stays.
Answer Servers::serversPut(const Call& call) { return Answer::of(replyFrame(call.id)); }

Answer Servers::updateRevoked(const Call& call) {
    // The file exists only once revokeServed() has run in this process. Until then the reply is a
    // success without a body.
    const auto& file = listing_.revocationFile();
    if (!file) return Answer::of(replyFrame(call.id));
    return Answer::of(bodyReplyFrame(call.id, textOf(*file)));
}

// Each kind checks its fields before it changes anything, so a refused request leaves the state as
// it was.
Answer Servers::testServers(const Call& call) {
    const auto make = call.header.find("make");
    if (make == call.header.end() || !make->is_string()) return Answer::of(refusalFrame(call.id, "invalid_request"));
    const std::string what = make->get<std::string>();
    if (what == "newer" || what == "clash") {
        const ServerList& list = what == "newer" ? listing_.swapNewer(now()) : listing_.swapClash(now());
        return Answer::of(replyFrame(call.id, {{"seq", list.seq()}, {"fingerprint", Hex::encode(list.fingerprint())}}));
    }
    if (what == "greeting") {
        static const std::set<std::string> faults{"none", "nonce", "tls", "key", "two", "body", "extra", "other"};
        const auto server = call.header.find("server");
        const auto fault = call.header.find("fault");
        if (server == call.header.end() || !server->is_string() || fault == call.header.end() ||
            !fault->is_string() || !faults.count(fault->get<std::string>())) {
            return Answer::of(refusalFrame(call.id, "invalid_request"));
        }
        // A greeting fault stays in force for every later hello to that server until "none"
        // removes it.
        if (fault->get<std::string>() == "none") {
            greetingFaults_.erase(server->get<std::string>());
        } else {
            greetingFaults_[server->get<std::string>()] = fault->get<std::string>();
        }
        return Answer::of(replyFrame(call.id));
    }
    if (what == "silence") {
        const auto server = call.header.find("server");
        const auto on = call.header.find("on");
        if (server == call.header.end() || !server->is_string() || on == call.header.end() || !on->is_boolean()) {
            return Answer::of(refusalFrame(call.id, "invalid_request"));
        }
        const auto op = call.header.find("op");
        if (op != call.header.end() && (!op->is_string() || (*op != "servers_get" && *op != "logout"))) {
            return Answer::of(refusalFrame(call.id, "invalid_request"));
        }
        // Without "op" the silence applies to "servers_get"; the two sets are independent, so a
        // server can be silent for both.
        std::set<std::string>& silent = op != call.header.end() && *op == "logout" ? silentLogouts_ : silentLists_;
        if (on->get<bool>()) {
            silent.insert(server->get<std::string>());
        } else {
            silent.erase(server->get<std::string>());
        }
        return Answer::of(replyFrame(call.id));
    }
    if (what == "updates") {
        const auto on = call.header.find("on");
        if (on == call.header.end() || !on->is_boolean()) return Answer::of(refusalFrame(call.id, "invalid_request"));
        offerUpdates_ = on->get<bool>();
        return Answer::of(replyFrame(call.id));
    }
    // testLogin() treats what it does not recognise as "drop", so a word added here needs its own
    // branch there.
    if (what == "device" || what == "login" || what == "event" || what == "cut" || what == "drop") {
        return testLogin(call, what);
    }
    if (what == "revocation") {
        // The withdrawn list goes on being served; only the revocation file is new.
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
