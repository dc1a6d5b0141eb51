#pragma once

#include "CQELCrypto/qel_crypto.h"
#include "QELWire/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace qel {

// Secret bytes of the letter layer: a zero-filled heap buffer that is
// overwritten when released or moved from. Move-only; copies are explicit.
class LetterSecret {
public:
    explicit LetterSecret(std::size_t count);
    LetterSecret(LetterSecret&& other) noexcept;
    LetterSecret& operator=(LetterSecret&& other) noexcept;
    LetterSecret(const LetterSecret&) = delete;
    LetterSecret& operator=(const LetterSecret&) = delete;
    ~LetterSecret();

    static LetterSecret of(ByteView bytes);
    LetterSecret copy() const { return of(view()); }

    std::size_t count() const noexcept { return count_; }
    std::uint8_t* pointer() noexcept { return pointer_; }
    const std::uint8_t* pointer() const noexcept { return pointer_; }
    ByteView view() const noexcept { return {pointer_, count_}; }

    // Called with the buffer just before it is freed, after cleansing; tests
    // set it to observe that released secrets were overwritten.
    using ReleaseHook = void (*)(const std::uint8_t* base, std::size_t length);
    static ReleaseHook& releaseHookForTesting();

private:
    void release() noexcept;
    std::size_t count_;
    std::uint8_t* pointer_;
};

// The source of every random byte of the letter layer. Fills the whole span
// or throws WireError ("format" for a refused length, else "backend").
class LetterRandom {
public:
    virtual ~LetterRandom() = default;
    virtual void fill(std::span<std::uint8_t> out) = 0;
};

// The C interface's generator, 1...1024 bytes per call.
class SystemLetterRandom final : public LetterRandom {
public:
    void fill(std::span<std::uint8_t> out) override;
};

// The process's system source.
LetterRandom& systemLetterRandom();

// One handle on the C crypto interface for one operation. Throws
// WireError "backend" when no handle can be made.
class LetterCrypto {
public:
    explicit LetterCrypto(LetterRandom& random = systemLetterRandom());
    ~LetterCrypto();
    LetterCrypto(const LetterCrypto&) = delete;
    LetterCrypto& operator=(const LetterCrypto&) = delete;

    qel_crypto_ctx* context() const noexcept { return context_; }
    LetterRandom& randomSource() const noexcept { return random_; }

    // `count` random bytes (1...1024) from the injected source.
    LetterSecret random(std::size_t count);
    // HKDF-SHA256 of `shared` with the header hash as salt and the info
    // "yelto-letter-1|" sender "|" recipient; 32 bytes.
    LetterSecret letterKey(const LetterSecret& shared, ByteView headerHash, std::string_view sender,
                           std::string_view recipient);
    // AES-256-GCM under a zero nonce with `header` as associated data:
    // sealing appends the tag, opening checks and strips it ("auth").
    Bytes aead(ByteView input, ByteView header, const LetterSecret& key, bool seal);
    Bytes sha256(ByteView bytes);

private:
    qel_crypto_ctx* context_;
    LetterRandom& random_;
};

// Maps a C result: 1 passes, 0 throws "format" (or `zeroCode`), else "backend".
void letterCheck(int result, std::string_view zeroCode = "format");

// Overwrites a transient copy of secret bytes and empties it.
void wipeBytes(Bytes& bytes) noexcept;

// Appends a big-endian 16-bit length and the bytes; over 65,535 bytes
// throws WireError "format" and appends nothing.
void appendLetterField(Bytes& out, ByteView field);

// Appends `value` big-endian in `width` bytes.
void appendBigEndian(Bytes& out, std::uint64_t value, std::size_t width);

}  // namespace qel
