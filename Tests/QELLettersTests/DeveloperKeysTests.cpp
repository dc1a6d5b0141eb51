/*
 * Checks how DeveloperKeys finds the developer key file and which fingerprints it accepts from it.
 * Control goes in two steps: asset picks and reads a file from a list of directories, and checked
 * compares the bytes with a digest and then reads the JSON. A refusal at any tested step gives an
 * empty set, not an exception or a partial result. Most content tests compute the digest of their
 * own text so that the digest can't be the cause of a refusal, while the file tests run in a
 * temporary directory.
 */
#include "QELLetters/DeveloperKeys.h"
#include "QELWire/Binary.h"
#include "QELWire/WireHash.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>

#include <filesystem>
#include <fstream>
#include <string>

#include "TestPaths.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

const std::string fpA(64, 'a');
// Also 64 characters, but with a digit among them, so that fingerprints aren't tested with letters
// alone.
const std::string fpB = std::string(63, 'b') + "0";

// Wraps the given members in an object with the accepted version and login. The body must bring no
// braces or trailing comma of its own.
std::string file(const std::string& body) { return "{\"v\": 1, \"login\": \"qel_developer\", " + body + "}"; }
std::string one(const std::string& fp) { return "\"fingerprints\": [{\"fp\": \"" + fp + "\"}], \"transition\": false"; }

// The digest always fits the text, so an empty result is due to the contents or the size.
std::set<std::string> checkedWithItsDigest(const std::string& text) {
    const Bytes data = bytesOf(text);
    return DeveloperKeys::checked(data, Hex::encode(WireHash::sha256(data)));
}

// The number of keys and the transition flag must agree: false goes with one key, true with two
// different ones. A fingerprint is exactly 64 lower-case hexadecimal digits, the flag must be a
// real boolean (0 is refused), and unknown members are ignored.
TEST(DeveloperKeysTest, EveryStepOfTheCheckFailsClosed) {
    struct Case {
        const char* name;
        std::string text;
        std::set<std::string> expected;
    } cases[] = {
        {"one key", file(one(fpA)), {fpA}},
        {"two keys in transition",
         file("\"fingerprints\": [{\"fp\": \"" + fpA + "\"}, {\"fp\": \"" + fpB + "\"}], \"transition\": true"), {fpA, fpB}},
        {"extra keys ignored", file(one(fpA) + ", \"note\": 3"), {fpA}},
        {"transition with one key", file("\"fingerprints\": [{\"fp\": \"" + fpA + "\"}], \"transition\": true"), {}},
        {"two keys without transition",
         file("\"fingerprints\": [{\"fp\": \"" + fpA + "\"}, {\"fp\": \"" + fpB + "\"}], \"transition\": false"), {}},
        {"repeated key",
         file("\"fingerprints\": [{\"fp\": \"" + fpA + "\"}, {\"fp\": \"" + fpA + "\"}], \"transition\": true"), {}},
        {"upper case", file(one(std::string(64, 'A'))), {}},
        {"63 digits", file(one(std::string(63, 'a'))), {}},
        {"65 digits", file(one(std::string(65, 'a'))), {}},
        {"no transition", file("\"fingerprints\": [{\"fp\": \"" + fpA + "\"}]"), {}},
        {"no fingerprints", file("\"transition\": false"), {}},
        {"transition not a bool", file("\"fingerprints\": [{\"fp\": \"" + fpA + "\"}], \"transition\": 0"), {}},
        {"entry without fp", file("\"fingerprints\": [{\"key\": \"" + fpA + "\"}], \"transition\": false"), {}},
        {"version 2", "{\"v\": 2, \"login\": \"qel_developer\", " + one(fpA) + "}", {}},
        {"no version", "{\"login\": \"qel_developer\", " + one(fpA) + "}", {}},
        {"no login", "{\"v\": 1, " + one(fpA) + "}", {}},
        {"another login", "{\"v\": 1, \"login\": \"mallory\", " + one(fpA) + "}", {}},
        {"not JSON", "{\"v\": 1,", {}},
        {"not an object", "[1]", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(checkedWithItsDigest(c.text), c.expected);
    }
}

TEST(DeveloperKeysTest, TheDigestAndTheSizeAreCheckedFirst) {
    const Bytes good = bytesOf(file(one(fpA)));
    const std::string digest = Hex::encode(WireHash::sha256(good));
    EXPECT_EQ(DeveloperKeys::checked(good, digest), std::set<std::string>{fpA});
    EXPECT_TRUE(DeveloperKeys::checked(std::nullopt, digest).empty());
    // Tries every seventh byte against the unchanged digest. Flipping a bit always changes the
    // byte, including changes that might leave the JSON readable, such as the case of a letter.
    for (std::size_t i = 0; i < good.size(); i += 7) {
        SCOPED_TRACE(i);
        Bytes changed = good;
        changed[i] ^= 0x20;
        EXPECT_TRUE(DeveloperKeys::checked(changed, digest).empty());
    }
    // The digest is compared as text, so the same value in upper case is refused.
    std::string upperDigest = digest;
    for (char& ch : upperDigest) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_TRUE(DeveloperKeys::checked(good, upperDigest).empty());

    // Padded with white space to exactly the limit, and one byte past it.
    std::string padded = file(one(fpA));
    // The spaces go in front of the closing brace, which keeps the JSON valid, so the size is the
    // one thing that differs between the two checks.
    padded.insert(padded.size() - 1, DeveloperKeys::maxFileBytes - padded.size(), ' ');
    ASSERT_EQ(padded.size(), DeveloperKeys::maxFileBytes);
    EXPECT_EQ(checkedWithItsDigest(padded), std::set<std::string>{fpA});
    padded.insert(padded.size() - 1, " ");
    EXPECT_TRUE(checkedWithItsDigest(padded).empty());
}

// Reads the real resource from the source tree and checks it against the digest built into
// DeveloperKeys, so the file and the digest must be changed together.
TEST(DeveloperKeysTest, TheShippedFileMatchesTheHeldDigest) {
    const fs::path shipped = fs::path(QEL_TEST_DATA) / ".." / ".." / "Sources" / "QELLetters" / "Resources" /
                             std::string(DeveloperKeys::fileName);
    const auto data = DeveloperKeys::asset({shipped.parent_path()});
    ASSERT_TRUE(data);
    const auto keys = DeveloperKeys::checked(data);
    // Expects a single key: a shipped file in transition, with two keys, would fail here until
    // this number is changed.
    ASSERT_EQ(keys.size(), 1u);
}

// Gives each test its own temporary directory with two empty candidates, "first" and "second".
class DeveloperAssetTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qel-devkeys-XXXXXX").string();
        // mkdtemp replaces the X characters in the string itself, so the buffer must be writable
        // and `root` may be set only afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        fs::create_directories(root / "first");
        fs::create_directories(root / "second");
    }
    void TearDown() override {
        std::error_code ignored;
        // The overload with an error code doesn't throw, so a failed clean-up doesn't fail the
        // test.
        fs::remove_all(root, ignored);
    }
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the next call reads it. An existing file is replaced.
    void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    fs::path root;
};

TEST_F(DeveloperAssetTest, TheFirstExistingCandidateDecides) {
    const std::vector<fs::path> roots = {root / "missing", root / "first", root / "second"};
    EXPECT_FALSE(DeveloperKeys::asset(roots));
    write(root / "second" / "developer-keys.json", "second");
    EXPECT_EQ(DeveloperKeys::asset(roots), bytesOf("second"));
    write(root / "first" / "developer-keys.json", "first");
    EXPECT_EQ(DeveloperKeys::asset(roots), bytesOf("first"));
    // Ten bytes over the limit come back as one byte over: reading stops there, which is enough
    // for the size check to refuse the data without loading a huge file.
    write(root / "first" / "developer-keys.json", std::string(DeveloperKeys::maxFileBytes + 10, 'x'));
    EXPECT_EQ(DeveloperKeys::asset(roots)->size(), DeveloperKeys::maxFileBytes + 1);
    // A candidate that exists but cannot be read ends the search.
    fs::remove(root / "first" / "developer-keys.json");
    // A directory under the file's name exists but can't be read as a file. The result is empty
    // although "second" still holds a good file, so a broken candidate isn't silently passed over.
    fs::create_directory(root / "first" / "developer-keys.json");
    EXPECT_FALSE(DeveloperKeys::asset(roots));
    fs::remove(root / "first" / "developer-keys.json");
    // A link to nowhere also counts as an existing candidate, so the search must look at the link
    // itself; a test that follows it would report nothing there and go on to "second".
    fs::create_symlink(root / "nowhere", root / "first" / "developer-keys.json");
    EXPECT_FALSE(DeveloperKeys::asset(roots));
}

}  // namespace
}  // namespace qel
