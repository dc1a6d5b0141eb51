// Helpers shared by the crypto interface tests.
#pragma once

#include "CQELCrypto/qel_crypto.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "TestPaths.h"

namespace qel::test {

using Bytes = std::vector<std::uint8_t>;

// An odd length or a character outside 0-9, a-f and A-F throws std::invalid_argument, so a
// mistyped vector stops the test instead of giving wrong bytes. Empty text gives an empty vector.
inline Bytes fromHex(std::string_view hex) {
    if (hex.size() % 2 != 0) throw std::invalid_argument("odd hex length");
    auto nibble = [](char c) -> std::uint8_t {
        if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
        if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
        if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
        throw std::invalid_argument("bad hex digit");
    };
    Bytes out(hex.size() / 2);
    // The first digit of each pair is the high half: "4a" gives 4 << 4 | 10 = 74.
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
    return out;
}

// Writes lowercase digits only, so a literal compared with the result must be lowercase too,
// although fromHex reads both cases.
inline std::string toHex(const std::uint8_t* p, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s.push_back(digits[p[i] >> 4]);
        s.push_back(digits[p[i] & 15]);
    }
    return s;
}
inline std::string toHex(const Bytes& b) { return toHex(b.data(), b.size()); }

// A non-NULL pointer for every buffer, also an empty one: the interface
// refuses NULL inputs where an empty one is fine.
inline const std::uint8_t* ptr(const Bytes& b) {
    // Static, so its address stays valid after the return; data() of an empty vector may be null.
    static const std::uint8_t none = 0;
    return b.empty() ? &none : b.data();
}

// An empty range counts as all zero, so callers that need real content must check the length
// themselves.
inline bool allZero(const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}
inline bool allZero(const Bytes& b) { return allZero(b.data(), b.size()); }

// Works on a copy, so the caller's bytes stay intact. A position past the end throws through at().
inline Bytes flipped(Bytes b, std::size_t at, std::uint8_t mask = 0x01) {
    b.at(at) ^= mask;
    return b;
}
inline Bytes appended(Bytes b, std::uint8_t extra = 0x00) {
    b.push_back(extra);
    return b;
}
inline Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Positions to damage in a field: its first, middle and last byte.
inline std::vector<std::size_t> damageSpots(std::size_t n) {
    if (n == 0) return {};
    // Two bytes give 0 and 1; a single byte gives position 0 twice, which only repeats a check.
    // From three on the middle is distinct: 1000 gives 0, 500 and 999.
    if (n < 3) return {0, n - 1};
    return {0, n / 2, n - 1};
}

inline Bytes readFile(const std::string& relative) {
    std::ifstream in(std::string(QEL_TEST_DATA) + "/" + relative, std::ios::binary);
    if (!in) throw std::runtime_error("missing test data " + relative);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline nlohmann::json readVectors(const std::string& name) {
    std::ifstream in(std::string(QEL_TEST_DATA) + "/wycheproof/" + name);
    if (!in) throw std::runtime_error("missing vector file " + name);
    return nlohmann::json::parse(in);
}

// A missing key or a value that is not a string throws, so a malformed vector cannot pass as an
// empty field.
inline Bytes hexField(const nlohmann::json& obj, const char* key) {
    return fromHex(obj.at(key).get<std::string>());
}

// One handle per test.
class CryptoTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so tests can use ctx_ without checking
    // it.
    void SetUp() override {
        ctx_ = qel_crypto_create();
        ASSERT_NE(ctx_, nullptr);
    }
    void TearDown() override { qel_crypto_destroy(ctx_); }
    qel_crypto_ctx* ctx_ = nullptr;
};

}  // namespace qel::test
