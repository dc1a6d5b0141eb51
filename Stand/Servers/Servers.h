#pragma once

#include "Certificates.h"
#include "Hub.h"
#include "Party.h"
#include "Servers/ServersListing.h"
#include "StandOptions.h"
#include "StandServer.h"

#include <asio/io_context.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace qel::stand {

// The listed account servers: with --servers N the stand's own listener is
// "s1" and N-1 more listeners on the following ports (or ephemeral ones)
// are "s2"..."sN", each with its own leaf and server key, all answering
// through the one hub. It serves its signed list and revocation file; the
// test mode swaps in newer lists, clashes, revocations and permits. Its
// lists live in the files of DIR/servers/; its one table holds the device
// key of each login the test mode seeded.
class Servers final : public Party {
public:
    Servers(const StandOptions& options, KeyedCertificate authority);

    std::string name() const override { return "servers"; }
    std::vector<std::string> migrations() const override;
    void attach(Dispatch& table, Tables tables) override;

    // Binds s2...sN, lists all of them with s1 on `firstPort` under
    // `firstPin`, and writes the list. Before the hub serves.
    // Each listed server's listener answers "login" itself (see below);
    // --server-transport faults apply to s2...sN.
    void listen(asio::io_context& io, Hub& hub, std::uint16_t firstPort, const std::string& firstPin);
    // Starts accepting on s2...sN.
    void start();

    // hello: {"nonce": 64 hex digits, "seq"}; the reply's body is the
    // greeting of the server the connection came in on, signed with its
    // listed key: the nonce echoed, "tls" the digest of its leaf, a fresh
    // challenge, the seq and fingerprint of the list it serves, its clock.
    Answer hello(const Call& call);
    // login with "servers" 1, on a listed server's listener: the device
    // login of the servers session. The signed body must name this server,
    // the challenge and nonce of the last hello on this connection and the
    // digest of this server's pin, and be signed by the device key held for
    // the login; then the connection is signed in. Refused "invalid_request"
    // when malformed, "auth" when a binding or the signature does not hold;
    // the test mode's login fault answers in place of the success reply. A
    // login without "servers" goes to the one table's "login".
    Answer login(const Call& call);
    // logout on a listed server's listener, from a connection its device
    // login signed in: the login's held device key is dropped (it logs in
    // no more), the device's other connections there are closed and this
    // one is signed out. Any other "logout" goes to the one table's.
    Answer logout(const Call& call);
    Answer serversGet(const Call& call);
    Answer serversPut(const Call& call);
    Answer updateRevoked(const Call& call);
    // test_servers: {"make": "newer" | "clash" | "revocation" | "permit" |
    // "updates" | "greeting" | "silence"}, with "server" for a permit and
    // "on" (a flag) for whether greetings offer revocation files
    // ("updates-2"); a greeting fault takes "server" and "fault" (see
    // README.md); "silence" ("server", "on") makes that server stop
    // answering at its next "servers_get" (with "op": "logout", at its next
    // "logout" of a device login); "device", "login", "event",
    // "cut" and "drop" are the login's test room (README.md).
    Answer testServers(const Call& call);

private:
    // What the test mode makes a server do at the next good login.
    struct LoginFault {
        std::string kind;  // "refuse", "stale" (once), "body", "wrap", "device"
        std::string code;
        std::optional<std::int64_t> retryAfter;
        std::optional<std::string> scope;
    };
    // The challenge and nonce of the last greeting a connection got.
    struct Issued {
        std::weak_ptr<Link> link;
        std::string nonce;
        std::string challenge;
    };

    // The listed server (1...N) a connection came in on; 0 when none.
    int listedIndex(const Call& call) const;
    // The listed server of that id (1...N); 0 when none.
    int indexOf(const std::string& id) const;
    Answer testLogin(const Call& call, const std::string& what);
    // Closes the connection `ms` milliseconds after its login, unless it ended.
    void cutAfter(const Call& call, std::int64_t ms) const;

    StandOptions options_;
    KeyedCertificate authority_;
    ServersListing listing_;
    std::vector<std::unique_ptr<StandServer>> more_;
    // Listeners of more_ that refuse connections (never started).
    std::set<std::size_t> refused_;
    // Greetings offer "updates-2"; set by the test mode.
    bool offerUpdates_ = false;
    // The test mode's greeting fault of each listed server.
    std::map<std::string, std::string> greetingFaults_;
    // Listed servers that fall silent at "servers_get".
    std::set<std::string> silentLists_;
    // Listed servers that fall silent at a device login's "logout".
    std::set<std::string> silentLogouts_;
    // The connections the device login signed in.
    std::map<const Link*, std::weak_ptr<Link>> signedByLogin_;
    std::optional<Tables> tables_;
    std::map<const Link*, Issued> issued_;
    std::map<std::string, LoginFault> loginFaults_;
    // Milliseconds a login stays online before the server closes its channel.
    std::map<std::string, std::int64_t> cuts_;
};

}  // namespace qel::stand
