/*
 * Seals selections of messages and files into archives, opens them again, and checks the errors
 * for bad codes, sizes, identifiers and bytes. Recovery codes and file contents come from small
 * seeds, so expected values can be built again at will, while the archive's id and sealed bytes
 * differ from one run to the next. The tests rest on a few relations: the tag follows from code
 * and scope, the digest covers the sealed bytes, and the sealed size follows from the plaintext
 * length.
 */
#include "QELPrivateCloud/Archive/CloudFormatError.h"
#include "QELPrivateCloud/Archive/CloudR1Archive.h"
#include "QELPrivateCloud/Archive/Detail/CloudCrypto.h"
#include "QELPrivateCloud/Requests/CloudR1Values.h"
#include "QELWire/WireError.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace qel {
namespace {

using Code = CloudR1Error::Code;

// Lower case matters: the same digits with capital letters are refused with a WireError, both when
// making an archive and when checking a tag.
const std::string scope = "00112233445566778899aabbccddeeff";

// The same seed gives the same code, so a test gets a second, wrong code just by using another
// number. The text is copied out of the Secret before that temporary is destroyed.
std::string codeText(std::uint8_t seed) {
    const Bytes secret(32, seed);
    return std::string(textOf(CloudR1Archive::code(secret).view()));
}

// Bytes step by 7 and wrap at 256: seed 3 gives 3, 10, 17 and so on up to 255, then 6.
// Neighbouring bytes differ, so a shifted or cut file does not compare equal.
PlainBytes plainOf(std::size_t count, std::uint8_t seed) {
    PlainBytes out(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 7);
    return out;
}

// The photo's 70000 bytes are more than one 65536-byte record holds, so even the plain round trip
// crosses a record boundary. The messages cover non-ASCII text and an empty text with a file
// attached.
CloudR1Selection sample() {
    CloudR1Selection s;
    s.messages.push_back({"account:direct:bob", "m1", "out", 1700000000, "привет", {}});
    s.messages.push_back({"account:direct:bob", "m2", "in", 1700000100, "", {"in-m2"}});
    s.files.push_back({"in-m2", "photo.jpg", plainOf(70000, 3)});
    return s;
}

// Gives nothing when the action succeeds. Errors of other types, such as CloudFormatError or
// WireError, are not caught, so they fail the test instead of passing for a code.
std::optional<Code> cloudError(const std::function<void()>& run) {
    try {
        run();
        return std::nullopt;
    } catch (const CloudR1Error& e) {
        return e.code();
    }
}

TEST(ArchiveObject, MakeThenOpenGivesTheSelectionBack) {
    const std::string code = codeText(1);
    const CloudR1Archive archive = CloudR1Archive::make(sample(), scope, code, 1 << 20);
    EXPECT_EQ(archive.scope, scope);
    EXPECT_EQ(archive.id.size(), 32u);
    EXPECT_EQ(archive.keyTag, CloudR1Archive::tag(code, scope));
    const CloudCrypto::Digest digest = CloudCrypto::sha256(archive.bytes);
    EXPECT_EQ(archive.digest, Bytes(digest.begin(), digest.end()));
    EXPECT_EQ(archive.open(code), sample());
    EXPECT_TRUE(CloudR1Archive::opens(code, scope, archive.keyTag));
}

TEST(ArchiveObject, ManyFilesAcrossRecordsComeBackInOrder) {
    const std::string code = codeText(11);
    CloudR1Selection s = sample();
    s.files.push_back({"empty", "empty.txt", PlainBytes{}});
    // Three bytes more than a record, placed after an empty file and before a one-byte file, so
    // that file edges and record edges do not line up.
    s.files.push_back({"big", "big.bin", plainOf(65539, 5)});
    s.files.push_back({"tiny", "tiny.bin", plainOf(1, 6)});
    // Repeated ids and an order unlike that of the files must survive as written; the list is
    // neither sorted nor reduced.
    s.messages[0].fileIDs = {"tiny", "empty", "tiny"};
    const CloudR1Archive archive = CloudR1Archive::make(s, scope, code, 1 << 20);
    EXPECT_EQ(archive.open(code), s);
}

TEST(ArchiveObject, MessagesOnlyAndFilesOnly) {
    const std::string code = codeText(2);
    CloudR1Selection messages;
    messages.messages.push_back({"account:direct:eve", "m", "out", 1, "text", {}});
    const CloudR1Archive a = CloudR1Archive::make(messages, scope, code, 1 << 20);
    EXPECT_EQ(a.open(code), messages);
    CloudR1Selection files;
    // No message refers to this file, which is allowed; the reverse, a message naming an absent
    // file, is an error.
    files.files.push_back({"f", "loose.bin", plainOf(10, 1)});
    const CloudR1Archive b = CloudR1Archive::make(files, scope, code, 1 << 20);
    EXPECT_EQ(b.open(code), files);
}

TEST(ArchiveObject, TheBudgetOfMake) {
    const std::string code = codeText(3);
    CloudR1Selection twoFiles;
    // Each file fits a limit of 150 alone, but together they need 200. The same pair with a bad
    // code still gives tooLarge, so the files are measured before the code is read.
    twoFiles.files.push_back({"a", "a", plainOf(100, 1)});
    twoFiles.files.push_back({"b", "b", plainOf(100, 2)});
    CloudR1Selection exact;
    // 1000 bytes under a limit of 1000 leave no room for the manifest and the sealing overhead, so
    // the limit applies to the sealed archive and not to the files alone.
    exact.files.push_back({"a", "a", plainOf(1000, 1)});
    CloudR1Selection big;
    // One byte over 8 MiB, which is 8388608. The caller's far higher limit does not raise that
    // ceiling.
    big.files.push_back({"a", "a", plainOf(8388609, 1)});
    CloudR1Selection unknownFile = sample();
    unknownFile.messages[0].fileIDs = {"nothing"};
    CloudR1Selection sameIDs = sample();
    sameIDs.files.push_back(sameIDs.files[0]);

    const struct {
        const char* name;
        CloudR1Selection selection;
        std::string code;
        std::int64_t limit;
        std::optional<Code> expected;
    } cases[] = {
        {"nothing", {}, code, 1 << 20, Code::empty},
        {"the second of two files over 150", twoFiles, code, 150, Code::tooLarge},
        {"the same with a bad code", twoFiles, "QELC1-nonsense", 150, Code::tooLarge},
        {"a bad code", sample(), "QELC1-nonsense", 1 << 20, Code::wrongCode},
        {"a limit of 0", sample(), code, 0, Code::tooLarge},
        {"a negative limit", sample(), code, -5, Code::tooLarge},
        {"a file exactly the budget", exact, code, 1000, Code::tooLarge},
        {"a limit above 8 MiB behaves as 8 MiB", big, code, std::int64_t{1} << 40, Code::tooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cloudError([&] { (void)CloudR1Archive::make(c.selection, scope, c.code, c.limit); }), c.expected);
    }
    // Contents errors pass unchanged, before anything is sealed.
    for (const CloudR1Selection* s : {&unknownFile, &sameIDs}) {
        try {
            (void)CloudR1Archive::make(*s, scope, code, 1 << 20);
            ADD_FAILURE() << "made";
        } catch (const CloudFormatError& e) {
            EXPECT_EQ(e.code(), CloudFormatError::Code::manifest);
        }
    }
    EXPECT_THROW((void)CloudR1Archive::make(sample(), "00112233445566778899AABBCCDDEEFF", code, 1 << 20), WireError);
}

TEST(ArchiveObject, ThePredictedSealedSizeDecides) {
    const std::string code = codeText(4);
    const auto withFile = [](std::size_t size) {
        CloudR1Selection s;
        s.files.push_back({"f", "f", plainOf(size, 9)});
        return s;
    };
    // Plaintext length with a 5-digit file: the sealed size less one record's overhead.
    const std::size_t probe = 10000;
    // The 92 bytes are 72 for the archive plus 20 for its single record. What remains is 4 bytes,
    // the manifest and the file, and the next line solves that for the manifest's length.
    const std::size_t plain = CloudR1Archive::make(withFile(probe), scope, code, 1 << 20).bytes.size() - 92;
    const std::size_t manifest = plain - 4 - probe;
    // One byte under the real sealed size is refused, and the exact size is accepted below, so the
    // prediction has to be exact.
    EXPECT_EQ(cloudError([&] { (void)CloudR1Archive::make(withFile(probe), scope, code, static_cast<std::int64_t>(plain + 91)); }),
              Code::tooLarge);
    EXPECT_EQ(CloudR1Archive::make(withFile(probe), scope, code, static_cast<std::int64_t>(plain + 92)).bytes.size(),
              plain + 92);

    // Fills the first record to the last byte. This size has five digits like the probe, so the
    // manifest keeps its length. One more byte opens a second record and costs 21 bytes in all:
    // 65628 becomes 65649.
    const std::size_t oneRecord = 65536 - 4 - manifest;
    EXPECT_EQ(CloudR1Archive::make(withFile(oneRecord), scope, code, 1 << 20).bytes.size(), 72u + 65536u + 20u);
    EXPECT_EQ(CloudR1Archive::make(withFile(oneRecord + 1), scope, code, 1 << 20).bytes.size(), 72u + 65537u + 40u);
}

TEST(ArchiveObject, CodesAndTags) {
    const std::string code = codeText(5);
    const std::string other = codeText(6);
    const CloudR1Archive archive = CloudR1Archive::make(sample(), scope, code, 1 << 20);
    EXPECT_EQ(cloudError([&] { (void)archive.open(other); }), Code::wrongCode);
    EXPECT_FALSE(CloudR1Archive::opens(other, scope, archive.keyTag));
    std::string upper = archive.keyTag;
    for (char& c : upper) c = static_cast<char>(std::toupper(c));
    // Tags are compared exactly: a change of case, a missing first character or an extra last one
    // each make the check fail.
    EXPECT_FALSE(CloudR1Archive::opens(code, scope, upper));
    EXPECT_FALSE(CloudR1Archive::opens(code, scope, archive.keyTag.substr(1)));
    EXPECT_FALSE(CloudR1Archive::opens(code, scope, archive.keyTag + "0"));
    EXPECT_THROW((void)CloudR1Archive::opens(code, "00112233445566778899AABBCCDDEEFF", archive.keyTag), WireError);
    EXPECT_EQ(cloudError([&] { (void)CloudR1Archive::tag("QELC1-", scope); }), Code::wrongCode);

    EXPECT_TRUE(CloudR1Archive::match(archive.keyTag, archive.keyTag));
    // Two empty tags are equal as strings but must not count as a match, so an absent tag never
    // agrees with another absent tag.
    EXPECT_FALSE(CloudR1Archive::match("", ""));

    const Bytes secret(32, 0x77);
    const Secret text = CloudR1Archive::code(secret);
    const Secret back = CloudR1Archive::secret(textOf(text.view()));
    EXPECT_EQ(Bytes(back.view().begin(), back.view().end()), secret);
    // A secret has to be exactly 32 bytes, and one byte less is reported as a wrong code, the same
    // error that a code text too short to hold a secret gives.
    EXPECT_EQ(cloudError([] { (void)CloudR1Archive::code(Bytes(31)); }), Code::wrongCode);
    EXPECT_EQ(cloudError([] { (void)CloudR1Archive::secret("QELC1-AAAA"); }), Code::wrongCode);
    const Secret fresh = CloudR1Archive::newRecoveryCode();
    EXPECT_EQ(CloudR1Archive::secret(textOf(fresh.view())).count(), 32u);
}

TEST(ArchiveObject, OpenChecksSizeTagAndStream) {
    const std::string code = codeText(7);
    const CloudR1Archive archive = CloudR1Archive::make(sample(), scope, code, 1 << 20);
    CloudR1Archive alteredDigest = archive;
    alteredDigest.digest[0] ^= 1;
    try {
        (void)alteredDigest.open(code);
        ADD_FAILURE() << "opened";
    } catch (const CloudFormatError& e) {
        EXPECT_EQ(e.code(), CloudFormatError::Code::integrity);
    }
    CloudR1Archive oversized = archive;
    oversized.bytes.resize(8388609);
    // The code is unusable as well, so getting tooLarge shows that the size is checked before the
    // code is read.
    EXPECT_EQ(cloudError([&] { (void)oversized.open("not a code"); }), Code::tooLarge);
    CloudR1Archive badID = archive;
    badID.id = "zz";
    EXPECT_THROW((void)badID.open(code), WireError);

    // Sealing the same selection twice gives a new id and new bytes, so archives cannot be
    // compared by content that way. The tag stays the same, because it depends only on code and
    // scope.
    const CloudR1Archive again = CloudR1Archive::make(sample(), scope, code, 1 << 20);
    EXPECT_NE(again.id, archive.id);
    EXPECT_NE(again.bytes, archive.bytes);
    EXPECT_EQ(again.keyTag, archive.keyTag);
}

TEST(ArchiveObject, ReceivedBytesMustOpen) {
    const std::string code = codeText(8);
    const CloudR1Archive archive = CloudR1Archive::make(sample(), scope, code, 1 << 20);
    // No tag is passed in; it is worked out from the code, and the result must equal the original
    // archive in full.
    EXPECT_EQ(CloudR1Archive::received(scope, archive.id, code, archive.digest, archive.bytes), archive);
    // Another code gives its own tag, so the stream itself refuses it.
    try {
        (void)CloudR1Archive::received(scope, archive.id, codeText(9), archive.digest, archive.bytes);
        ADD_FAILURE() << "received";
    } catch (const CloudFormatError& e) {
        EXPECT_EQ(e.code(), CloudFormatError::Code::authentication);
    }
    EXPECT_EQ(cloudError([&] { (void)CloudR1Archive::received(scope, archive.id, "bad", archive.digest, archive.bytes); }),
              Code::wrongCode);
    Bytes damaged = archive.bytes;
    // Position 100 lies past the 72 bytes counted once per archive. The digest passed along is
    // still that of the undamaged bytes, so the two no longer agree.
    damaged[100] ^= 1;
    EXPECT_THROW((void)CloudR1Archive::received(scope, archive.id, code, archive.digest, damaged), CloudFormatError);
}

TEST(ArchiveObject, TheStoredFormRoundTrips) {
    const CloudR1Archive archive = CloudR1Archive::make(sample(), scope, codeText(10), 1 << 20);
    EXPECT_EQ(CloudR1Archive::fromStoredJSON(archive.storedJSON()), archive);
    // The texts are empty, not an object, without the bytes field, with a number in its place, and
    // with a digest that is not valid base64. Each must end in the one decoding error.
    for (const char* bad : {"", "[]", R"({"scope":"a","id":"b","keyTag":"c","digest":"AA=="})",
                            R"({"scope":"a","id":"b","keyTag":"c","digest":"AA==","bytes":5})",
                            R"({"scope":"a","id":"b","keyTag":"c","digest":"A","bytes":""})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW((void)CloudR1Archive::fromStoredJSON(bad), CloudDecodingError);
    }
}

}  // namespace
}  // namespace qel
