// Replaces the global operator new and delete to look into freed memory, so
// it runs in a program of its own: a hex or Base64 text refused part way
// through leaves none of what it decoded in a freed block.

#include "FreedMemory.h"

#include "QELWire/Binary.h"
#include "QELWire/WireError.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace qel {
namespace {

// A key's bytes, all but the last few decoded before the text is refused.
Bytes secretKey() {
    Bytes key(48);
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0xa5 ^ (i * 37));
    return key;
}

TEST(DecodeWipe, ATextRefusedPartWayLeavesNoDecodedBytesBehind) {
    const Bytes key = secretKey();
    const std::string hex = Hex::encode(key);
    const std::string base64 = Base64::encode(key);
    struct Case {
        const char* name;
        std::string text;
        std::function<void(const std::string&)> decode;
    };
    const auto hexDecode = [](const std::string& t) { (void)Hex::decode(t); };
    const auto base64Decode = [](const std::string& t) { (void)Base64::decode(t); };
    std::string hexBadLast = hex;
    hexBadLast.back() = 'g';
    std::string hexUpper = hex;
    hexUpper[hexUpper.size() - 4] = 'A';
    // The key and one more byte, with a character outside the alphabet last.
    std::string base64BadLast = Base64::encode([&] {
        Bytes longer = key;
        longer.push_back(1);
        return longer;
    }());
    base64BadLast[base64BadLast.size() - 3] = '*';
    // Padding over bits that are not zero: refused after the last group.
    Bytes withTail = key;
    withTail.push_back(0xff);
    std::string base64Bits = Base64::encode(withTail);
    base64Bits[base64Bits.size() - 3] = '/';
    const Case cases[] = {
        {"hex, a bad last digit", hexBadLast, hexDecode},
        {"hex, an upper-case digit near the end", hexUpper, hexDecode},
        {"Base64, a character outside the alphabet", base64BadLast, base64Decode},
        {"Base64, unused bits set", base64Bits, base64Decode},
    };
    // The front of the key: what any of them has decoded when it refuses.
    const std::string front(key.begin(), key.begin() + 32);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FreedMemoryWatch watch(front);
        bool refused = false;
        try {
            c.decode(c.text);
        } catch (const WireError& e) {
            refused = e == WireError::format;
        }
        EXPECT_TRUE(refused);
        EXPECT_EQ(watch.stop(), 0u);
    }
    // The watch sees a plain decode's buffer given back, so the check above
    // can fail.
    {
        testing::FreedMemoryWatch watch(front);
        { const Bytes plain = Hex::decode(hex); }
        EXPECT_EQ(watch.stop(), 1u);
    }
}

}  // namespace
}  // namespace qel
