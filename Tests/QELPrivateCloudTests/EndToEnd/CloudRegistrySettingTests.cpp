// The account's node registry from its two settings: accepted only when the
// document's SHA-256 is the expected digest and the document parses.

#include "QELClassicAccount/Cloud/ClassicCloud.h"
#include "QELWire/Binary.h"
#include "QELWire/WireHash.h"
#include "TestSigner.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

// Two nodes with their own keys, in two placements and in ascending name order, so that the
// document parses. The window of 0 to 10 is long past, yet the matching case is accepted: reading
// the setting does not compare node windows with the clock.
Bytes document() {
    const test::TestSigner a(3);
    const test::TestSigner b(4);
    return CloudNodeRegistry::document({{"node-a", "east", "A", a.key().spki(), a.key().mldsa(), 0, 10},
                                        {"node-b", "west", "B", b.key().spki(), b.key().mldsa(), 0, 10}});
}

TEST(CloudRegistrySettingTest, OnlyADocumentWithTheExpectedDigestThatParses) {
    const Bytes good = document();
    const std::string digest = Hex::encode(WireHash::sha256(good));
    Bytes unparsable = bytesOf("{\"v\":1}");
    const std::string unparsableDigest = Hex::encode(WireHash::sha256(unparsable));
    std::string upper = digest;
    // The cast to unsigned char is needed because std::toupper is undefined for a negative char.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        const char* name;
        std::optional<std::filesystem::path> path;
        std::optional<std::string> sha256;
        std::optional<Bytes> file;
        bool accepted;
    };
    // The refusals stay close to the matching row, so the name tells what was refused. In
    // digestMatchesButNoRegistry the digest is right for the file, which leaves parsing as the
    // reason for the refusal.
    const Case cases[] = {
        {"matching", "/nodes.json", digest, good, true},
        {"digestOfAnother", "/nodes.json", std::string(64, 'a'), good, false},
        {"digestUpperCase", "/nodes.json", upper, good, false},
        {"digestShort", "/nodes.json", digest.substr(0, 63), good, false},
        {"oneByteChanged", "/nodes.json", digest, [&] { Bytes b = good; b[b.size() / 2] ^= 1; return b; }(), false},
        {"digestMatchesButNoRegistry", "/nodes.json", unparsableDigest, unparsable, false},
        {"noFile", "/nodes.json", digest, std::nullopt, false},
        {"noPathSetting", std::nullopt, digest, good, false},
        {"noDigestSetting", "/nodes.json", std::nullopt, good, false},
        {"emptyDigestSetting", "/nodes.json", std::string(), good, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int reads = 0;
        // The reader stands in for the disk. It counts its calls, checks the path it is given, and
        // returns nullopt in the noFile case.
        const auto registry = ClassicCloud::registry(c.path, c.sha256, [&](const std::filesystem::path& p) {
            ++reads;
            EXPECT_EQ(p, "/nodes.json");
            return c.file;
        });
        EXPECT_EQ(registry.has_value(), c.accepted);
        if (registry) {
            EXPECT_EQ(registry->sha256, digest);
        }
        // Zero reads is fine too, since a missing setting can be refused before the file is
        // opened.
        EXPECT_LE(reads, 1);
    }
}

}  // namespace
}  // namespace qel
