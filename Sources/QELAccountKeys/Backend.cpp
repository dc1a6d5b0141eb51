/*
 * Wraps the C crypto interface in functions that either return bytes or throw, and builds account
 * salts and hybrid signing on top of them. Each wrapper checks the lengths that the C side takes
 * for granted, then goes through `call`, which supplies a handle and turns the integer result into
 * an exception. Outputs that may be secret pass through a wiped `Scratch`, while public keys and
 * signatures are written straight into ordinary buffers. `HybridSigner` derives its public key and
 * fingerprint once, at construction, and then signs one message with both private halves.
 */
#include "QELAccountKeys/Backend.h"

#include "CQELCrypto/qel_crypto.h"
#include "QELWire/WireError.h"
#include "QELWire/WireHash.h"
#include "QELWire/WirePrefix.h"

#include <memory>

namespace qel {

namespace {

struct HandleRelease {
    void operator()(qel_crypto_ctx* ctx) const noexcept { qel_crypto_destroy(ctx); }
};
using Handle = std::unique_ptr<qel_crypto_ctx, HandleRelease>;

// Runs one C function with a handle of its own and maps its result.
template <typename Call>
void call(Call&& run) {
    // The handle lives for this one call only, so no state carries over between operations. The
    // unique pointer also releases it if `run` throws.
    Handle handle(qel_crypto_create());
    if (!handle) throw WireError::backend;
    const int result = run(handle.get());
    handle.reset();
    // 1 means success and 0 means the C side refused the input. Any other value is reported as an
    // internal failure.
    if (result == 1) return;
    if (result == 0) throw WireError::format;
    throw WireError::backend;
}

// A zeroed output buffer that is cleansed when it goes, whatever happens.
class Scratch {
public:
    // Never empty, so that the C layer always gets a real buffer.
    explicit Scratch(std::size_t count) : bytes_(count == 0 ? 1 : count, 0), count_(count) {}
    ~Scratch() { Secret::wipe(bytes_); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    std::uint8_t* data() noexcept { return bytes_.data(); }
    std::size_t size() const noexcept { return count_; }
    // The copy is outside this object's care: the destructor wipes only `bytes_`, so whoever
    // receives the result has to wipe it if it is secret.
    Bytes copy() const { return Bytes(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(count_)); }

private:
    Bytes bytes_;
    std::size_t count_;
};

// The C functions for keys take a bare pointer without a length, so a secret of the wrong size has
// to be stopped here, before it is read out of bounds.
void requireLength(const Secret& secret, std::size_t length) {
    if (secret.count() != length) throw WireError::format;
}

}  // namespace

namespace Backend {

// A count of 0 is allowed here, unlike in the two derivation functions below, and gives an empty
// result.
Bytes random(std::size_t count) {
    Scratch out(count);
    call([&](qel_crypto_ctx* ctx) { return qel_crypto_random(ctx, out.data(), out.size()); });
    return out.copy();
}

Bytes scrypt(ByteView password, ByteView salt, std::uint64_t n, std::uint32_t r, std::uint32_t p,
             std::size_t length) {
    if (length == 0) throw WireError::format;  // the C layer counts an empty output as an internal fault
    Scratch out(length);
    call([&](qel_crypto_ctx* ctx) {
        return qel_crypto_scrypt(ctx, password.data(), password.size(), salt.data(), salt.size(),
                                 n, r, p, out.data(), out.size());
    });
    return out.copy();
}

Bytes hkdfSHA256(ByteView ikm, ByteView salt, ByteView info, std::size_t length) {
    if (length == 0) throw WireError::format;
    Scratch out(length);
    call([&](qel_crypto_ctx* ctx) {
        return qel_crypto_hkdf_sha256(ctx, ikm.data(), ikm.size(), salt.data(), salt.size(),
                                      info.data(), info.size(), out.data(), out.size());
    });
    return out.copy();
}

Bytes p256Scalar(ByteView source) {
    // The source goes down as a pointer alone, so this check is what guarantees that enough bytes
    // are there to read.
    if (source.size() != QEL_CRYPTO_P256_SCALAR_SOURCE_LEN) throw WireError::format;
    Scratch out(QEL_CRYPTO_P256_SCALAR_LEN);
    call([&](qel_crypto_ctx* ctx) { return qel_crypto_p256_scalar(ctx, source.data(), out.data()); });
    return out.copy();
}

Bytes p256PublicKey(const Secret& scalar) {
    requireLength(scalar, QEL_CRYPTO_P256_SCALAR_LEN);
    Bytes out(QEL_CRYPTO_P256_SPKI_LEN, 0);
    call([&](qel_crypto_ctx* ctx) {
        return qel_crypto_p256_from_scalar(ctx, scalar.data(), out.data());
    });
    return out;
}

Bytes mldsaPublicKey(const Secret& seed) {
    requireLength(seed, QEL_CRYPTO_MLDSA87_SEED_LEN);
    Bytes out(QEL_CRYPTO_MLDSA87_PUB_LEN, 0);
    call([&](qel_crypto_ctx* ctx) { return qel_crypto_mldsa87_from_seed(ctx, seed.data(), out.data()); });
    return out;
}

Bytes ecdsaSign(const Secret& scalar, ByteView message) {
    requireLength(scalar, QEL_CRYPTO_P256_SCALAR_LEN);
    // The length of an ECDSA signature varies, so the buffer starts at the maximum and is cut to
    // what the C side reports in `produced`.
    Bytes out(QEL_CRYPTO_ECDSA_SIG_MAX, 0);
    std::size_t produced = 0;
    call([&](qel_crypto_ctx* ctx) {
        return qel_crypto_ecdsa_p256_sign(ctx, scalar.data(), message.data(), message.size(),
                                          out.data(), &produced);
    });
    // Without this check a larger count would make `resize` append zero bytes and pass them off as
    // part of the signature.
    if (produced > out.size()) throw WireError::backend;
    out.resize(produced);
    return out;
}

Bytes mldsaSign(const Secret& seed, ByteView message) {
    requireLength(seed, QEL_CRYPTO_MLDSA87_SEED_LEN);
    // This signature has a fixed length, so no count comes back and nothing is trimmed.
    Bytes out(QEL_CRYPTO_MLDSA87_SIG_LEN, 0);
    call([&](qel_crypto_ctx* ctx) {
        return qel_crypto_mldsa87_sign(ctx, seed.data(), message.data(), message.size(), out.data());
    });
    return out;
}

}  // namespace Backend

namespace AccountSalt {

// The login is hashed byte for byte, so "Alice" and "alice" give different salts. Callers must
// normalise first if both are to mean the same account.
Bytes of(std::string_view login) {
    if (login.empty()) throw WireError::format;
    Bytes input = WirePrefix::accountSalt();
    input.insert(input.end(), login.begin(), login.end());
    try {
        return WireHash::sha256(input);
    } catch (const WireError&) {
        // The caller's input has already been checked, so a hashing error is reported as an
        // internal failure whatever its original code was.
        throw WireError::backend;
    }
}

}  // namespace AccountSalt

namespace {

Secret secretOf(ByteView bytes, std::size_t length) {
    if (bytes.size() != length) throw WireError::format;
    return Secret(bytes);
}

KeyObject keyOf(const Secret& scalar, const Secret& seed) {
    return KeyObject(Backend::p256PublicKey(scalar), Backend::mldsaPublicKey(seed));
}

}  // namespace

// Both lengths are checked while the arguments are converted, so the private constructor never
// receives a half of the wrong size.
HybridSigner::HybridSigner(KeyRole role, ByteView d, ByteView xi)
    : HybridSigner(role, secretOf(d, QEL_CRYPTO_P256_SCALAR_LEN),
                   secretOf(xi, QEL_CRYPTO_MLDSA87_SEED_LEN)) {}

// Members are initialised in the order of their declaration in the class: `key_` reads `scalar_`
// and `seed_`, and `fingerprint_` reads `key_`. Reordering the declarations would make these
// initialisers read members that don't exist yet.
HybridSigner::HybridSigner(KeyRole role, Secret scalar, Secret seed)
    : scalar_(std::move(scalar)),
      seed_(std::move(seed)),
      key_(keyOf(scalar_, seed_)),
      fingerprint_(Fingerprint::of(role, key_)) {}

HybridSignature HybridSigner::sign(ByteView prefix, const CanonicalValue& object) const {
    // The closing zero byte marks where the prefix ends and the JSON begins. An empty prefix is
    // tested first because `back()` on it would be undefined.
    if (prefix.empty() || prefix.back() != 0x00) throw WireError::format;
    const Bytes message = HybridSignature::message(prefix, object);
    // The limit covers the whole message, prefix included, and is inclusive: 393284 bytes are
    // signed, 393285 throw "size".
    if (message.size() > maxMessage) throw WireError::size;
    Bytes ecdsa = Backend::ecdsaSign(scalar_, message);
    Bytes mldsa = Backend::mldsaSign(seed_, message);
    return HybridSignature(fingerprint_, std::move(ecdsa), std::move(mldsa));
}

}  // namespace qel
