/*
 * Checks the letter payloads from both sides: the writers' exact members, order and refusals, the
 * padding that hides a payload's length, and the readers that turn bytes back into values. Written
 * bytes are split by houseMembers, which does not use the JSON code under test, while reader
 * inputs are mostly compact literals. Writers report bad arguments as an EncodingError, except the
 * file rewrite, which returns an empty optional; parse answers with an unsupported or quiet
 * payload instead of failing. The last test joins the halves by sending written payloads through
 * padding and back to the readers.
 */
#include "LetterTestSupport.h"

#include "QELLetters/OrderedPayloadJSON.h"
#include "QELLetters/Payload.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace qel::testing {
namespace {

using Code = Payload::EncodingError::Code;
using Kind = Payload::Kind;

// Reply and blob identifiers are 32 lower-case hex digits, the hash and key 64. The fillers a, b
// and c are valid hex and differ, so fields that were swapped would show.
const std::string replyHex = "0123456789abcdef0123456789abcdef";
const std::string sha = std::string(64, 'a');
const std::string blobHex = std::string(32, 'b');
const std::string keyHex = std::string(64, 'c');

std::string text(const Bytes& b) { return std::string(textOf(b)); }

// An empty result means that nothing was thrown. Other exception types are not caught here, so
// they fail the test instead of passing for a code.
std::optional<Code> encodingCode(const std::function<void()>& action) {
    try {
        action();
    } catch (const Payload::EncodingError& e) {
        return e.code();
    }
    return std::nullopt;
}

// The house form read independently: "{", then key ": " value joined by
// ", ", then "}"; values are strings, flat arrays of strings, or words.
std::vector<std::pair<std::string, std::string>> houseMembers(const std::string& s) {
    std::vector<std::pair<std::string, std::string>> out;
    EXPECT_EQ(s.front(), '{');
    EXPECT_EQ(s.back(), '}');
    std::size_t i = 1;
    // Returns the string with its quotes and escapes untouched and moves i past it. A backslash
    // skips two characters, so the \" inside "a \"q\"" does not end the string.
    const auto readString = [&]() {
        EXPECT_EQ(s[i], '"');
        std::size_t j = i + 1;
        while (j < s.size() && s[j] != '"') j += s[j] == '\\' ? 2 : 1;
        std::string value = s.substr(i, j + 1 - i);
        i = j + 1;
        return value;
    };
    // Stops at the closing brace, so "{}" gives no members.
    while (i < s.size() - 1) {
        if (!out.empty()) {
            EXPECT_EQ(s.substr(i, 2), ", ");
            i += 2;
        }
        std::string key = readString();
        EXPECT_EQ(s.substr(i, 2), ": ");
        i += 2;
        std::string value;
        if (s[i] == '"') {
            value = readString();
        } else if (s[i] == '[') {
            // The first ']' ends the list, so this holds only for flat lists whose strings contain
            // no ']'.
            const std::size_t end = s.find(']', i);
            value = s.substr(i, end + 1 - i);
            i = end + 1;
        } else {
            const std::size_t end = s.find_first_of(",}", i);
            value = s.substr(i, end - i);
            i = end;
        }
        // The key loses its quotes but the value keeps them, so the string "5" and the number 5
        // stay distinct in the expected members.
        out.emplace_back(key.substr(1, key.size() - 2), value);
    }
    return out;
}

using Members = std::vector<std::pair<std::string, std::string>>;

// A text payload in the writers' form, of any length.
Bytes rawText(std::size_t length, char fill) {
    // Built by hand because textBytes refuses more than 4000 characters. The fixed part takes 34
    // bytes, 23 before the filler and 11 after it, which the padding tests rely on when they
    // choose lengths.
    return bytesOf(R"({"k": "text", "text": ")" + std::string(length, fill) + R"(", "f": []})");
}
const std::string classicList = R"(["reply-1", "edit-1", "delete-1", "canvas-1", "react-1"])";

// Member order is part of the format: "re" follows the text in a text payload but precedes it in
// an edit, and "f" is written last, even when its list is empty.
TEST(PayloadWriterTest, EveryKindHasItsExactMembersInOrder) {
    struct Case {
        const char* name;
        Bytes written;
        Members expected;
    } cases[] = {
        {"text", Payload::textBytes("hi", {}, std::nullopt), {{"k", "\"text\""}, {"text", "\"hi\""}, {"f", "[]"}}},
        {"text with reply", Payload::textBytes("a \"q\"", LetterFeatures::classic(), replyHex),
         {{"k", "\"text\""}, {"text", R"("a \"q\"")"}, {"re", "\"" + replyHex + "\""}, {"f", classicList}}},
        {"canvas text", Payload::textBytes("x", true), {{"k", "\"text\""}, {"text", "\"x\""}, {"f", R"(["canvas-1"])"}}},
        {"edit", Payload::editBytes(replyHex, "new", {"edit-1"}),
         {{"k", "\"edit\""}, {"re", "\"" + replyHex + "\""}, {"text", "\"new\""}, {"f", R"(["edit-1"])"}}},
        {"delete", Payload::deleteBytes(replyHex, {}), {{"k", "\"delete\""}, {"re", "\"" + replyHex + "\""}, {"f", "[]"}}},
        {"delete consent", Payload::deleteConsentBytes(false, LetterFeatures::classic()),
         {{"k", "\"delete-consent\""}, {"on", "false"}, {"f", classicList}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(houseMembers(text(c.written)), c.expected);
    }
    // Whole-text comparisons pin the exact bytes without relying on houseMembers.
    EXPECT_EQ(text(Payload::textBytes("hi", {}, std::nullopt)), R"({"k": "text", "text": "hi", "f": []})");
    EXPECT_TRUE(text(Payload::deleteConsentBytes(true, LetterFeatures::classic()))
                    .ends_with(R"(, "f": ["reply-1", "edit-1", "delete-1", "canvas-1", "react-1"]})"));
}

// Where two faults meet, the order of the checks decides the code. 4001 spaces are both too long
// and blank and must give tooLarge; an edit with a bad reply and an empty text must give invalid.
// The control separators 0x1C and 0x1F count as blank, and upper-case hex is not a valid reply.
TEST(PayloadWriterTest, RefusalsComeInTheirOrder) {
    const std::string blankTooLong(4001, ' ');
    struct Case {
        const char* name;
        std::function<void()> write;
        Code code;
    } cases[] = {
        {"4001 blank scalars", [&] { Payload::textBytes(blankTooLong, {}, std::nullopt); }, Code::tooLarge},
        {"ten spaces", [] { Payload::textBytes("          ", {}, std::nullopt); }, Code::empty},
        {"separators only", [] { Payload::textBytes("\x1C\x1F", {}, std::nullopt); }, Code::empty},
        {"upper-case reply", [] { Payload::textBytes("hi", {}, std::string(32, 'A')); }, Code::invalid},
        {"short reply", [] { Payload::textBytes("hi", {}, std::string(31, 'a')); }, Code::invalid},
        {"edit: reply before text", [] { Payload::editBytes("nope", "", {}); }, Code::invalid},
        {"edit: too long before blank", [&] { Payload::editBytes(replyHex, blankTooLong, {}); }, Code::tooLarge},
        {"edit: blank", [] { Payload::editBytes(replyHex, " ", {}); }, Code::empty},
        {"delete: bad reply", [] { Payload::deleteBytes(std::string(32, 'g'), {}); }, Code::invalid},
        // Bytes the readers would refuse must not leave as a letter.
        {"ill-formed UTF-8 text", [] { Payload::textBytes("hi \xC3", {}, std::nullopt); }, Code::invalid},
        {"surrogate in text", [] { Payload::textBytes("\xED\xA0\x80", {}, std::nullopt); }, Code::invalid},
        {"edit: ill-formed UTF-8 text", [] { Payload::editBytes(replyHex, "\xFFok", {}); }, Code::invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encodingCode(c.write), c.code);
    }
    // 4000 is the longest text accepted, one below the refused 4001.
    const std::string longest(4000, 'x');
    EXPECT_NO_THROW(Payload::textBytes(longest, {}, std::nullopt));
}

// The descriptor carries an old "re" and "f" in the middle, so a rewrite has something to remove.
// Text passed as extra goes before the closing brace and must begin with a comma.
std::string descriptor(const std::string& extra = "") {
    return R"({"k":"file","name":"a.txt","re":"ffffffffffffffffffffffffffffffff","size":5,"f":["old-1"],"sha256":")" +
           sha + R"(","blob":")" + blobHex + R"(","key":")" + keyHex + "\"" + extra + "}";
}

// The old "re" and "f" are dropped from their places and the new ones go to the end; the other
// members keep their order. Values are written afresh, so 2.50 becomes 2.5.
TEST(PayloadWriterTest, FileRewriteKeepsTheDescriptorAndAppendsReplyAndFeatures) {
    const auto rewritten = Payload::fileBytes(bytesOf(descriptor(R"(,"seconds":2.50)")), {"reply-1"}, replyHex);
    ASSERT_TRUE(rewritten);
    const Members expected = {{"k", "\"file\""},        {"name", "\"a.txt\""},           {"size", "5"},
                              {"sha256", "\"" + sha + "\""}, {"blob", "\"" + blobHex + "\""}, {"key", "\"" + keyHex + "\""},
                              {"seconds", "2.5"},       {"re", "\"" + replyHex + "\""},  {"f", R"(["reply-1"])"}};
    EXPECT_EQ(houseMembers(text(*rewritten)), expected);
    // With no reply given, the old "re" must vanish as well, or the file would still answer an
    // earlier letter.
    const auto withoutReply = Payload::fileBytes(bytesOf(descriptor()), {}, std::nullopt);
    ASSERT_TRUE(withoutReply);
    EXPECT_FALSE(Payload::replyID(*withoutReply));
    EXPECT_TRUE(text(*withoutReply).ends_with(R"(, "f": []})"));

    // A payload that is not a file and a malformed reply give an empty result here, where the
    // other writers throw.
    EXPECT_FALSE(Payload::fileBytes(Payload::textBytes("hi", {}, std::nullopt), {}, std::nullopt));
    EXPECT_FALSE(Payload::fileBytes(bytesOf(descriptor()), {}, std::string(32, 'F')));
}

// The login length plus the padded size must be a multiple of 1024. The empty member , "pad": ""
// adds 11 bytes, so 1000 becomes 1011; with the 5 of "alice" that is 1016, which leaves 8 pad
// characters and a size of 1019.
TEST(PayloadPaddingTest, ReachesTheStepWithAPadMemberLast) {
    const Bytes payload = Payload::textBytes(std::string(966, 'x'), {}, std::nullopt);
    ASSERT_EQ(payload.size(), 1000u);
    SeededRandom random(1);
    const Bytes padded = Payload::padded(payload, "alice", random);
    ASSERT_EQ(padded.size(), 1019u);
    const Members members = houseMembers(text(padded));
    ASSERT_EQ(members.size(), 4u);
    EXPECT_EQ(members.back().first, "pad");
    const std::string pad = members.back().second;
    // Eight characters and the two quotes that houseMembers keeps.
    ASSERT_EQ(pad.size(), 10u);
    for (char c : pad.substr(1, 8)) EXPECT_NE(std::string("abcdefghijklmnopqrstuvwxyz0123456789").find(c), std::string::npos);
    EXPECT_EQ(Payload::parse(padded), Payload::ofText(std::string(966, 'x')));
}

// For example, a filler of 1000 gives 1034 bytes, or 1045 with the empty pad member. With a login
// of 20 that is 1065, past the first step, so padding runs to 2048 - 20 = 2028 bytes. A login of
// 1500 counts as 1500 % 1024 = 476.
TEST(PayloadPaddingTest, EveryLengthAndLoginLandsOnAStepOrTheCeiling) {
    SeededRandom random(2);
    for (std::size_t login : {0u, 3u, 20u, 1023u, 1500u}) {
        for (std::size_t length : {1u, 50u, 1000u, 1010u, 5000u, 58000u, 59000u}) {
            SCOPED_TRACE(std::to_string(login) + "/" + std::to_string(length));
            const Bytes payload = rawText(length, 'y');
            const Bytes padded = Payload::padded(payload, std::string(login, 'l'), random);
            // Unchanged only when already on a step or past the ceiling.
            if (padded == payload) {
                EXPECT_TRUE((login % 1024 + payload.size()) % 1024 == 0 || payload.size() + 11 > Payload::padCeiling);
            } else if (padded.size() != Payload::padCeiling) {
                // A result that stops at the ceiling is exempt, because the next step may lie
                // beyond it.
                EXPECT_EQ((login % 1024 + padded.size()) % 1024, 0u);
            }
            if (padded != payload) {
                // parse cuts text to 4000 characters, so longer fillers come back shortened; the
                // pad member must not disturb the rest.
                EXPECT_EQ(Payload::parse(padded).text, std::string(std::min<std::size_t>(length, 4000), 'y'));
            }
        }
    }
}

TEST(PayloadPaddingTest, LeavesWhatItCannotOrNeedNotPadUnchanged) {
    SeededRandom random(3);
    // 985 filler bytes and the fixed 34 make 1019, and the login's 5 bring that to 1024, so no pad
    // member is needed.
    Bytes onStep = rawText(1024 - 34 - 5, 'z');
    ASSERT_EQ((onStep.size() + 5) % 1024, 0u);
    // Base 59,037 once the empty pad member is added.
    const Bytes nearCeiling = rawText(59037 - 34 - 11, 'w');
    // Apart from the payload already on a step, these are an input one byte over 65536, a JSON
    // array, text that is not JSON, and a payload whose empty pad member alone would pass the
    // ceiling. Padding hands them back unchanged and does not throw.
    const Bytes cases[] = {onStep, Bytes(65537, 'a'), bytesOf("[1, 2]"), bytesOf("not json"), nearCeiling};
    for (const Bytes& c : cases) {
        SCOPED_TRACE(c.size());
        EXPECT_EQ(Payload::padded(c, "alice", random), c);
    }
    // One byte shorter than nearCeiling, so the base is 59,036 and still fits. The next step for
    // "alice" would be 59,387, beyond the ceiling, so the size stops at padCeiling.
    const Bytes atCeiling = rawText(59037 - 34 - 12, 'w');
    EXPECT_EQ(Payload::padded(atCeiling, "alice", random).size(), Payload::padCeiling);
}

// An existing "pad" gets a new value where it stands instead of a second member at the end. The
// size is still measured on the rewritten text, with 3 for "bob".
TEST(PayloadPaddingTest, AnExistingPadKeepsItsPlace) {
    SeededRandom random(4);
    const Bytes padded = Payload::padded(bytesOf(R"({"k":"text","pad":"zz","text":"hi"})"), "bob", random);
    const Members members = houseMembers(text(padded));
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[1].first, "pad");
    EXPECT_EQ((3 + padded.size()) % 1024, 0u);
}

// Faults in required members make the whole payload unsupported, while faults in optional ones
// only drop that member. A true member "q" is not the same as the number 1: only the number makes
// an unknown or missing kind quiet, and it does not silence a kind the reader takes.
TEST(PayloadReaderTest, ParseGivesEachKind) {
    const std::string fileBase = R"({"k":"file","name":"n","sha256":")" + sha + R"(","blob":")" + blobHex +
                                 R"(","key":")" + keyHex + "\"";
    Payload::File file;
    file.name = "n";
    // This is 2^34, the largest size accepted; the case with one more is unsupported. The size
    // must also be an integer, so 1.0, true and -1 are refused.
    file.size = 17179869184;
    file.sha256 = sha;
    file.blob = blobHex;
    file.key = keyHex;
    file.kind = "voice";
    file.seconds = 1.5;
    file.thumbnail = "t";
    const std::string full = fileBase + R"(,"size":17179869184,"kind":"voice","seconds":1.5,"thumb":"t"})";
    // original must hold the input bytes exactly as they came, so it is filled from the same text
    // that is parsed.
    file.original.assign(full.begin(), full.end());
    // The expected fallbacks: an unknown kind "gif" becomes "file", a boolean "seconds" and a
    // thumbnail of 11001 characters are dropped, and a size of 0 is valid.
    Payload::File plain = file;
    plain.kind = "file";
    plain.seconds.reset();
    plain.thumbnail.reset();
    plain.size = 0;
    const std::string plainText = fileBase + R"(,"size":0,"kind":"gif","seconds":true,"thumb":")" +
                                  std::string(11001, 't') + "\"}";
    plain.original.assign(plainText.begin(), plainText.end());

    // In the profile case, inner white space shrinks to one space and the ends are trimmed, so "
    // A\tB  " gives "A B"; the empty, unknown and non-string fields are dropped. The photo AQID
    // decodes to 1, 2, 3, while the incomplete AQI loses only the photo.
    struct Case {
        const char* name;
        std::string input;
        Payload expected;
    } cases[] = {
        {"text", R"({"k":"text","text":"hi"})", Payload::ofText("hi")},
        {"blank text is kept", R"({"text":"  ","k":"text"})", Payload::ofText("  ")},
        {"long text is cut", R"({"k":"text","text":")" + std::string(5000, 'x') + "\"}", Payload::ofText(std::string(4000, 'x'))},
        {"text not a string", R"({"k":"text","text":1})", Payload::of(Kind::unsupported)},
        {"file", full, Payload::ofFile(file)},
        {"file defaults", plainText, Payload::ofFile(plain)},
        {"file too big", fileBase + R"(,"size":17179869185})", Payload::of(Kind::unsupported)},
        {"file size 1.0", fileBase + R"(,"size":1.0})", Payload::of(Kind::unsupported)},
        {"file size true", fileBase + R"(,"size":true})", Payload::of(Kind::unsupported)},
        {"file size negative", fileBase + R"(,"size":-1})", Payload::of(Kind::unsupported)},
        {"file upper-case key", R"({"k":"file","name":"n","size":1,"sha256":")" + sha + R"(","blob":")" + blobHex +
                                    R"(","key":")" + std::string(64, 'C') + "\"}",
         Payload::of(Kind::unsupported)},
        {"profile", R"({"k":"profile","fields":{"name":"  A\tB  ","phone":"","x":"y","about":7},"photo":"AQID"})",
         Payload::ofProfile({{"name", "A B"}}, Bytes{1, 2, 3})},
        {"profile bad photo", R"({"k":"profile","fields":[],"photo":"AQI"})", Payload::ofProfile({}, std::nullopt)},
        {"sent", R"({"k":"sent"})", Payload::of(Kind::sent)},
        {"read", R"({"k":"read"})", Payload::of(Kind::quiet)},
        {"edit", R"({"k":"edit"})", Payload::of(Kind::quiet)},
        {"group key", R"({"k":"group-key"})", Payload::of(Kind::quiet)},
        {"react", R"({"k":"react"})", Payload::of(Kind::unsupported)},
        {"unknown kind", R"({"k":"zzz"})", Payload::of(Kind::unsupported)},
        {"unknown kind quiet", R"({"k":"zzz","q":1})", Payload::of(Kind::quiet)},
        {"no kind quiet", R"({"q":1})", Payload::of(Kind::quiet)},
        {"taken kind not silenced", R"({"k":"text","text":"hi","q":1})", Payload::ofText("hi")},
        {"q true silences nothing", R"({"k":"zzz","q":true})", Payload::of(Kind::unsupported)},
        {"no kind", R"({"text":"hi"})", Payload::of(Kind::unsupported)},
        {"not an object", R"(["k"])", Payload::of(Kind::unsupported)},
        {"zero byte", std::string(R"({"k":"text","text":"a)") + '\0' + "\"}", Payload::of(Kind::unsupported)},
        {"bad utf-8", "{\"k\":\"text\",\"text\":\"\xFF\"}", Payload::of(Kind::unsupported)},
        {"too large", R"({"k":"text","text":")" + std::string(65536, 'x') + "\"}", Payload::of(Kind::unsupported)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Payload::parse(bytesOf(c.input)), c.expected);
    }
}

// An unknown but well-formed word such as "zz-9" is skipped and a repeated one counts once. A
// single malformed element, such as an upper-case letter, a number, an empty word or 33 bytes,
// empties the whole result, and so does a list of more than 64 elements.
TEST(PayloadReaderTest, FeatureListsAreAllWellFormedOrNothing) {
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> expected;
    } cases[] = {
        {"known words in first order", R"({"f":["edit-1","zz-9","reply-1","edit-1"]})", {"edit-1", "reply-1"}},
        {"one upper-case word spoils all", R"({"f":["reply-1","Edit-1"]})", {}},
        {"a number spoils all", R"({"f":["reply-1",1]})", {}},
        {"empty word", R"({"f":["reply-1",""]})", {}},
        {"33 bytes", R"({"f":["reply-1",")" + std::string(33, 'a') + "\"]}", {}},
        {"empty list", R"({"f":[]})", {}},
        {"not a list", R"({"f":"reply-1"})", {}},
        {"64 elements", R"({"f":[)" + [] { std::string s; for (int i = 0; i < 63; ++i) s += "\"a\","; return s; }() + "\"react-1\"]}", {"react-1"}},
        {"65 elements", R"({"f":[)" + [] { std::string s; for (int i = 0; i < 64; ++i) s += "\"a\","; return s; }() + "\"react-1\"]}", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Payload::letterFeatures(bytesOf(c.input)), c.expected);
    }
}

// These readers are stricter than parse: a blank text or one of 4001 characters is refused here,
// while parse keeps the first and cuts the second. The kind must match the reader too, so a text
// payload with a reply is no edit.
TEST(PayloadReaderTest, BodiesOfEditDeleteAndConsentAreStrict) {
    const std::string re = "\"" + replyHex + "\"";
    EXPECT_EQ(Payload::edit(bytesOf(R"({"k":"edit","re":)" + re + R"(,"text":"new"})")), (Payload::Edit{replyHex, "new"}));
    EXPECT_FALSE(Payload::edit(bytesOf(R"({"k":"edit","re":)" + re + R"(,"text":" "})")));
    EXPECT_FALSE(Payload::edit(bytesOf(R"({"k":"edit","re":)" + re + R"(,"text":")" + std::string(4001, 'x') + "\"}")));
    EXPECT_FALSE(Payload::edit(bytesOf(R"({"k":"text","re":)" + re + R"(,"text":"new"})")));
    EXPECT_EQ(Payload::deleted(bytesOf(R"({"k":"delete","re":)" + re + "}")), replyHex);
    EXPECT_FALSE(Payload::deleted(bytesOf(R"({"k":"delete","re":"ABC"})")));
    EXPECT_EQ(Payload::deleteConsent(bytesOf(R"({"k":"delete-consent","on":true})")), true);
    EXPECT_EQ(Payload::deleteConsent(bytesOf(R"({"k":"delete-consent","on":false})")), false);
    EXPECT_FALSE(Payload::deleteConsent(bytesOf(R"({"k":"delete-consent","on":1})")));
    EXPECT_EQ(Payload::kindOf(bytesOf(R"({"k":"react"})")), "react");
    EXPECT_FALSE(Payload::kindOf(bytesOf(R"({"k":3})")));
    EXPECT_EQ(Payload::replyID(bytesOf(R"({"re":)" + re + "}")), replyHex);
    EXPECT_FALSE(Payload::replyID(bytesOf(R"({"re":"0123"})")));
}

// Padding rewrites the payload, so features and kind are read again from the padded bytes, while
// the bodies are read from the unpadded ones.
TEST(PayloadReaderTest, EveryWrittenKindRoundTripsThroughPadding) {
    SeededRandom random(5);
    // The result is dereferenced without a check, which holds because the descriptor and the reply
    // are both well formed.
    const Bytes fileDescriptor = *Payload::fileBytes(bytesOf(descriptor()), LetterFeatures::classic(), replyHex);
    // This local hides the helper function text for the rest of the test, so textOf is used below.
    const Bytes text = Payload::textBytes("hello", LetterFeatures::classic(), replyHex);
    const Bytes edit = Payload::editBytes(replyHex, "fixed", LetterFeatures::classic());
    const Bytes del = Payload::deleteBytes(replyHex, LetterFeatures::classic());
    const Bytes consent = Payload::deleteConsentBytes(true, LetterFeatures::classic());
    for (const Bytes* written : {&fileDescriptor, &text, &edit, &del, &consent}) {
        SCOPED_TRACE(std::string(textOf(*written)));
        OrderedPayloadJSON reader(*written);
        // Written payloads are already in the house form, so reading and encoding one must give
        // back identical bytes.
        EXPECT_EQ(OrderedPayloadJSON::encode(reader.object()), *written);
        const Bytes padded = Payload::padded(*written, "carol", random);
        EXPECT_EQ(Payload::letterFeatures(padded), LetterFeatures::classic());
        EXPECT_EQ(Payload::kindOf(padded), Payload::kindOf(*written));
    }
    EXPECT_EQ(Payload::parse(text), Payload::ofText("hello"));
    EXPECT_EQ(Payload::replyID(text), replyHex);
    EXPECT_EQ(Payload::parse(fileDescriptor).file->original, PlainBytes(fileDescriptor.begin(), fileDescriptor.end()));
    EXPECT_EQ(Payload::edit(edit), (Payload::Edit{replyHex, "fixed"}));
    EXPECT_EQ(Payload::deleted(del), replyHex);
    EXPECT_EQ(Payload::deleteConsent(consent), true);
}

}  // namespace
}  // namespace qel::testing
