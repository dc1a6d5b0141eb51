/*
 * Converts between a 32-byte secret and its typed text, and derives from the secret the key tag
 * and the archive keys. Parsing and encoding mirror each other: both treat the secret and its
 * 4-byte check as one stream of bits cut into 5-bit characters. The check, the tag and the archive
 * keys each use their own label, which keeps their inputs apart.
 */
#include "QELPrivateCloud/Archive/CloudRecoveryCode.h"

#include "QELPrivateCloud/Archive/CloudFormatError.h"
#include "QELPrivateCloud/Archive/Detail/CloudCrypto.h"

#include <algorithm>

namespace qel {

namespace {

constexpr std::size_t payloadLength = 36;
// 32 secret bytes and 4 check bytes are 288 bits; at 5 bits a character that is 57.6, so 58
// characters.
constexpr std::size_t bodyLength = 58;
constexpr std::string_view checkLabel = "QELC1";
constexpr std::string_view bindLabel = "QELC1-bind";
constexpr std::string_view archiveLabel = "QELC1-archive";

[[noreturn]] void refuse() { throw CloudFormatError(CloudFormatError::Code::code); }

// The first 4 bytes of SHA-256 over "QELC1" and the secret.
std::array<std::uint8_t, 4> checkOf(ByteView secret) {
    CloudCrypto::Hash hash;
    hash.add(bytesOf(checkLabel));
    hash.add(secret);
    CloudCrypto::Digest digest = hash.finish();
    return {digest[0], digest[1], digest[2], digest[3]};
}

int indexOf(char c) noexcept {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= '2' && c <= '7') return 26 + (c - '2');
    return -1;
}

}  // namespace

CloudRecoveryCode::CloudRecoveryCode(std::string_view text) {
    // The lower bound also keeps the prefix loop's indexing within the text.
    if (text.size() < textLength || text.size() > textMax) refuse();
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) refuse();
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != prefix[i]) refuse();
    }
    std::string body;
    WipeTextOnExit wipeBody{body};
    // Reserved up front so that push_back never reallocates and leaves an unwiped copy behind.
    body.reserve(text.size());
    for (char c : text.substr(prefix.size())) {
        if (c == '-' || c == ' ') continue;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        body.push_back(c);
    }
    if (body.size() != bodyLength) refuse();

    Bytes payload;
    WipeOnExit wipePayload{payload};
    payload.reserve(payloadLength + 1);
    std::uint32_t accumulator = 0;
    int bits = 0;
    for (char c : body) {
        const int index = indexOf(c);
        if (index < 0) refuse();
        // Each character adds 5 bits at the low end, and a byte leaves once 8 are there: "BC" is 1
        // and 2, ten bits 00001 00010, so byte 8 goes out and the two bits 10 stay.
        accumulator = (accumulator << 5) | static_cast<std::uint32_t>(index);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            payload.push_back(static_cast<std::uint8_t>(accumulator >> bits));
            accumulator &= (1u << bits) - 1;
        }
    }
    // 58 x 5 = 290 bits: 36 bytes and two bits that must be zero.
    if (payload.size() != payloadLength || bits != 2 || accumulator != 0) refuse();
    const ByteView secret(payload.data(), secretLength);
    const std::array<std::uint8_t, 4> check = checkOf(secret);
    // Catches a mistyped character that is still valid base32.
    if (!std::equal(check.begin(), check.end(), payload.begin() + secretLength)) refuse();
    secret_ = Secret(secret);
}

Secret CloudRecoveryCode::encode(ByteView secret) {
    if (secret.size() != secretLength) refuse();
    const std::array<std::uint8_t, 4> check = checkOf(secret);
    std::string text;
    WipeTextOnExit wipeText{text};
    text.reserve(textLength);
    text.append(prefix);
    std::uint32_t accumulator = 0;
    int bits = 0;
    auto feed = [&](std::uint8_t byte) {
        accumulator = (accumulator << 8) | byte;
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            text.push_back(alphabet[(accumulator >> bits) & 0x1f]);
        }
        accumulator &= (1u << bits) - 1;
    };
    for (std::uint8_t b : secret) feed(b);
    for (std::uint8_t b : check) feed(b);
    // 288 bits fill 57 characters and leave 3 bits, which two zero bits pad into the last one. The
    // parser insists on those zeros, so four different last characters cannot spell the same
    // secret.
    text.push_back(alphabet[(accumulator << (5 - bits)) & 0x1f]);
    accumulator = 0;
    Bytes raw = bytesOf(text);
    return Secret::consume(raw);
}

std::array<std::uint8_t, 16> CloudRecoveryCode::keyTag(ByteView scope) const {
    if (scope.size() != 16) throw CloudFormatError(CloudFormatError::Code::scope);
    Bytes message = bytesOf(bindLabel);
    message.insert(message.end(), scope.begin(), scope.end());
    CloudCrypto::Digest mac = CloudCrypto::hmac(secret_.view(), message);
    std::array<std::uint8_t, 16> tag{};
    std::copy_n(mac.begin(), tag.size(), tag.begin());
    return tag;
}

// The id and the salt both feed the derivation, so archives of one scope get different keys when
// either differs.
Secret CloudRecoveryCode::archiveKey(ByteView scope, ByteView id, ByteView salt) const {
    Bytes info = bytesOf(archiveLabel);
    info.insert(info.end(), scope.begin(), scope.end());
    info.insert(info.end(), id.begin(), id.end());
    return CloudCrypto::hkdf(secret_.view(), salt, info, 32);
}

}  // namespace qel
