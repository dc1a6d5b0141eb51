/*
 * Pins down the text layer of the channel: which integers, requests, header lines, refusals and
 * byte pieces are accepted, and the exact bytes written for a request. Requests are built,
 * rendered with line() or frame(), and compared with literal JSON or with an equivalent request.
 * Incoming lines go the other way, through FrameHeader and from there into Refusal, while
 * FrameReader is fed pieces directly. No transport or event loop takes part, so the cases are
 * independent and can run in any order. In most tables std::nullopt stands for a refused or absent
 * value, which is kept distinct from zero and from empty.
 */
#include "QELChannel/FrameChannel.h"
#include "QELChannel/Frames.h"
#include "QELWire/WireError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace qel {
namespace {

using Code = ChannelError::Code;

StrictJSONValue number(const std::string& text) { return StrictJSONValue::makeNumber(text); }

TEST(WireInteger, AcceptsOnlyPlainIntegersUpToTwoToTheFiftyThreeMinusOne) {
    struct Case {
        StrictJSONValue value;
        std::optional<std::int64_t> expected;
    };
    // The upper bound is probed both by value and by length: 9007199254740991 and 9007199254740992
    // both have 16 digits, so counting digits cannot tell them apart, while 10000000000000000 has
    // 17. Forms that equal an integer numerically, such as 1.0 and 1e3, still give nothing.
    const Case cases[] = {
        {number("0"), 0},
        {number("00"), std::nullopt},
        {number("007"), std::nullopt},
        {number("42"), 42},
        {number("9007199254740991"), 9007199254740991},
        {number("9007199254740992"), std::nullopt},
        {number("9999999999999999"), std::nullopt},
        {number("10000000000000000"), std::nullopt},
        {number("-1"), std::nullopt},
        {number("1.0"), std::nullopt},
        {number("1e3"), std::nullopt},
        {StrictJSONValue::makeString("5"), std::nullopt},
        {StrictJSONValue::makeBool(true), std::nullopt},
        {StrictJSONValue::makeNull(), std::nullopt},
    };
    for (const Case& c : cases) {
        // Only numbers have a number text, so the string, bool and null cases share one fallback
        // label.
        SCOPED_TRACE(c.value.numberText() ? *c.value.numberText() : "non-number");
        EXPECT_EQ(wireInteger(c.value), c.expected);
    }
}

TEST(ChannelPriorityTest, RawValuesOutsideZeroToThreeGiveNothing) {
    EXPECT_EQ(channelPriority(0), ChannelPriority::service);
    EXPECT_EQ(channelPriority(3), ChannelPriority::attachments);
    EXPECT_EQ(channelPriority(4), std::nullopt);
    EXPECT_EQ(channelPriority(-1), std::nullopt);
}

TEST(ChannelRequestTest, RefusesEmptyOpAndReservedFields) {
    EXPECT_THROW(ChannelRequest(""), WireError);
    // These keys are written by the channel itself into the line, so a caller's field of the same
    // name would clash. The value 1 is valid, which leaves the key as the reason for the refusal.
    for (const char* key : {"i", "t", "blob"}) {
        SCOPED_TRACE(key);
        EXPECT_THROW(ChannelRequest("op", {{key, CanonicalValue(1)}}), WireError);
    }
    // Only the whole key is reserved; one that merely starts with "blob" is allowed.
    EXPECT_NO_THROW(ChannelRequest("op", {{"blob_id", CanonicalValue(1)}}));
    // Whatever canonical encoding refuses is refused at construction.
    EXPECT_THROW(ChannelRequest("op", {{"Upper", CanonicalValue(1)}}), WireError);
    EXPECT_THROW(ChannelRequest("op\x01"), WireError);
}

// Both ends of the window are included: 0.001 s gives 1,000,000 ns and 150.0 s gives
// 150,000,000,000 ns. NaN needs its own case because every ordering comparison with it is false,
// so a check for "too small or too large" alone would let it through. Values outside the window
// are dropped without an error.
TEST(ChannelRequestTest, ReplyNanosecondsOnlyWithinRange) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        std::optional<double> seconds;
        std::optional<std::uint64_t> expected;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {0.0005, std::nullopt},
        {150.5, std::nullopt},
        {inf, std::nullopt},
        {std::nan(""), std::nullopt},
        {-1.0, std::nullopt},
        {0.001, 1'000'000ULL},
        {150.0, 150'000'000'000ULL},
        {2.5, 2'500'000'000ULL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds ? std::to_string(*c.seconds) : "none");
        EXPECT_EQ(ChannelRequest("op", {}, c.seconds).replyNanoseconds(), c.expected);
        if (!c.seconds) continue;
        // The channel's default deadline follows the same window and falls back to 15 s.
        const ChannelOptions options{256, 4194304, 15, 15, *c.seconds};
        EXPECT_EQ(options.replyNanoseconds(), c.expected.value_or(FrameChannel::replyTimeout));
    }
}

TEST(ChannelRequestTest, LineIsCanonicalWithNumberOpAndBlob) {
    const ChannelRequest ping("ping");
    EXPECT_EQ(textOf(ping.line(7, std::nullopt)), "{\"i\":7,\"t\":\"ping\"}\n");
    const ChannelRequest put("put", {{"z", CanonicalValue("v")}, {"a", CanonicalValue(true)}});
    // Members come out sorted by key whatever order they were given in, with the channel's own
    // sorted among them. A blob length of 0 is still written; only std::nullopt, as in the ping
    // above, leaves the member out.
    EXPECT_EQ(textOf(put.line(1, 0)), "{\"a\":true,\"blob\":0,\"i\":1,\"t\":\"put\",\"z\":\"v\"}\n");
}

TEST(ChannelRequestTest, LineOfExactly4096BytesPassesAndOneMoreIsTooLarge) {
    // {"i":1,"t":"x","v":"…"} holds 22 bytes around the string.
    const ChannelRequest exact("x", {{"v", CanonicalValue(std::string(4096 - 22, 'a'))}});
    // 4074 letters plus 22 make 4096 bytes, and the newline, which the limit does not count, makes
    // 4097. The 22 holds only for a one-digit request number.
    EXPECT_EQ(exact.line(1, std::nullopt).size(), 4097u);
    const ChannelRequest over("x", {{"v", CanonicalValue(std::string(4096 - 21, 'a'))}});
    try {
        // The limit applies when the line is rendered, since its length depends on the number and
        // blob passed in. Construction stands outside the try block, so an exception there would
        // fail the test.
        over.line(1, std::nullopt);
        FAIL() << "no error";
    } catch (const ChannelError& e) {
        EXPECT_EQ(e.code(), Code::tooLarge);
    }
}

using Texts = std::vector<std::pair<std::string, std::string>>;

// Builds the secret map from plain text. A key listed twice keeps its last text.
ChannelRequest::SecretFields secretsOf(const Texts& members) {
    ChannelRequest::SecretFields secrets;
    for (const auto& [key, text] : members) secrets[key] = PlainString(text.data(), text.size());
    return secrets;
}

// A secret member is written exactly as the same text as a plain field
// would be, in its place among the others, and is not among the fields.
TEST(ChannelRequestTest, SecretFieldsGoOnTheWireAsPlainFieldsWould) {
    struct Case {
        const char* name;
        CanonicalValue::Object fields;
        Texts secrets;
        // No body and an empty body differ: the first writes no blob member, the second writes
        // "blob":0.
        std::optional<Bytes> body;
    };
    const Case cases[] = {
        {"alone", {}, {{"device", "00ff"}}, std::nullopt},
        {"between the fields", {{"login", CanonicalValue("alice")}, {"a", CanonicalValue(1)}}, {{"device", "ab"}},
         std::nullopt},
        {"before the channel's own", {}, {{"auth", "x"}, {"zz", "y"}}, Bytes{1, 2, 3}},
        {"escaped and multi-byte", {{"v", CanonicalValue(2)}}, {{"s", "q\"\\ \xd0\xb6"}}, Bytes{}},
        {"long", {{"login", CanonicalValue("alice")}}, {{"device", "0123456789abcdef0123456789abcdef0123456789abcdef"}},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CanonicalValue::Object plain = c.fields;
        // The reference request carries the secrets as ordinary fields, so its output shows where
        // each member belongs and how it is escaped.
        for (const auto& [key, text] : c.secrets) plain[key] = CanonicalValue(text);
        const ChannelRequest expected("op", plain);
        const ChannelRequest secret("op", c.fields, secretsOf(c.secrets), 5.0);
        EXPECT_EQ(secret.fields(), c.fields);
        EXPECT_EQ(secret.secretFields().size(), c.secrets.size());
        EXPECT_EQ(secret.replyTimeout(), 5.0);
        const std::optional<std::int64_t> blob =
            c.body ? std::optional<std::int64_t>(static_cast<std::int64_t>(c.body->size())) : std::nullopt;
        EXPECT_EQ(textOf(secret.line(3, blob)), textOf(expected.line(3, blob)));
        // A frame is the header line, newline included, followed directly by the raw body bytes.
        Bytes framed = expected.line(3, blob);
        if (c.body) framed.insert(framed.end(), c.body->begin(), c.body->end());
        EXPECT_EQ(secret.frame(3, c.body), framed);
        // With a null argument, authorized() must leave the frame unchanged.
        EXPECT_EQ(secret.authorized(nullptr).frame(3, c.body), framed);
    }
}

TEST(ChannelRequestTest, RefusesSecretFieldsThatCannotBeWritten) {
    for (const char* key : {"i", "t", "blob", "Upper", ""}) {
        SCOPED_TRACE(key);
        EXPECT_THROW(ChannelRequest("op", {}, secretsOf({{key, "v"}})), WireError);
    }
    // A key may not be both a plain and a secret field, as the line would then hold it twice.
    EXPECT_THROW(ChannelRequest("op", {{"device", CanonicalValue("v")}}, secretsOf({{"device", "w"}})), WireError);
    EXPECT_THROW(ChannelRequest("op", {}, secretsOf({{"device", "line\nfeed"}})), WireError);
    // The byte 0xff never occurs in valid UTF-8.
    EXPECT_THROW(ChannelRequest("op", {}, secretsOf({{"device", "\xff"}})), WireError);
    EXPECT_THROW(ChannelRequest("", {}, secretsOf({{"device", "v"}})), WireError);
    // The line limit counts the secret members too.
    const std::string fill(4096 - 22, 'a');
    EXPECT_EQ(ChannelRequest("x", {}, secretsOf({{"v", fill}})).line(1, std::nullopt).size(), 4097u);
    const std::string over(4096 - 21, 'a');
    try {
        (void)ChannelRequest("x", {}, secretsOf({{"v", over}})).frame(1, std::nullopt);
        FAIL() << "no error";
    } catch (const ChannelError& e) {
        EXPECT_EQ(e.code(), Code::tooLarge);
    }
}

// One header line and what parsing it should give. The kind and blob are compared only when valid
// is true, so refused cases leave them at their defaults.
struct HeaderCase {
    const char* name;
    std::string line;
    bool valid;
    FrameHeader::Kind kind = FrameHeader::Kind::reply;
    std::optional<std::int64_t> blob = std::nullopt;
};

TEST(FrameHeaderTest, ClassifiesRepliesAndEventsAndRefusesEveryOtherShape) {
    using K = FrameHeader::Kind;
    // A name in "e" makes an event even when "ok" is present, but "e" together with "i" is
    // refused. The two nesting cases, 20 and 40 lists deep, bracket the depth limit without fixing
    // its exact value.
    const HeaderCase cases[] = {
        {"reply", R"({"i":3,"ok":true})", true, K::reply},
        {"refusal_reply", R"({"code":"x","i":3,"ok":false})", true, K::reply},
        {"event", R"({"e":"letter","seq":1})", true, K::event},
        {"event_with_ok", R"({"e":"letter","ok":true})", true, K::event},
        {"blob_zero", R"({"blob":0,"i":1,"ok":true})", true, K::reply, 0},
        {"whitespace", " { \"i\" : 1 , \"ok\" : true }\r", true, K::reply},
        {"empty", "", false},
        {"array", "[1]", false},
        {"number_zero", R"({"i":0,"ok":true})", false},
        {"number_string", R"({"i":"1","ok":true})", false},
        {"ok_number", R"({"i":1,"ok":1})", false},
        {"ok_missing", R"({"i":1})", false},
        {"no_i_no_e", R"({"ok":true})", false},
        {"both", R"({"e":"x","i":1})", false},
        {"empty_e", R"({"e":""})", false},
        {"numeric_e", R"({"e":1})", false},
        {"blob_negative", R"({"blob":-1,"i":1,"ok":true})", false},
        {"blob_fraction", R"({"blob":1.5,"i":1,"ok":true})", false},
        {"blob_string", R"({"blob":"2","i":1,"ok":true})", false},
        {"blob_leading_zero", R"({"blob":01,"i":1,"ok":true})", false},
        {"trailing", R"({"i":1,"ok":true}x)", false},
        {"nested_within_depth", "{\"e\":\"x\",\"d\":" + std::string(20, '[') + std::string(20, ']') + "}", true, K::event},
        {"nested_past_depth", "{\"e\":\"x\",\"d\":" + std::string(40, '[') + std::string(40, ']') + "}", false},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.valid) {
            try {
                FrameHeader header(bytesOf(c.line));
                // Unlike FAIL, this does not leave the function, so the remaining cases still run.
                ADD_FAILURE() << "accepted";
            } catch (const ChannelError& e) {
                EXPECT_EQ(e.code(), Code::protocol);
            }
            continue;
        }
        FrameHeader header(bytesOf(c.line));
        EXPECT_EQ(header.kind, c.kind);
        EXPECT_EQ(header.blob, c.blob);
        // The header keeps the line byte for byte; the whitespace case would show any trimming or
        // rewriting.
        EXPECT_EQ(textOf(header.line), c.line);
    }
}

TEST(RefusalTest, ReadsItsFourValuesAndRefusesMalformedOnes) {
    // Parses the line as the channel would, then builds a reply without a body. FrameHeader throws
    // ChannelError too, so each malformed refusal below needs a valid "i" and "ok"; otherwise the
    // error would come from here and say nothing about Refusal.
    auto replyOf = [](const std::string& line) {
        FrameHeader h(bytesOf(line));
        return Reply{h.line, h.fields, std::nullopt};
    };
    const Refusal full = Refusal::from(replyOf(R"({"code":"slow","i":1,"left":0,"ok":false,"retry_after":30,"scope":"s"})"));
    EXPECT_EQ(full.code, "slow");
    EXPECT_EQ(full.retryAfter, 30);
    // A value of zero is present, not missing.
    EXPECT_EQ(full.left, 0);
    EXPECT_EQ(full.scope, "s");
    // Only the code is required; the other members may be absent.
    const Refusal bare = Refusal::from(replyOf(R"({"code":"no","i":1,"ok":false})"));
    EXPECT_EQ(bare.retryAfter, std::nullopt);
    EXPECT_EQ(bare.scope, std::nullopt);
    for (const char* bad : {R"({"i":1,"ok":false})", R"({"code":1,"i":1,"ok":false})",
                            R"({"code":"x","i":1,"ok":false,"retry_after":"3"})",
                            R"({"code":"x","i":1,"ok":false,"left":-1})", R"({"code":"x","i":1,"ok":false,"scope":2})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(Refusal::from(replyOf(bad)), ChannelError);
    }
}

TEST(FrameReaderTest, SplitsLinesAcrossAnyPiecesAndBoundsThem) {
    FrameReader reader;
    reader.append(bytesOf("{\"a\""));
    // An unfinished line gives nothing and stays buffered until the next piece completes it.
    EXPECT_EQ(reader.line(), std::nullopt);
    reader.append(bytesOf(":1}\n{\"b\":2}\nrest"));
    EXPECT_EQ(textOf(*reader.line()), "{\"a\":1}");
    EXPECT_EQ(textOf(*reader.line()), "{\"b\":2}");
    EXPECT_EQ(reader.line(), std::nullopt);
    // The bytes after the last newline were left in place by line(), so they can be taken as a
    // body by count.
    EXPECT_EQ(textOf(reader.takeBody(4)), "rest");

    FrameReader longest;
    longest.append(Bytes(4096, 'x'));
    // 4096 bytes without a newline may still become a valid line, so the reader waits.
    EXPECT_EQ(longest.line(), std::nullopt);
    longest.append(bytesOf("\n"));
    EXPECT_EQ(longest.line()->size(), 4096u);

    FrameReader over;
    over.append(Bytes(4097, 'x'));
    // The error comes without waiting for a newline, so a line that never ends cannot grow the
    // buffer without limit.
    EXPECT_THROW(over.line(), ChannelError);

    FrameReader empty;
    empty.append(bytesOf("\n"));
    // A lone newline is a complete, empty line, distinct from having no line yet.
    EXPECT_EQ(empty.line(), Bytes{});
}

}  // namespace
}  // namespace qel
