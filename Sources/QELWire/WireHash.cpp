/*
 * Computes one digest per call in a crypto context made for that call and destroyed on every way
 * out, exceptions included.
 */
#include "QELWire/WireHash.h"

#include "CQELCrypto/qel_crypto.h"
#include "QELWire/WireError.h"

#include <memory>

namespace qel {

Bytes WireHash::sha256(ByteView bytes) {
    std::unique_ptr<qel_crypto_ctx, decltype(&qel_crypto_destroy)> ctx(qel_crypto_create(),
                                                                        &qel_crypto_destroy);
    if (!ctx) throw WireError::backend;
    Bytes digest(digestLength, 0);
    // An empty view may carry a null pointer, so the C function gets a real address with length
    // zero.
    static const std::uint8_t empty = 0;
    const std::uint8_t* data = bytes.empty() ? &empty : bytes.data();
    if (qel_crypto_sha256(ctx.get(), data, bytes.size(), digest.data()) != 1) {
        throw WireError::backend;
    }
    return digest;
}

}  // namespace qel
