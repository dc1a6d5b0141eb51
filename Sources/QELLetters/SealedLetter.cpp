/*
 * Seals a payload from one persona to another's key bundle, and opens such a letter again. Both
 * directions combine an X25519 and an ML-KEM secret into one key, bound to the header and both
 * fingerprints, and encrypt the inner part with the header as associated data. The sender's
 * signature lies inside the encryption and covers a transcript that both sides rebuild through the
 * same function. Field order, widths and key inputs must therefore change on both sides together.
 */
#include "QELLetters/SealedLetter.h"
#include "QELWire/Secret.h"

#include "QELWire/Binary.h"
#include "QELWire/HybridSignature.h"
#include "QELWire/Keys.h"
#include "QELWire/WireError.h"

#include <algorithm>
#include <limits>

namespace qel {

namespace {

constexpr std::string_view transcriptLabel = "yelto-letter-1";
// Header, tag, login length, identifier, timestamp and payload length.
constexpr std::size_t fixedInner = 1653;
constexpr std::size_t clampMS = 300000;

Bytes fingerprintBytes(const std::string& hex) {
    if (hex.size() != 64) throw WireError::format;
    return Hex::decode(hex, 32);
}

// The name is the one part of variable width, so the parts need no length prefixes. A 5-byte login
// gives 14 + 1 + 32 + 32 + 5 + 16 + 8 + 32 = 140 bytes. Including the recipient's fingerprint and
// the header hash ties the signature to this recipient and this encapsulation.
Bytes transcript(LetterCrypto& crypto, const std::string& fingerprint, ByteView hash, ByteView name, ByteView id,
                 ByteView stamp, ByteView payload) {
    const Bytes recipient = fingerprintBytes(fingerprint);
    const Bytes payloadHash = crypto.sha256(payload);
    Bytes out(transcriptLabel.begin(), transcriptLabel.end());
    out.reserve(out.size() + 1 + 32 + 32 + name.size() + 16 + 8 + 32);
    out.push_back(0);
    out.insert(out.end(), recipient.begin(), recipient.end());
    out.insert(out.end(), hash.begin(), hash.end());
    out.insert(out.end(), name.begin(), name.end());
    out.insert(out.end(), id.begin(), id.end());
    out.insert(out.end(), stamp.begin(), stamp.end());
    out.insert(out.end(), payloadHash.begin(), payloadHash.end());
    return out;
}

// Writes the header and fills `shared` (X25519 then ML-KEM secret).
Bytes encapsulate(const VerifiedBundle& to, LetterSecret& shared, LetterCrypto& crypto) {
    // The X25519 call below takes a bare pointer, so the length has to be checked here; the ML-KEM
    // call is given its length.
    if (to.x25519PublicKey.size() != 32) throw WireError::format;
    const LetterSecret ephemeral = crypto.random(32);
    Bytes header(SealedLetter::magic.begin(), SealedLetter::magic.end());
    header.reserve(SealedLetter::headerLength);
    appendBigEndian(header, to.epoch, 4);
    // Magic and epoch fill bytes 0 to 6. The resize makes room for the ephemeral public key at 7
    // and the ML-KEM ciphertext at 39, which are written in place.
    header.resize(SealedLetter::headerLength);
    letterCheck(qel_crypto_x25519_public(crypto.context(), ephemeral.pointer(), header.data() + 7));
    letterCheck(qel_crypto_mlkem1024_encapsulate(crypto.context(), to.mlkemPublicKey.data(), to.mlkemPublicKey.size(),
                                                 header.data() + 39, shared.pointer() + 32));
    letterCheck(qel_crypto_x25519(crypto.context(), ephemeral.pointer(), to.x25519PublicKey.data(), shared.pointer()));
    return header;
}

// Reads the inner plaintext front to back.
class InnerReader {
public:
    explicit InnerReader(ByteView bytes) : bytes_(bytes) {}
    ByteView read(std::size_t n) {
        // Subtracting from the size cannot wrap, because at_ never passes the end, whereas at_ + n
        // might for a huge length.
        if (bytes_.size() - at_ < n) throw WireError::format;
        ByteView out = bytes_.subspan(at_, n);
        at_ += n;
        return out;
    }
    ByteView field(std::size_t width) {
        const ByteView prefix = read(width);
        std::size_t n = 0;
        // The prefix is big-endian: 00 00 01 2C reads as 300. The returned view points into the
        // caller's buffer, not at a copy.
        for (std::uint8_t b : prefix) n = (n << 8) | b;
        return read(n);
    }
    bool atEnd() const { return at_ == bytes_.size(); }

private:
    ByteView bytes_;
    std::size_t at_ = 0;
};

OpenedLetter verifyInner(LetterCrypto& crypto, ByteView inner, const VerifiedBundle& author,
                         const std::string& recipientFingerprint, ByteView headerHash) {
    InnerReader reader(inner);
    const ByteView login = reader.field(2);
    const ByteView id = reader.read(16);
    const ByteView stamp = reader.read(8);
    const ByteView payload = reader.field(4);
    const ByteView ecdsa = reader.field(2);
    const ByteView mldsa = reader.field(2);
    // Leftover bytes are refused, so nothing unsigned can trail the signature.
    if (!reader.atEnd()) throw WireError::format;
    // The login inside the letter must match the bundle whose keys check the signature.
    if (textOf(login) != author.login) throw WireError("sender");
    const Bytes message = transcript(crypto, recipientFingerprint, headerHash, login, id, stamp, payload);
    const HybridSignature signature(Fingerprint::fromHex(author.fingerprint), Bytes(ecdsa.begin(), ecdsa.end()),
                                    Bytes(mldsa.begin(), mldsa.end()));
    HybridSignature::verify(message, signature, KeyObject(author.identitySPKI, author.mldsaPublicKey),
                            KeyRole::persona);
    std::uint64_t timestamp = 0;
    for (std::uint8_t b : stamp) timestamp = (timestamp << 8) | b;
    // Copies are needed because the views point into the inner buffer, which open wipes on return.
    return OpenedLetter{author.login, Bytes(id.begin(), id.end()), timestamp, PlainBytes(payload.begin(), payload.end())};
}

}  // namespace

std::uint64_t OpenedLetter::clampedTimestampMS(std::uint64_t nowMS) const {
    // Near the top of the range the sum would wrap to a small number and pull every timestamp
    // down. Otherwise, with nowMS at 1000000, a stamp of 1500000 becomes 1300000, while earlier
    // stamps stay as they are.
    if (nowMS > std::numeric_limits<std::uint64_t>::max() - clampMS) return timestampMS;
    return std::min(timestampMS, nowMS + clampMS);
}

std::pair<Bytes, Bytes> SealedLetter::seal(const Persona& sender, const VerifiedBundle& recipient, ByteView payload,
                                           std::uint64_t nowMS, const std::optional<Bytes>& messageID,
                                           LetterRandom& random) {
    if (payload.size() > maxPayload) throw WireError::format;
    if (messageID && messageID->size() != 16) throw WireError::format;
    // notAfter is in seconds, so nowMS is divided down; a bundle is still accepted during its last
    // second.
    if (recipient.notAfter.value < nowMS / 1000) throw WireError("expired");
    LetterCrypto crypto(random);
    Bytes id;
    if (messageID) {
        id = *messageID;
    } else {
        const LetterSecret drawn = crypto.random(16);
        id.assign(drawn.view().begin(), drawn.view().end());
    }
    LetterSecret shared(64);
    const Bytes header = encapsulate(recipient, shared, crypto);
    const Bytes headerHash = crypto.sha256(header);
    // The sender's fingerprint comes before the recipient's. open must pass them in the same order
    // or it derives another key.
    const LetterSecret key = crypto.letterKey(shared, headerHash, sender.fingerprint(), recipient.fingerprint);
    const Bytes login = bytesOf(sender.login());
    if (login.size() > 0xFFFF) throw WireError::format;
    Bytes stamp;
    appendBigEndian(stamp, nowMS, 8);
    const Bytes message = transcript(crypto, recipient.fingerprint, headerHash, login, id, stamp, payload);
    const Bytes signature = sender.sign(message, crypto);
    // Checks the finished blob's size before encrypting. A 5-byte login, a 1024-byte payload and a
    // 4701-byte signature give 5 + 1653 + 1024 + 4701 = 7383.
    if (login.size() + fixedInner + payload.size() + signature.size() > limit) throw WireError::format;

    Bytes inner;
    WipeOnExit wipeInner{inner};
    // Reserving the full size keeps the vector from reallocating, which would leave plaintext in
    // released memory that wipeInner cannot reach.
    inner.reserve(2 + login.size() + 16 + 8 + 4 + payload.size() + signature.size());
    appendLetterField(inner, login);
    inner.insert(inner.end(), id.begin(), id.end());
    inner.insert(inner.end(), stamp.begin(), stamp.end());
    appendBigEndian(inner, payload.size(), 4);
    inner.insert(inner.end(), payload.begin(), payload.end());
    inner.insert(inner.end(), signature.begin(), signature.end());

    const Bytes sealed = crypto.aead(inner, header, key, true);
    Bytes blob;
    blob.reserve(header.size() + sealed.size());
    blob.insert(blob.end(), header.begin(), header.end());
    blob.insert(blob.end(), sealed.begin(), sealed.end());
    return {std::move(id), std::move(blob)};
}

OpenedLetter SealedLetter::open(const Persona& recipient, ByteView blob, const std::string& sender,
                                const Resolve& resolve) {
    // The length test comes first because the header is then read at fixed offsets.
    if (blob.size() < minimumLength || blob.size() > limit || !std::equal(magic.begin(), magic.end(), blob.begin())) {
        throw WireError::format;
    }
    LetterCrypto crypto;
    const ByteView header = blob.first(headerLength);
    const std::uint32_t epoch = (std::uint32_t{header[3]} << 24) | (std::uint32_t{header[4]} << 16) |
                                (std::uint32_t{header[5]} << 8) | std::uint32_t{header[6]};
    // The epoch in the header selects the private keys. Their notAfter is not consulted, so a
    // letter to an older epoch still opens while that epoch is held.
    const Persona::Epoch& keys = recipient.encryptionKeys(epoch);
    LetterSecret shared(64);
    letterCheck(qel_crypto_x25519(crypto.context(), keys.x25519.pointer(), header.data() + 7, shared.pointer()), "auth");
    // By ML-KEM's design an altered ciphertext still yields a secret, just a different one, so the
    // mismatch shows up at the decryption below.
    letterCheck(qel_crypto_mlkem1024_decapsulate(crypto.context(), keys.mlkem.pointer(), header.data() + 39, 1568,
                                                 shared.pointer() + 32),
                "auth");
    // The author is resolved before decryption because the author's fingerprint is an input to the
    // key.
    const std::optional<VerifiedBundle> author = resolve(sender);
    if (!author || author->login != sender) throw WireError("sender");
    const Bytes headerHash = crypto.sha256(header);
    const LetterSecret key = crypto.letterKey(shared, headerHash, author->fingerprint, recipient.fingerprint());
    Bytes inner = crypto.aead(blob.subspan(headerLength), header, key, false);
    WipeOnExit wipeInner{inner};
    return verifyInner(crypto, inner, *author, recipient.fingerprint(), headerHash);
}

}  // namespace qel
