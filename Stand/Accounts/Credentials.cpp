/*
 * Digests salted proofs, compares byte strings and makes random tickets, with OpenSSL doing the
 * cryptography. Both random parts of a ticket go from randomBytes through base64url, while
 * proofDigest joins salt and proof and hands them to sha256. The functions share no state, and a
 * failing generator or digest throws instead of returning a result.
 */
#include "Accounts/Credentials.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace qel::stand::credentials {

namespace {

std::string base64url(std::string_view bytes) {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::size_t k = 0;
    for (; k + 3 <= bytes.size(); k += 3) {
        // The inner cast stops a byte of 0x80 or more from being sign-extended over its
        // neighbours. "Man" makes 0x4D616E, which splits into 19, 22, 5 and 46, written "TWFu".
        const auto n = (static_cast<unsigned>(static_cast<unsigned char>(bytes[k])) << 16) |
                       (static_cast<unsigned>(static_cast<unsigned char>(bytes[k + 1])) << 8) |
                       static_cast<unsigned>(static_cast<unsigned char>(bytes[k + 2]));
        out.push_back(kLetters[(n >> 18) & 63]);
        out.push_back(kLetters[(n >> 12) & 63]);
        out.push_back(kLetters[(n >> 6) & 63]);
        out.push_back(kLetters[n & 63]);
    }
    // Only whole groups of three are encoded, so padding never arises; ticket's 24 bytes give 32
    // letters.
    if (k != bytes.size()) throw std::logic_error("base64url wants whole groups");
    return out;
}

}  // namespace

std::string randomBytes(std::size_t count) {
    std::string out(count, '\0');
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1) {
        throw std::runtime_error("random bytes unavailable");
    }
    return out;
}

std::string sha256(std::string_view bytes) {
    std::string out(32, '\0');
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(out.data()), &length, EVP_sha256(),
                   nullptr) != 1 ||
        length != 32) {
        throw std::runtime_error("sha256 failed");
    }
    return out;
}

std::string proofDigest(std::string_view salt, std::string_view proof) {
    std::string joined(salt);
    joined.append(proof);
    std::string digest = sha256(joined);
    OPENSSL_cleanse(joined.data(), joined.size());
    return digest;
}

bool same(std::string_view a, std::string_view b) {
    // The sizes must match first, because CRYPTO_memcmp reads a.size() bytes from both.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string ticket() { return "kt1." + base64url(randomBytes(24)) + "." + base64url(randomBytes(24)); }

}  // namespace qel::stand::credentials
