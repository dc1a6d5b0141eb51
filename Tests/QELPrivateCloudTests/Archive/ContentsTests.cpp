/*
 * Feeds hand-built plaintexts to CloudContents::validate and compares the error code, or its
 * absence, with the expected one. A plaintext is a 4-byte manifest length, the JSON manifest and
 * then the file bytes back to back in manifest order. The JSON helpers paste their arguments in
 * unescaped, and the plaintext builder does not compare files with the manifest, so a test can
 * break one rule and leave the rest valid. The codes tell the stages apart: manifest for a bad
 * JSON document, size for lengths and limits, integrity for digests and leftover bytes.
 */
#include "QELPrivateCloud/Archive/CloudContents.h"
#include "QELPrivateCloud/Archive/CloudFormatError.h"
#include "QELPrivateCloud/Archive/Detail/CloudCrypto.h"
#include "QELWire/Binary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace qel {
namespace {

using Code = CloudFormatError::Code;

// Gives lower-case hex, the only letter case the manifest accepts for a digest.
std::string hashOf(const Bytes& bytes) { return Hex::encode(CloudCrypto::sha256(bytes)); }

// Lays out the length field, the manifest and the files without any check. Files may be left out
// or differ from what the manifest lists, which the failure cases rely on.
Bytes plaintext(const std::string& manifest, const std::vector<Bytes>& files = {}) {
    std::size_t length = 4 + manifest.size();
    for (const Bytes& f : files) length += f.size();
    Bytes out(length);
    CloudCrypto::putU32(out.data(), static_cast<std::uint32_t>(manifest.size()));
    std::size_t at = 4;
    std::memcpy(out.data() + at, manifest.data(), manifest.size());
    at += manifest.size();
    for (const Bytes& f : files) {
        // An empty vector may return a null data(), which memcpy must not be given even for zero
        // bytes.
        if (!f.empty()) std::memcpy(out.data() + at, f.data(), f.size());
        at += f.size();
    }
    return out;
}

// Returns nullopt when validation succeeds, otherwise the code of the format error. `contents` is
// written only on success and keeps its old value on failure. Exceptions of other types pass
// through.
std::optional<Code> validateError(const Bytes& bytes, CloudContents* contents = nullptr) {
    std::size_t offset = 0;
    const CloudContents::Read read = [&](std::size_t wanted) -> ByteView {
        // At most five bytes a read, so the manifest and longer files reach validate in pieces. At
        // the end of the data the view is empty.
        const std::size_t count = std::min({wanted, std::size_t{5}, bytes.size() - offset});
        const ByteView piece(bytes.data() + offset, count);
        offset += count;
        return piece;
    };
    try {
        CloudContents result = CloudContents::validate(read);
        if (contents) *contents = std::move(result);
        return std::nullopt;
    } catch (const CloudFormatError& e) {
        return e.code();
    }
}

// Size and digest are taken from `bytes`, so the entry is valid if the same bytes are later
// appended. Cases that need a wrong size or digest write their JSON by hand.
std::string fileJSON(const std::string& id, const Bytes& bytes, const std::string& name = "a.txt") {
    return R"({"id":")" + id + R"(","name":")" + name + R"(","size":)" + std::to_string(bytes.size()) +
           R"(,"sha256":")" + hashOf(bytes) + R"("})";
}

// `fileIDs` and `time` are raw JSON rather than typed values, which lets a case pass 1e3 or a
// number too large for 64 bits. An id may likewise carry a JSON escape, such as a backslash and t
// for a tab.
std::string messageJSON(const std::string& chat, const std::string& id, const std::string& direction,
                        const std::string& fileIDs = "[]", const std::string& time = "1700000000") {
    return R"({"chat":")" + chat + R"(","id":")" + id + R"(","direction":")" + direction + R"(","time":)" + time +
           R"(,"text":"hi","file_ids":)" + fileIDs + "}";
}

// `v` is raw JSON as well, so that 1.0 and a quoted "1" can be tried against the only accepted
// form, the integer 1.
std::string manifestOf(const std::string& messages, const std::string& files, const std::string& v = "1") {
    return R"({"v":)" + v + R"(,"messages":[)" + messages + R"(],"files":[)" + files + "]}";
}

TEST(ArchiveContents, AnEmptyManifestIsValid) {
    CloudContents contents;
    // Starts with one message so that the emptiness check below proves the result was replaced and
    // not merely left alone.
    contents.messages.resize(1);
    EXPECT_EQ(validateError(plaintext(manifestOf("", "")), &contents), std::nullopt);
    EXPECT_TRUE(contents.messages.empty());
    EXPECT_TRUE(contents.files.empty());
}

TEST(ArchiveContents, ReadsMessagesAndFilesInOrder) {
    const Bytes one = bytesOf("first file");
    const Bytes two = bytesOf("second");
    // Valid but unusual on purpose: the keys come in another order with spaces and a newline
    // between them, the time is negative, a file id repeats within one message, and the two
    // messages share an id but differ in direction.
    const std::string manifest =
        " { \"files\" : [" + fileJSON("f1", one, "one.txt") + "," + fileJSON("f2", two) + "],\n \"v\": 1, \"messages\": [" +
        messageJSON("account:direct:bob", "m1", "out", R"(["f2","f1","f2"])", "-5") + "," +
        messageJSON("account:direct:bob", "m1", "in") + "]}";
    CloudContents contents;
    ASSERT_EQ(validateError(plaintext(manifest, {one, two}), &contents), std::nullopt);
    ASSERT_EQ(contents.files.size(), 2u);
    EXPECT_EQ(contents.files[0].id, "f1");
    EXPECT_EQ(contents.files[0].name, "one.txt");
    EXPECT_EQ(contents.files[0].size, 10);
    EXPECT_EQ(Hex::encode(contents.files[1].sha256), hashOf(two));
    ASSERT_EQ(contents.messages.size(), 2u);
    EXPECT_EQ(contents.messages[0].time, -5);
    // The list is kept as written, with its order and the repeated f2.
    EXPECT_EQ(contents.messages[0].fileIDs, (std::vector<std::string>{"f2", "f1", "f2"}));
    EXPECT_EQ(contents.messages[1].direction, "in");
}

TEST(ArchiveContents, ManifestRules) {
    const Bytes file = bytesOf("abc");
    const std::string f = fileJSON("f1", file);
    const std::string chat = "account:direct:bob";
    std::string upperHash = f;
    std::transform(upperHash.begin(), upperHash.end(), upperHash.begin(), [](char c) { return c >= 'a' && c <= 'f' ? static_cast<char>(c - 32) : c; });
    // The SHA-256 of "abc" starts with b, which becomes an upper-case A here. The other digits
    // stay lower case, so a single capital is enough for refusal.
    upperHash = R"({"id":"f1","name":"a.txt","size":3,"sha256":")" + std::string(hashOf(file)).replace(0, 1, "A") + R"("})";
    // Chats need a colon with text on both sides, and further colons are fine. Messages are
    // distinct by chat, id and direction together, so one id may appear both in and out or in two
    // chats. Listed file ids must exist, but a file need not be listed. Ids may not be empty or
    // hold control characters: U+0085 is refused, U+00A0 accepted. Numbers must be plain integers
    // within 64 bits; 9223372036854775808 is one too many. A repeated key is refused even if its
    // last value would fit.
    const struct {
        const char* name;
        std::string manifest;
        std::optional<Code> expected;
    } cases[] = {
        {"v 1.0", manifestOf("", f, "1.0"), Code::manifest},
        {"v as text", manifestOf("", f, "\"1\""), Code::manifest},
        {"v 2", manifestOf("", f, "2"), Code::manifest},
        {"an extra top key", R"({"v":1,"messages":[],"files":[)" + f + R"(],"x":1})", Code::manifest},
        {"a missing top key", R"({"v":1,"files":[)" + f + "]}", Code::manifest},
        {"messages not an array", R"({"v":1,"messages":{},"files":[)" + f + "]}", Code::manifest},
        {"an extra file key", manifestOf("", R"({"id":"f1","name":"a","size":3,"sha256":")" + hashOf(file) + R"(","x":0})"), Code::manifest},
        {"a missing message key", manifestOf(R"({"chat":"a:b","id":"m","direction":"in","time":1,"text":""})", f), Code::manifest},
        {"chat without a colon", manifestOf(messageJSON("account", "m", "in"), f), Code::manifest},
        {"chat starting with a colon", manifestOf(messageJSON(":bob", "m", "in"), f), Code::manifest},
        {"chat ending with its only colon", manifestOf(messageJSON("account:", "m", "in"), f), Code::manifest},
        {"chat with two colons", manifestOf(messageJSON(chat, "m", "in"), f), std::nullopt},
        {"two files with one id", manifestOf("", f + "," + f), Code::manifest},
        {"one message twice", manifestOf(messageJSON(chat, "m", "in") + "," + messageJSON(chat, "m", "in"), f), Code::manifest},
        {"one id in and out", manifestOf(messageJSON(chat, "m", "in") + "," + messageJSON(chat, "m", "out"), f), std::nullopt},
        {"one id in two chats", manifestOf(messageJSON(chat, "m", "in") + "," + messageJSON("a:b", "m", "in"), f), std::nullopt},
        {"a direction of neither", manifestOf(messageJSON(chat, "m", "both"), f), Code::manifest},
        {"a file id no file has", manifestOf(messageJSON(chat, "m", "in", R"(["f9"])"), f), Code::manifest},
        {"a file no message lists", manifestOf(messageJSON(chat, "m", "in"), f), std::nullopt},
        {"an id with a tab", manifestOf(messageJSON(chat, "m\\tx", "in"), f), Code::manifest},
        {"an id with U+007F", manifestOf(messageJSON(chat, "m\x7f", "in"), f), Code::manifest},
        {"an id with U+0085", manifestOf(messageJSON(chat, "m\xc2\x85", "in"), f), Code::manifest},
        {"an id with U+00A0", manifestOf(messageJSON(chat, "m\xc2\xa0", "in"), f), std::nullopt},
        {"an id in another script", manifestOf(messageJSON(chat, "сообщение", "in"), f), std::nullopt},
        {"an empty id", manifestOf(messageJSON(chat, "", "in"), f), Code::manifest},
        {"an empty file id", manifestOf("", fileJSON("", file)), Code::manifest},
        {"upper-case sha256", manifestOf("", upperHash), Code::manifest},
        {"a 63-character sha256", manifestOf("", R"({"id":"f1","name":"a","size":3,"sha256":")" + hashOf(file).substr(1) + R"("})"), Code::manifest},
        {"a 65-character sha256", manifestOf("", R"({"id":"f1","name":"a","size":3,"sha256":")" + hashOf(file) + R"(0"})"), Code::manifest},
        {"a size of 1.5", manifestOf("", R"({"id":"f1","name":"a","size":1.5,"sha256":")" + hashOf(file) + R"("})"), Code::manifest},
        {"a time with an exponent", manifestOf(messageJSON(chat, "m", "in", "[]", "1e3"), f), Code::manifest},
        {"a time past 64 bits", manifestOf(messageJSON(chat, "m", "in", "[]", "9223372036854775808"), f), Code::manifest},
        {"a repeated key", R"({"v":1,"v":1,"messages":[],"files":[)" + f + "]}", Code::manifest},
        {"a repeated key whose last value fits", R"({"v":2,"v":1,"messages":[],"files":[)" + f + "]}", Code::manifest},
        {"a repeated message key", manifestOf(R"({"chat":"a:b","id":"m","direction":"in","time":1,"text":"x","text":"y","file_ids":[]})", f), Code::manifest},
        {"a repeated file key", manifestOf("", R"({"id":"f1","id":"f1","name":"a","size":3,"sha256":")" + hashOf(file) + R"("})"), Code::manifest},
        {"colons and quotes inside texts", manifestOf(R"({"chat":"a:b","id":"m:1","direction":"in","time":1,"text":"\":{\"a\":1}","file_ids":["f1"]})", f), std::nullopt},
        {"a leading byte-order mark", "\xEF\xBB\xBF" + manifestOf("", f), Code::manifest},
        {"too deep", manifestOf(messageJSON(chat, "m", "in", R"([[[[["f1"]]]]])"), f), Code::manifest},
        {"not JSON", "{\"v\":1,", Code::manifest},
        {"trailing text", manifestOf("", f) + "x", Code::manifest},
        {"a top-level array", "[" + manifestOf("", f) + "]", Code::manifest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same three file bytes follow each manifest. The accepted cases all list exactly this
        // file, so a manifest error comes from the JSON and not from the file data.
        EXPECT_EQ(validateError(plaintext(c.manifest, {file})), c.expected);
    }
}

TEST(ArchiveContents, SizesDigestsAndLengths) {
    const Bytes file = bytesOf("abc");
    const std::string f = fileJSON("f1", file);
    // The digest of another three-byte text, so the size fits and only the hash comparison can
    // fail.
    const std::string wrongDigest = R"({"id":"f1","name":"a","size":3,"sha256":")" + hashOf(bytesOf("abd")) + R"("})";
    const std::string negative = R"({"id":"f1","name":"a","size":-1,"sha256":")" + hashOf(file) + R"("})";
    // 4294967293 is 2^32 - 3, so the 4-byte length field alone already brings the plaintext to
    // 2^32 + 1 bytes.
    const std::string huge = R"({"id":"f1","name":"a","size":4294967293,"sha256":")" + hashOf(file) + R"("})";
    const std::string empty = fileJSON("f0", Bytes{});
    Bytes zeroLength = plaintext(manifestOf("", ""));
    // Clears only the length field; the manifest bytes stay in place behind it.
    std::fill(zeroLength.begin(), zeroLength.begin() + 4, 0);
    Bytes overLong = plaintext(manifestOf("", ""));
    // One more than 16 MiB, which is 16777216. The declared length is over the limit although the
    // data itself is tiny.
    CloudCrypto::putU32(overLong.data(), 16777217);
    // A surplus byte and a missing byte give different codes: the extra one is found after the
    // last file and is an integrity error, while the missing one leaves a read short and is a size
    // error.
    Bytes plusOne = plaintext(manifestOf("", f), {file});
    plusOne.push_back(0);
    Bytes minusOne = plaintext(manifestOf("", f), {file});
    minusOne.pop_back();
    const struct {
        const char* name;
        Bytes bytes;
        std::optional<Code> expected;
    } cases[] = {
        {"a wrong digest", plaintext(manifestOf("", wrongDigest), {file}), Code::integrity},
        {"a negative size", plaintext(manifestOf("", negative), {file}), Code::size},
        {"a size past the 2^32 limit", plaintext(manifestOf("", huge), {file}), Code::size},
        {"a file of size 0", plaintext(manifestOf("", empty)), std::nullopt},
        {"one byte after the last file", plusOne, Code::integrity},
        {"one byte missing", minusOne, Code::size},
        {"manifest length 0", zeroLength, Code::size},
        {"manifest length over 16 MiB", overLong, Code::size},
        {"less than the length field", Bytes{0, 0}, Code::size},
        {"manifest cut short", Bytes(plusOne.begin(), plusOne.begin() + 20), Code::size},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(validateError(c.bytes), c.expected);
    }
}

TEST(ArchiveContents, TheTreeBudgetCountsStructureOutsideStrings) {
    // Calls the budget check directly. It scans raw text and does not need valid JSON, so long
    // runs of a single character will do as input.
    const auto budgetError = [](const std::string& text) -> std::optional<Code> {
        try {
            CloudContents::checkTreeBudget(bytesOf(text));
            return std::nullopt;
        } catch (const CloudFormatError& e) {
            return e.code();
        }
    };
    // The limit is 524288 structural characters, and exactly that many still pass.
    EXPECT_EQ(budgetError(std::string(524288, ',')), std::nullopt);
    EXPECT_EQ(budgetError(std::string(524289, ',')), Code::size);
    // Different characters share one budget: 262144 brackets and 262145 colons make 524289, one
    // over, though neither run is too long alone.
    EXPECT_EQ(budgetError(std::string(262144, '[') + std::string(262145, ':')), Code::size);
    EXPECT_EQ(budgetError("\"" + std::string(600000, ',') + "\""), std::nullopt);
    // An escaped quote does not end the string.
    EXPECT_EQ(budgetError("\"\\\"" + std::string(600000, '{') + "\""), std::nullopt);
    // Here the quote after the escaped one does close the string, so the 524289 braces behind it
    // count. Together with the case above, this catches a scanner that misjudges escapes in either
    // direction.
    EXPECT_EQ(budgetError("\"\\\"\"" + std::string(524289, '{')), Code::size);

    // The whole reader refuses before parsing.
    std::string wide = R"({"v":1,"messages":[],"files":[)";
    // A run of commas is not valid JSON, so the parser would report a manifest error. Getting size
    // instead shows that the budget is checked first. The text is only about half a MiB, so the 16
    // MiB manifest limit is not what refuses it.
    wide += std::string(524289, ',');
    wide += "]}";
    EXPECT_EQ(validateError(plaintext(wide)), Code::size);
}

TEST(ArchiveContents, AReadersOwnErrorPassesUnchanged) {
    const CloudContents::Read failing = [](std::size_t) -> ByteView { throw std::logic_error("source"); };
    // validate must not turn a failure of the source into a format error, or a caller would take a
    // read problem for a damaged archive.
    EXPECT_THROW(CloudContents::validate(failing), std::logic_error);
}

}  // namespace
}  // namespace qel
