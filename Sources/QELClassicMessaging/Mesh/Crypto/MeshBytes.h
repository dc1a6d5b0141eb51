#pragma once

#include "QELWire/Bytes.h"
#include "QELWire/Secret.h"

#include <cstddef>
#include <string>
#include <string_view>

#include "CQELCrypto/qel_crypto.h"

// The mesh's small cryptographic vocabulary. Every MAC and key derivation of
// the mesh but the radio's duplicate proof is bound to one label prefix, so
// every label on the wire and in key schedules is "yelto-mesh-1|" followed by
// a short label. Failures throw MeshPairError: wrong shapes `malformed`,
// failed crypto `authentication`.
namespace qel::MeshBytes {

// The 13 bytes "yelto-mesh-1|".
std::string_view label();

// `count` random bytes (1 to 1,024).
Bytes random(std::size_t count);
// Two lower-case hex digits per byte, no separator.
std::string hex(ByteView bytes);
// HMAC-SHA256 keyed with `key` (any length) over prefix ‖ label ‖ data.
Bytes mac(ByteView key, std::string_view label, ByteView data);
// Plain HMAC-SHA256 keyed with `key` (any length) over `data`, no label.
Bytes hmac(ByteView key, ByteView data);
// HKDF-SHA256 of `key` with `salt` (may be empty), info prefix ‖ label; 32 bytes.
Bytes derive(ByteView key, std::string_view label, ByteView salt = {});
// AES-256-GCM: the ciphertext followed by the 16-byte tag. The key must be
// 32 bytes and the nonce 12.
Bytes encrypt(ByteView plain, ByteView key, ByteView nonce, ByteView aad);
// The inverse of encrypt; fewer than 16 bytes is `malformed`, a tag that
// does not match `authentication`.
Bytes decrypt(ByteView sealed, ByteView key, ByteView nonce, ByteView aad);
// Equal lengths and equal bytes, compared through digests in constant time.
bool same(ByteView a, ByteView b);
// The bytes at offsets [lower, upper) of `data`; the range must lie inside.
Bytes part(ByteView data, std::size_t lower, std::size_t upper);
// SHA-256 of `data`.
Bytes sha256(ByteView data);

// One crypto context for the span of a call; the constructor throws
// `authentication` when none can be made.
class Context {
public:
    Context();
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    qel_crypto_ctx* get() const noexcept { return ctx_; }

private:
    qel_crypto_ctx* ctx_;
};

// Throws `authentication` unless a C-interface result is 1.
void check(int result);

}  // namespace qel::MeshBytes
