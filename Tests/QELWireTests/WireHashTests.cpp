/*
 * Checks WireHash::sha256 against known SHA-256 digests written as lower-case hex.
 */
#include "QELWire/Binary.h"
#include "QELWire/WireHash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel {
namespace {

TEST(WireHash, KnownAnswers) {
    struct Case {
        std::string input;
        const char* digest;
    };
    // The third input has 56 bytes; with the padding byte and the 8-byte length that makes 65, so
    // it needs a second 64-byte block.
    const std::vector<Case> cases = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
    };
    for (const Case& c : cases) {
        // Keeps the 1000-letter input from flooding the trace.
        SCOPED_TRACE(c.input.substr(0, 20));
        EXPECT_EQ(Hex::encode(WireHash::sha256(bytesOf(c.input))), c.digest);
    }
    // A default view covers no bytes and still gives a full digest.
    EXPECT_EQ(WireHash::sha256(ByteView{}).size(), 32u);
}

}  // namespace
}  // namespace qel
