/*
 * Seals and opens two kinds of blob, the account key under a wrapping key and the vault text under
 * the account key, both through one pair of AES-256-GCM calls. Each blob is the nonce followed by
 * ciphertext and tag, so opening splits off the first 12 bytes and hands the rest to AEAD::open.
 * The login plus a purpose or a revision goes in as associated data: it is not stored in the blob,
 * and opening with other values fails as "auth". Malformed input is "format", a wiped key
 * "locked", and a failing crypto backend "backend".
 */
#include "QELAccountKeys/Vault.h"
#include "QELWire/Secret.h"

#include "CQELCrypto/qel_crypto.h"
#include "QELAccountKeys/Backend.h"
#include "QELAccountKeys/Detail/TextChecks.h"
#include "QELWire/WireError.h"
#include "QELWire/WirePrefix.h"

#include <memory>
#include <string>

namespace qel {

namespace {

constexpr std::size_t nonceLength = QEL_CRYPTO_AES_NONCE_LEN;
constexpr std::size_t tagLength = QEL_CRYPTO_AES_TAG_LEN;

struct HandleRelease {
    void operator()(qel_crypto_ctx* ctx) const noexcept { qel_crypto_destroy(ctx); }
};

// Runs one crypto call on its own context and turns its result into an exception. 1 is success, 0
// throws the refusal the caller chose ("format" when sealing, "auth" when opening), and any other
// result is "backend", as is a context that could not be created. The context is destroyed before
// the result is judged, and the handle also releases it if run throws.
template <typename Run>
void aeadCall(const WireError& refusal, Run&& run) {
    std::unique_ptr<qel_crypto_ctx, HandleRelease> handle(qel_crypto_create());
    if (!handle) throw WireError::backend;
    const int result = run(handle.get());
    handle.reset();
    if (result == 1) return;
    if (result == 0) throw refusal;
    throw WireError::backend;
}

void append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

}  // namespace

AccountKey::AccountKey(ByteView bytes) {
    if (bytes.size() != length) throw WireError::format;
    secret_.emplace(bytes);
}

AccountKey AccountKey::generate() {
    Bytes bytes = Backend::random(length);
    // Declared after the buffer, so it is destroyed first, while the buffer still exists; this
    // also covers a throw from the constructor below.
    WipeOnExit guard{bytes};
    return AccountKey(bytes);
}

Bytes AccountKey::copyBytes() const {
    if (!secret_) throw WireError::locked;
    const ByteView view = secret_->view();
    return Bytes(view.begin(), view.end());
}

namespace AEAD {

Bytes seal(const Secret& key, ByteView nonce, ByteView aad, ByteView plain) {
    if (key.count() != QEL_CRYPTO_AES_KEY_LEN || nonce.size() != nonceLength) throw WireError::format;
    // GCM ciphertext is as long as the plaintext, so the output needs just 16 bytes more for the
    // tag: 32 bytes in give 48 out.
    Bytes out(plain.size() + tagLength, 0);
    aeadCall(WireError::format, [&](qel_crypto_ctx* ctx) {
        return qel_crypto_aes256gcm_seal(ctx, key.data(), nonce.data(), aad.data(), aad.size(),
                                         plain.data(), plain.size(), out.data());
    });
    return out;
}

Bytes open(const Secret& key, ByteView nonce, ByteView aad, ByteView sealed) {
    // The size test must come before the subtraction below, which would wrap around for an input
    // shorter than the tag. An input of exactly 16 bytes is accepted and stands for an empty
    // plaintext.
    if (key.count() != QEL_CRYPTO_AES_KEY_LEN || nonce.size() != nonceLength ||
        sealed.size() < tagLength) {
        throw WireError::format;
    }
    Bytes out(sealed.size() - tagLength, 0);
    // Covers the throwing path too, where the buffer may already have been written to.
    WipeOnExit guard{out};
    aeadCall(WireError::auth, [&](qel_crypto_ctx* ctx) {
        return qel_crypto_aes256gcm_open(ctx, key.data(), nonce.data(), aad.data(), aad.size(),
                                         sealed.data(), sealed.size(), out.data());
    });
    // The explicit copy matters: returning out directly could make it the caller's own object,
    // which the guard would then clear on exit.
    return Bytes(out);
}

}  // namespace AEAD

// These texts are part of the associated data of a wrap, so changing one makes wraps sealed with
// the old text fail to open.
std::string_view rawValue(WrapPurpose purpose) noexcept {
    return purpose == WrapPurpose::pw ? "pw" : "seed";
}

std::optional<WrapPurpose> wrapPurpose(std::string_view text) noexcept {
    if (text == "pw") return WrapPurpose::pw;
    if (text == "seed") return WrapPurpose::seed;
    return std::nullopt;
}

WrapPurpose wrapPurposeOf(std::string_view text) {
    if (const auto purpose = wrapPurpose(text)) return *purpose;
    throw WireError::format;
}

namespace KeyWrap {

// For login "ann" and purpose pw this yields the wrap prefix followed by "ann|pw". A purpose text
// holds no '|', so the last one always separates login from purpose, even if the login contains
// that character.
Bytes aad(std::string_view login, WrapPurpose purpose) {
    if (login.empty()) throw WireError::format;
    Bytes out = WirePrefix::wrapAAD();
    append(out, login);
    out.push_back('|');
    append(out, rawValue(purpose));
    return out;
}

// Built first, the associated data makes an empty login fail as "format" even when the key is
// wiped. The nonce length is left to AEAD::seal to check. The result is 12 nonce bytes, 32 of
// ciphertext and 16 of tag, the 60 that open insists on.
Bytes seal(const AccountKey& accountKey, ByteView key, std::string_view login, WrapPurpose purpose,
           ByteView nonce) {
    const Bytes associated = aad(login, purpose);
    if (key.size() != 32) throw WireError::format;
    if (accountKey.isWiped()) throw WireError::locked;
    Bytes plain = accountKey.copyBytes();
    WipeOnExit guard{plain};
    const Secret wrappingKey(key);
    const Bytes sealed = AEAD::seal(wrappingKey, nonce, associated, plain);
    Bytes out(nonce.begin(), nonce.end());
    out.insert(out.end(), sealed.begin(), sealed.end());
    return out;
}

Bytes seal(const AccountKey& accountKey, ByteView key, std::string_view login, WrapPurpose purpose) {
    // A GCM nonce must not repeat under the same key, so each call draws a new one.
    return seal(accountKey, key, login, purpose, Backend::random(nonceLength));
}

AccountKey open(ByteView wrap, ByteView key, std::string_view login, WrapPurpose purpose) {
    const Bytes associated = aad(login, purpose);
    // The exact length makes both slices below valid and leaves 60 - 12 - 16 = 32 plaintext bytes,
    // which is what AccountKey requires.
    if (wrap.size() != length || key.size() != 32) throw WireError::format;
    const Secret wrappingKey(key);
    Bytes plain = AEAD::open(wrappingKey, wrap.first(nonceLength), associated, wrap.subspan(nonceLength));
    WipeOnExit guard{plain};
    return AccountKey(plain);
}

}  // namespace KeyWrap

namespace Vault {

// Login "ann" at revision 7 ends in "ann|7". Because the revision is authenticated, a vault sealed
// at 7 does not open as 8, so the caller has to supply the same number on both sides.
Bytes aad(std::string_view login, std::int64_t rev) {
    if (login.empty() || rev < 0) throw WireError::format;
    Bytes out = WirePrefix::vaultAAD();
    append(out, login);
    out.push_back('|');
    append(out, std::to_string(rev));
    return out;
}

std::int64_t rev(const CanonicalValue& value) {
    const auto n = value.integerValue();
    if (!n || *n < 0) throw WireError::format;
    return *n;
}

void check(ByteView plain) {
    if (!isWellFormedUTF8(plain)) throw WireError::format;
    // The size test keeps the three reads in bounds. The mark needs its own refusal because EF BB
    // BF is itself well-formed UTF-8.
    if (plain.size() >= 3 && plain[0] == 0xEF && plain[1] == 0xBB && plain[2] == 0xBF) {
        throw WireError::format;
    }
    if (!detail::isJSONObject(plain)) throw WireError::format;
}

Bytes seal(ByteView plain, const AccountKey& accountKey, std::string_view login, std::int64_t rev,
           ByteView nonce) {
    const Bytes associated = aad(login, rev);
    // The same check runs on opening, so text that could not be opened again is refused before it
    // is sealed.
    check(plain);
    const Secret* key = accountKey.secret();
    if (key == nullptr) throw WireError::locked;
    const Bytes sealed = AEAD::seal(*key, nonce, associated, plain);
    Bytes out(nonce.begin(), nonce.end());
    out.insert(out.end(), sealed.begin(), sealed.end());
    return out;
}

Bytes seal(ByteView plain, const AccountKey& accountKey, std::string_view login, std::int64_t rev) {
    return seal(plain, accountKey, login, rev, Backend::random(nonceLength));
}

Bytes open(ByteView sealed, const AccountKey& accountKey, std::string_view login, std::int64_t rev) {
    const Bytes associated = aad(login, rev);
    // 28 is nonce plus tag, the least that can be split below. An empty plaintext gets past this
    // test but is then refused by check, as it is no JSON object.
    if (sealed.size() < minimumLength) throw WireError::format;
    const Secret* key = accountKey.secret();
    if (key == nullptr) throw WireError::locked;
    Bytes plain = AEAD::open(*key, sealed.first(nonceLength), associated, sealed.subspan(nonceLength));
    // No guard is used here because plain is the return value and must survive success; only a
    // failed check clears it before the error goes on.
    try {
        check(plain);
    } catch (...) {
        Secret::wipe(plain);
        throw;
    }
    return plain;
}

}  // namespace Vault

}  // namespace qel
