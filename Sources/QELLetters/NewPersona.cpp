/*
 * Builds the JSON text of a new vault, and the encryption epoch entries in it, from an injected
 * random source. newClassicVault draws scalars until the public point passes compact, wraps the
 * accepted one as PKCS#8, draws the "mldsa" seed and takes epoch 1 from freshEncryptionEpoch. Both
 * methods read the same source in a fixed order, so a source that repeats its bytes gives the same
 * keys again.
 */
#include "QELLetters/Persona.h"

#include "QELWire/Binary.h"
#include "QELWire/WireError.h"

#include <array>
#include <limits>

namespace qel {

namespace {

using Json = nlohmann::json;

// PKCS#8 wrapping a SEC 1 ECPrivateKey (version 1, prime256v1) without the
// public key; the 32-byte scalar follows.
constexpr std::array<std::uint8_t, 35> pkcs8Prefix = {
    0x30, 0x41, 0x02, 0x01, 0x00, 0x30, 0x13, 0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01, 0x06, 0x08,
    0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07, 0x04, 0x27, 0x30, 0x25, 0x02, 0x01, 0x01, 0x04, 0x20,
};

// The P-256 field prime, big-endian.
constexpr std::array<std::uint8_t, 32> fieldPrime = {
    0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
};

// A point has a compact form when its y is the smaller of y and p - y.
bool compact(const std::uint8_t* y) {
    // Subtracts y from p starting at the last byte, since both are big-endian. A step such as 0x00
    // - 0x01 gives -1, so 255 is stored and 1 is borrowed from the byte before.
    std::array<std::uint8_t, 32> other{};
    int borrow = 0;
    for (std::size_t i = 32; i-- > 0;) {
        int d = fieldPrime[i] - y[i] - borrow;
        borrow = d < 0 ? 1 : 0;
        other[i] = static_cast<std::uint8_t>(d + (borrow << 8));
    }
    for (std::size_t i = 0; i < 32; ++i) {
        if (y[i] != other[i]) return y[i] < other[i];
    }
    return true;
}

std::string base64Secret(const LetterSecret& secret) { return Base64::encode(secret.view()); }

}  // namespace

Json Persona::freshEncryptionEpoch(std::uint32_t number, std::uint64_t created, LetterRandom& random) {
    // The second test keeps created + epochLifetime from wrapping round to a small not_after.
    if (number == 0 || created > std::numeric_limits<std::uint64_t>::max() - epochLifetime) throw WireError::format;
    LetterCrypto crypto(random);
    const LetterSecret x25519 = crypto.random(32);
    const LetterSecret mlkem = crypto.random(64);
    Json entry = Json::object();
    entry["epoch"] = number;
    entry["created"] = created;
    entry["not_after"] = created + epochLifetime;
    entry["x25519"] = base64Secret(x25519);
    entry["mlkem"] = base64Secret(mlkem);
    return entry;
}

Bytes Persona::newClassicVault(std::string_view login, std::uint64_t created, LetterRandom& random) {
    LetterCrypto crypto(random);
    LetterSecret scalar(32);
    std::uint8_t spki[91];
    for (int attempt = 0;; ++attempt) {
        // About half of all keys pass compact, so 128 misses in a row mean a broken source rather
        // than bad luck.
        if (attempt == 128) throw WireError::backend;
        const LetterSecret draw = crypto.random(40);
        letterCheck(qel_crypto_p256_scalar(crypto.context(), draw.pointer(), scalar.pointer()));
        letterCheck(qel_crypto_p256_from_scalar(crypto.context(), scalar.pointer(), spki));
        // The 91-byte public key ends with x and y, 32 bytes each, so y starts at offset 59.
        if (compact(spki + 91 - 32)) break;
    }
    // 35 prefix bytes and 32 scalar bytes make 67.
    LetterSecret pkcs8(67);
    std::copy(pkcs8Prefix.begin(), pkcs8Prefix.end(), pkcs8.pointer());
    std::copy(scalar.pointer(), scalar.pointer() + 32, pkcs8.pointer() + 35);
    const LetterSecret seed = crypto.random(32);

    Json vault = Json::object();
    vault["v"] = 1;
    vault["saved_rev"] = 1;
    vault["saved_at"] = created;
    vault["persona"] = Json{{"login", std::string(login)}, {"ecdsa", base64Secret(pkcs8)}, {"mldsa", base64Secret(seed)}};
    vault["enc"] = Json::array({freshEncryptionEpoch(1, created, random)});
    vault["contacts"] = Json::object();
    vault["groups"] = Json::object();
    vault["channels"] = Json::object();
    vault["profile"] = Json{{"fields", Json::object()}, {"visibility", Json::object()}};
    vault["blocks"] = Json::array();
    PlainString text;
    // The tree holds the secrets in base64, so it is wiped even when the dump throws.
    try {
        text = dumpPlain(vault);
    } catch (...) {
        wipeJSON(vault);
        throw;
    }
    wipeJSON(vault);
    return Bytes(text.begin(), text.end());
}

}  // namespace qel
