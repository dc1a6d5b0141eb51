/*
 * Checks how a kept letter line is read, written and turned back into a server event. The table
 * cases tell a line that does not parse from one that parses but is no letter, by the type of
 * exception. The other tests write a Letter, compare the exact bytes or the refusal, and take a
 * written line through read() and event() to a ClassicEnvelope.
 */
#include "QELAccountHello/GreetingError.h"
#include "QELClassicMessaging/ClassicMailboxError.h"
#include "QELClassicMessaging/Receiving/ClassicEnvelope.h"
#include "QELClassicMessaging/Receiving/ClassicFrameLine.h"
#include "QELWire/WireError.h"

#include <gtest/gtest.h>

#include <string>

namespace qel {
namespace {

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

struct LineCase {
    const char* name;
    std::string line;
    const char* error;  // "none", "invalid", "json"
    std::string sender;
};

// The "json" lines fail in the parser, while the "invalid" ones are sound JSON without "letter" as
// the value of "e". A sender of the wrong type is no error: it reads as empty, just like that of a
// system letter.
const LineCase lineCases[] = {
    {"Direct", R"({"e":"letter","seq":3,"kind":"direct","from":"bob","blob":2})", "none", "bob"},
    {"SystemHasEmptySender", R"({"e":"letter","seq":3,"kind":"system","from":""})", "none", ""},
    {"FromNotString", R"({"e":"letter","seq":3,"from":7})", "none", ""},
    {"NotALetter", R"({"e":"call","seq":3})", "invalid", ""},
    {"NameNotString", R"({"e":1})", "invalid", ""},
    {"NoName", R"({"seq":3})", "invalid", ""},
    {"NotJSON", R"({"e":"letter")", "json", ""},
    {"TrailingText", R"({"e":"letter"} x)", "json", ""},
    {"RepeatedKey", R"({"e":"letter","e":"letter"})", "json", ""},
    {"TooLong", R"({"e":"letter","x":")" + std::string(4096, 'a') + R"("})", "json", ""},
};

class FrameLineRead : public testing::TestWithParam<LineCase> {};

TEST_P(FrameLineRead, ReadsKeptLines) {
    const LineCase& c = GetParam();
    std::string error = "none";
    try {
        const ClassicFrameLine line = ClassicFrameLine::read(bytesOf(c.line));
        EXPECT_EQ(line.sender(), c.sender);
    } catch (const ClassicMailboxError&) {
        // The exception type is what separates the two refusals. Any other type escapes and fails
        // the test.
        error = "invalid";
    } catch (const GreetingError&) {
        error = "json";
    }
    EXPECT_EQ(error, c.error);
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameLineRead, testing::ValuesIn(lineCases),
                         [](const testing::TestParamInfo<LineCase>& c) { return std::string(c.param.name); });

TEST(FrameLine, WritesTheCanonicalLetterLine) {
    ClassicFrameLine::Letter letter;
    letter.seq = 12;
    letter.kind = "direct";
    letter.from = "bob";
    letter.at = 1700000000000;
    letter.blob = 5;
    // The keys come out in alphabetical order, whatever the order of the fields set above.
    EXPECT_EQ(text(ClassicFrameLine::write(letter)),
              R"({"at":1700000000000,"blob":5,"e":"letter","from":"bob","kind":"direct","seq":12})");
    // Clears the time and blob of the first letter. Unset, they are left out of the line, whereas
    // an empty sender is still written.
    letter = {};
    letter.seq = 1;
    letter.kind = "system";
    letter.from = "";
    EXPECT_EQ(text(ClassicFrameLine::write(letter)), R"({"e":"letter","from":"","kind":"system","seq":1})");
}

TEST(FrameLine, RefusesWhatNoLetterLineHolds) {
    ClassicFrameLine::Letter letter;
    letter.kind = "direct";
    // The last value is 2^53, one more than the largest integer up to which a double holds each
    // integer exactly.
    for (const std::int64_t seq : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{9007199254740992}}) {
        letter.seq = seq;
        EXPECT_THROW((void)ClassicFrameLine::write(letter), WireError) << seq;
    }
    // The sequence number is made valid again, so the negative blob alone can cause the refusal;
    // the blob is reset below for the same reason.
    letter.seq = 1;
    letter.blob = -1;
    EXPECT_THROW((void)ClassicFrameLine::write(letter), WireError);
    letter.blob.reset();
    letter.kind = "";
    EXPECT_THROW((void)ClassicFrameLine::write(letter), WireError);
}

// A frame kept with its line and body rebuilds the event the envelope was
// read from; the body is there exactly when the line announced one.
TEST(FrameLine, RebuildsTheEventItWasKeptFrom) {
    ClassicFrameLine::Letter letter;
    letter.seq = 77;
    letter.kind = "direct";
    letter.from = "bob";
    letter.blob = 3;
    const Bytes line = ClassicFrameLine::write(letter);
    // The line is passed to event() again because the event must carry the original bytes. The
    // body has three bytes, as the line's blob value says.
    const ServerEvent event = ClassicFrameLine::read(line).event(line, bytesOf("abc"));
    EXPECT_EQ(event.name, "letter");
    EXPECT_EQ(event.line, line);
    const ClassicEnvelope envelope(event);
    ASSERT_NE(envelope.as<ClassicEnvelope::Direct>(), nullptr);
    EXPECT_EQ(*envelope.as<ClassicEnvelope::Direct>(), (ClassicEnvelope::Direct{77, "bob", bytesOf("abc")}));

    letter.kind = "system";
    letter.from = "";
    letter.blob.reset();
    const Bytes bare = ClassicFrameLine::write(letter);
    const ServerEvent withoutBody = ClassicFrameLine::read(bare).event(bare, {});
    EXPECT_FALSE(withoutBody.body.has_value());
    // A system letter without its body is refused again, as it was live.
    EXPECT_THROW(ClassicEnvelope{withoutBody}, ClassicMailboxError);
}

}  // namespace
}  // namespace qel
