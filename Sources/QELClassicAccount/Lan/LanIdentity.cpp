/*
 * Derives what a device shows and proves on the LAN from two 32-byte secrets, a P-256 scalar and
 * an ML-DSA-87 seed. The constructor computes both public keys and then the hashes over them;
 * generate and fromStored both end there, so a finished object is complete. tlsCore and sign go
 * back to the secrets on each call. Operations that need crypto open their own short-lived context
 * and turn a failed call into a VoiceWireError. The card functions at the end use no key and only
 * format the text they are given.
 */
#include "QELClassicAccount/Lan/LanIdentity.h"

#include "CQELCrypto/qel_crypto.h"
#include "CQELCrypto/qel_voice.h"
#include "QELClassicAccount/Calls/Wire/VoiceWireError.h"
#include "QELClassicAccount/Lan/LanScalars.h"
#include "QELWire/Binary.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <vector>

namespace qel {

namespace {

[[noreturn]] void identityFails() { throw VoiceWireError(VoiceWireError::Code::identity); }

// Creation can fail without throwing, so code that makes a Context tests ctx for null before use.
// Copying is deleted because two owners would destroy the same ctx twice.
struct Context {
    Context() : ctx(qel_crypto_create()) {}
    ~Context() { qel_crypto_destroy(ctx); }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    qel_crypto_ctx* ctx;
};

std::string sha256Hex(qel_crypto_ctx* ctx, ByteView data) {
    std::array<std::uint8_t, 32> digest{};
    if (qel_crypto_sha256(ctx, data.data(), data.size(), digest.data()) != 1) identityFails();
    return LanIdentity::hex(digest);
}

}  // namespace

LanIdentity::LanIdentity(ByteView scalar, ByteView seed) : scalar_(scalar), seed_(seed) {
    // The lengths are checked before the key calls below, which receive a bare pointer and no
    // length.
    if (scalar.size() != scalarLength || seed.size() != seedLength) identityFails();
    Context context;
    if (!context.ctx) identityFails();
    spki_.assign(91, 0);
    if (qel_crypto_p256_from_scalar(context.ctx, scalar.data(), spki_.data()) != 1) identityFails();
    pq_.assign(VoiceTLSCore::publicPQLength, 0);
    if (qel_crypto_mldsa87_from_seed(context.ctx, seed.data(), pq_.data()) != 1) identityFails();
    legacyID_ = sha256Hex(context.ctx, spki_);
    fingerprint_ = fingerprint(spki_, pq_);
}

LanIdentity LanIdentity::fromStored(ByteView stored) {
    // The size test comes first, so an empty view never reaches stored[0]. The scalar is then
    // bytes 1 to 32 and the seed bytes 33 to 64.
    if (stored.size() != storedLength || stored[0] != storedFormat) identityFails();
    return LanIdentity(stored.subspan(1, scalarLength), stored.subspan(1 + scalarLength, seedLength));
}

LanIdentity LanIdentity::generate() {
    Context context;
    if (!context.ctx) identityFails();
    std::array<std::uint8_t, 40> wide{};
    std::array<std::uint8_t, 32> scalar{};
    std::array<std::uint8_t, 32> seed{};
    // Declared before the buffers are filled, so its destructor clears them on a throw as well as
    // on return. The returned identity is built before that destructor runs.
    struct Wipe {
        std::array<std::uint8_t, 40>& wide;
        std::array<std::uint8_t, 32>& scalar;
        std::array<std::uint8_t, 32>& seed;
        ~Wipe() {
            qel_crypto_cleanse(wide.data(), wide.size());
            qel_crypto_cleanse(scalar.data(), scalar.size());
            qel_crypto_cleanse(seed.data(), seed.size());
        }
    } wipe{wide, scalar, seed};
    // A uniform scalar in 1...n-1 from 40 random bytes.
    if (qel_crypto_random(context.ctx, wide.data(), wide.size()) != 1 ||
        qel_crypto_p256_scalar(context.ctx, wide.data(), scalar.data()) != 1 ||
        qel_crypto_random(context.ctx, seed.data(), seed.size()) != 1) {
        identityFails();
    }
    return LanIdentity(scalar, seed);
}

Bytes LanIdentity::stored() const {
    Bytes out;
    out.reserve(storedLength);
    out.push_back(storedFormat);
    out.insert(out.end(), scalar_.view().begin(), scalar_.view().end());
    out.insert(out.end(), seed_.view().begin(), seed_.view().end());
    return out;
}

std::string LanIdentity::fingerprint(ByteView spki, ByteView pq) {
    Bytes input(fingerprintLabel.begin(), fingerprintLabel.end());
    // The zero byte ends the label. The keys carry no length here, so both devices must pass them
    // in this order and encoding to get the same digits.
    input.push_back(0);
    input.insert(input.end(), spki.begin(), spki.end());
    input.insert(input.end(), pq.begin(), pq.end());
    Context context;
    if (!context.ctx) identityFails();
    return sha256Hex(context.ctx, input);
}

std::string LanIdentity::hex(ByteView bytes) { return Hex::encode(bytes); }

std::string LanIdentity::groups(std::string_view text) {
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::vector<std::string> characters;
    // Counts user-perceived characters when ICU supplies a break iterator, so a letter and its
    // combining mark stay together. Otherwise it counts single code points, and text that fails to
    // decode gives an empty result.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_SUCCESS(status) && breaks) {
        breaks->setText(unicode);
        int32_t start = breaks->first();
        for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next()) {
            std::string one;
            unicode.tempSubStringBetween(start, end).toUTF8String(one);
            characters.push_back(std::move(one));
        }
    } else {
        for (const char32_t c : LanScalars::decode(text).value_or(std::u32string{})) {
            characters.push_back(LanScalars::encode(std::u32string_view(&c, 1)));
        }
    }
    std::string out;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        // 32 is a multiple of 4, so the line break has to be tested first. A 64-digit fingerprint
        // gets its newline before index 32 and becomes two lines of 39 characters, 32 digits and 7
        // spaces each.
        if (i > 0 && i % 32 == 0) out.push_back('\n');
        else if (i > 0 && i % 4 == 0) out.push_back(' ');
        out += characters[i];
    }
    return out;
}

std::shared_ptr<VoiceTLSCore> LanIdentity::tlsCore(bool server) const {
    // The DER lengths in the prefix fit a 32-byte scalar only: 35 + 32 = 67 bytes, of which the
    // outer SEQUENCE announces 65 (0x41) after its own two.
    Bytes key(pkcs8Prefix.begin(), pkcs8Prefix.end());
    key.insert(key.end(), scalar_.view().begin(), scalar_.view().end());
    struct Wipe {
        Bytes& key;
        ~Wipe() { Secret::wipe(key); }
    } wipe{key};
    Context context;
    if (!context.ctx) throw VoiceWireError(VoiceWireError::Code::tls);
    Bytes publicPQ(VoiceTLSCore::publicPQLength, 0);
    if (qel_crypto_mldsa87_from_seed(context.ctx, seed_.data(), publicPQ.data()) != 1) {
        throw VoiceWireError(VoiceWireError::Code::tls);
    }
    qel_voice_handle* handle =
        qel_voice_new(context.ctx, key.data(), key.size(), server ? QEL_VOICE_SERVER : QEL_VOICE_CLIENT);
    if (!handle) throw VoiceWireError(VoiceWireError::Code::tls);
    return std::make_shared<VoiceTLSCore>(handle, std::move(publicPQ));
}

VoiceProofSignatures LanIdentity::sign(const VoiceTranscript& transcript, bool server) const {
    const Bytes material = transcript.material(server);
    Context context;
    if (!context.ctx) identityFails();
    std::array<std::uint8_t, 72> ec{};
    // The buffer size goes in and the signature length comes out. A DER signature for P-256 varies
    // from 8 bytes, with two one-byte integers, to 72, with two 33-byte ones, so the range is
    // checked before the copy.
    std::size_t ecLength = ec.size();
    if (qel_crypto_ecdsa_p256_sign(context.ctx, scalar_.data(), material.data(), material.size(), ec.data(),
                                   &ecLength) != 1 ||
        ecLength < 8 || ecLength > ec.size()) {
        identityFails();
    }
    VoiceProofSignatures signatures;
    signatures.ec.assign(ec.begin(), ec.begin() + static_cast<std::ptrdiff_t>(ecLength));
    signatures.pq.assign(4627, 0);
    if (qel_crypto_mldsa87_sign(context.ctx, seed_.data(), material.data(), material.size(), signatures.pq.data()) !=
        1) {
        identityFails();
    }
    return signatures;
}

namespace LanCard {

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char raw : text) {
        // As unsigned, the bytes of multi-byte UTF-8 are 0x80 and above and pass through
        // unchanged. Where char is signed they would be negative and fall under the 0x20 test.
        const auto c = static_cast<unsigned char>(raw);
        switch (c) {
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (c < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                out += escape;
            } else {
                out.push_back(raw);
            }
        }
    }
    out.push_back('"');
    return out;
}

std::string encode(std::string_view legacyID, std::string_view fingerprint, std::string_view name,
                   std::string_view host, std::uint16_t port) {
    // The two IDs go in without escaping, so they must hold no quote, backslash or control
    // character; hex digits meet that. Name and host are free text and go through quoted.
    std::string json = "{\"version\":1,\"legacy_id\":\"";
    json += legacyID;
    json += "\",\"security_fingerprint\":\"";
    json += fingerprint;
    json += "\",\"name\":" + quoted(name) + ",\"host\":" + quoted(host) + ",\"port\":" + std::to_string(port) + "}";
    std::string text = Base64::encode(ByteView(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
    std::string out(prefix);
    for (const char c : text) {
        if (c == '+') out.push_back('-');
        else if (c == '/') out.push_back('_');
        else if (c != '=') out.push_back(c);
    }
    return out;
}

}  // namespace LanCard

}  // namespace qel
