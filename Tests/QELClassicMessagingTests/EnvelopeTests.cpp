/*
 * Reads server events into typed envelopes and checks, row by row, which case comes out or which
 * error is thrown. Each row gives the JSON line and the binary body separately; the event is built
 * from them, the envelope is parsed, and the row's own function inspects the result. Letters that
 * are well formed but not understood become a retained case with a Russian label, while broken
 * fields raise an error. A last test reads the sequence number alone, without parsing the rest.
 */
#include "Events.h"
#include "QELAccountHello/GreetingError.h"
#include "QELClassicMessaging/ClassicMailboxError.h"
#include "QELClassicMessaging/Receiving/ClassicEnvelope.h"
#include "QELWire/WireError.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace qel {
namespace {

using Env = ClassicEnvelope;

Bytes body(const std::string& text) { return bytesOf(text); }

// What reading an event must give: a case checked by `expect`, or the error
// named by `error` ("invalid", "login_invalid", "format", "json").
struct EnvelopeCase {
    // `body` distinguishes no body (`nullopt`) from an empty one. `expect` may be null, which
    // suits the rows that end in an error, and `eventName` needs setting only when the event is
    // not a letter.
    const char* name;
    std::string line;
    std::optional<Bytes> body;
    const char* error;
    std::function<void(const Env&)> expect;
    std::string eventName = "letter";
};

// Returns "none" when parsing succeeds, even if a check inside `expect` has failed: a gtest
// assertion records the failure and does not throw, so the test still fails. Code "invalid" comes
// from the mailbox error, "login_invalid" and "format" from the wire error's own name, and "json"
// from the greeting error.
std::string errorOf(const EnvelopeCase& c) {
    try {
        const Env env(test::event(c.line, c.body, c.eventName));
        if (c.expect) c.expect(env);
        return "none";
    } catch (const ClassicMailboxError& e) {
        return e.code() == ClassicMailboxError::Code::invalid ? "invalid" : "mailbox";
    } catch (const WireError& e) {
        return e.reject();
    } catch (const GreetingError&) {
        return "json";
    }
}

// Captures by value because the returned function runs long after this call, when the parameters
// are gone. The inner lambda returns void, as `ASSERT_NE` requires, and that check guards the
// dereference below it.
std::function<void(const Env&)> retained(std::int64_t seq, std::string label) {
    return [=](const Env& env) {
        const auto* r = env.as<Env::Retained>();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(*r, (Env::Retained{seq, label}));
    };
}

// 32 lowercase hex digits, the form a group identifier must have. It is defined before the table
// because the rows use it while they are being initialised, and objects of one source file are
// initialised in order.
const std::string hex32(32, 'a');
// The `blob` value 3 equals the length of the body "abc" that the row passes with it.
const std::string directLine = R"({"e":"letter","seq":7,"kind":"direct","from":"bob","blob":3})";

// The sequence must be a plain positive integer up to 9007199254740991, which is 2^53 - 1; one
// more is refused. 7.0 and 7e0 equal seven but are still invalid, whereas 07 is not JSON at all
// and fails earlier. A direct body may have 1 to 65536 bytes. In SystemBodyTooDeep 32 arrays
// inside one object make 33 levels, which the parser refuses.
const EnvelopeCase cases[] = {
    {"NotALetter", R"({"e":"call"})", std::nullopt, "none",
     [](const Env& env) {
         EXPECT_NE(env.as<Env::Other>(), nullptr);
         // An event that is not a letter has no sequence, so there is nothing to acknowledge.
         EXPECT_EQ(env.sequence(), std::nullopt);
     },
     "call"},
    {"Direct", directLine, body("abc"), "none",
     [](const Env& env) {
         // `as` gives a null pointer for any other case, so the pointer is checked before it is
         // compared.
         const auto* d = env.as<Env::Direct>();
         ASSERT_NE(d, nullptr);
         EXPECT_EQ(*d, (Env::Direct{7, "bob", bytesOf("abc")}));
     }},
    {"SeqLargest", R"({"seq":9007199254740991,"kind":"anon"})", std::nullopt, "none",
     retained(9007199254740991, "анонимное письмо")},
    {"SeqZero", R"({"seq":0,"kind":"anon"})", std::nullopt, "invalid", nullptr},
    {"SeqNegative", R"({"seq":-5,"kind":"anon"})", std::nullopt, "invalid", nullptr},
    {"SeqOverLimit", R"({"seq":9007199254740992,"kind":"anon"})", std::nullopt, "invalid", nullptr},
    {"SeqLeadingZero", R"({"seq":07,"kind":"anon"})", std::nullopt, "json", nullptr},
    {"SeqFraction", R"({"seq":7.0,"kind":"anon"})", std::nullopt, "invalid", nullptr},
    {"SeqExponent", R"({"seq":7e0,"kind":"anon"})", std::nullopt, "invalid", nullptr},
    {"SeqString", R"({"seq":"7","kind":"anon"})", std::nullopt, "invalid", nullptr},
    {"SeqMissing", R"({"kind":"anon"})", std::nullopt, "invalid", nullptr},
    {"KindNotString", R"({"seq":1,"kind":1})", std::nullopt, "invalid", nullptr},
    {"FromUpperCase", R"({"seq":1,"kind":"direct","from":"Bob"})", body("x"), "invalid", nullptr},
    {"FromWithSpace", R"({"seq":1,"kind":"direct","from":" bob"})", body("x"), "invalid", nullptr},
    {"FromBreaksTheRule", R"({"seq":1,"kind":"direct","from":"1bob"})", body("x"), "login_invalid", nullptr},
    {"FromNotString", R"({"seq":1,"kind":"direct","from":5})", body("x"), "invalid", nullptr},
    {"DirectWithoutBody", R"({"seq":1,"kind":"direct","from":"bob"})", std::nullopt, "invalid", nullptr},
    {"DirectEmptyBody", R"({"seq":1,"kind":"direct","from":"bob"})", Bytes{}, "invalid", nullptr},
    {"DirectLargestBody", R"({"seq":1,"kind":"direct","from":"bob"})", Bytes(65536, 1), "none",
     [](const Env& env) { EXPECT_EQ(env.as<Env::Direct>()->body.size(), 65536u); }},
    {"DirectBodyOverLimit", R"({"seq":1,"kind":"direct","from":"bob"})", Bytes(65537, 1), "invalid", nullptr},
    {"SystemEmptyBody", R"({"seq":2,"kind":"system","from":""})", body("{}"), "none", retained(2, "неизвестное")},
    {"SystemFromMissing", R"({"seq":2,"kind":"system"})", body("{}"), "invalid", nullptr},
    {"SystemFromNotEmpty", R"({"seq":2,"kind":"system","from":"bob"})", body("{}"), "invalid", nullptr},
    {"SystemWithoutBody", R"({"seq":2,"kind":"system","from":""})", std::nullopt, "invalid", nullptr},
    {"SystemBodyNotJSON", R"({"seq":2,"kind":"system","from":""})", body("{"), "json", nullptr},
    {"SystemBodyTooDeep", R"({"seq":2,"kind":"system","from":""})",
     body(std::string(32, '[').insert(0, "{\"a\":") + std::string(32, ']') + "}"), "json", nullptr},
    {"ChannelWithoutSeq", R"({"seq":3,"kind":"system","from":""})", body(R"({"name":"news","what":"post"})"), "none",
     [](const Env& env) {
         // The outer `seq` 3 numbers the letter and the inner one belongs to the channel event.
         // The inner one is optional: when missing, or 1.5 as in a later row, it reads as absent
         // and the event is still delivered. "released" and "held-failed" are not channel events
         // and are retained under different labels.
         ASSERT_NE(env.as<Env::Channel>(), nullptr);
         EXPECT_EQ(env.as<Env::Channel>()->event, (ChannelEvent{"news", "post", std::nullopt}));
     }},
    {"ChannelWithSeq", R"({"seq":3,"kind":"system","from":""})", body(R"({"name":"news","what":"post","seq":12})"),
     "none", [](const Env& env) { EXPECT_EQ(env.as<Env::Channel>()->event.seq, 12); }},
    {"ChannelSeqNotInteger", R"({"seq":3,"kind":"system","from":""})",
     body(R"({"name":"news","what":"post","seq":1.5})"), "none",
     [](const Env& env) { EXPECT_EQ(env.as<Env::Channel>()->event.seq, std::nullopt); }},
    {"ChannelReleasedIsRetained", R"({"seq":3,"kind":"system","from":""})",
     body(R"({"name":"news","what":"released"})"), "none", retained(3, "отложенное письмо")},
    {"HeldFailedIsRetained", R"({"seq":3,"kind":"system","from":""})", body(R"({"name":"news","what":"held-failed"})"),
     "none", retained(3, "неизвестное")},
    {"GroupEvent", R"({"seq":4,"kind":"system","from":""})",
     body(R"({"group":")" + hex32 + R"(","what":"joined","who":"carol","by":"dave","epoch":-0,"role":5})"), "none",
     [](const Env& env) {
         // Optional fields of the wrong form are dropped without refusing the letter: `role` 5 is
         // not a string and reads as absent, and an epoch of 2.0 does too, while -0 is an integer
         // and reads as 0. A missing `who` or a group identifier in upper case keeps the letter as
         // retained.
         ASSERT_NE(env.as<Env::GroupEvent>(), nullptr);
         EXPECT_EQ(env.as<Env::GroupEvent>()->letter,
                   (GroupEventLetter{hex32, "joined", "carol", "dave", 0, std::nullopt}));
     }},
    {"GroupEventEpochFraction", R"({"seq":4,"kind":"system","from":""})",
     body(R"({"group":")" + hex32 + R"(","what":"joined","who":"carol","epoch":2.0})"), "none",
     [](const Env& env) { EXPECT_EQ(env.as<Env::GroupEvent>()->letter.epoch, std::nullopt); }},
    {"GroupEventWithoutWhoIsRetained", R"({"seq":4,"kind":"system","from":""})",
     body(R"({"group":")" + hex32 + R"(","what":"joined"})"), "none", retained(4, "событие группы")},
    {"GroupEventUpperHexIsRetained", R"({"seq":4,"kind":"system","from":""})",
     body(R"({"group":")" + std::string(32, 'A') + R"(","what":"joined","who":"c"})"), "none",
     retained(4, "событие группы")},
    {"Delivered", R"({"seq":5,"kind":"system","from":""})",
     body(R"({"what":"delivered","to":"bob","id":"000102030405060708090a0b0c0d0e0f"})"), "none",
     [](const Env& env) {
         // The 32 hex digits decode to 16 bytes. Here a bad field is an error and not a retained
         // letter: "Bob" is not in normal form and gives "invalid", while upper case or short hex
         // gives "format".
         ASSERT_NE(env.as<Env::Delivered>(), nullptr);
         EXPECT_EQ(env.as<Env::Delivered>()->to, "bob");
         EXPECT_EQ(env.as<Env::Delivered>()->id,
                   (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
     }},
    {"DeliveredToNotNormal", R"({"seq":5,"kind":"system","from":""})",
     body(R"({"what":"delivered","to":"Bob","id":"000102030405060708090a0b0c0d0e0f"})"), "invalid", nullptr},
    {"DeliveredToMissing", R"({"seq":5,"kind":"system","from":""})",
     body(R"({"what":"delivered","id":"000102030405060708090a0b0c0d0e0f"})"), "invalid", nullptr},
    {"DeliveredIdMissing", R"({"seq":5,"kind":"system","from":""})", body(R"({"what":"delivered","to":"bob"})"),
     "invalid", nullptr},
    {"DeliveredIdUpperHex", R"({"seq":5,"kind":"system","from":""})",
     body(R"({"what":"delivered","to":"bob","id":"000102030405060708090A0B0C0D0E0F"})"), "format", nullptr},
    {"DeliveredIdShort", R"({"seq":5,"kind":"system","from":""})",
     body(R"({"what":"delivered","to":"bob","id":"0001"})"), "format", nullptr},
    {"SystemGuessing", R"({"seq":6,"kind":"system","from":""})", body(R"({"what":"guessing"})"), "none",
     retained(6, "предупреждение о подборе пароля")},
    {"SystemUnknownWithGroupKey", R"({"seq":6,"kind":"system","from":""})", body(R"({"what":"x","group":1})"),
     "none", retained(6, "событие группы")},
    {"Group", R"({"seq":8,"kind":"group","group":")" + hex32 + R"(","from":"carol"})", body("sealed"), "none",
     [](const Env& env) {
         // A group letter is more lenient than a direct one. With a numeric `from` and no body it
         // still reads, giving no sender and empty bytes, though a body over 65536 bytes is
         // refused. An identifier of 31 digits or in upper case turns the letter into a retained
         // one.
         ASSERT_NE(env.as<Env::Group>(), nullptr);
         EXPECT_EQ(*env.as<Env::Group>(), (Env::Group{8, hex32, "carol", bytesOf("sealed")}));
     }},
    {"GroupFromNotStringAndNoBody", R"({"seq":8,"kind":"group","group":")" + hex32 + R"(","from":1})", std::nullopt,
     "none",
     [](const Env& env) { EXPECT_EQ(*env.as<Env::Group>(), (Env::Group{8, hex32, std::nullopt, Bytes{}})); }},
    {"GroupBodyOverLimit", R"({"seq":8,"kind":"group","group":")" + hex32 + R"("})", Bytes(65537, 0), "invalid",
     nullptr},
    {"GroupIdShort", R"({"seq":8,"kind":"group","group":")" + std::string(31, 'a') + R"("})", std::nullopt, "none",
     retained(8, "сообщение группы")},
    {"GroupIdUpperCase", R"({"seq":8,"kind":"group","group":")" + std::string(32, 'F') + R"("})", std::nullopt, "none",
     retained(8, "сообщение группы")},
    {"Anon", R"({"seq":9,"kind":"anon"})", std::nullopt, "none", retained(9, "анонимное письмо")},
    {"OtherKind", R"({"seq":9,"kind":"whisper"})", std::nullopt, "none", retained(9, "неизвестное")},
};

class EnvelopeRead : public testing::TestWithParam<EnvelopeCase> {};

// A row that expects an error also fails when the envelope reads without one, since "none" then
// differs from the named error.
TEST_P(EnvelopeRead, ReadsTheFieldsOrRefuses) { EXPECT_EQ(errorOf(GetParam()), GetParam().error); }

INSTANTIATE_TEST_SUITE_P(Cases, EnvelopeRead, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<EnvelopeCase>& c) { return std::string(c.param.name); });

TEST(Envelope, SequenceIsReadAloneForAnAcknowledgement) {
    // A letter whose envelope fails still has a usable "seq" to acknowledge.
    EXPECT_EQ(Env::sequence(test::event(R"({"seq":41,"kind":"direct","from":"Bob"})")), 41);
    // A sequence given as a string yields `nullopt` here and does not throw, so a caller can ask
    // for it after parsing has already failed.
    EXPECT_EQ(Env::sequence(test::event(R"({"seq":"41"})")), std::nullopt);
}

}  // namespace
}  // namespace qel
