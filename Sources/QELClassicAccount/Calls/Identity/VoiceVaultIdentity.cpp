/*
 * Turns the persona keys in a vault into a voice TLS core or a pair of proof signatures. Both
 * entry points go through `usingPersona`, which reads and checks the vault document, decodes the
 * two keys and lends them to a callback together with a crypto context. The keys and context live
 * only for that callback, so a result must not keep views into them. Malformed vault data ends in
 * the `identity` error.
 */
#include "QELClassicAccount/Calls/Identity/VoiceVaultIdentity.h"

#include "CQELCrypto/qel_crypto.h"
#include "QELAccountKeys/Vault.h"
#include "QELClassicAccount/Calls/Wire/VoiceWireError.h"
#include "QELWire/Binary.h"
#include "QELWire/PlainJSON.h"

#include <array>
#include <exception>
#include <string>
#include <utility>

namespace qel::VoiceVaultIdentity {

namespace {

// The decoded sizes match the base64 sizes tested below: 67 bytes take 92 characters, 138 take 184
// and 32 take 44.
constexpr std::size_t shortKey = 67;
constexpr std::size_t longKey = 138;
constexpr std::size_t seedLength = 32;

[[noreturn]] void identityFails() { throw VoiceWireError(VoiceWireError::Code::identity); }

// Any decoding exception becomes the identity error, so callers see one kind of failure for a bad
// key.
Bytes decodedOrIdentity(std::string_view text) {
    try {
        return Base64::decode(text);
    } catch (const std::exception&) {
        identityFails();
    }
}

// Runs `body(ctx, key, seed)` with the persona's keys out of `vault` and a
// fresh crypto context; the decoded copies are wiped on every way out.
template <class Body>
auto usingPersona(ByteView vault, Body body) {
    const std::optional<PlainJSON> read = readVaultDocument(vault);
    if (!read) identityFails();
    const PlainJSON& document = *read;
    if (!document.is_object()) identityFails();
    const auto persona = document.find("persona");
    if (persona == document.end() || !persona->is_object()) identityFails();
    const auto ecdsa = persona->find("ecdsa");
    const auto mldsa = persona->find("mldsa");
    if (ecdsa == persona->end() || mldsa == persona->end() || !ecdsa->is_string() || !mldsa->is_string()) {
        identityFails();
    }
    // These views point into `read`, which therefore has to stay alive until both texts are
    // decoded.
    const std::string_view keyText = plainText(*ecdsa);
    const std::string_view seedText = plainText(*mldsa);
    if ((keyText.size() != 92 && keyText.size() != 184) || seedText.size() != 44) identityFails();
    Bytes key = decodedOrIdentity(keyText);
    Bytes seed;
    // Set up before the seed is decoded, so that a failure there still wipes the key. It holds
    // references and so also covers the seed assigned afterwards.
    struct Wipe {
        Bytes& key;
        Bytes& seed;
        ~Wipe() {
            AccountKey::wipeCopy(key);
            AccountKey::wipeCopy(seed);
        }
    } wipe{key, seed};
    seed = decodedOrIdentity(seedText);
    // Checked again after decoding, because base64 text of 92 characters can stand for 67, 68 or
    // 69 bytes depending on its padding.
    if ((key.size() != shortKey && key.size() != longKey) || seed.size() != seedLength) identityFails();
    qel_crypto_ctx* ctx = qel_crypto_create();
    if (!ctx) identityFails();
    // Declared after the wiper, so the context is destroyed first and the key copies are wiped
    // next, also when the body throws.
    struct Context {
        qel_crypto_ctx* ctx;
        ~Context() { qel_crypto_destroy(ctx); }
    } context{ctx};
    return body(ctx, ByteView(key), ByteView(seed));
}

}  // namespace

// The post-quantum public key is derived from the seed, not read from the vault. Failures inside
// the callback are reported as `tls`, unlike bad vault data.
std::shared_ptr<VoiceTLSCore> make(ByteView vault, bool server) {
    return usingPersona(vault, [server](qel_crypto_ctx* ctx, ByteView key, ByteView seed) {
        Bytes publicPQ(VoiceTLSCore::publicPQLength, 0);
        if (qel_crypto_mldsa87_from_seed(ctx, seed.data(), publicPQ.data()) != 1) {
            throw VoiceWireError(VoiceWireError::Code::tls);
        }
        qel_voice_handle* handle =
            qel_voice_new(ctx, key.data(), key.size(), server ? QEL_VOICE_SERVER : QEL_VOICE_CLIENT);
        if (!handle) throw VoiceWireError(VoiceWireError::Code::tls);
        return std::make_shared<VoiceTLSCore>(handle, std::move(publicPQ));
    });
}

VoiceProofSignatures sign(ByteView vault, const VoiceTranscript& transcript, bool server) {
    // Built before any key is decoded and dependent on the role, so the server and client flags
    // must match the side that signs. Both signatures cover these same bytes.
    const Bytes material = transcript.material(server);
    return usingPersona(vault, [&material](qel_crypto_ctx* ctx, ByteView key, ByteView seed) {
        std::array<std::uint8_t, 32> scalar{};
        // Clears the extracted private scalar on every exit, including the throws below.
        struct Cleanse {
            std::array<std::uint8_t, 32>& scalar;
            ~Cleanse() { qel_crypto_cleanse(scalar.data(), scalar.size()); }
        } cleanse{scalar};
        if (qel_crypto_p256_scalar_from_pkcs8(ctx, key.data(), key.size(), scalar.data()) != 1) identityFails();
        VoiceProofSignatures signatures;
        std::array<std::uint8_t, 72> ec{};
        // Passed in as the buffer's capacity and read back as the signature's length, which
        // varies; only that many bytes are copied out.
        std::size_t ecLength = ec.size();
        if (qel_crypto_ecdsa_p256_sign(ctx, scalar.data(), material.data(), material.size(), ec.data(), &ecLength) !=
                1 ||
            ecLength < 8 || ecLength > ec.size()) {
            identityFails();
        }
        signatures.ec.assign(ec.begin(), ec.begin() + static_cast<std::ptrdiff_t>(ecLength));
        // Sized in advance because the signing call receives just a pointer and no capacity.
        signatures.pq.assign(4627, 0);
        if (qel_crypto_mldsa87_sign(ctx, seed.data(), material.data(), material.size(), signatures.pq.data()) != 1) {
            identityFails();
        }
        return signatures;
    });
}

}  // namespace qel::VoiceVaultIdentity
