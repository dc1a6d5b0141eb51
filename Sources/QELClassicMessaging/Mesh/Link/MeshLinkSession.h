#pragma once

#include "QELClassicMessaging/Mesh/Crypto/MeshHybridOffer.h"
#include "QELClassicMessaging/Mesh/Link/MeshLinkPieces.h"
#include "QELWire/Bytes.h"
#include "QELWire/Secret.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace qel {

// The three keys of one link, equal at both ends: c2p seals from central to
// peripheral, p2c back, dup keys the radio's duplicate proofs.
struct MeshLinkCipher {
    Secret c2p;
    Secret p2c;
    Secret dup;

    // salt = SHA-256(central hello ‖ peripheral hello).
    MeshLinkCipher(const Secret& shared, ByteView centralHello, ByteView peripheralHello);
    // AES-256-GCM of kind ‖ payload; nonce 4 zero bytes ‖ seq as u64; AAD "ZL" 1.
    static Bytes seal(std::uint8_t kind, ByteView payload, ByteView key, std::uint64_t seq);
    // (kind, payload); throws MeshLinkFault authentication.
    static std::pair<std::uint8_t, Bytes> open(ByteView frame, ByteView key, std::uint64_t seq);
};

struct MeshLinkEvent {
    enum class Type { write, frame, duplicate, duplicateProof, opened };
    Type type = Type::write;
    std::uint8_t kind = 0;
    Bytes bytes;

    static MeshLinkEvent write(Bytes b) { return {Type::write, 0, std::move(b)}; }
    static MeshLinkEvent frame(std::uint8_t k, Bytes b) { return {Type::frame, k, std::move(b)}; }
};

using MeshLinkEvents = std::vector<MeshLinkEvent>;

// Everything between a link's raw GATT values and typed frames: pieces, the
// hello with its hybrid key agreement, the three link keys, sealed frames
// with implicit sequence numbers, the nonce exchange that opens the link,
// the per-kind rules, the keep-alive and the deadlines. Pure logic: it is
// handed bytes and the time and returns messages to write and events. Any
// MeshLinkFault (or MeshPairError from the key agreement) ends the link.
class MeshLinkSession {
public:
    static constexpr std::size_t helloSize = 1605;

    // Throws incompatible for a chunk outside 20 to 512.
    MeshLinkSession(bool central, std::uint8_t caps, std::size_t chunk, double now);

    MeshLinkEvents start();
    std::optional<MeshLinkEvent> send(std::uint8_t kind, ByteView payload, double now);
    MeshLinkEvents receive(ByteView piece, double now);
    MeshLinkEvents tick(double now);

    // The link's size rule for a frame by kind.
    static bool valid(std::uint8_t kind, ByteView payload);
    std::optional<Bytes> duplicateOrder() const;

    bool isCentral() const noexcept { return central_; }
    std::uint8_t localCaps() const noexcept { return localCaps_; }
    std::uint8_t peerCaps() const noexcept { return peerCaps_; }
    const std::optional<MeshLinkCipher>& cipher() const noexcept { return cipher_; }
    const Bytes& localNonce() const noexcept { return localNonce_; }
    const std::optional<Bytes>& remoteNonce() const noexcept { return remoteNonce_; }
    bool opened() const noexcept { return remoteNonce_.has_value(); }
    double deadline() const noexcept { return deadline_; }
    // The send counter; the radio raises it when it seals a proof itself.
    std::uint64_t tx = 0;

private:
    Bytes hello(ByteView x, ByteView tail) const;
    MeshLinkEvents handshake(const Bytes& message, double now);
    MeshLinkEvent encrypted(std::uint8_t kind, ByteView payload);
    bool pairingAllowed() const { return (localCaps_ & 0x08) != 0 && (peerCaps_ & 0x08) != 0; }

    bool central_;
    std::uint8_t localCaps_;
    std::uint8_t peerCaps_ = 0;
    Bytes localNonce_;
    std::optional<Bytes> remoteNonce_;
    std::optional<MeshLinkCipher> cipher_;
    std::optional<MeshHybridOffer> offer_;
    std::optional<Bytes> ownHello_;
    std::uint64_t rx_ = 0;
    MeshLinkPieces pieces_;
    double deadline_;
    std::optional<double> proofDeadline_;
    double lastReceive_;
    double lastPing_;
    std::optional<double> pullSent_;
    std::optional<double> pullReceived_;
    int pullsIn_ = 0;
    int pullsOut_ = 0;
    std::optional<int> haveIn_;
    std::optional<int> haveOut_;
};

}  // namespace qel
