/*
 * Supplies the keyed hash and the table growth behind the set's add and find. One random key
 * serves the whole process, so hashes stored in a slot stay comparable. Keys sit in a short row
 * until spread moves them into a table, which rebuild then enlarges.
 */
#include "QELWire/KeySet.h"

#include "CQELCrypto/qel_crypto.h"

#include <memory>
#include <random>

namespace qel {

namespace {

struct ProcessKey {
    std::uint64_t k0;
    std::uint64_t k1;
};

// Drawn once, from the crypto library's generator; the system's random
// device stands in should that fail.
ProcessKey drawKey() {
    std::array<std::uint8_t, 16> bytes{};
    std::unique_ptr<qel_crypto_ctx, decltype(&qel_crypto_destroy)> ctx(qel_crypto_create(), &qel_crypto_destroy);
    if (!ctx || qel_crypto_random(ctx.get(), bytes.data(), bytes.size()) != 1) {
        std::random_device device;
        for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(device());
    }
    ProcessKey key{0, 0};
    for (std::size_t i = 0; i < 8; ++i) {
        // Bytes are joined lowest first by shifts, so the result does not depend on the machine's
        // byte order.
        key.k0 |= std::uint64_t{bytes[i]} << (8 * i);
        key.k1 |= std::uint64_t{bytes[8 + i]} << (8 * i);
    }
    return key;
}

const ProcessKey& processKey() {
    // Initialised on first use, once even when threads race for it.
    static const ProcessKey key = drawKey();
    return key;
}

constexpr std::uint64_t rotl(std::uint64_t x, int b) noexcept { return (x << b) | (x >> (64 - b)); }

struct SipState {
    std::uint64_t v0, v1, v2, v3;
    void round() noexcept {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }
};

}  // namespace

std::uint64_t KeySet::hash(ByteView bytes) noexcept {
    const ProcessKey& key = processKey();
    return hash(bytes, key.k0, key.k1);
}

std::uint64_t KeySet::hash(ByteView bytes, std::uint64_t k0, std::uint64_t k1) noexcept {
    SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
               k1 ^ 0x7465646279746573ULL};
    // 13 bytes give one whole block of 8 and leave 5 for the last word.
    const std::size_t whole = bytes.size() / 8 * 8;
    for (std::size_t at = 0; at < whole; at += 8) {
        std::uint64_t m = 0;
        for (std::size_t i = 0; i < 8; ++i) m |= std::uint64_t{bytes[at + i]} << (8 * i);
        s.v3 ^= m;
        s.round();
        s.v0 ^= m;
    }
    // The top byte holds the length modulo 256; at most seven leftover bytes fill the bits below
    // it, so they never overlap.
    std::uint64_t last = std::uint64_t{bytes.size() & 0xff} << 56;
    for (std::size_t i = whole; i < bytes.size(); ++i) last |= std::uint64_t{bytes[i]} << (8 * (i - whole));
    s.v3 ^= last;
    s.round();
    s.v0 ^= last;
    s.v2 ^= 0xff;
    s.round();
    s.round();
    s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

// Runs when a ninth key arrives. From then on table_ is not empty, so few_ is no longer read;
// size_ stays as it is.
void KeySet::spread() {
    table_.assign(64, Slot{0, 0});
    const std::size_t mask = table_.size() - 1;
    for (std::size_t i = 0; i < size_; ++i) {
        std::size_t at = static_cast<std::size_t>(few_[i].hash) & mask;
        while (table_[at].number != 0) at = (at + 1) & mask;
        table_[at] = Slot{few_[i].hash, few_[i].number + 1};
    }
}

// `slots` must be a power of two for the mask, and leave free slots or probing would not end. The
// 33rd key takes 64 to 128, since 33 * 2 > 64.
void KeySet::rebuild(std::size_t slots) {
    std::vector<Slot> old(slots, Slot{0, 0});
    old.swap(table_);
    const std::size_t mask = table_.size() - 1;
    // Stored hashes are reused, so no key bytes are asked for; numbers already carry their + 1.
    for (const Slot& slot : old) {
        if (slot.number == 0) continue;
        std::size_t at = static_cast<std::size_t>(slot.hash) & mask;
        while (table_[at].number != 0) at = (at + 1) & mask;
        table_[at] = slot;
    }
}

}  // namespace qel
