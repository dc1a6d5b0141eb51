#pragma once

#include "Certificates.h"
#include "Hub.h"
#include "Party.h"
#include "Servers/ServersListing.h"
#include "StandOptions.h"
#include "StandServer.h"

#include <asio/io_context.hpp>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace qel::stand {

// The listed account servers: with --servers N the stand's own listener is
// "s1" and N-1 more listeners on the following ports (or ephemeral ones)
// are "s2"..."sN", each with its own leaf and server key, all answering
// through the one hub. It serves its signed list and revocation file; the
// test mode swaps in newer lists, clashes, revocations and permits. It
// keeps no tables: its state is the files of DIR/servers/.
class Servers final : public Party {
public:
    Servers(const StandOptions& options, KeyedCertificate authority);

    std::string name() const override { return "servers"; }
    void attach(Dispatch& table, Tables tables) override;

    // Binds s2...sN, lists all of them with s1 on `firstPort` under
    // `firstPin`, and writes the list. Before the hub serves.
    void listen(asio::io_context& io, Hub& hub, std::uint16_t firstPort, const std::string& firstPin);
    // Starts accepting on s2...sN.
    void start();

    // hello: {"nonce": 64 hex digits, "seq"}; the reply's body is the
    // greeting of the server the connection came in on, signed with its
    // listed key: the nonce echoed, "tls" the digest of its leaf, a fresh
    // challenge, the seq and fingerprint of the list it serves, its clock.
    Answer hello(const Call& call);
    Answer serversGet(const Call& call);
    Answer serversPut(const Call& call);
    Answer updateRevoked(const Call& call);
    // test_servers: {"make": "newer" | "clash" | "revocation" | "permit" |
    // "updates" | "greeting" | "silence"}, with "server" for a permit and
    // "on" (a flag) for whether greetings offer revocation files
    // ("updates-2"); a greeting fault takes "server" and "fault" (see
    // README.md); "silence" ("server", "on") makes that server stop
    // answering at its next "servers_get".
    Answer testServers(const Call& call);

private:
    // The listed server (1...N) a connection came in on; 0 when none.
    int listedIndex(const Call& call) const;

    StandOptions options_;
    KeyedCertificate authority_;
    ServersListing listing_;
    std::vector<std::unique_ptr<StandServer>> more_;
    // Greetings offer "updates-2"; set by the test mode.
    bool offerUpdates_ = false;
    // The test mode's greeting fault of each listed server.
    std::map<std::string, std::string> greetingFaults_;
    // Listed servers that fall silent at "servers_get".
    std::set<std::string> silentLists_;
};

}  // namespace qel::stand
