/*
 * Provides the cryptographic steps for letters: key derivation, AES-256-GCM, hashing, random bytes
 * and length-prefixed fields. Keys and random output live in LetterSecret, a move-only style owner
 * that wipes its buffer before freeing it. LetterCrypto holds one backend context for its lifetime
 * and passes the backend's results through letterCheck, which turns failures into WireError.
 */
#include "QELLetters/LetterCrypto.h"

#include "QELWire/WireError.h"

#include <algorithm>
#include <string>

namespace qel {

namespace {

constexpr std::string_view letterLabel = "yelto-letter-1|";
constexpr std::size_t maxRandom = 1024;

}  // namespace

LetterSecret::LetterSecret(std::size_t count)
    : count_(count), pointer_(new std::uint8_t[count == 0 ? 1 : count]()) {}

LetterSecret::LetterSecret(LetterSecret&& other) noexcept : count_(other.count_), pointer_(other.pointer_) {
    other.count_ = 0;
    other.pointer_ = nullptr;
}

LetterSecret& LetterSecret::operator=(LetterSecret&& other) noexcept {
    // Without this test a self-move would free the buffer and then lose it.
    if (this != &other) {
        release();
        count_ = other.count_;
        pointer_ = other.pointer_;
        other.count_ = 0;
        other.pointer_ = nullptr;
    }
    return *this;
}

LetterSecret::~LetterSecret() { release(); }

void LetterSecret::release() noexcept {
    if (pointer_ == nullptr) return;
    const std::size_t length = count_ == 0 ? 1 : count_;
    qel_crypto_cleanse(pointer_, length);
    // The hook runs after the wipe and before the delete, while the buffer can still be inspected.
    if (ReleaseHook hook = releaseHookForTesting()) hook(pointer_, length);
    delete[] pointer_;
    pointer_ = nullptr;
    count_ = 0;
}

LetterSecret LetterSecret::of(ByteView bytes) {
    LetterSecret s(bytes.size());
    std::copy(bytes.begin(), bytes.end(), s.pointer_);
    return s;
}

LetterSecret::ReleaseHook& LetterSecret::releaseHookForTesting() {
    static ReleaseHook hook = nullptr;
    return hook;
}

// 1 is success, 0 becomes the caller's own code, and other values mean a backend fault.
void letterCheck(int result, std::string_view zeroCode) {
    if (result == 1) return;
    if (result == 0) throw WireError(std::string(zeroCode));
    throw WireError::backend;
}

void SystemLetterRandom::fill(std::span<std::uint8_t> out) {
    qel_crypto_ctx* ctx = qel_crypto_create();
    if (ctx == nullptr) throw WireError::backend;
    const int result = qel_crypto_random(ctx, out.data(), out.size());
    // The context is destroyed before the result is checked, because letterCheck may throw.
    qel_crypto_destroy(ctx);
    letterCheck(result);
}

LetterRandom& systemLetterRandom() {
    static SystemLetterRandom source;
    return source;
}

LetterCrypto::LetterCrypto(LetterRandom& random) : context_(qel_crypto_create()), random_(random) {
    if (context_ == nullptr) throw WireError::backend;
}

LetterCrypto::~LetterCrypto() { qel_crypto_destroy(context_); }

LetterSecret LetterCrypto::random(std::size_t count) {
    if (count == 0 || count > maxRandom) throw WireError::format;
    LetterSecret out(count);
    random_.fill({out.pointer(), count});
    return out;
}

LetterSecret LetterCrypto::letterKey(const LetterSecret& shared, ByteView headerHash, std::string_view sender,
                                     std::string_view recipient) {
    // The 32-byte key depends on the shared secret, the header hash and the ordered pair of names:
    // sender "a" and recipient "b" give the info "yelto-letter-1|a|b", so swapping them changes
    // it.
    LetterSecret key(32);
    std::string info;
    info.reserve(letterLabel.size() + sender.size() + 1 + recipient.size());
    info.append(letterLabel).append(sender).append("|").append(recipient);
    letterCheck(qel_crypto_hkdf_sha256(context_, shared.pointer(), shared.count(), headerHash.data(),
                                       headerHash.size(), reinterpret_cast<const std::uint8_t*>(info.data()),
                                       info.size(), key.pointer(), key.count()));
    return key;
}

Bytes LetterCrypto::aead(ByteView input, ByteView header, const LetterSecret& key, bool seal) {
    // The nonce is the same for every call, so a key must seal no more than one message; AES-GCM
    // loses its protection when a key and nonce repeat with different input.
    static constexpr std::uint8_t nonce[12] = {};
    constexpr std::size_t tag = 16;
    if (key.count() != 32) throw WireError::format;
    if (seal) {
        // The sealed output is 16 bytes longer than the input, for the tag: 100 bytes become 116.
        Bytes out(input.size() + tag);
        letterCheck(qel_crypto_aes256gcm_seal(context_, key.pointer(), nonce, header.data(), header.size(),
                                              input.data(), input.size(), out.data()));
        return out;
    }
    if (input.size() < tag) throw WireError::format;
    Bytes out(input.size() - tag);
    // Input of exactly 16 bytes is a tag over an empty message, for which null is passed as the
    // output. A result of 0 throws "auth", so the output buffer is not returned.
    letterCheck(qel_crypto_aes256gcm_open(context_, key.pointer(), nonce, header.data(), header.size(), input.data(),
                                          input.size(), out.empty() ? nullptr : out.data()),
                "auth");
    return out;
}

Bytes LetterCrypto::sha256(ByteView bytes) {
    Bytes out(32);
    letterCheck(qel_crypto_sha256(context_, bytes.data(), bytes.size(), out.data()), "backend");
    return out;
}

void wipeBytes(Bytes& bytes) noexcept {
    // The wipe covers size() bytes and must precede clear(), which sets the size to 0 without
    // erasing the memory.
    if (!bytes.empty()) qel_crypto_cleanse(bytes.data(), bytes.size());
    bytes.clear();
}

void appendLetterField(Bytes& out, ByteView field) {
    // The length prefix has two bytes, high byte first, so 65535 is the longest field; 300 is
    // written as 01 2C.
    if (field.size() > 0xFFFF) throw WireError::format;
    out.push_back(static_cast<std::uint8_t>(field.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(field.size()));
    out.insert(out.end(), field.begin(), field.end());
}

void appendBigEndian(Bytes& out, std::uint64_t value, std::size_t width) {
    // Writes the highest byte first: 258 in width 4 gives 00 00 01 02. The width must not exceed
    // 8, or the shift would reach the 64 bits of value.
    for (std::size_t i = width; i-- > 0;) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace qel
