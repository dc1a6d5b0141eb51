/*
 * Runs one end of an encrypted link as a state machine: calls return events to write or deliver,
 * and a peer that breaks the rules ends the link with a MeshLinkFault. The central's hello and the
 * peripheral's reply give one key per direction, then both sides exchange sealed nonces as kind 9,
 * and send refuses everything until the peer's has arrived. From then on, send and receive keep
 * matching counts of pulls, inventories and requests. The owner must also call tick regularly,
 * since silence is noticed and pings are sent there.
 */
#include "QELClassicMessaging/Mesh/Link/MeshLinkSession.h"

#include "QELClassicMessaging/Mesh/Crypto/MeshBytes.h"
#include "QELClassicMessaging/Mesh/Crypto/MeshPairError.h"
#include "QELClassicMessaging/Mesh/Link/MeshLinkFault.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace qel {

namespace {

using Fault = MeshLinkFault::Code;

[[noreturn]] void fail(Fault code) { throw MeshLinkFault(code); }

// The last value is reserved as a stop, so a sequence number cannot wrap and repeat a nonce under
// the same key.
constexpr std::uint64_t seqEnd = std::numeric_limits<std::uint64_t>::max();
// Each size is the 55 fixed envelope bytes plus a bucket: 64, 128, 256, 512, 1,024, 2,048 or
// 3,072.
constexpr std::array<std::size_t, 7> envelopeSizes = {119, 183, 311, 567, 1079, 2103, 3127};

// The direction is not part of the nonce. Both sides can use the same numbers because each
// direction has its own key.
Bytes nonceOf(std::uint64_t seq) {
    Bytes n(12, 0);
    for (int i = 0; i < 8; ++i) n[4 + i] = static_cast<std::uint8_t>(seq >> (56 - 8 * i));
    return n;
}

const Bytes& frameAad() {
    static const Bytes aad{'Z', 'L', 0x01};
    return aad;
}

Secret derived(const Secret& shared, std::string_view label, ByteView salt) {
    Bytes out = MeshBytes::derive(shared.view(), label, salt);
    return Secret::consume(out);
}

// Inventory and request shapes: a count of at most 64, then entries.
std::optional<int> counted(ByteView payload, std::size_t entry) {
    if (payload.empty()) return std::nullopt;
    const std::size_t n = payload[0];
    // The length must match exactly: three 2-byte entries need 7 bytes, and an empty list is the
    // single byte 0.
    if (n > 64 || payload.size() != 1 + entry * n) return std::nullopt;
    return static_cast<int>(n);
}

bool indicesBelow(ByteView payload, int limit) {
    for (std::size_t i = 1; i + 1 < payload.size(); i += 2) {
        if (((payload[i] << 8) | payload[i + 1]) >= limit) return false;
    }
    return true;
}

}  // namespace

MeshLinkCipher::MeshLinkCipher(const Secret& shared, ByteView centralHello, ByteView peripheralHello) {
    // The central's hello comes first on both ends; swapping the order on one would give it
    // different keys.
    Bytes both(centralHello.begin(), centralHello.end());
    both.insert(both.end(), peripheralHello.begin(), peripheralHello.end());
    const Bytes salt = MeshBytes::sha256(both);
    c2p = derived(shared, "link|c2p", salt);
    p2c = derived(shared, "link|p2c", salt);
    dup = derived(shared, "link|dup", salt);
}

Bytes MeshLinkCipher::seal(std::uint8_t kind, ByteView payload, ByteView key, std::uint64_t seq) {
    Bytes plain{kind};
    plain.insert(plain.end(), payload.begin(), payload.end());
    return MeshBytes::encrypt(plain, key, nonceOf(seq), frameAad());
}

std::pair<std::uint8_t, Bytes> MeshLinkCipher::open(ByteView frame, ByteView key, std::uint64_t seq) {
    // Sealing adds 16 bytes, so anything this short has no room for the kind byte.
    if (frame.size() <= 16) fail(Fault::authentication);
    Bytes plain;
    try {
        plain = MeshBytes::decrypt(frame, key, nonceOf(seq), frameAad());
    } catch (const MeshPairError&) {
        fail(Fault::authentication);
    }
    if (plain.empty()) fail(Fault::authentication);
    return {plain[0], Bytes(plain.begin() + 1, plain.end())};
}

// Of the caller's capabilities just bits 0 and 3 are kept, and bit 1, which handshake demands of a
// peer, is always set: 0xff becomes 0x0b and 0 becomes 0x02.
MeshLinkSession::MeshLinkSession(bool central, std::uint8_t caps, std::size_t chunk, double now)
    : central_(central), localCaps_(static_cast<std::uint8_t>((caps & 0x09) | 0x02)), lastReceive_(now),
      lastPing_(now) {
    if (chunk < 20 || chunk > 512) fail(Fault::incompatible);
    localNonce_ = MeshBytes::random(16);
    const double pieces = std::ceil(double(helloSize) / double(chunk - 6));
    // Small chunks get longer. A 1,605-byte hello at chunk 20 takes 115 pieces, so 0.204 × 115 × 4
    // is about 94 s; at chunk 512 it takes 4 pieces, about 9 s, and the 15 s minimum applies.
    deadline_ = now + std::max((double(chunk) * 0.0007 + 0.19) * pieces * 4, 15.0);
}

// Checks the shape of a payload alone. Whether the kind is in turn is decided by send and receive,
// which both call this first.
bool MeshLinkSession::valid(std::uint8_t kind, ByteView payload) {
    const std::size_t n = payload.size();
    switch (kind) {
    case 2:
    case 3:
    case 8: return n == 0;
    case 4: return counted(payload, 16).has_value();
    case 5: return counted(payload, 2).has_value();
    case 6: return std::find(envelopeSizes.begin(), envelopeSizes.end(), n) != envelopeSizes.end();
    case 9:
    case 10: return n == 16;
    case 16:
    case 17: return n == 2;
    case 18: return n == 1648;
    case 19: return n == 1632;
    case 20:
    case 21: return n == 32;
    // 8,175 bytes plus the kind byte and the 16 bytes of sealing make 8,192, the longest message
    // the pieces carry.
    case 22: return n >= 28 && n <= 8175;
    case 23: return n == 48;
    case 24: return n == 1 && payload[0] >= 1 && payload[0] <= 6;
    default: return false;
    }
}

Bytes MeshLinkSession::hello(ByteView x, ByteView tail) const {
    // The last two bytes announce 8,192 as the largest message; handshake turns away a peer that
    // announces less.
    Bytes out{0x01, 0x01, localCaps_, 0x20, 0x00};
    out.insert(out.end(), x.begin(), x.end());
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

MeshLinkEvents MeshLinkSession::start() {
    if (!central_ || offer_ || cipher_) return {};
    MeshHybridOffer offer = MeshHybridOffer::make();
    Bytes own = hello(offer.x(), offer.kem());
    offer_ = std::move(offer);
    // Kept until the reply arrives, because the exact bytes sent go into the key salt.
    ownHello_ = own;
    return {MeshLinkEvent::write(std::move(own))};
}

MeshLinkEvent MeshLinkSession::encrypted(std::uint8_t kind, ByteView payload) {
    // Frames carry no number and the peer counts them itself, so the returned writes must go out
    // complete and in the order they were made.
    if (!cipher_ || tx == seqEnd) fail(Fault::expired);
    const Secret& key = central_ ? cipher_->c2p : cipher_->p2c;
    Bytes sealed = MeshLinkCipher::seal(kind, payload, key.view(), tx);
    ++tx;
    return MeshLinkEvent::write(std::move(sealed));
}

std::optional<MeshLinkEvent> MeshLinkSession::send(std::uint8_t kind, ByteView payload, double now) {
    if (!remoteNonce_ || !valid(kind, payload)) return std::nullopt;
    switch (kind) {
    // The session sends kinds 2, 3 and 9 by itself, so callers may not.
    case 2:
    case 3:
    case 9:
    case 10: return std::nullopt;
    case 4:
        // An inventory answers a pull and uses up one received. Its count is kept to check the
        // request that may follow: after 3 entries, indices 0 to 2 are accepted.
        if (pullsIn_ <= 0) return std::nullopt;
        --pullsIn_;
        haveOut_ = payload[0];
        break;
    case 5:
        if (!haveIn_ || payload[0] > *haveIn_ || !indicesBelow(payload, *haveIn_)) return std::nullopt;
        // One inventory allows one request.
        haveIn_.reset();
        break;
    case 8:
        if ((pullSent_ && now - *pullSent_ < 60) || pullsOut_ >= 4) return std::nullopt;
        pullSent_ = now;
        ++pullsOut_;
        break;
    case 6: break;
    default:
        if (!pairingAllowed()) return std::nullopt;
        break;
    }
    return encrypted(kind, payload);
}

MeshLinkEvents MeshLinkSession::handshake(const Bytes& m, double now) {
    if (m.size() <= 1 || m[0] != 0x01) fail(Fault::protocolViolation);
    // Tested before the length, so a hello of another version ends as incompatible even if its
    // size differs.
    if (m[1] != 0x01) fail(Fault::incompatible);
    if (m.size() != helloSize) fail(Fault::protocolViolation);
    if ((m[2] & 0x02) == 0 || ((m[3] << 8) | m[4]) < 8192) fail(Fault::incompatible);
    const ByteView x = ByteView(m).subspan(5, 32);
    const ByteView tail = ByteView(m).subspan(37, 1568);
    MeshLinkEvents out;
    if (central_) {
        if (!offer_ || !ownHello_) fail(Fault::protocolViolation);
        Secret secret;
        try {
            secret = offer_->finish(x, tail);
        } catch (...) {
            // The offer is discarded on failure as well as success, so it serves for a single
            // exchange.
            offer_.reset();
            ownHello_.reset();
            throw;
        }
        cipher_.emplace(secret, *ownHello_, m);
        offer_.reset();
        ownHello_.reset();
    } else {
        MeshHybridOffer::Answer answer = MeshHybridOffer::answer(x, tail);
        Bytes reply = hello(answer.x, answer.ciphertext);
        // The cipher must be set up before the reply is moved into its event.
        cipher_.emplace(answer.secret, m, reply);
        out.push_back(MeshLinkEvent::write(std::move(reply)));
    }
    peerCaps_ = m[2];
    out.push_back(encrypted(9, localNonce_));
    proofDeadline_ = now + 60;
    return out;
}

MeshLinkEvents MeshLinkSession::receive(ByteView piece, double now) {
    if ((!cipher_ && now >= deadline_) || (proofDeadline_ && now >= *proofDeadline_)) fail(Fault::expired);
    std::optional<Bytes> message = pieces_.receive(piece, now);
    // Accepted pieces count as a sign of life, so a long message arriving slowly does not look
    // like silence.
    lastReceive_ = std::max(lastReceive_, pieces_.last());
    if (!message) return {};
    if (!cipher_) return handshake(*message, now);
    if (rx_ == seqEnd) fail(Fault::expired);
    const Secret& key = central_ ? cipher_->p2c : cipher_->c2p;
    auto [kind, payload] = MeshLinkCipher::open(*message, key.view(), rx_);
    ++rx_;
    // The first sealed frame must be kind 9, and no later one may be.
    if (!valid(kind, payload) || (kind == 9) != !remoteNonce_) fail(Fault::protocolViolation);
    lastReceive_ = now;
    MeshLinkEvents out;
    switch (kind) {
    case 2: out.push_back(encrypted(3, {})); break;
    case 3: break;
    case 4:
        if (pullsOut_ <= 0) fail(Fault::protocolViolation);
        --pullsOut_;
        haveIn_ = payload[0];
        out.push_back(MeshLinkEvent::frame(kind, std::move(payload)));
        break;
    case 5:
        // A request is valid just once per inventory sent, and within the count that inventory
        // gave.
        if (!haveOut_ || payload[0] > *haveOut_ || !indicesBelow(payload, *haveOut_)) fail(Fault::protocolViolation);
        haveOut_.reset();
        out.push_back(MeshLinkEvent::frame(kind, std::move(payload)));
        break;
    case 8:
        if (pullReceived_ && now - *pullReceived_ < 60) fail(Fault::protocolViolation);
        pullReceived_ = now;
        // Unanswered pulls saturate rather than fail: a peer that does not
        // relay never answers, and the other side keeps pulling.
        pullsIn_ = std::min(pullsIn_ + 1, 4);
        out.push_back(MeshLinkEvent::frame(kind, std::move(payload)));
        break;
    case 6: out.push_back(MeshLinkEvent::frame(kind, std::move(payload))); break;
    case 9:
        proofDeadline_.reset();
        // Copied, since the payload itself is moved into the event on the next line.
        remoteNonce_ = payload;
        out.push_back({MeshLinkEvent::Type::duplicate, 0, std::move(payload)});
        out.push_back({MeshLinkEvent::Type::opened, 0, {}});
        break;
    case 10: out.push_back({MeshLinkEvent::Type::duplicateProof, 0, std::move(payload)}); break;
    default:
        if (!pairingAllowed()) fail(Fault::protocolViolation);
        out.push_back(MeshLinkEvent::frame(kind, std::move(payload)));
        break;
    }
    return out;
}

MeshLinkEvents MeshLinkSession::tick(double now) {
    pieces_.expire(now);
    if (proofDeadline_ && now >= *proofDeadline_) fail(Fault::expired);
    if (!cipher_) {
        if (now >= deadline_) fail(Fault::expired);
        return {};
    }
    const double silence = now - lastReceive_;
    // With regular ticks, a peer last heard at 100 s is pinged at about 120 s and 140 s, and the
    // link ends at 160 s.
    if (silence >= 60) fail(Fault::expired);
    if (silence < 20 || !remoteNonce_) return {};
    if (now - lastPing_ < 20) return {};
    lastPing_ = now;
    return {encrypted(2, {})};
}

std::optional<Bytes> MeshLinkSession::duplicateOrder() const {
    if (!remoteNonce_) return std::nullopt;
    // Putting the smaller nonce first gives both ends the same hash, whichever of them is local.
    const bool localFirst = std::lexicographical_compare(localNonce_.begin(), localNonce_.end(),
                                                         remoteNonce_->begin(), remoteNonce_->end());
    Bytes both = localFirst ? localNonce_ : *remoteNonce_;
    const Bytes& second = localFirst ? *remoteNonce_ : localNonce_;
    both.insert(both.end(), second.begin(), second.end());
    return MeshBytes::sha256(both);
}

}  // namespace qel
