#pragma once

#include "Certificates.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel::stand {

// Every setting of the stand, with its default: the one place where its
// limits, deadlines and fault switches are set. README.md lists each with
// the part of the stand that reads it.
struct StandOptions {
    // Where it keeps its state and how it listens (the transport).
    std::filesystem::path state;
    std::string host = "127.0.0.1";
    std::uint16_t port = 7443;
    int threads = 4;
    LeafKind leaf = LeafKind::valid;
    bool tls12Only = false;

    // What the greeting announces; --features replaces the default words.
    std::vector<std::string> features = {"users-1", "client-version-1"};
    bool mail = false;
    std::vector<std::pair<std::string, std::int64_t>> limits;

    // Deadlines of the transport, in seconds: from the accept to the end of
    // the TLS handshake; from there to the session line; for a greeted
    // connection that sends no request; for a frame whose first byte came.
    double handshakeDeadline = 15;
    double sessionDeadline = 15;
    double idleDeadline = 120;
    double frameDeadline = 15;
    // Connections open at once; beyond it a new one is closed at once.
    std::size_t maxConnections = 4096;
    // Bytes a connection may have waiting behind the frame being written
    // before it is closed; a party that waits for the socket to drain never
    // passes it.
    std::size_t writeBound = 1024 * 1024;
    // The largest request body; a header promising more ends the connection.
    std::size_t maxBody = 4 * 1024 * 1024;

    // The accounts: how many "register" makes before it answers "full";
    // logins that need an owner code (login, code); the private cloud's
    // answer to a hello that offers it ("copy_only" or "read_only", empty
    // for none) and whether it then takes part in storage proofs.
    std::int64_t maxAccounts = 100000;
    std::vector<std::pair<std::string, std::string>> ownerCodes;
    std::string cloudAccess;
    bool cloudProof = false;
    // The private cloud (Cloud/): its storage nodes (2...4 child processes;
    // with them the hello's cloud answer is copy_only unless --cloud says
    // otherwise, and proofs are offered), the policy it reports (a quota in
    // bytes or none, the lifetime of temporary objects in seconds, 0 for
    // none, the part and object limits), how long an unfinished upload and
    // a read lease last, the proofs one account may ask for in a minute
    // before "busy", and how long it waits for a node's answer.
    int cloudNodes = 0;
    std::optional<std::int64_t> cloudQuota;
    std::int64_t cloudTempSeconds = 86400;
    std::int64_t cloudPart = 65536;
    std::int64_t cloudMaxObject = 8388608;
    std::int64_t cloudUploadWindow = 3600;
    std::int64_t cloudLease = 300;
    std::int64_t cloudProofsPerMinute = 30;
    double cloudNodeWait = 2;
    // The mail: how many unacknowledged letters one account's queue holds
    // before "send" to it answers "full".
    std::int64_t mailQueue = 10000;
    // Letters written to one connection and not yet acknowledged before the
    // next waits for an "ack". A client's channel stops reading while it
    // buffers a bounded number of events (256 for the classic link) and TCP
    // holds the rest back, so the window only keeps a reply from lying
    // behind a long run of letters; test mode may widen it to push a whole
    // backlog at once, as a server without one would.
    std::int64_t mailWindow = 128;
    // The blob store (its largest write and blob are the greeting's "chunk"
    // and "blob"): the sealed bytes one account may begin in a day (UTC);
    // the reads one account may make in each window of seconds before
    // "blob_read" answers "limit"; how long an unfinished blob may lie
    // untouched before a sweep removes it; how often the sweep runs.
    std::int64_t blobQuota = std::int64_t{1} << 30;
    std::int64_t blobReads = 6000;
    std::int64_t blobReadWindow = 60;
    std::int64_t blobUnfinishedAge = 86400;
    double blobSweepEvery = 600;

    // The speech host (Speech/): its listener when speechPort is set
    // (--speech-listen; 0 asks for any free port), which of its keys it
    // serves and the JSGF grammar its recogniser follows (none: the general
    // language model).
    bool speech = false;
    std::string speechHost = "127.0.0.1";
    std::uint16_t speechPort = 0;
    int speechKey = 0;
    std::filesystem::path speechGrammar;

    // The channels: the lookups and the posts one account may make in each
    // minute before they are answered "limit".
    std::int64_t channelLookups = 60;
    std::int64_t channelPosts = 60;

    // The calls (Calls/): how long a call rings before its caller is told
    // "timeout", and how long a meeting side, or a call its callee answered,
    // waits for the other side.
    double callRing = 40;
    double meetingWait = 60;
    // The relay's test-mode switches: pairing without a UDP grant; a grant
    // whose payloads are all dropped, or so many in a hundred; the grant's
    // "udp_max" (none leaves it out); pipes that pass so many bytes each way
    // and then swallow the rest (-1: never); a relay that ends the phones'
    // own TLS itself and pipes the plaintext between two sessions of its own;
    // a relay socket whose receive buffer is held to so many bytes, as on a
    // system that grants no more (0: as large as the system lets it be).
    bool callGrant = true;
    bool callUdpDrop = false;
    int callUdpLoss = 0;
    int callUdpBuffer = 0;
    std::optional<std::int64_t> callUdpMax = 1000;
    std::int64_t callFreezeAfter = -1;
    bool callSplice = false;

    // The shared-canvas rooms (Canvas/): whether the greeting announces
    // "room-1" and "room_ticket" is answered, the members one room takes,
    // how long a room ticket stays good, and a test-mode fault of the room
    // relay ("echo", "silent", "header" or "refuse"; empty: none).
    bool canvasRooms = true;
    std::int64_t canvasMax = 8;
    double canvasTicketLife = 60;
    std::string canvasFault;

    // A fault every connection shows before the framed channel starts.
    std::string fault;
    // Enables the test room: operations that script faults and push events.
    bool testMode = false;

    // The listed account servers (Servers/): with N of 1...16 the stand is
    // also "s1"..."sN" of its own signed server list, and its greeting
    // announces "servers-1".
    int servers = 0;
    // How listed servers s2...sN misbehave on the transport, by id
    // (--server-transport sN=KIND): "plain" (no "servers-1"), "tls12" (TLS
    // 1.2 only), "unpinned" (a leaf other than the listed one), "refused"
    // (nothing listens on the listed port).
    std::vector<std::pair<std::string, std::string>> serverTransports;

    // The value of the greeting's limit `name` (the last --limit of it), or
    // `fallback` when none names it.
    std::int64_t limit(std::string_view name, std::int64_t fallback) const {
        for (auto it = limits.rbegin(); it != limits.rend(); ++it) {
            if (it->first == name) return it->second;
        }
        return fallback;
    }
};

// A command line the stand cannot run with.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The options of a command line (without the program name); throws UsageError.
StandOptions parseOptions(const std::vector<std::string>& arguments);

// The usage text printed with a UsageError.
const char* usageText();

}  // namespace qel::stand
