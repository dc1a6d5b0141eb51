/*
 * Turns audio frames and route proofs into encrypted datagrams and back. The constructor derives
 * separate keys and nonce salts for the two directions, and sealAt() and decrypt() are the shared
 * cipher steps beneath audio and proofs. Audio numbers come from a counter, while proof numbers
 * come from the caller and lie in a range of their own once the proof scheme is on. Incoming audio
 * is parsed, authenticated and only then checked against the replay window; proofs bypass that
 * window.
 */
#include "QELClassicAccount/Calls/Voice/ClassicVoicePackets.h"

#include "CQELCrypto/qel_crypto.h"
#include "QELClassicAccount/Audio/ClassicVoiceError.h"

#include <algorithm>
#include <memory>
#include <string>

namespace qel {

namespace {

using Code = ClassicVoiceError::Code;

constexpr char labelPrefix[] = "yelto-call-audio-1|";

struct Context {
    Context() : ctx(qel_crypto_create()) {}
    ~Context() { qel_crypto_destroy(ctx); }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    qel_crypto_ctx* ctx;
};

// One handle per thread: the codec is used on one thread at a time, and the
// handle costs an allocation the hot path should not pay.
qel_crypto_ctx* crypto() {
    thread_local Context context;
    if (context.ctx == nullptr) throw ClassicVoiceError::audio(-1);
    return context.ctx;
}

// Fills `length` bytes by HKDF-SHA256; a different `info` label gives independent output from the
// same shares.
Bytes derive(ByteView material, ByteView salt, const std::string& info, std::size_t length) {
    Bytes out(length, 0);
    if (qel_crypto_hkdf_sha256(crypto(), material.data(), material.size(), salt.data(), salt.size(),
                               reinterpret_cast<const std::uint8_t*>(info.data()), info.size(), out.data(),
                               out.size()) != 1) {
        throw ClassicVoiceError::audio(-1);
    }
    return out;
}

// Writes the low 48 bits, highest byte first: 0x0102 becomes 00 00 00 00 01 02.
void putSequence(std::uint8_t* out, std::uint64_t sequence) {
    for (int i = 0; i < 6; ++i) out[i] = static_cast<std::uint8_t>(sequence >> (8 * (5 - i)));
}

}  // namespace

ClassicVoicePackets::ClassicVoicePackets(ByteView callID, ByteView callerShare, ByteView calleeShare, bool isCaller) {
    if (callID.size() != 16 || callerShare.size() != 32 || calleeShare.size() != 32) {
        throw ClassicVoiceError(Code::invalidFrame);
    }
    // The caller's share comes first on both sides, whatever the local role, since both must
    // derive from identical material.
    Bytes material(callerShare.begin(), callerShare.end());
    material.insert(material.end(), calleeShare.begin(), calleeShare.end());
    // The labels swap with the role, so what the caller derives as outgoing is what the callee
    // derives as incoming.
    const std::string out = isCaller ? "c2s" : "s2c";
    const std::string in = isCaller ? "s2c" : "c2s";
    try {
        Bytes key = derive(material, callID, labelPrefix + out, 32);
        outgoing_ = Secret::consume(key);
        key = derive(material, callID, labelPrefix + in, 32);
        incoming_ = Secret::consume(key);
        Bytes salt = derive(material, callID, labelPrefix + out + "|nonce", 6);
        std::copy(salt.begin(), salt.end(), outgoingSalt_.begin());
        Secret::wipe(salt);
        salt = derive(material, callID, labelPrefix + in + "|nonce", 6);
        std::copy(salt.begin(), salt.end(), incomingSalt_.begin());
        Secret::wipe(salt);
        std::uint8_t digest[32];
        if (qel_crypto_sha256(crypto(), callID.data(), callID.size(), digest) != 1) {
            throw ClassicVoiceError::audio(-1);
        }
        // The call tag is the first 8 bytes of the call identifier's SHA-256, which lets decrypt()
        // turn away another call's packets before using the cipher.
        std::copy(digest, digest + 8, tag_.begin());
    } catch (...) {
        // The joined shares are wiped on failure as well as on success.
        Secret::wipe(material);
        throw;
    }
    Secret::wipe(material);
}

ClassicVoicePackets::~ClassicVoicePackets() {
    qel_crypto_cleanse(outgoingSalt_.data(), outgoingSalt_.size());
    qel_crypto_cleanse(incomingSalt_.data(), incomingSalt_.size());
}

ClassicVoicePackets::ClassicVoicePackets(ClassicVoicePackets&&) noexcept = default;
ClassicVoicePackets& ClassicVoicePackets::operator=(ClassicVoicePackets&&) noexcept = default;

// The caller must never pass the same sequence twice: the nonce is the 6 sequence bytes followed
// by the fixed 6-byte salt, and GCM breaks down when a nonce repeats under one key.
Bytes ClassicVoicePackets::sealAt(std::uint64_t sequence, std::uint8_t flags, ByteView frame) const {
    Bytes out(headerBytes + frame.size() + 16, 0);
    out[0] = 'Z';
    out[1] = 'C';
    out[2] = 1;
    out[3] = flags;
    std::copy(tag_.begin(), tag_.end(), out.begin() + 4);
    putSequence(out.data() + 12, sequence);
    std::uint8_t nonce[12];
    std::copy(out.begin() + 12, out.begin() + 18, nonce);
    std::copy(outgoingSalt_.begin(), outgoingSalt_.end(), nonce + 6);
    const int status = qel_crypto_aes256gcm_seal(crypto(), outgoing_.data(), nonce, out.data(), headerBytes,
                                                 frame.empty() ? nullptr : frame.data(), frame.size(),
                                                 out.data() + headerBytes);
    if (status != 1) throw ClassicVoiceError::audio(status);
    return out;
}

Bytes ClassicVoicePackets::seal(ByteView frame) {
    if (frame.size() != frameBytes && !frame.empty()) throw ClassicVoiceError(Code::invalidFrame);
    // With proofs on, audio stops at 0x7FFFFFFFFFFF, so that its nonces cannot meet those of
    // proofs sealed with the same key.
    const std::uint64_t limit = retry_ ? proofBase - 1 : sequenceMax;
    if (next_ > limit) throw ClassicVoiceError(Code::sequenceExhausted);
    // The number is spent before sealing, so a cipher failure leaves a gap rather than a number to
    // be used again.
    const std::uint64_t sequence = next_++;
    return sealAt(sequence, frame.empty() ? 1 : 0, frame);
}

std::optional<std::uint64_t> ClassicVoicePackets::sequence(ByteView datagram) {
    // The exact size check also guarantees that the header reads here and the length subtraction
    // in decrypt() stay in bounds.
    if (datagram.size() != emptyBytes && datagram.size() != fullBytes) return std::nullopt;
    if (datagram[0] != 'Z' || datagram[1] != 'C' || datagram[2] != 1) return std::nullopt;
    std::uint64_t s = 0;
    for (std::size_t i = 12; i < 18; ++i) s = (s << 8) | datagram[i];
    return s;
}

// Expects a datagram that sequence() has already accepted. Returns the flags byte with the
// plaintext.
std::optional<std::pair<std::uint8_t, Bytes>> ClassicVoicePackets::decrypt(ByteView datagram) const {
    if (!std::equal(tag_.begin(), tag_.end(), datagram.begin() + 4)) return std::nullopt;
    std::uint8_t nonce[12];
    std::copy(datagram.begin() + 12, datagram.begin() + 18, nonce);
    std::copy(incomingSalt_.begin(), incomingSalt_.end(), nonce + 6);
    const std::size_t sealedLength = datagram.size() - headerBytes;
    Bytes plain(sealedLength - 16, 0);
    if (qel_crypto_aes256gcm_open(crypto(), incoming_.data(), nonce, datagram.data(), headerBytes,
                                  datagram.data() + headerBytes, sealedLength,
                                  plain.empty() ? nullptr : plain.data()) != 1) {
        return std::nullopt;
    }
    return std::make_pair(datagram[3], std::move(plain));
}

// Bit d of seen_ stands for the number highest_ - d. With highest_ at 100, number 97 tests and
// sets bit 3; number 103 shifts the window by 3 and sets bit 0. Call it only for authenticated
// packets, because a large number moves the window and shuts out older ones.
bool ClassicVoicePackets::admit(std::uint64_t s) {
    if (!highest_) {
        seen_ = 1;
        highest_ = s;
        return true;
    }
    if (s <= *highest_) {
        const std::uint64_t d = *highest_ - s;
        // Too far back for the 64 bits to tell whether it was seen, so it is refused.
        if (d >= 64) return false;
        if ((seen_ >> d) & 1U) return false;
        seen_ |= std::uint64_t{1} << d;
        return true;
    }
    const std::uint64_t shift = s - *highest_;
    // Shifting a 64-bit value by 64 or more is undefined in C++, so a long jump starts a new
    // window instead.
    seen_ = shift >= 64 ? 1 : ((seen_ << shift) | 1U);
    highest_ = s;
    return true;
}

std::optional<ClassicVoicePackets::Opened> ClassicVoicePackets::open(ByteView datagram) {
    const auto s = sequence(datagram);
    if (!s) return std::nullopt;
    // Proof numbers must not reach admit(): one would lift highest_ so far that all later audio
    // counted as too old.
    if (retry_ && *s >= proofBase) return std::nullopt;
    auto opened = decrypt(datagram);
    if (!opened) return std::nullopt;
    if (!admit(*s)) {
        Secret::wipe(opened->second);
        return std::nullopt;
    }
    // Flag bit 0 means no audio, and any payload that came with it is discarded.
    if (opened->first & 1U) {
        Secret::wipe(opened->second);
        return Opened{*s, {}};
    }
    return Opened{*s, std::move(opened->second)};
}

Bytes ClassicVoicePackets::sealProof(std::uint64_t s) {
    if (!retry_ || s <= proofBase || s > sequenceMax) throw ClassicVoiceError(Code::invalidFrame);
    // Challenges and responses each keep their own rising counter. Both start at their base, so
    // the base number itself is refused and the first accepted is base + 1.
    std::uint64_t& last = s >= responseBase ? lastResponse_ : lastChallenge_;
    if (s <= last) throw ClassicVoiceError(Code::invalidFrame);
    last = s;
    // A proof carries 640 zero bytes, giving it the length of an audio packet.
    static const Bytes zeros(frameBytes, 0);
    return sealAt(s, 1, zeros);
}

// Leaves the replay window untouched, so a repeated proof is returned again.
std::optional<std::uint64_t> ClassicVoicePackets::authenticatedProof(ByteView datagram) const {
    if (!retry_) return std::nullopt;
    const auto s = sequence(datagram);
    if (!s || *s <= proofBase || datagram.size() != fullBytes) return std::nullopt;
    auto opened = decrypt(datagram);
    if (!opened || opened->first != 1) return std::nullopt;
    if (!std::all_of(opened->second.begin(), opened->second.end(), [](std::uint8_t b) { return b == 0; })) {
        return std::nullopt;
    }
    return s;
}

}  // namespace qel
