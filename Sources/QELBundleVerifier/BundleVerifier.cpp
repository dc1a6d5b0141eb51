/*
 * Parses a signed key bundle and accepts it only after its format, sender, optional pinned
 * fingerprint, two signatures and expiry have all been checked. verify reads the fields in wire
 * order through Reader, whose spans point into the caller's buffer, and passes them to Crypto,
 * which turns the C library's return codes into exceptions. The first check that fails decides the
 * error code, so the order of the checks is part of the behaviour. Times are kept as a sign and a
 * decimal string, which lets expiry be compared without overflow.
 */
#include "QELBundleVerifier/BundleVerifier.h"

#include "CQELCrypto/qel_crypto.h"
#include "QELWire/UTF8.h"

#include <array>
#include <memory>

namespace qel {

namespace {

using Code = BundleVerificationError::Code;
using ByteSpan = std::span<const std::uint8_t>;

[[noreturn]] void fail(Code code) { throw BundleVerificationError(code); }

// The lengths are given because each label ends in a NUL that counts: 14 characters plus the NUL
// make 15. Built from the literal alone, the view would stop before the NUL, and the signed or
// hashed bytes would change.
constexpr std::string_view bundleLabel{"yelto-bundle-1\0", 15};
constexpr std::string_view identityLabel{"Yelto-PQ-identity-v2\0", 21};
constexpr std::size_t mldsaKeyLength = QEL_CRYPTO_MLDSA87_PUB_LEN;
constexpr std::size_t mlkemKeyLength = QEL_CRYPTO_MLKEM1024_PUB_LEN;

// High half first, in lowercase: 0xAF gives "af", and 32 bytes give 64 characters. The pinned
// fingerprint is compared with this text exactly, so its case matters.
std::string hex(const std::array<std::uint8_t, 32>& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
    }
    return out;
}

// The bundle's bytes with a read position after the magic.
class Reader {
public:
    // The caller must have checked that the three magic bytes are there: with fewer, the unsigned
    // size() - pos_ in the reads would wrap to a huge count.
    explicit Reader(ByteSpan bytes) : bytes_(bytes), pos_(3) {}

    // Big-endian: the bytes 01 02 read with width 2 give 258. A width above 8 would push the
    // leading bytes out of the value.
    std::uint64_t number(std::size_t width) {
        // Written as a subtraction since pos_ never passes the end, whereas pos_ + width could
        // wrap.
        if (bytes_.size() - pos_ < width) fail(Code::format);
        std::uint64_t value = 0;
        for (std::size_t k = 0; k < width; ++k) value = (value << 8) | bytes_[pos_ + k];
        pos_ += width;
        return value;
    }
    ByteSpan take(std::size_t count) {
        if (bytes_.size() - pos_ < count) fail(Code::format);
        const ByteSpan out = bytes_.subspan(pos_, count);
        pos_ += count;
        return out;
    }
    // A two-byte length and then that many bytes, so at most 65535; length 0 gives an empty span.
    ByteSpan field() { return take(static_cast<std::size_t>(number(2))); }
    std::size_t position() const noexcept { return pos_; }

private:
    ByteSpan bytes_;
    std::size_t pos_;
};

// One C handle for one verification.
class Crypto {
public:
    Crypto() : ctx_(qel_crypto_create()) {
        if (!ctx_) fail(Code::backend);
    }

    std::array<std::uint8_t, 32> sha256(ByteSpan data) {
        std::array<std::uint8_t, 32> out{};
        if (qel_crypto_sha256(ctx_.get(), data.data(), data.size(), out.data()) != 1) fail(Code::backend);
        return out;
    }
    // Here and in the methods below a negative result means the library failed, 1 means yes, and
    // other values reject the input, as a format error for keys and a signature error for
    // signatures.
    void canonicalP256(ByteSpan spki) {
        const int r = qel_crypto_canonical_p256(ctx_.get(), spki.data(), spki.size());
        if (r < 0) fail(Code::backend);
        if (r != 1) fail(Code::format);
    }
    void ecdsa(ByteSpan spki, ByteSpan message, ByteSpan sig) {
        const int r = qel_crypto_verify_ecdsa(ctx_.get(), spki.data(), spki.size(), message.data(),
                                              message.size(), sig.data(), sig.size());
        if (r < 0) fail(Code::backend);
        if (r != 1) fail(Code::signature);
    }
    void mldsa(ByteSpan key, ByteSpan message, ByteSpan sig) {
        const int r = qel_crypto_verify_mldsa(ctx_.get(), key.data(), key.size(), message.data(),
                                              message.size(), sig.data(), sig.size());
        if (r < 0) fail(Code::backend);
        if (r != 1) fail(Code::signature);
    }
    void mlkem(ByteSpan key) {
        const int r = qel_crypto_valid_mlkem(ctx_.get(), key.data(), key.size());
        if (r < 0) fail(Code::backend);
        if (r != 1) fail(Code::format);
    }

private:
    struct Release {
        void operator()(qel_crypto_ctx* ctx) const noexcept { qel_crypto_destroy(ctx); }
    };
    std::unique_ptr<qel_crypto_ctx, Release> ctx_;
};

std::vector<std::uint8_t> copy(ByteSpan b) { return std::vector<std::uint8_t>(b.begin(), b.end()); }

// True when a decimal magnitude is smaller than another.
bool earlier(const std::string& a, const std::string& b) {
    // Works only without leading zeros, where more digits means a larger number: "99" is earlier
    // than "100", though comparing the text alone would say the opposite. Equal lengths compare
    // digit by digit.
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

}  // namespace

std::string_view BundleVerificationError::rawValue(Code code) noexcept {
    switch (code) {
        case Code::format: return "format";
        case Code::sender: return "sender";
        case Code::pinned: return "pinned";
        case Code::signature: return "signature";
        case Code::expired: return "expired";
        case Code::backend: return "backend";
    }
    return "backend";
}

BundleVerificationTime BundleVerificationTime::fromUnixSeconds(std::int64_t seconds) {
    const bool negative = seconds < 0;
    // Adding 1 before negating keeps the lowest int64 from overflowing: -2^63 becomes 2^63 - 1,
    // and the final 1 is added unsigned. For -5 it is 4 + 1.
    const std::uint64_t magnitude =
        negative ? static_cast<std::uint64_t>(-(seconds + 1)) + 1 : static_cast<std::uint64_t>(seconds);
    return BundleVerificationTime(negative, std::to_string(magnitude));
}

// Takes an optional sign and any number of digits. "-007" becomes negative "7", while "-0" becomes
// plain "0", so zero has one form; a sign alone throws.
BundleVerificationTime BundleVerificationTime::fromDecimalString(std::string_view text) {
    if (text.empty()) throw BundleVerificationTimeError();
    bool minus = false;
    if (text.front() == '-' || text.front() == '+') {
        minus = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) throw BundleVerificationTimeError();
    for (const char c : text) {
        if (c < '0' || c > '9') throw BundleVerificationTimeError();
    }
    while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
    const std::string magnitude(text);
    return BundleVerificationTime(minus && magnitude != "0", magnitude);
}

namespace BundleVerifier {

VerifiedBundle verify(ByteSpan bundle, std::string_view expectedLogin, const BundleVerificationTime& now,
                      const std::optional<std::string>& pinnedFingerprint) {
    if (bundle.size() > maxLength) fail(Code::format);
    if (bundle.size() < 3 || bundle[0] != 'Z' || bundle[1] != 'B' || bundle[2] != 0x01) fail(Code::format);

    Reader reader(bundle);
    const ByteSpan login = reader.field();
    if (!isWellFormedUTF8(login)) fail(Code::format);
    const ByteSpan identity = reader.field();
    const ByteSpan mldsaKey = reader.field();
    const auto epoch = static_cast<std::uint32_t>(reader.number(4));
    const std::uint64_t notAfter = reader.number(8);
    const ByteSpan x25519 = reader.take(32);
    const ByteSpan mlkemKey = reader.field();
    // The signatures cover everything up to here, magic included, but not the signature fields
    // that follow.
    const std::size_t signedEnd = reader.position();
    const ByteSpan ecdsaSig = reader.field();
    const ByteSpan mldsaSig = reader.field();
    // Bytes left after the last field are refused, since no signature covers them.
    if (reader.position() != bundle.size()) fail(Code::format);
    if (mldsaKey.size() != mldsaKeyLength || mlkemKey.size() != mlkemKeyLength) fail(Code::format);

    Crypto crypto;
    crypto.canonicalP256(identity);
    if (std::string_view(reinterpret_cast<const char*>(login.data()), login.size()) != expectedLogin) {
        fail(Code::sender);
    }

    // The ML-DSA key's length was fixed above, so the joined bytes can be split into the two keys
    // in one way only.
    std::vector<std::uint8_t> hashed(identityLabel.begin(), identityLabel.end());
    hashed.insert(hashed.end(), identity.begin(), identity.end());
    hashed.insert(hashed.end(), mldsaKey.begin(), mldsaKey.end());
    const std::string fingerprint = hex(crypto.sha256(hashed));
    if (pinnedFingerprint && *pinnedFingerprint != fingerprint) fail(Code::pinned);

    std::vector<std::uint8_t> message(bundleLabel.begin(), bundleLabel.end());
    message.insert(message.end(), bundle.begin(), bundle.begin() + static_cast<std::ptrdiff_t>(signedEnd));
    crypto.ecdsa(identity, message, ecdsaSig);
    crypto.mldsa(mldsaKey, message, mldsaSig);
    crypto.mlkem(mlkemKey);

    // Comes after the signatures, so notAfter is known to be what the signer wrote.
    if (expired(UnixSeconds(notAfter), now)) fail(Code::expired);

    // The fields are copied out, so the result stays valid after the caller's buffer is gone.
    VerifiedBundle out;
    out.login.assign(reinterpret_cast<const char*>(login.data()), login.size());
    out.identitySPKI = copy(identity);
    out.mldsaPublicKey = copy(mldsaKey);
    out.epoch = epoch;
    out.notAfter = UnixSeconds(notAfter);
    out.x25519PublicKey = copy(x25519);
    out.mlkemPublicKey = copy(mlkemKey);
    out.fingerprint = fingerprint;
    // Hashes the identity key alone, with no label, so it differs from the fingerprint.
    out.legacyID = hex(crypto.sha256(identity));
    out.raw = copy(bundle);
    return out;
}

// The last second still counts as valid: with notAfter 100, a now of 100 is not expired and 101
// is. A now before 1970 never expires anything, as notAfter is unsigned.
bool expired(UnixSeconds notAfter, const BundleVerificationTime& now) {
    return !now.negative() && earlier(std::to_string(notAfter.value), now.magnitude());
}

std::string backendVersion() {
    const char* version = qel_crypto_version();
    return version != nullptr ? std::string(version) : std::string();
}

}  // namespace BundleVerifier

}  // namespace qel
