/*
 * Wraps the C crypto context for random bytes, hashing, authenticated encryption and key
 * derivation. Failures of the C calls become backend errors, except that a box which does not
 * authenticate comes back as an absent result. Sealing and opening share one layout of a 12-byte
 * nonce, the ciphertext and a 16-byte tag, so both must change together. Output buffers that may
 * hold secrets are wiped before an error leaves random, open or derive.
 */
#include "QELChatStore/Detail/StoreCrypto.h"

#include "CQELCrypto/qel_crypto.h"
#include "QELChatStore/ChatStoreError.h"

namespace qel {

namespace {

[[noreturn]] void backend() { throw ChatStoreError(ChatStoreError::Code::backend); }

constexpr std::size_t nonceLength = 12;
constexpr std::size_t tagLength = 16;

// Cleanses a temporary buffer when the scope ends.
struct Scrub {
    Bytes& bytes;
    ~Scrub() { Secret::wipe(bytes); }
};

}  // namespace

StoreCrypto::StoreCrypto() : context_(qel_crypto_create()) {
    if (context_ == nullptr) backend();
}

StoreCrypto::~StoreCrypto() { qel_crypto_destroy(context_); }

Bytes StoreCrypto::random(std::size_t count) {
    Bytes out(count);
    std::size_t filled = 0;
    while (filled < count) {
        // Requests go out in pieces of at most 1024 bytes: 2500 bytes take calls of 1024, 1024 and
        // 452.
        const std::size_t chunk = std::min<std::size_t>(count - filled, 1024);
        if (qel_crypto_random(context_, out.data() + filled, chunk) != 1) {
            Secret::wipe(out);
            backend();
        }
        filled += chunk;
    }
    return out;
}

Bytes StoreCrypto::sha256(ByteView bytes) {
    Bytes out(32);
    if (qel_crypto_sha256(context_, bytes.data(), bytes.size(), out.data()) != 1) backend();
    return out;
}

// The nonce comes from the caller and must not repeat under one key, because AES-GCM loses its
// protection when it does.
Bytes StoreCrypto::seal(const KeyBytes& key, ByteView nonce, ByteView aad, ByteView plain) {
    if (key.count() != 32 || nonce.size() != nonceLength) backend();
    // 100 bytes of plaintext make a box of 12 + 100 + 16 = 128 bytes.
    Bytes out(nonceLength + plain.size() + tagLength);
    std::copy(nonce.begin(), nonce.end(), out.begin());
    // An empty view may carry a null pointer, so a dummy byte stands in for it while the length
    // stays 0.
    static const std::uint8_t none = 0;
    if (qel_crypto_aes256gcm_seal(context_, key.data(), nonce.data(), aad.empty() ? &none : aad.data(), aad.size(),
                                  plain.empty() ? &none : plain.data(), plain.size(), out.data() + nonceLength) != 1) {
        backend();
    }
    return out;
}

std::optional<Bytes> StoreCrypto::open(const KeyBytes& key, ByteView box, ByteView aad) {
    if (key.count() != 32) backend();
    // 28 bytes is the smallest box, holding an empty plaintext. The test also keeps the
    // subtraction below from wrapping around.
    if (box.size() < nonceLength + tagLength) return std::nullopt;
    Bytes plain(box.size() - nonceLength - tagLength);
    // The interface wants a writable output even for an empty plaintext.
    std::uint8_t spare = 0;
    static const std::uint8_t none = 0;
    const int result = qel_crypto_aes256gcm_open(context_, key.data(), box.data(), aad.empty() ? &none : aad.data(),
                                                 aad.size(),
                                                 box.data() + nonceLength, box.size() - nonceLength,
                                                 plain.empty() ? &spare : plain.data());
    if (result == 1) return plain;
    // Wiped because the call may have written plaintext before it failed. A result of 0 means the
    // box did not authenticate; other values are backend errors.
    Secret::wipe(plain);
    if (result == 0) return std::nullopt;
    backend();
}

Bytes StoreCrypto::derive(const KeyBytes& key, ByteView info, std::size_t length) {
    Bytes out(length);
    // No salt is passed. In HKDF a shorter output is a prefix of a longer one with the same key
    // and info, so separate keys need separate info.
    if (qel_crypto_hkdf_sha256(context_, key.data(), key.count(), nullptr, 0, info.data(), info.size(), out.data(),
                               length) != 1) {
        Secret::wipe(out);
        backend();
    }
    return out;
}

}  // namespace qel
