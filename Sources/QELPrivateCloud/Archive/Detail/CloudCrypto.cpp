/*
 * Wraps the C crypto backend so that its failures become WireError backend and its results become
 * values the caller owns. Calls that need a backend context borrow the current thread's own
 * through context(). A Hash holds its running state from construction to destruction, and hmac is
 * built from two of them.
 */
#include "QELPrivateCloud/Archive/Detail/CloudCrypto.h"

#include "CQELCrypto/qel_crypto.h"
#include "CQELCrypto/qel_sha256.h"
#include "QELWire/WireError.h"

#include <memory>

namespace qel::CloudCrypto {

namespace {

struct ContextFree {
    void operator()(qel_crypto_ctx* c) const { qel_crypto_destroy(c); }
};

constexpr std::size_t blockLength = 64;

}  // namespace

qel_crypto_ctx* context() {
    // Created on a thread's first call and destroyed when the thread ends. If creation failed, the
    // empty handle stays and each later call on that thread throws too.
    thread_local std::unique_ptr<qel_crypto_ctx, ContextFree> handle(qel_crypto_create());
    if (!handle) throw WireError(WireError::Code::backend);
    return handle.get();
}

Digest sha256(ByteView bytes) {
    Digest out{};
    if (qel_crypto_sha256(context(), bytes.data(), bytes.size(), out.data()) != 1) {
        throw WireError(WireError::Code::backend);
    }
    return out;
}

// If this throws, the destructor does not run, so a null state is never passed to the free call.
Hash::Hash() : run_(qel_crypto_sha256_init(context())) {
    if (run_ == nullptr) throw WireError(WireError::Code::backend);
}

Hash::~Hash() { qel_crypto_sha256_free(run_); }

void Hash::add(ByteView bytes) {
    if (qel_crypto_sha256_update(run_, bytes.data(), bytes.size()) != 1) throw WireError(WireError::Code::backend);
}

Digest Hash::finish() {
    Digest out{};
    if (qel_crypto_sha256_final(run_, out.data()) != 1) throw WireError(WireError::Code::backend);
    return out;
}

Digest hmac(ByteView key, ByteView message) {
    // Longer keys are refused, not hashed down first as standard HMAC does.
    if (key.size() > blockLength) throw WireError(WireError::Code::backend);
    std::array<std::uint8_t, blockLength> pad{};
    for (std::size_t i = 0; i < key.size(); ++i) pad[i] = key[i];
    for (auto& b : pad) b ^= 0x36;
    Hash inner;
    inner.add(pad);
    inner.add(message);
    Digest innerDigest = inner.finish();
    // Turns the inner pad into the outer one without the key: key byte 0x01 became 0x37, and 0x37
    // ^ 0x6a is 0x5d, the same as 0x01 ^ 0x5c.
    for (auto& b : pad) b ^= 0x36 ^ 0x5c;
    Hash outer;
    outer.add(pad);
    outer.add(innerDigest);
    Digest out = outer.finish();
    qel_crypto_cleanse(pad.data(), pad.size());
    qel_crypto_cleanse(innerDigest.data(), innerDigest.size());
    return out;
}

Secret hkdf(ByteView key, ByteView salt, ByteView info, std::size_t length) {
    Bytes out(length);
    WipeOnExit wipe{out};
    if (qel_crypto_hkdf_sha256(context(), key.data(), key.size(), salt.empty() ? nullptr : salt.data(), salt.size(),
                               info.data(), info.size(), out.data(), out.size()) != 1) {
        throw WireError(WireError::Code::backend);
    }
    return Secret(ByteView(out));
}

Bytes random(std::size_t count) {
    Bytes out(count);
    if (qel_crypto_random(context(), out.data(), out.size()) != 1) throw WireError(WireError::Code::backend);
    return out;
}

void seal(ByteView key, ByteView nonce, ByteView aad, ByteView plain, std::uint8_t* out) {
    // The backend call gets no length for key, nonce or out, so the first two are checked here and
    // the caller must give out enough room.
    if (key.size() != 32 || nonce.size() != 12) throw WireError(WireError::Code::backend);
    if (qel_crypto_aes256gcm_seal(context(), key.data(), nonce.data(), aad.data(), aad.size(), plain.data(),
                                  plain.size(), out) != 1) {
        throw WireError(WireError::Code::backend);
    }
}

bool open(ByteView key, ByteView nonce, ByteView aad, ByteView sealed, std::uint8_t* out) {
    if (key.size() != 32 || nonce.size() != 12) throw WireError(WireError::Code::backend);
    const int result = qel_crypto_aes256gcm_open(context(), key.data(), nonce.data(), aad.data(), aad.size(),
                                                 sealed.data(), sealed.size(), out);
    // A negative result is a backend failure and throws, while 0 returns false, so callers must
    // check the return value before using out.
    if (result < 0) throw WireError(WireError::Code::backend);
    return result == 1;
}

}  // namespace qel::CloudCrypto
