/*
 * Drives one pairing attempt as a state machine over phase_, with both roles in one class.
 * receive() checks role, phase and size before it acts on a message; setup() then turns the shared
 * secret, both opening messages and the revealed nonce into session keys and the code. From there
 * confirm() and receive() set flags, and advance() sends whatever those flags now permit. The new
 * record waits in prepared_ until the peer's final proof arrives, and then moves to result_.
 */
#include "QELClassicMessaging/Mesh/Crypto/MeshPairExchange.h"

#include "QELClassicMessaging/Mesh/Crypto/MeshBytes.h"
#include "QELClassicMessaging/Mesh/Crypto/MeshPairError.h"
#include "QELClassicMessaging/Mesh/Crypto/MeshPairSecrets.h"
#include "QELWire/UTF8.h"

#include <algorithm>
#include <array>

namespace qel {

namespace {

using Code = MeshPairError::Code;

// Being noreturn lets receive() end its default case here without returning a value.
[[noreturn]] void fail(Code code) { throw MeshPairError(code); }

// 16 bytes of pairing identifier, 32 of X25519 key, 1,568 of ML-KEM key and 32 of nonce
// commitment.
constexpr std::size_t offerSize = 1648;
// 32 bytes of X25519 key, 1,568 of ML-KEM ciphertext and 32 of B's nonce.
constexpr std::size_t answerSize = 1632;

// Scalars in storage that is wiped when released: what the user typed as
// the comparison code passes through it.
using Scalars = std::basic_string<char32_t, std::char_traits<char32_t>, WipingAllocator<char32_t>>;

// Decodes well-formed UTF-8 into scalars.
Scalars scalarsOf(std::string_view text) {
    Scalars out;
    // A scalar takes at least one byte, so this capacity suffices and the buffer does not regrow.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        // The lead byte gives the number of continuation bytes, which are read without a bounds
        // check; callers must test isWellFormedUTF8 first. E2 82 AC has two extra bytes: c goes
        // 0x2, 0x82, 0x20AC.
        int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; k <= extra; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(c);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

// White space and newlines as Unicode counts them.
bool isSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Writes a big-endian 16-bit length and then the bytes, so 300 bytes start with 01 2C. A part must
// fit in 65,535 bytes for Cursor::counted() to read it back.
void putCounted(Bytes& out, ByteView part) {
    out.push_back(static_cast<std::uint8_t>(part.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(part.size()));
    out.insert(out.end(), part.begin(), part.end());
}

// Reads a buffer front to back. The views it returns point into that buffer, which must outlive
// them.
class Cursor {
public:
    explicit Cursor(ByteView b) : b_(b) {}
    ByteView fixed(std::size_t n) {
        // at_ stays at or below the size, so the subtraction cannot wrap.
        if (b_.size() - at_ < n) fail(Code::malformed);
        ByteView out = b_.subspan(at_, n);
        at_ += n;
        return out;
    }
    std::uint16_t u16() {
        ByteView two = fixed(2);
        return static_cast<std::uint16_t>((two[0] << 8) | two[1]);
    }
    ByteView counted() { return fixed(u16()); }
    bool atEnd() const { return at_ == b_.size(); }

private:
    ByteView b_;
    std::size_t at_ = 0;
};

}  // namespace

MeshPairExchange::MeshPairExchange(bool roleA, MeshDeviceIdentity identity, std::string name)
    : roleA_(roleA), identity_(std::move(identity)), name_(std::move(name)) {}

bool MeshPairExchange::validName(std::string_view text) {
    // Must come first, since scalarsOf() relies on well-formed input. The empty test below
    // likewise guards front() and back().
    if (!isWellFormedUTF8(text)) return false;
    const Scalars scalars = scalarsOf(text);
    if (scalars.empty() || scalars.size() > 64) return false;
    if (isSpace(scalars.front()) || isSpace(scalars.back())) return false;
    return std::none_of(scalars.begin(), scalars.end(),
                        [](char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); });
}

// Each direction has its own key, which seals two messages: the identity with nonce number 1 and
// the final proof with number 2.
Bytes MeshPairExchange::messageKey(bool senderA) const {
    return MeshBytes::derive(session_.view(), senderA ? "pair|a2b" : "pair|b2a");
}

MeshPairExchange::Messages MeshPairExchange::start() {
    if (!roleA_ || phase_ != Phase::fresh || !validName(name_)) fail(Code::malformed);
    MeshHybridOffer offer = MeshHybridOffer::make();
    Bytes nonce = MeshBytes::random(32);
    Bytes p1 = MeshBytes::random(16);
    p1.insert(p1.end(), offer.x().begin(), offer.x().end());
    p1.insert(p1.end(), offer.kem().begin(), offer.kem().end());
    // The hash binds A to its nonce before it sees B's answer. The nonce itself goes out later as
    // the reveal.
    const Bytes commitment = MeshBytes::sha256(nonce);
    p1.insert(p1.end(), commitment.begin(), commitment.end());
    offer_ = std::move(offer);
    nonce_ = Secret::consume(nonce);
    p1_ = p1;
    phase_ = Phase::offered;
    return {{18, std::move(p1)}};
}

MeshPairExchange::Messages MeshPairExchange::receive(std::uint8_t kind, ByteView body, const Lookup& lookup,
                                                     const Seen& seen, const MarkSeen& markSeen) {
    switch (kind) {
    case 18: {
        if (roleA_ || phase_ != Phase::fresh || body.size() != offerSize || !validName(name_)) fail(Code::malformed);
        const ByteView pid = body.subspan(0, 16);
        // Tested before the key agreement. markSeen() runs after answer() has succeeded, so an
        // offer with unusable keys does not use up its identifier.
        if (seen(pid)) fail(Code::replay);
        MeshHybridOffer::Answer answer = MeshHybridOffer::answer(body.subspan(16, 32), body.subspan(48, 1568));
        const Bytes nonce = MeshBytes::random(32);
        markSeen(pid);
        secret_ = std::move(answer.secret);
        p1_.assign(body.begin(), body.end());
        p2_ = answer.x;
        p2_.insert(p2_.end(), answer.ciphertext.begin(), answer.ciphertext.end());
        p2_.insert(p2_.end(), nonce.begin(), nonce.end());
        phase_ = Phase::answered;
        return {{19, p2_}};
    }
    case 19: {
        if (!roleA_ || phase_ != Phase::offered || !offer_ || body.size() != answerSize) fail(Code::malformed);
        secret_ = offer_->finish(body.subspan(0, 32), body.subspan(32, 1568));
        // Drops the private halves once the secret exists; a second answer then fails the check
        // above.
        offer_.reset();
        p2_.assign(body.begin(), body.end());
        const Bytes reveal(nonce_.view().begin(), nonce_.view().end());
        setup(reveal);
        return {{20, reveal}};
    }
    case 20: {
        if (roleA_ || phase_ != Phase::answered || body.size() != 32) fail(Code::authentication);
        // The commitment is the last 32 bytes of the stored offer, from byte 1,616 on.
        if (!MeshBytes::same(MeshBytes::sha256(body), ByteView(p1_).subspan(offerSize - 32))) {
            fail(Code::authentication);
        }
        setup(body);
        return {};
    }
    case 21: {
        if (phase_ != Phase::comparison || peerConfirmed_) fail(Code::authentication);
        // The MAC covers the sender's letter, so this side's own confirmation sent back to it does
        // not match. It is accepted even before the local user has typed the code.
        const Bytes expected = MeshBytes::mac(session_.view(), "pair|confirm|", Bytes{letter(!roleA_)});
        if (!MeshBytes::same(body, expected)) fail(Code::authentication);
        peerConfirmed_ = true;
        return {};
    }
    case 22: {
        // The peer's confirmation must have come first, and a second identity is refused once
        // peer_ is set.
        if (phase_ != Phase::comparison || !peerConfirmed_ || peer_ || body.size() > 8192) fail(Code::malformed);
        Bytes key = messageKey(!roleA_);
        Bytes plain;
        try {
            plain = MeshBytes::decrypt(body, key, MeshPairSession::nonce(!roleA_, 1), transcript_);
        } catch (...) {
            // The derived key is wiped on the failing path as well as on the normal one below.
            Secret::wipe(key);
            throw;
        }
        Secret::wipe(key);
        readPeer(plain, lookup);
        // B may now send its identity and proof, if its user has confirmed; otherwise confirm()
        // does so later. A has sent its identity by this point and adds its proof.
        return advance(lookup);
    }
    case 23: {
        if (phase_ != Phase::finishing || !prepared_ || body.size() != 48) fail(Code::malformed);
        Bytes key = messageKey(!roleA_);
        Bytes plain;
        try {
            plain = MeshBytes::decrypt(body, key, MeshPairSession::nonce(!roleA_, 2), transcript_);
        } catch (...) {
            Secret::wipe(key);
            throw;
        }
        Secret::wipe(key);
        // The proof's key comes from the new pair keys, so a match shows that the peer derived the
        // same ones. The record becomes the result after that.
        if (!MeshBytes::same(plain, MeshBytes::mac(doneKey_.view(), "pair|done|", Bytes{letter(!roleA_)}))) {
            fail(Code::authentication);
        }
        result_ = std::move(prepared_);
        // Moving from an optional leaves it engaged, so the reset is what makes prepared() read
        // empty.
        prepared_.reset();
        phase_ = Phase::done;
        return {};
    }
    default:
        fail(Code::malformed);
    }
}

// Both roles pass the same inputs in the same order, which is what gives them equal transcripts,
// keys and codes.
void MeshPairExchange::setup(ByteView reveal) {
    MeshPairSession s(secret_, p1_, p2_, reveal);
    transcript_ = std::move(s.transcript);
    session_ = std::move(s.session);
    sas_ = std::move(s.sas);
    phase_ = Phase::comparison;
}

MeshPairExchange::Messages MeshPairExchange::confirm(std::string_view typed, const Lookup& lookup) {
    if (phase_ != Phase::comparison || !sas_ || ownConfirmed_) fail(Code::malformed);
    if (!isWellFormedUTF8(typed)) fail(Code::malformed);
    // The digits typed, gathered where nothing is left behind on the heap.
    struct Digits {
        std::array<std::uint8_t, 8> at{};
        std::size_t count = 0;
        // The destructor also runs when a check below throws, so partly typed digits are wiped
        // too.
        ~Digits() { qel_crypto_cleanse(at.data(), at.size()); }
    } code;
    for (char32_t c : scalarsOf(typed)) {
        if (isSpace(c)) continue;
        // White space is skipped, so "1234 5678" counts as eight digits. A ninth digit finds the
        // array full and is refused.
        if (c < '0' || c > '9' || code.count == code.at.size()) fail(Code::malformed);
        code.at[code.count++] = static_cast<std::uint8_t>(c);
    }
    if (code.count != code.at.size()) fail(Code::malformed);
    const std::string_view expected = sas_->view();
    if (!MeshBytes::same(code.at, ByteView(reinterpret_cast<const std::uint8_t*>(expected.data()), expected.size()))) {
        fail(Code::codeMismatch);
    }
    ownConfirmed_ = true;
    // The confirmation goes first because the peer refuses an identity that arrives before it. A
    // then adds its identity; B adds identity and proof if A's identity is already in.
    Messages out{{21, MeshBytes::mac(session_.view(), "pair|confirm|", Bytes{letter(roleA_)})}};
    Messages more = advance(lookup);
    out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    return out;
}

void MeshPairExchange::readPeer(ByteView plain, const Lookup& lookup) {
    // Reads the fields in the order in which advance() writes them; bytes left over at the end are
    // refused.
    Cursor cursor(plain);
    const ByteView spki = cursor.counted();
    const ByteView pq = cursor.counted();
    const ByteView nameBytes = cursor.counted();
    const std::uint16_t known = cursor.u16();
    const ByteView ecSig = cursor.counted();
    const ByteView pqSig = cursor.counted();
    if (!cursor.atEnd()) fail(Code::malformed);
    const std::string name(textOf(nameBytes));
    // A known generation of 0xFFFF has no successor, so it is refused here.
    if (!isWellFormedUTF8(nameBytes) || !validName(name) || known == 0xFFFF) fail(Code::malformed);
    // The signatures cover this attempt's transcript and the sender's role, which ties the keys to
    // this exchange.
    MeshDeviceIdentity::verify(MeshPairSession::idTranscript(transcript_, !roleA_), spki, pq, ecSig, pqSig);
    Bytes fp = MeshDeviceIdentity::fingerprint(spki, pq);
    const std::string legacy = MeshBytes::hex(MeshBytes::sha256(spki));
    if (legacy == identity_.legacyID() || MeshBytes::same(fp, MeshDeviceIdentity::fingerprint(identity_.spki, identity_.pq))) {
        fail(Code::untrusted);
    }
    // The legacy identifier hashes spki alone, while the fingerprint takes in pq as well. A known
    // contact whose pq has changed is therefore caught here.
    if (const MeshPairRecord* stored = lookup(legacy); stored && !MeshBytes::same(stored->fingerprint, fp)) {
        fail(Code::untrusted);
    }
    peer_ = Peer{name, std::move(fp), legacy, known};
}

// Can be called after any event: identitySent_ and phase_ keep each message from going out twice.
// A sends its identity first, and B holds its own back until it has read A's.
MeshPairExchange::Messages MeshPairExchange::advance(const Lookup& lookup) {
    Messages out;
    if (!ownConfirmed_) return out;
    if (!roleA_ && !peer_) return out;
    if (!identitySent_) {
        std::uint16_t known = 0;
        // A has no peer_ yet when it sends its identity, so it reports 0; B reports the generation
        // it has stored.
        if (peer_) {
            if (const MeshPairRecord* stored = lookup(peer_->legacy)) known = stored->generation;
        }
        if (known == 0xFFFF) fail(Code::exhausted);
        const auto [ecSig, pqSig] = identity_.sign(MeshPairSession::idTranscript(transcript_, roleA_));
        Bytes plain;
        putCounted(plain, identity_.spki);
        putCounted(plain, identity_.pq);
        putCounted(plain, bytesOf(name_));
        plain.push_back(static_cast<std::uint8_t>(known >> 8));
        plain.push_back(static_cast<std::uint8_t>(known));
        putCounted(plain, ecSig);
        putCounted(plain, pqSig);
        Bytes key = messageKey(roleA_);
        Bytes sealed = MeshBytes::encrypt(plain, key, MeshPairSession::nonce(roleA_, 1), transcript_);
        Secret::wipe(key);
        known_ = known;
        out.push_back({22, std::move(sealed)});
        identitySent_ = true;
    }
    if (peer_ && phase_ == Phase::comparison) {
        // Both sides take the higher reported value plus one. If A reports 0 and B reports 5, both
        // choose 6, and A refuses below if its own record is already at 6 or above. The 32-bit sum
        // cannot wrap.
        const std::uint32_t wide = std::uint32_t{std::max(known_, peer_->known)} + 1;
        if (wide > 0xFFFF) fail(Code::exhausted);
        const auto generation = static_cast<std::uint16_t>(wide);
        if (const MeshPairRecord* stored = lookup(peer_->legacy); stored && stored->generation >= generation) {
            fail(Code::replay);
        }
        const Bytes own = MeshDeviceIdentity::fingerprint(identity_.spki, identity_.pq);
        // Ordered by role and not by own and peer, so both sides feed the key derivation
        // identically.
        const ByteView a = roleA_ ? ByteView(own) : ByteView(peer_->fp);
        const ByteView b = roleA_ ? ByteView(peer_->fp) : ByteView(own);
        const MeshPairKeys keys(secret_, ByteView(p1_).subspan(0, 16), generation, a, b, p1_, p2_);
        prepared_.emplace(peer_->fp, peer_->legacy, peer_->name, generation, keys, roleA_);
        // The shared secret has served its last use; the proof and the record work from keys
        // derived from it.
        secret_ = Secret();
        doneKey_ = keys.done.copy();
        const Bytes proof = MeshBytes::mac(doneKey_.view(), "pair|done|", Bytes{letter(roleA_)});
        Bytes key = messageKey(roleA_);
        Bytes sealed = MeshBytes::encrypt(proof, key, MeshPairSession::nonce(roleA_, 2), transcript_);
        Secret::wipe(key);
        out.push_back({23, std::move(sealed)});
        phase_ = Phase::finishing;
    }
    return out;
}

}  // namespace qel
