/*
 * Computes SHA-256 and HKDF-SHA256 by calling the crypto library directly, so that a test can
 * check the canvas code against bytes that code did not make. The helpers share one library
 * context, throw when a primitive fails, and come with small functions for joining bytes and
 * parsing JSON text.
 */
#pragma once

#include "CQELCrypto/qel_crypto.h"
#include "QELAccountHello/StrictJSON.h"
#include "QELWire/Bytes.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

// Reference primitives the tests build expected bytes with, straight from
// the crypto library.
namespace qel::canvastest {

// Created on first use and kept until the program exits. The pointer is borrowed, so callers must
// not destroy it.
inline qel_crypto_ctx* ctx() {
    static std::unique_ptr<qel_crypto_ctx, decltype(&qel_crypto_destroy)> held(qel_crypto_create(),
                                                                             &qel_crypto_destroy);
    return held.get();
}

inline ByteView view(std::string_view text) {
    return ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

inline Bytes sha256(ByteView data) {
    Bytes out(32);
    if (qel_crypto_sha256(ctx(), data.data(), data.size(), out.data()) != 1) throw std::runtime_error("sha256");
    return out;
}

// The output is fixed at 32 bytes, the size of an AES-256 key.
inline Bytes hkdf(ByteView ikm, ByteView salt, std::string_view info) {
    Bytes out(32);
    if (qel_crypto_hkdf_sha256(ctx(), ikm.data(), ikm.size(), salt.data(), salt.size(),
                               reinterpret_cast<const std::uint8_t*>(info.data()), info.size(), out.data(),
                               out.size()) != 1) {
        throw std::runtime_error("hkdf");
    }
    return out;
}

inline void append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }
inline void append(Bytes& out, ByteView bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

inline StrictJSONObject parse(std::string_view text) { return StrictJSON::object(view(text), 12); }

}  // namespace qel::canvastest
