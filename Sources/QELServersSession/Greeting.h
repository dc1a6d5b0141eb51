#pragma once

#include "QELServerList/EffectiveList.h"
#include "QELServerList/ServerList.h"
#include "QELWire/Bytes.h"
#include "QELWire/Canonical.h"
#include "QELWire/Envelope.h"

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

class ServerRoute;

// The client's opening request of a servers session: a fresh nonce and the
// sequence number of the list the client holds.
class Hello {
public:
    static constexpr std::size_t nonceLength = 32;
    static constexpr std::string_view serversFeature = "servers-1";

    // WireError::format unless the nonce is 32 bytes and 0 <= seq <= 2^53-1.
    Hello(Bytes nonce, std::int64_t seq);

    const Bytes& nonce() const noexcept { return nonce_; }
    std::int64_t seq() const noexcept { return seq_; }

    // The canonical header {"i","nonce","seq","t":"hello"}, without a line
    // end; WireError::format for a request number outside 0...2^53-1.
    Bytes line(std::int64_t i) const;
    // The two request fields a channel request "hello" carries.
    CanonicalValue::Object fields() const;

    // Returns when one of the connection greeting's words is "servers-1";
    // WireError::unsupported otherwise.
    static void requireServers1(std::span<const std::string> lineFeatures);
    static void requireServers1(const std::set<std::string>& lineFeatures);

private:
    Bytes nonce_;
    std::int64_t seq_;
};

// A greeting whose signature, signer, nonce and TLS binding were checked
// against the list in force.
class Greeting {
public:
    enum class ListAction { same, get, put, clash };

    // The exact key set of the signed record.
    static const std::set<std::string, std::less<>>& fields();
    // 1 to 32 bytes, each a-z, 0-9 or "-".
    static bool isFeature(std::string_view name) noexcept;

    // The hello reply body checked against the list in force, the server
    // dialled (`target`, `port`), the hello nonce and the pin digest the
    // route accepted. WireError::format for a malformed body or record,
    // "server" for a signer or target that may not greet on that port, the
    // envelope's own codes for its signature, "nonce" and "tls".
    static Greeting verify(ByteView bytes, const EffectiveList& list, std::string_view target, int port,
                           ByteView nonce, ByteView tls);
    static Greeting verify(ByteView bytes, const EffectiveList& list, const ServerRoute& route, ByteView nonce,
                           ByteView tls);

    // get when the client's seq is lower, put when higher; on equal numbers
    // same for equal fingerprints, clash otherwise.
    static ListAction listAction(std::int64_t serverSeq, ByteView serverList, std::int64_t seq,
                                 ByteView fingerprint) noexcept;
    ListAction listAction(std::int64_t seq, ByteView fingerprint) const noexcept;

    const std::string& server() const noexcept { return server_; }
    std::int64_t epoch() const noexcept { return epoch_; }
    std::int64_t seq() const noexcept { return seq_; }
    const Bytes& list() const noexcept { return list_; }
    const Bytes& challenge() const noexcept { return challenge_; }
    const Bytes& nonce() const noexcept { return nonce_; }
    const Bytes& tls() const noexcept { return tls_; }
    std::int64_t at() const noexcept { return at_; }
    const std::vector<std::string>& features() const noexcept { return features_; }
    const ServerEntry& entry() const noexcept { return entry_; }
    const Envelope& envelope() const noexcept { return envelope_; }

    // The signed record, and the signed bytes: the greeting label, then the
    // record's canonical encoding.
    const CanonicalValue& r() const noexcept { return envelope_.r(); }
    Bytes message() const;

    friend bool operator==(const Greeting&, const Greeting&) = default;

private:
    struct Record;
    Greeting(Record record, ServerEntry entry, Envelope envelope);

    std::string server_;
    std::int64_t epoch_ = 0;
    std::int64_t seq_ = 0;
    Bytes list_;
    Bytes challenge_;
    Bytes nonce_;
    Bytes tls_;
    std::int64_t at_ = 0;
    std::vector<std::string> features_;
    ServerEntry entry_;
    Envelope envelope_;
};

}  // namespace qel
