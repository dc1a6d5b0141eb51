#pragma once

#include "QELWire/Secret.h"
#include "QELWire/Bytes.h"

#include <optional>

struct qel_crypto_ctx;

namespace qel {

// Key material of the store lives in self-wiping buffers.
using KeyBytes = Secret;

// The store's thin layer over the C crypto interface; every failure is backend.
class StoreCrypto {
public:
    StoreCrypto();  // backend when no context can be made
    ~StoreCrypto();
    StoreCrypto(const StoreCrypto&) = delete;
    StoreCrypto& operator=(const StoreCrypto&) = delete;

    Bytes random(std::size_t count);
    Bytes sha256(ByteView bytes);
    // nonce ‖ ciphertext ‖ tag.
    Bytes seal(const KeyBytes& key, ByteView nonce, ByteView aad, ByteView plain);
    // Absent when the box is short or does not authenticate.
    std::optional<Bytes> open(const KeyBytes& key, ByteView box, ByteView aad);
    Bytes derive(const KeyBytes& key, ByteView info, std::size_t length);

private:
    qel_crypto_ctx* context_;
};

}  // namespace qel
