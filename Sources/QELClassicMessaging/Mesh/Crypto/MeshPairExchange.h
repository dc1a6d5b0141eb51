#pragma once

#include "QELClassicMessaging/Mesh/Crypto/MeshDeviceIdentity.h"
#include "QELClassicMessaging/Mesh/Crypto/MeshHybridOffer.h"
#include "QELClassicMessaging/Mesh/Crypto/MeshPairRecord.h"
#include "QELWire/Bytes.h"
#include "QELWire/Secret.h"
#include "QELWire/SecretText.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel {

// One (kind, body) pair on a link.
struct MeshPairMessage {
    std::uint8_t kind = 0;
    Bytes body;
    friend bool operator==(const MeshPairMessage&, const MeshPairMessage&) = default;
};

// The protocol of one in-person pairing attempt between two neighbouring
// phones: A (the inviting phone) offers, B answers, A reveals its committed
// nonce, both show an 8-digit code, each user types the other's, and both
// send confirmation MACs, their sealed identities and a final proof. It has
// no timer, no input or output and no storage: the node moves its messages.
//
// Kinds: 18 offer (A→B, 1,648 bytes), 19 answer (B→A, 1,632), 20 reveal
// (A→B, 32), 21 confirm (32), 22 identity (sealed, at most 8,192), 23 done
// (sealed, 48). Every failure throws MeshPairError; the node then ends the
// attempt and drops the exchange.
class MeshPairExchange {
public:
    enum class Phase { fresh, offered, answered, comparison, finishing, done };

    struct Peer {
        std::string name;
        Bytes fp;
        std::string legacy;
        std::uint16_t known = 0;
    };

    // The stored record of a contact by legacy identifier, if any.
    using Lookup = std::function<const MeshPairRecord*(const std::string&)>;
    using Seen = std::function<bool(ByteView)>;
    using MarkSeen = std::function<void(ByteView)>;
    using Messages = std::vector<MeshPairMessage>;

    MeshPairExchange(bool roleA, MeshDeviceIdentity identity, std::string name);

    Messages start();
    Messages receive(std::uint8_t kind, ByteView body, const Lookup& lookup, const Seen& seen,
                     const MarkSeen& markSeen);
    Messages confirm(std::string_view code, const Lookup& lookup);

    // 1 to 64 scalars, no white space at either end, no control characters.
    static bool validName(std::string_view text);

    Phase phase() const noexcept { return phase_; }
    bool roleA() const noexcept { return roleA_; }
    const std::optional<SecretText>& sas() const noexcept { return sas_; }
    const std::optional<MeshPairRecord>& result() const noexcept { return result_; }
    const std::optional<MeshPairRecord>& prepared() const noexcept { return prepared_; }
    const std::optional<Peer>& peer() const noexcept { return peer_; }
    bool ownConfirmed() const noexcept { return ownConfirmed_; }
    bool peerConfirmed() const noexcept { return peerConfirmed_; }
    // Hands the finished record over.
    std::optional<MeshPairRecord> takeResult() { return std::exchange(result_, std::nullopt); }

private:
    void setup(ByteView reveal);
    Messages advance(const Lookup& lookup);
    void readPeer(ByteView plain, const Lookup& lookup);
    Bytes messageKey(bool senderA) const;
    std::uint8_t letter(bool a) const { return a ? 0x41 : 0x42; }

    Phase phase_ = Phase::fresh;
    bool roleA_;
    MeshDeviceIdentity identity_;
    std::string name_;
    std::optional<MeshHybridOffer> offer_;
    Bytes p1_;
    Bytes p2_;
    Secret nonce_;
    Secret secret_;
    Bytes transcript_;
    Secret session_;
    std::optional<Peer> peer_;
    bool ownConfirmed_ = false;
    bool peerConfirmed_ = false;
    bool identitySent_ = false;
    std::uint16_t known_ = 0;
    std::optional<MeshPairRecord> prepared_;
    Secret doneKey_;
    std::optional<SecretText> sas_;
    std::optional<MeshPairRecord> result_;
};

}  // namespace qel
