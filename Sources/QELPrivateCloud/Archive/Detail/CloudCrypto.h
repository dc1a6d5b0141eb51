#pragma once

// The primitives the private cloud seals and hashes with, over the C crypto
// interface. Every failure of the crypto layer itself throws WireError
// backend; callers give it no other meaning.

#include "QELWire/Bytes.h"
#include "QELWire/Secret.h"

#include <array>
#include <cstddef>
#include <cstdint>

struct qel_crypto_ctx;
struct qel_crypto_sha256_run;

namespace qel::CloudCrypto {

using Digest = std::array<std::uint8_t, 32>;

// This thread's handle on the library context.
qel_crypto_ctx* context();

Digest sha256(ByteView bytes);

// SHA-256 over bytes fed in pieces.
class Hash {
public:
    Hash();
    ~Hash();
    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;

    void add(ByteView bytes);
    // The digest of everything added; the hash takes nothing afterwards.
    Digest finish();

private:
    qel_crypto_sha256_run* run_;
};

// HMAC-SHA256 (RFC 2104) of a key of at most 64 bytes.
Digest hmac(ByteView key, ByteView message);
// HKDF-SHA256 (RFC 5869), `length` bytes.
Secret hkdf(ByteView key, ByteView salt, ByteView info, std::size_t length);
// `count` bytes of the secure generator (at most 1,024).
Bytes random(std::size_t count);

// AES-256-GCM: `out` receives plain.size() + 16 bytes (ciphertext, tag).
void seal(ByteView key, ByteView nonce, ByteView aad, ByteView plain, std::uint8_t* out);
// Writes sealed.size() - 16 bytes of plaintext; false when the tag does not
// authenticate (or the lengths are refused).
bool open(ByteView key, ByteView nonce, ByteView aad, ByteView sealed, std::uint8_t* out);

// Big-endian 32-bit integers.
inline void putU32(std::uint8_t* out, std::uint32_t value) noexcept {
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}
inline std::uint32_t getU32(const std::uint8_t* in) noexcept {
    return (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) | (std::uint32_t{in[2]} << 8) |
           std::uint32_t{in[3]};
}

}  // namespace qel::CloudCrypto
