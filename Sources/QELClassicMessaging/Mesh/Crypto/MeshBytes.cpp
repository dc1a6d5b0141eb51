/*
 * Wraps the C crypto interface in functions that return owned bytes and report every failure as
 * MeshPairError. Inputs whose size matters to the C calls are checked first, since several of
 * those calls receive bare pointers without lengths. Each operation opens its own Context, so no
 * crypto state is shared between calls. The labelled MAC and the key derivation both take their
 * label through prefixed(), while both HMAC forms meet in hmacOver().
 */
#include "QELClassicMessaging/Mesh/Crypto/MeshBytes.h"

#include "CQELCrypto/qel_sha256.h"
#include "QELClassicMessaging/Mesh/Crypto/MeshPairError.h"

#include <array>
#include <memory>

namespace qel::MeshBytes {

namespace {

// SHA-256's input block size in bytes, which is also the length of HMAC's padded key.
constexpr std::size_t block = 64;

using Run = std::unique_ptr<qel_crypto_sha256_run, decltype(&qel_crypto_sha256_free)>;

// A two-letter short label gives 13 + 2 = 15 bytes, with no terminator.
Bytes prefixed(std::string_view shortLabel) {
    Bytes out(label().begin(), label().end());
    out.insert(out.end(), shortLabel.begin(), shortLabel.end());
    return out;
}

[[noreturn]] void fail(MeshPairError::Code code) { throw MeshPairError(code); }

}  // namespace

std::string_view label() {
    // The static string keeps the returned view valid after the call. It also lets prefixed() pair
    // begin() and end() from two separate calls, as both refer to the same storage.
    static const std::string text = "yelto-mesh-1|";
    return text;
}

Context::Context() : ctx_(qel_crypto_create()) {
    // Throwing here means the destructor does not run, and with a null pointer there is nothing to
    // release.
    if (ctx_ == nullptr) fail(MeshPairError::Code::authentication);
}

Context::~Context() { qel_crypto_destroy(ctx_); }

void check(int result) {
    if (result != 1) fail(MeshPairError::Code::authentication);
}

Bytes random(std::size_t count) {
    Bytes out(count);
    Context ctx;
    check(qel_crypto_random(ctx.get(), out.data(), out.size()));
    return out;
}

std::string hex(ByteView bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        // High nibble first: 0x3f gives "3f".
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

Bytes sha256(ByteView data) {
    Bytes out(32);
    Context ctx;
    check(qel_crypto_sha256(ctx.get(), data.data(), data.size(), out.data()));
    return out;
}

namespace {

// HMAC-SHA256 (RFC 2104) over head ‖ data, through the two running hashes.
Bytes hmacOver(ByteView key, ByteView head, ByteView data) {
    Context ctx;
    // Starts as zeros because HMAC pads a short key with zeros up to the block size.
    std::array<std::uint8_t, block> k{};
    // Only a key longer than the block is hashed: 64 bytes are used as they are, while 100 bytes
    // become a 32-byte digest followed by 32 zeros.
    if (key.size() > block) {
        check(qel_crypto_sha256(ctx.get(), key.data(), key.size(), k.data()));
    } else {
        std::copy(key.begin(), key.end(), k.begin());
    }
    std::array<std::uint8_t, block> pad{};
    std::array<std::uint8_t, 32> inner{};
    {
        // Inner hash: the key block XOR 0x36, then head, then data. Feeding head and data in turn
        // equals hashing them joined, without building a joined copy.
        for (std::size_t i = 0; i < block; ++i) pad[i] = k[i] ^ 0x36;
        Run run(qel_crypto_sha256_init(ctx.get()), &qel_crypto_sha256_free);
        if (!run) fail(MeshPairError::Code::authentication);
        check(qel_crypto_sha256_update(run.get(), pad.data(), pad.size()));
        check(qel_crypto_sha256_update(run.get(), head.data(), head.size()));
        check(qel_crypto_sha256_update(run.get(), data.data(), data.size()));
        check(qel_crypto_sha256_final(run.get(), inner.data()));
    }
    Bytes out(32);
    {
        // Outer hash: the same key block XOR 0x5c, then the 32-byte inner digest. pad is reused
        // because the inner hash has already consumed it.
        for (std::size_t i = 0; i < block; ++i) pad[i] = k[i] ^ 0x5c;
        Run run(qel_crypto_sha256_init(ctx.get()), &qel_crypto_sha256_free);
        if (!run) fail(MeshPairError::Code::authentication);
        check(qel_crypto_sha256_update(run.get(), pad.data(), pad.size()));
        check(qel_crypto_sha256_update(run.get(), inner.data(), inner.size()));
        check(qel_crypto_sha256_final(run.get(), out.data()));
    }
    // All three buffers are derived from the key, so they are cleared before the MAC is returned.
    qel_crypto_cleanse(k.data(), k.size());
    qel_crypto_cleanse(pad.data(), pad.size());
    qel_crypto_cleanse(inner.data(), inner.size());
    return out;
}

}  // namespace

Bytes mac(ByteView key, std::string_view shortLabel, ByteView data) {
    return hmacOver(key, prefixed(shortLabel), data);
}

Bytes hmac(ByteView key, ByteView data) { return hmacOver(key, {}, data); }

Bytes derive(ByteView key, std::string_view shortLabel, ByteView salt) {
    // An empty key is refused here, whereas mac() and hmac() accept one and treat it as a block of
    // zeros.
    if (key.empty()) fail(MeshPairError::Code::malformed);
    const Bytes info = prefixed(shortLabel);
    Bytes out(32);
    Context ctx;
    check(qel_crypto_hkdf_sha256(ctx.get(), key.data(), key.size(), salt.empty() ? nullptr : salt.data(),
                                 salt.size(), info.data(), info.size(), out.data(), out.size()));
    return out;
}

Bytes encrypt(ByteView plain, ByteView key, ByteView nonce, ByteView aad) {
    if (key.size() != 32 || nonce.size() != 12) fail(MeshPairError::Code::malformed);
    // Room for the 16-byte tag after the ciphertext: 100 bytes of plaintext give 116, and an empty
    // plaintext gives the tag alone.
    Bytes out(plain.size() + 16);
    Context ctx;
    check(qel_crypto_aes256gcm_seal(ctx.get(), key.data(), nonce.data(), aad.empty() ? nullptr : aad.data(),
                                    aad.size(), plain.empty() ? nullptr : plain.data(), plain.size(), out.data()));
    return out;
}

Bytes decrypt(ByteView sealed, ByteView key, ByteView nonce, ByteView aad) {
    // Must come before the subtraction below, which would wrap around for a shorter input. Exactly
    // 16 bytes is valid and opens to an empty plaintext.
    if (sealed.size() < 16) fail(MeshPairError::Code::malformed);
    if (key.size() != 32 || nonce.size() != 12) fail(MeshPairError::Code::malformed);
    Bytes out(sealed.size() - 16);
    Context ctx;
    const int opened = qel_crypto_aes256gcm_open(ctx.get(), key.data(), nonce.data(), aad.empty() ? nullptr : aad.data(),
                                                 aad.size(), sealed.data(), sealed.size(),
                                                 out.empty() ? nullptr : out.data());
    // What a refused open may have written is not given back unwiped.
    if (opened != 1) Secret::wipe(out);
    // Throws only after the wipe above, which is why the result is kept in a variable first.
    check(opened);
    return out;
}

bool same(ByteView a, ByteView b) {
    // A length mismatch answers at once, without looking at the contents. Equal lengths of any
    // size are then reduced to the 32 bytes that the comparison takes.
    if (a.size() != b.size()) return false;
    // The digests stand for what is compared (a short code among them):
    // they are wiped like it.
    Bytes da = sha256(a);
    Bytes db = sha256(b);
    const bool equal = qel_crypto_equal32(da.data(), db.data()) == 1;
    Secret::wipe(da);
    Secret::wipe(db);
    return equal;
}

Bytes part(ByteView data, std::size_t lower, std::size_t upper) {
    // Together the two tests give lower <= upper <= size without arithmetic that could overflow.
    // Offsets 2 and 5 yield bytes 2, 3 and 4; equal offsets yield an empty result.
    if (lower > upper || upper > data.size()) fail(MeshPairError::Code::malformed);
    return Bytes(data.begin() + static_cast<std::ptrdiff_t>(lower), data.begin() + static_cast<std::ptrdiff_t>(upper));
}

}  // namespace qel::MeshBytes
