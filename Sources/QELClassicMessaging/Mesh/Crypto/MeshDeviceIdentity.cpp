/*
 * Creates, uses and stores an identity made of two key pairs, one P-256 and one ML-DSA-87. Signing
 * produces one signature with each key over the same message, and verification accepts only when
 * both hold. The private halves end up in Secret fields, and the temporary buffers and texts they
 * pass through are wiped or consumed. Decoding does not check lengths, so sign() checks them
 * before any key reaches the C interface.
 */
#include "QELClassicMessaging/Mesh/Crypto/MeshDeviceIdentity.h"

#include "QELClassicMessaging/Mesh/Crypto/MeshBytes.h"
#include "QELClassicMessaging/Mesh/Crypto/MeshPairError.h"
#include "QELWire/Binary.h"
#include "QELWire/OrderedJSON.h"

#include <array>
#include <optional>

namespace qel {

namespace {

constexpr std::size_t spkiSize = 91;
constexpr std::size_t pqSize = 2592;
constexpr std::size_t pqSigSize = 4627;

[[noreturn]] void fail(MeshPairError::Code code) { throw MeshPairError(code); }

}  // namespace

MeshDeviceIdentity MeshDeviceIdentity::generate() {
    // 40 random bytes, more than the 32 of a scalar, are the input from which the scalar is made.
    Bytes wide = MeshBytes::random(40);
    Bytes scalar(32);
    Bytes seed = MeshBytes::random(32);
    MeshDeviceIdentity out;
    out.spki.resize(spkiSize);
    out.pq.resize(pqSize);
    {
        MeshBytes::Context ctx;
        // The result is held back so that the random input is wiped even when the conversion
        // failed, because check() throws.
        const int turned = qel_crypto_p256_scalar(ctx.get(), wide.data(), scalar.data());
        Secret::wipe(wide);
        MeshBytes::check(turned);
        MeshBytes::check(qel_crypto_p256_from_scalar(ctx.get(), scalar.data(), out.spki.data()));
        MeshBytes::check(qel_crypto_mldsa87_from_seed(ctx.get(), seed.data(), out.pq.data()));
    }
    // Handed over only now, since the calls above read the raw buffers to compute the public
    // halves.
    out.scalar = Secret::consume(scalar);
    out.seed = Secret::consume(seed);
    return out;
}

std::pair<Bytes, Bytes> MeshDeviceIdentity::sign(ByteView message) const {
    // The signing calls take the scalar and seed as bare pointers, so a short field from
    // decodeJSON() would otherwise be read past its end.
    if (scalar.count() != 32 || seed.count() != 32 || spki.size() != spkiSize || pq.size() != pqSize) {
        fail(MeshPairError::Code::malformed);
    }
    MeshBytes::Context ctx;
    // 72 bytes is the longest DER form of a P-256 signature: a 2-byte header plus two integers of
    // 2 + 33 bytes. Shorter ones occur, so derLength decides how much is returned.
    std::array<std::uint8_t, 72> der{};
    std::size_t derLength = 0;
    MeshBytes::check(qel_crypto_ecdsa_p256_sign(ctx.get(), scalar.data(), message.data(), message.size(), der.data(),
                                                &derLength));
    Bytes pqSig(pqSigSize);
    MeshBytes::check(qel_crypto_mldsa87_sign(ctx.get(), seed.data(), message.data(), message.size(), pqSig.data()));
    return {Bytes(der.begin(), der.begin() + static_cast<std::ptrdiff_t>(derLength)), std::move(pqSig)};
}

void MeshDeviceIdentity::verify(ByteView message, ByteView spki, ByteView pq, ByteView ecSig, ByteView pqSig) {
    // The lower bound of 8 is the smallest DER shape: a 2-byte header and two integers of 2 + 1
    // bytes. The ML-DSA signature has one fixed length.
    if (spki.size() != spkiSize || pq.size() != pqSize || ecSig.size() < 8 || ecSig.size() > 72 ||
        pqSig.size() != pqSigSize) {
        fail(MeshPairError::Code::malformed);
    }
    MeshBytes::Context ctx;
    // The key's encoding is checked before any signature is verified with it.
    MeshBytes::check(qel_crypto_canonical_p256(ctx.get(), spki.data(), spki.size()));
    MeshBytes::check(qel_crypto_verify_ecdsa(ctx.get(), spki.data(), spki.size(), message.data(), message.size(),
                                             ecSig.data(), ecSig.size()));
    MeshBytes::check(qel_crypto_verify_mldsa(ctx.get(), pq.data(), pq.size(), message.data(), message.size(),
                                             pqSig.data(), pqSig.size()));
}

Bytes MeshDeviceIdentity::fingerprint(ByteView spki, ByteView pq) {
    static constexpr std::string_view role = "Yelto-PQ-identity-v2";
    // With keys of the expected sizes the hash covers 20 + 1 + 91 + 2,592 = 2,704 bytes. Changing
    // the role text, the order or the zero byte changes every fingerprint.
    Bytes all(role.begin(), role.end());
    all.push_back(0);
    all.insert(all.end(), spki.begin(), spki.end());
    all.insert(all.end(), pq.begin(), pq.end());
    return MeshBytes::sha256(all);
}

// Covers the P-256 key alone, so unlike fingerprint() it does not change with the ML-DSA key.
std::string MeshDeviceIdentity::legacyID() const { return MeshBytes::hex(MeshBytes::sha256(spki)); }

PlainBytes MeshDeviceIdentity::encodeJSON() const {
    OrderedJSON json;
    for (const auto& [key, secret] : {std::pair{"scalar", scalar.view()}, std::pair{"seed", seed.view()}}) {
        std::string text = Base64::encode(secret);
        // Clears the Base64 text of a private key at the end of each pass, also when setString
        // throws.
        WipeTextOnExit wipeText{text};
        json.setString(key, text);
    }
    json.setString("spki", Base64::encode(spki));
    json.setString("pq", Base64::encode(pq));
    return json.encodePlain();
}

MeshDeviceIdentity MeshDeviceIdentity::decodeJSON(ByteView text) {
    try {
        const OrderedJSON json = OrderedJSON::parse(text);
        auto field = [&](std::string_view key) {
            std::optional<std::string> value = json.string(key);
            if (!value) fail(MeshPairError::Code::malformed);
            // Wipes the Base64 text once it is decoded, and equally when decoding throws. The
            // public fields take the same path.
            WipeTextOnExit wipeText{*value};
            return Base64::decode(*value);
        };
        Bytes scalar = field("scalar");
        Bytes seed = field("seed");
        MeshDeviceIdentity out;
        out.scalar = Secret::consume(scalar);
        out.seed = Secret::consume(seed);
        out.spki = field("spki");
        out.pq = field("pq");
        return out;
    } catch (const MeshPairError&) {
        // Keeps the code chosen in field(); other standard exceptions, such as those from parsing,
        // become `malformed` below.
        throw;
    } catch (const std::exception&) {
        fail(MeshPairError::Code::malformed);
    }
}

}  // namespace qel
