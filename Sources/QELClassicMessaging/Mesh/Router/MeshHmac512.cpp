/*
 * Hashes a message with SHA-512 and builds HMAC on top of it. Both entry points feed a Sha512
 * object through update, which gathers bytes into 128-byte blocks and compresses each full one,
 * and then finish pads the rest and writes out the state. The mac function runs two such objects
 * in turn, the second over the digest of the first.
 */
#include "QELClassicMessaging/Mesh/Router/MeshHmac512.h"

#include "CQELCrypto/qel_crypto.h"

#include <cstring>

namespace qel::MeshHmac512 {

namespace {

constexpr std::uint64_t k[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc, 0x3956c25bf348b538,
    0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118, 0xd807aa98a3030242, 0x12835b0145706fbe,
    0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2, 0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235,
    0xc19bf174cf692694, 0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5, 0x983e5152ee66dfab,
    0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4, 0xc6e00bf33da88fc2, 0xd5a79147930aa725,
    0x06ca6351e003826f, 0x142929670a0e6e70, 0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed,
    0x53380d139d95b3df, 0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30, 0xd192e819d6ef5218,
    0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8, 0x19a4c116b8d2d0c8, 0x1e376c085141ab53,
    0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8, 0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373,
    0x682e6ff3d6b2b8a3, 0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b, 0xca273eceea26619c,
    0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178, 0x06f067aa72176fba, 0x0a637dc5a2c898a6,
    0x113f9804bef90dae, 0x1b710b35131c471b, 0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc,
    0x431d67c49c100d4c, 0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817};

// n must stay between 1 and 63, since 0 would shift by 64 bits, which is undefined; compress uses
// 1 to 61.
constexpr std::uint64_t rotr(std::uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

// One object serves one message. Between updates fill_ stays below 128, so finish has a free slot
// for its marker byte. After finish fill_ stands at 128, past the block's end, so neither method
// may be called again.
class Sha512 {
public:
    void update(ByteView data) {
        for (std::uint8_t b : data) {
            block_[fill_++] = b;
            if (fill_ == 128) {
                compress();
                fill_ = 0;
            }
        }
        length_ += data.size();
    }
    std::array<std::uint8_t, 64> finish() {
        // Padding is written straight into the block and does not pass through update, so the
        // length covers message bytes only.
        const std::uint64_t bits = length_ * 8;
        block_[fill_++] = 0x80;
        // The last 16 bytes of the final block belong to the length. With 111 bytes pending the
        // marker brings fill_ to 112 and one block is enough; with 112 it becomes 113, so this
        // block is zero-filled and the length goes into another.
        if (fill_ > 112) {
            while (fill_ < 128) block_[fill_++] = 0;
            compress();
            fill_ = 0;
        }
        while (fill_ < 120) block_[fill_++] = 0;
        // The length is big-endian. Its upper eight bytes are the zeros written just above, as the
        // count is kept in 64 bits.
        for (int i = 7; i >= 0; --i) block_[fill_++] = static_cast<std::uint8_t>(bits >> (8 * i));
        compress();
        std::array<std::uint8_t, 64> out{};
        for (int i = 0; i < 8; ++i) {
            for (int j = 0; j < 8; ++j) out[8 * i + j] = static_cast<std::uint8_t>(h_[i] >> (56 - 8 * j));
        }
        qel_crypto_cleanse(block_.data(), block_.size());
        return out;
    }

private:
    void compress() {
        std::uint64_t w[80];
        for (int i = 0; i < 16; ++i) {
            w[i] = 0;
            // Words are read big-endian whatever the host's byte order.
            for (int j = 0; j < 8; ++j) w[i] = (w[i] << 8) | block_[8 * i + j];
        }
        for (int i = 16; i < 80; ++i) {
            const std::uint64_t s0 = rotr(w[i - 15], 1) ^ rotr(w[i - 15], 8) ^ (w[i - 15] >> 7);
            const std::uint64_t s1 = rotr(w[i - 2], 19) ^ rotr(w[i - 2], 61) ^ (w[i - 2] >> 6);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint64_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6], h = h_[7];
        for (int i = 0; i < 80; ++i) {
            const std::uint64_t t1 = h + (rotr(e, 14) ^ rotr(e, 18) ^ rotr(e, 41)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
            const std::uint64_t t2 = (rotr(a, 28) ^ rotr(a, 34) ^ rotr(a, 39)) + ((a & b) ^ (a & c) ^ (b & c));
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        // The block's result is added to the old state, which chains the blocks; unsigned
        // wrap-around at 64 bits is part of the algorithm.
        h_[0] += a;
        h_[1] += b;
        h_[2] += c;
        h_[3] += d;
        h_[4] += e;
        h_[5] += f;
        h_[6] += g;
        h_[7] += h;
        // The schedule starts with the raw block, which in mac can be the padded key.
        qel_crypto_cleanse(w, sizeof w);
    }

    std::uint64_t h_[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
                           0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
    std::array<std::uint8_t, 128> block_{};
    std::size_t fill_ = 0;
    std::uint64_t length_ = 0;
};

}  // namespace

std::array<std::uint8_t, 64> digest(ByteView message) {
    Sha512 s;
    s.update(message);
    return s.finish();
}

std::array<std::uint8_t, 64> mac(ByteView key, ByteView message) {
    std::array<std::uint8_t, 128> k0{};
    // A key of up to 128 bytes is used as it is and zero-filled; one of 129 bytes is replaced by
    // its 64-byte digest, followed by 64 zeros.
    if (key.size() > 128) {
        const auto hashed = digest(key);
        std::memcpy(k0.data(), hashed.data(), hashed.size());
    } else if (!key.empty()) {
        std::memcpy(k0.data(), key.data(), key.size());
    }
    std::array<std::uint8_t, 128> pad{};
    for (std::size_t i = 0; i < 128; ++i) pad[i] = k0[i] ^ 0x36;
    Sha512 inner;
    inner.update(pad);
    inner.update(message);
    const auto innerDigest = inner.finish();
    for (std::size_t i = 0; i < 128; ++i) pad[i] = k0[i] ^ 0x5c;
    Sha512 outer;
    outer.update(pad);
    outer.update(innerDigest);
    // Both can be wiped before the last finish, because outer has already absorbed the pad as one
    // whole block.
    qel_crypto_cleanse(k0.data(), k0.size());
    qel_crypto_cleanse(pad.data(), pad.size());
    return outer.finish();
}

}  // namespace qel::MeshHmac512
