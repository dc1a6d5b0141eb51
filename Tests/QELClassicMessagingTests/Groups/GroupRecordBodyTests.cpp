/*
 * Feeds payloads as a sender might write them to GroupRecordBody and compares the normalised body
 * text character by character. filePayload() builds the input for file records and fileBody() the
 * matching expected output, and both are used in one large table that a single test walks through.
 * Smaller tables cover limits counted in Unicode scalars, payloads that can't be read, the cap on
 * times ahead of the clock, and reading a GroupPin.
 */
#include "QELClassicMessaging/Groups/Documents/GroupRecordBody.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace qel {
namespace {

// The globals here are built from one another and end up in bodyCases, so they have to stay above
// it: within one file they are initialised from top to bottom.
const std::string hex32 = "0123456789abcdef0123456789abcdef";
const std::string hex64 = hex32 + "fedcba9876543210fedcba9876543210";
// The digits of hex32 in capitals. Written twice it has the right length for a 64-digit field, so
// a refusal can only be due to the case.
const std::string upper32 = "0123456789ABCDEF0123456789ABCDEF";

// The count is in units, not bytes: "я" takes two bytes in UTF-8, so 4001 of them make 8002 bytes.
std::string repeated(std::string_view unit, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += unit;
    return text;
}

// Adds quotes without escaping, so the text must not contain quotes, backslashes or control
// characters.
std::string q(const std::string& text) { return "\"" + text + "\""; }

// A file payload whose member `replaced` (when given) has the text `with`,
// or is left out when `with` is empty.
std::string filePayload(const std::string& replaced = "", const std::string& with = "") {
    // The values are pieces of JSON and not plain texts, so a replacement must be JSON as well:
    // "7" gives a number, while q("3") gives a string.
    const std::pair<std::string, std::string> members[] = {
        {"name", q("отчёт.pdf")}, {"size", "33554432"}, {"sha256", q(hex64)}, {"blob", q(hex32)},
        {"key", q(hex64)},        {"kind", q("voice")}, {"seconds", "3"},     {"thumb", q("AAAA")},
        {"re", q(hex32)},
    };
    std::string text = "{";
    bool found = false;
    for (const auto& [key, value] : members) {
        std::string shown = value;
        if (key == replaced) {
            found = true;
            if (with.empty()) continue;
            shown = with;
        }
        // Text longer than the opening brace means that a member has been written already. Testing
        // this instead of the loop position keeps the commas right when the first member, name, is
        // left out.
        if (text.size() > 1) text += ",";
        text += q(key) + ":" + shown;
    }
    if (!found && !replaced.empty()) text += "," + q(replaced) + ":" + with;
    return text + "}";
}

// The body of filePayload() in a group letter, with `seconds` as its
// seconds text and without the members listed as dropped.
std::string fileBody(const std::string& kind = "voice", const std::string& seconds = "3.0", bool keyed = true,
                     bool thumb = true, bool reply = true, const std::string& size = "33554432") {
    // The order of members is part of the expectation because the body is compared as text: k
    // comes after key and before kind, unlike in the payload. An empty `seconds` leaves that
    // member out, and the default "3.0" is what the payload's 3 turns into.
    std::string text = "{\"name\":\"отчёт.pdf\",\"size\":" + size + ",\"sha256\":" + q(hex64) + ",\"blob\":" + q(hex32);
    if (keyed) text += ",\"key\":" + q(hex64);
    text += ",\"k\":\"file\",\"kind\":" + q(kind);
    if (!seconds.empty()) text += ",\"seconds\":" + seconds;
    if (thumb) text += ",\"thumb\":\"AAAA\"";
    if (reply) text += ",\"re\":" + q(hex32);
    return text + "}";
}

// The whole body of a record that is refused. Nothing from the payload is kept, not even a valid
// reply.
const std::string unsupported = R"({"k":"unsupported"})";

struct BodyCase {
    std::string name;
    std::string kind;
    std::string payload;
    // True for a post. Its body drops the reply, and a file in a post must have no key member at
    // all, not even null, while a file in a group letter must have a valid one.
    bool isPublic;
    std::string body;
};

const BodyCase bodyCases[] = {
    // Texts.
    {"TextWithReply", "text", R"({"re":")" + hex32 + R"(","text":"hi"})", false,
     R"({"k":"text","text":"hi","re":")" + hex32 + "\"}"},
    {"TextPostDropsReply", "text", R"({"text":"hi","re":")" + hex32 + "\"}", true, R"({"k":"text","text":"hi"})"},
    {"TextTrue", "text", R"({"text":true})", false, R"({"k":"text","text":"True"})"},
    {"TextFalse", "text", R"({"text":false})", false, R"({"k":"text","text":""})"},
    {"TextNull", "text", R"({"text":null})", false, R"({"k":"text","text":""})"},
    {"TextZeroFraction", "text", R"({"text":0.0})", false, R"({"k":"text","text":""})"},
    {"TextMinusZero", "text", R"({"text":-0})", false, R"({"k":"text","text":""})"},
    {"TextZeroExponent", "text", R"({"text":0e5})", false, R"({"k":"text","text":""})"},
    {"TextNumber", "text", R"({"text":15})", false, R"({"k":"text","text":"15"})"},
    {"TextNumberAsWritten", "text", R"({"text":1.50})", false, R"({"k":"text","text":"1.50"})"},
    {"TextNaN", "text", R"({"text":NaN})", false, R"({"k":"text","text":"NaN"})"},
    {"TextArray", "text", R"({"text":["a"]})", false, R"({"k":"text","text":""})"},
    {"TextMissing", "text", R"({"k":"text"})", false, R"({"k":"text","text":""})"},
    {"TextNotObject", "text", R"(["hi"])", false, R"({"k":"text","text":""})"},
    {"TextCut", "text", "{\"text\":\"" + repeated("я", 4001) + "\"}", false,
     "{\"k\":\"text\",\"text\":\"" + repeated("я", 4000) + "\"}"},
    {"TextAtLimit", "text", "{\"text\":\"" + repeated("\xF0\x9F\x98\x80", 4000) + "\"}", false,
     "{\"k\":\"text\",\"text\":\"" + repeated("\xF0\x9F\x98\x80", 4000) + "\"}"},
    {"ReplyUpperCase", "text", R"({"text":"hi","re":")" + upper32 + "\"}", false, R"({"k":"text","text":"hi"})"},
    {"ReplyShort", "text", R"({"text":"hi","re":")" + hex32.substr(1) + "\"}", false, R"({"k":"text","text":"hi"})"},
    {"ReplyLong", "text", R"({"text":"hi","re":")" + hex32 + "0\"}", false, R"({"k":"text","text":"hi"})"},
    {"ReplyNumber", "text", R"({"text":"hi","re":12})", false, R"({"k":"text","text":"hi"})"},
    // Memes.
    {"Meme", "meme", R"({"sha":")" + hex64 + R"(","re":")" + hex32 + "\"}", false,
     R"({"k":"meme","sha":")" + hex64 + R"(","re":")" + hex32 + "\"}"},
    {"MemeShortSha", "meme", R"({"sha":")" + hex64.substr(1) + "\"}", false, unsupported},
    {"MemeUpperSha", "meme", R"({"sha":")" + upper32 + upper32 + "\"}", false, unsupported},
    {"MemeNoSha", "meme", R"({"re":")" + hex32 + "\"}", false, unsupported},
    // Files.
    {"FileAtLimit", "file", filePayload(), false, fileBody()},
    {"FileOneByteMore", "file", filePayload("size", "33554433"), false, unsupported},
    {"FileEmpty", "file", filePayload("size", "0"), false, fileBody("voice", "3.0", true, true, true, "0")},
    {"FileNegativeSize", "file", filePayload("size", "-1"), false, unsupported},
    {"FileFractionSize", "file", filePayload("size", "1.5"), false, unsupported},
    {"FileWholeFractionSize", "file", filePayload("size", "1.0"), false, unsupported},
    {"FileSizeAsString", "file", filePayload("size", "\"12\""), false, unsupported},
    {"FileNoName", "file", filePayload("name"), false, unsupported},
    {"FileNameNumber", "file", filePayload("name", "7"), false, unsupported},
    {"FileUpperSha", "file", filePayload("sha256", q(upper32 + upper32)), false, unsupported},
    {"FileShortBlob", "file", filePayload("blob", q(hex32.substr(2))), false, unsupported},
    {"FileOtherKind", "file", filePayload("kind", q("document")), false, fileBody("file")},
    {"FileKindNumber", "file", filePayload("kind", "3"), false, fileBody("file")},
    {"FileNoKind", "file", filePayload("kind"), false, fileBody("file")},
    {"FileSecondsFraction", "file", filePayload("seconds", "12.5"), false, fileBody("voice", "12.5")},
    {"FileSecondsExponent", "file", filePayload("seconds", "3E+1"), false, fileBody("voice", "30.0")},
    {"FileSecondsString", "file", filePayload("seconds", q("3")), false, fileBody("voice", "")},
    {"FileSecondsInfinity", "file", filePayload("seconds", "Infinity"), false, fileBody("voice", "")},
    {"FileSecondsOverflow", "file", filePayload("seconds", "1e400"), false, fileBody("voice", "")},
    {"FileThumbNumber", "file", filePayload("thumb", "1"), false, fileBody("voice", "3.0", true, false)},
    {"FileNeedsKey", "file", filePayload("key"), false, unsupported},
    {"FileUpperKey", "file", filePayload("key", q(upper32 + upper32)), false, unsupported},
    {"PostWithKey", "file", filePayload(), true, unsupported},
    {"PostWithNullKey", "file", filePayload("key", "null"), true, unsupported},
    {"PostWithoutKey", "file", filePayload("key"), true, fileBody("voice", "3.0", false, true, false)},
    {"FileNotObject", "file", "[]", false, unsupported},
    // Other kinds.
    {"Timer", "timer", R"({"text":"hi","re":")" + hex32 + "\"}", false, unsupported},
    {"Poll", "poll", R"({"re":")" + hex32 + R"(","q":"?"})", false, R"({"k":"poll","re":")" + hex32 + "\"}"},
    {"PollPost", "poll", R"({"re":")" + hex32 + "\"}", true, R"({"k":"poll"})"},
    {"Unknown", "unknown", "{}", false, R"({"k":"unknown"})"},
    {"PlaceholderKindHasNoReply", "unsupported", R"({"re":")" + hex32 + "\"}", false, unsupported},
};

// For files the size must be a whole number from 0 to 33554432, which is 32 * 1024 * 1024; 1.0 is
// refused because it is written as a fraction. Optional members are more lenient: an unfamiliar
// kind becomes file, and seconds that aren't a finite number are left out, as with 1e400, which is
// too large for a double.
TEST(GroupRecordBody, Bodies) {
    for (const BodyCase& c : bodyCases) {
        SCOPED_TRACE(c.name);
        const GroupJSON payload = GroupJSON::parse(c.payload);
        EXPECT_EQ(GroupRecordBody::body(c.kind, payload, c.isPublic).text(GroupJSON::vaultForm), c.body);
    }
}

TEST(GroupRecordBody, FileNamesAndThumbnailsByScalars) {
    struct Case {
        const char* name;
        std::string fileName;
        std::string thumb;
        std::string keptName;
        bool thumbKept;
    };
    // A name that is too long is cut, but a thumbnail that is too long is dropped whole. 254
    // letters "a" plus two "ё" are 256 scalars, so the last one goes; 11001 scalars of thumbnail
    // leave no thumb member. The first row has 510 bytes of name and passes, which shows that
    // bytes aren't what is counted.
    const Case cases[] = {
        {"AtLimits", repeated("ё", 255), repeated("ж", 11000), repeated("ё", 255), true},
        {"PastLimits", repeated("a", 254) + "ёё", repeated("ж", 11001), repeated("a", 254) + "ё", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GroupJSON payload = GroupJSON::parse(filePayload())
                                      .setting("name", GroupJSON::string(c.fileName))
                                      .setting("thumb", GroupJSON::string(c.thumb));
        const GroupJSON body = GroupRecordBody::body("file", payload, false);
        // Stops the test here if the name is missing, since the next line dereferences it.
        ASSERT_NE(body["name"], nullptr);
        EXPECT_EQ(*body["name"]->stringValue(), c.keptName);
        EXPECT_EQ(body["thumb"] != nullptr, c.thumbKept);
        EXPECT_EQ(*body["k"]->stringValue(), "file");
    }
    // A size a client spelt with leading zeros is written plainly.
    const GroupJSON padded = GroupJSON::parse(filePayload()).setting("size", GroupJSON::number("007"));
    EXPECT_EQ(*GroupRecordBody::body("file", padded, false)["size"]->numberText(), "7");
}

TEST(GroupRecordBody, PayloadAndKind) {
    struct Case {
        std::string bytes;
        const char* kind;
    };
    // An input that is cut off, isn't an object or isn't valid UTF-8 still yields an object, so
    // callers can read members without checking first. The kind is then unknown, as it is when k
    // is missing or isn't a string.
    const Case cases[] = {
        {R"({"k":"poll","x":1})", "poll"},
        {R"({"k":5})", "unknown"},
        {"{}", "unknown"},
        {R"(["k","text"])", "unknown"},
        {R"("text")", "unknown"},
        {R"({"k":"text")", "unknown"},
        {"\xC0\x80", "unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const GroupJSON payload = GroupRecordBody::payload(bytesOf(c.bytes));
        EXPECT_TRUE(payload.isObject());
        EXPECT_EQ(GroupRecordBody::kind(payload), c.kind);
    }
}

TEST(GroupRecordBody, HeldTime) {
    constexpr std::uint64_t hour = 3'600'000;
    constexpr std::uint64_t now = 1'766'300'000'000;
    constexpr std::uint64_t last = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        const char* name;
        std::uint64_t time;
        std::uint64_t now;
        std::uint64_t held;
    };
    // A time is held to now + 300,000 and times in the past are left alone. The last rows sit at
    // the edge of 64 bits: with now at last - 299,999 the sum would be one too large and wrap to
    // 0, and a plain minimum would then give 0 instead of 7.
    const Case cases[] = {
        {"HourAhead", now + hour, now, now + 300'000},
        {"HourPast", now - hour, now, now - hour},
        {"FiveMinutesAhead", now + 300'000, now, now + 300'000},
        {"JustPastFiveMinutes", now + 300'001, now, now + 300'000},
        {"NowAtLast", 5, last, 5},
        {"NowAtLastSum", last, last - 300'000, last},
        {"NowOneOverLastSum", 7, last - 299'999, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GroupRecordBody::heldTime(c.time, c.now), c.held);
    }
}

TEST(GroupPin, FromJSON) {
    struct Case {
        const char* json;
        std::optional<GroupPin> pin;
    };
    // A member of the wrong type counts as absent: fp 7 and verified 1 give the same pin as an
    // empty object. A value that isn't an object gives no pin at all.
    const Case cases[] = {
        {R"({"fp":7,"verified":1})", GroupPin{}},
        {R"([{"fp":"ab"}])", std::nullopt},
        {R"("ab")", std::nullopt},
        {R"({"fp":"ab","verified":true,"proved":false,"confirmed":true,"pending":"cd","conflict":true})",
         GroupPin{"ab", true, false, true, "cd", true}},
        {R"({"pending":"cd","proved":true,"conflict":0})", GroupPin{std::nullopt, false, true, false, "cd", false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const GroupJSON json = GroupJSON::parse(c.json);
        EXPECT_EQ(GroupPin::fromJSON(&json), c.pin);
    }
    EXPECT_EQ(GroupPin::fromJSON(nullptr), std::nullopt);
    // The two pins differ in the conflict flag alone, so this shows that equality takes it into
    // account.
    EXPECT_NE((GroupPin{"ab", false, false, false, std::nullopt, false}),
              (GroupPin{"ab", false, false, false, std::nullopt, true}));
}

}  // namespace
}  // namespace qel
