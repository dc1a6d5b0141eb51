// The call's readers and writers alone: the peer's offer, media and refresh
// signals, the reasons' texts, and the server's call events and reply.

#include "QELAccountHello/StrictJSON.h"
#include "QELClassicAccount/Calls/Voice/ClassicVoicePackets.h"
#include "QELClassicMessaging/Calls/ClassicVoiceSignals.h"
#include "QELClassicMessaging/ClassicMailboxError.h"
#include "QELWire/Binary.h"
#include "QELWire/WireError.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qel {
namespace {

namespace S = ClassicVoiceSignals;

// Every JSON text in these tests goes through StrictJSON::object with the same 32 that event()
// uses, so hand-written fields and event fields are parsed alike. Text that is not an acceptable
// object throws here, before the reader under test is reached.
StrictJSONObject parse(const std::string& text) { return StrictJSON::object(bytesOf(text), 32); }

// Sixty-four lower-case hex digits, which decode to 32 bytes of 0xAA; the offer test compares
// against exactly that value.
const std::string share(64, 'a');

// How a throwing reader ended: ok means it returned, invalid a ClassicMailboxError, format a
// WireError. The tables keep the two errors apart, because a field of the wrong kind and a text
// that cannot be decoded are reported differently.
enum class Outcome { ok, invalid, format };

// Runs the body and turns its exception into an Outcome, so that one table can mix accepted and
// refused rows. An exception of another type is not caught here and fails the whole test.
template <class Body>
Outcome outcomeOf(Body body) {
    try {
        body();
        return Outcome::ok;
    } catch (const ClassicMailboxError& error) {
        // The class alone is not enough, the code must match too. EXPECT does not stop the
        // function, so a wrong code is reported and the row's outcome is still compared.
        EXPECT_EQ(error.code(), ClassicMailboxError::Code::invalid);
        return Outcome::invalid;
    } catch (const WireError& error) {
        EXPECT_EQ(error, WireError::format);
        return Outcome::format;
    }
}

// The reader must accept one spelling per number, so leading zeros, signs, fractions and exponents
// are refused even where the value itself would fit.
TEST(VoiceSignals, CanonicalUnsignedTakesOnlyTheCanonicalText) {
    struct Row {
        std::string text;
        // Inclusive bound: with 65535 the text "65535" is read and "65536" is refused.
        std::uint64_t max;
        // Empty when the text is refused; the reader reports that through its result and not by
        // throwing.
        std::optional<std::uint64_t> value;
    };
    // The last two rows sit on the edge of 64 bits. 18446744073709551615 is the largest value that
    // fits; one more must be refused and not wrap round to 0, which would pass the bound.
    const std::vector<Row> rows{
        {"0", 10, 0},
        {"65535", 65535, 65535},
        {"65536", 65535, std::nullopt},
        {"007", 1000, std::nullopt},
        {"7.0", 1000, std::nullopt},
        {"+7", 1000, std::nullopt},
        {"-0", 1000, std::nullopt},
        {"1e3", 10000, std::nullopt},
        {"", 10, std::nullopt},
        {"281474976710655", S::seqMax, S::seqMax},
        {"281474976710656", S::seqMax, std::nullopt},
        {"18446744073709551615", ~std::uint64_t{0}, ~std::uint64_t{0}},
        {"18446744073709551616", ~std::uint64_t{0}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(S::canonicalUnsigned(row.text, row.max), row.value);
    }
}

TEST(VoiceSignals, OfferFieldsAreBoundInOrder) {
    struct Row {
        std::string fields;
        Outcome outcome;
    };
    // A missing or non-text share is invalid, while a text share with capitals or only 62 digits
    // is a format error. That difference lets the row with port 70000 and share "XY" prove the
    // order: it expects invalid, the port's error.
    const std::vector<Row> rows{
        {R"("udp_port":0,"key_share":")" + share + "\"", Outcome::ok},
        {R"("udp_port":65535,"key_share":")" + share + "\"", Outcome::ok},
        {R"("udp_port":65536,"key_share":")" + share + "\"", Outcome::invalid},
        {R"("udp_port":7.0,"key_share":")" + share + "\"", Outcome::invalid},
        {R"("udp_port":-1,"key_share":")" + share + "\"", Outcome::invalid},
        {R"("udp_port":"0","key_share":")" + share + "\"", Outcome::invalid},
        {R"("key_share":")" + share + "\"", Outcome::invalid},
        // The port is read first: a bad port hides a bad share.
        {R"("udp_port":70000,"key_share":"XY")", Outcome::invalid},
        {R"("udp_port":0)", Outcome::invalid},
        {R"("udp_port":0,"key_share":7)", Outcome::invalid},
        {R"("udp_port":0,"key_share":")" + std::string(64, 'A') + "\"", Outcome::format},
        {R"("udp_port":0,"key_share":")" + std::string(62, 'a') + "\"", Outcome::format},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fields);
        const StrictJSONObject fields = parse("{" + row.fields + "}");
        // The inner comparison runs only when keyShare returns, so refused rows are judged by
        // their outcome alone.
        EXPECT_EQ(outcomeOf([&] {
                      const Bytes taken = S::keyShare(fields);
                      EXPECT_EQ(taken, Bytes(32, 0xAA));
                  }),
                  row.outcome);
    }
}

// Anything but the JSON literal true, including 1, "true", null and a missing key, reads as false
// without an exception, so a malformed flag does not refuse the signal.
TEST(VoiceSignals, RetryCountsOnlyForTrue) {
    const std::vector<std::pair<std::string, bool>> rows{
        {"{}", false}, {R"({"udp_retry":true})", true}, {R"({"udp_retry":false})", false},
        {R"({"udp_retry":1})", false}, {R"({"udp_retry":"true"})", false}, {R"({"udp_retry":null})", false}};
    for (const auto& [text, expected] : rows) {
        SCOPED_TRACE(text);
        EXPECT_EQ(S::retryFlag(parse(text)), expected);
    }
}

// A sealed audio datagram with the given sequence: a full one of 674 bytes
// or an empty one of 34 (a muted sender).
Bytes audioPacket(std::uint64_t seq, bool full) {
    const Bytes id(16, 1);
    const Bytes a(32, 2);
    const Bytes b(32, 3);
    ClassicVoicePackets packets(id, a, b, true);
    // Must come before seal, which gives the packet this sequence. Sealing adds 34 bytes: 640 of
    // audio become 674, and none become 34.
    packets.setNextForTesting(seq);
    return packets.seal(full ? Bytes(640, 0x11) : Bytes());
}

TEST(VoiceSignals, MediaSignalBounds) {
    const Bytes packet = audioPacket(41, true);
    // An ASSERT, since the rows below write 41 by hand and would mean nothing if the packet
    // carried another sequence.
    ASSERT_EQ(ClassicVoicePackets::sequence(packet), 41u);
    const std::string data = Base64::encode(packet);
    Bytes longer = packet;
    // Zero padding lengthens the packet to 701 bytes. In Base64 that is 234 groups of 4, or 936
    // characters, the same as for 700 bytes, so the limit on the text cannot catch it and the
    // decoded length has to be checked as well.
    longer.resize(701, 0);
    struct Row {
        std::string name;
        std::string fields;
        Outcome outcome;
    };
    // The seq field has to equal the sequence inside the packet, so 42 beside a packet sealed as
    // 41 is refused. Only undecodable Base64 gives a format error; the other refusals are invalid.
    const std::vector<Row> rows{
        {"fits", R"("seq":41,"data":")" + data + "\"", Outcome::ok},
        {"another seq", R"("seq":42,"data":")" + data + "\"", Outcome::invalid},
        {"seq as text", R"("seq":"41","data":")" + data + "\"", Outcome::invalid},
        {"seq above 2^48-1", R"("seq":281474976710656,"data":")" + data + "\"", Outcome::invalid},
        {"no data", R"("seq":41)", Outcome::invalid},
        {"data not text", R"("seq":41,"data":5)", Outcome::invalid},
        {"bad base64", R"("seq":41,"data":"@@@@")", Outcome::format},
        {"empty data", R"("seq":41,"data":"")", Outcome::invalid},
        {"701 bytes", R"("seq":41,"data":")" + Base64::encode(longer) + "\"", Outcome::invalid},
        {"text over 936", R"("seq":41,"data":")" + std::string(940, 'A') + "\"", Outcome::invalid},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const StrictJSONObject fields = parse("{" + row.fields + "}");
        EXPECT_EQ(outcomeOf([&] { EXPECT_EQ(S::mediaPacket(fields), packet); }), row.outcome);
    }
    // A packet without audio reads too, with the sequence at its limit.
    const Bytes empty = audioPacket(S::seqMax - 1, false);
    // The number in the text is S::seqMax - 1 written out, that is 2^48 - 2, and must change
    // together with the constant.
    EXPECT_EQ(S::mediaPacket(parse(R"({"seq":281474976710654,"data":")" + Base64::encode(empty) + "\"}")), empty);
}

TEST(VoiceSignals, RefreshRequestNeedsExactlyItsTwoKeysAndALowerCaseUUID) {
    const std::string id = "0f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b";
    std::string upper = id;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Row {
        std::string text;
        bool accepted;
    };
    // Besides the letter case, an extra key such as call_id, a missing id, an id without hyphens
    // and a numeric id each give an empty result, not an exception.
    const std::vector<Row> rows{
        {R"({"type":"refresh_prepare","id":")" + id + "\"}", true},
        {R"({"type":"refresh_prepare","id":")" + upper + "\"}", false},
        {R"({"type":"refresh_prepare","id":")" + id + R"(","call_id":"00"})", false},
        {R"({"type":"refresh_prepare"})", false},
        {R"({"type":"refresh_prepare","id":"0f1e2d3c4b5a49788a6b5c4d3e2f1a0b"})", false},
        {R"({"type":"refresh_prepare","id":7})", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const std::optional<std::string> read = S::refreshID(parse(row.text));
        EXPECT_EQ(read.has_value(), row.accepted);
        if (read) {
            EXPECT_EQ(*read, id);
        }
    }
}

TEST(VoiceSignals, ReasonsAndTheirTexts) {
    // End and reject reasons are separate sets: "rejected" has no end text and "hangup" no reject
    // text, while "device" is in both with different wording. An unknown or differently cased
    // reason gives no text.
    const std::vector<std::pair<std::string, std::optional<std::string>>> ends{
        {"hangup", "Вызов завершён"},     {"cancelled", "Вызов отменён"},     {"no_answer", "Нет ответа"},
        {"no_udp", "Связь прервалась"},   {"lost", "Связь прервалась"},       {"device", "Ошибка аудиоустройства"},
        {"seq_limit", "Вызов завершён"}, {"error", "Ошибка связи"},          {"rejected", std::nullopt},
        {"Hangup", std::nullopt},         {"", std::nullopt}};
    for (const auto& [reason, text] : ends) {
        SCOPED_TRACE(reason);
        const std::optional<std::string_view> got = S::endMessage(reason);
        EXPECT_EQ(got ? std::optional<std::string>(std::string(*got)) : std::nullopt, text);
    }
    const std::vector<std::pair<std::string, std::optional<std::string>>> rejects{
        {"rejected", "Вызов отклонён"}, {"device", "Звонок недоступен"}, {"unavailable", "Звонок недоступен"},
        {"hangup", std::nullopt}};
    for (const auto& [reason, text] : rejects) {
        SCOPED_TRACE(reason);
        const std::optional<std::string_view> got = S::rejectMessage(reason);
        EXPECT_EQ(got ? std::optional<std::string>(std::string(*got)) : std::nullopt, text);
    }
}

TEST(VoiceSignals, OfferIsWrittenCanonically) {
    // The fields passed in hold neither type nor call_id; write adds both and orders all keys by
    // name, which puts type between key_share and udp_port. The comparison is byte for byte, so
    // spacing counts too.
    const Bytes written = S::write("call_offer",
                                   {{"key_share", CanonicalValue(share)},
                                    {"udp_port", CanonicalValue(0)},
                                    {"udp_retry", CanonicalValue(true)}},
                                   std::string(32, '0'));
    EXPECT_EQ(std::string(written.begin(), written.end()),
              R"({"call_id":")" + std::string(32, '0') + R"(","key_share":")" + share +
                  R"(","type":"call_offer","udp_port":0,"udp_retry":true})");
    EXPECT_EQ(S::callID(StrictJSON::object(written, 32)), Bytes(16, 0));
}

TEST(VoiceSignals, CallIdentifierIs32LowerHexDigits) {
    // The 34-digit row is an even number of hex digits and would decode, so it shows that the
    // length is checked and not just the alphabet.
    const std::vector<std::pair<std::string, bool>> rows{
        {std::string(32, 'f'), true}, {std::string(32, 'F'), false}, {std::string(31, 'f'), false},
        {std::string(34, 'f'), false}};
    for (const auto& [text, ok] : rows) {
        SCOPED_TRACE(text);
        EXPECT_EQ(S::callID(parse(R"({"call_id":")" + text + "\"}")).has_value(), ok);
    }
    EXPECT_FALSE(S::callID(parse(R"({"call_id":5})")));
}

// Builds a server event whose fields are parsed from its own line, so the two cannot disagree.
// Leaving out the body means no body at all, which differs from passing an empty one.
ServerEvent event(std::string name, std::string line, std::optional<Bytes> body = std::nullopt) {
    ServerEvent e;
    e.name = std::move(name);
    e.line = bytesOf(line);
    e.fields = StrictJSON::object(e.line, 32);
    e.body = std::move(body);
    return e;
}

TEST(VoiceSignals, RingEventsAreCheckedFieldByField) {
    const std::string pair(64, '1');
    const std::string secret(64, '2');
    auto line = [](const std::string& from, const std::string& p, const std::string& s) {
        return R"({"from":")" + from + R"(","pair":")" + p + R"(","secret":")" + s + "\"}";
    };
    struct Row {
        std::string name;
        ServerEvent event;
        bool rings;
    };
    // Each refused row departs from the well-formed one in a single respect, so a failure points
    // at one check. The "own login" row is refused because its sender equals the login given to
    // S::ring below.
    const std::vector<Row> rows{
        {"well formed", event("call", line("bob", pair, secret)), true},
        {"capital letters", event("call", line("Bob", pair, secret)), false},
        {"own login", event("call", line("alice", pair, secret)), false},
        {"short pair", event("call", line("bob", pair.substr(1), secret)), false},
        {"upper-case secret", event("call", line("bob", pair, std::string(64, 'A'))), false},
        {"with a body", event("call", line("bob", pair, secret), Bytes{1}), false},
        {"another event", event("call_state", line("bob", pair, secret)), false},
        {"no from", event("call", R"({"pair":")" + pair + R"(","secret":")" + secret + "\"}"), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<S::Ring> ring = S::ring(row.event, "alice");
        EXPECT_EQ(ring.has_value(), row.rings);
        if (ring) {
            // The secret is compared as a PlainString, so it is built from the characters of the
            // std::string.
            EXPECT_EQ(*ring, (S::Ring{"bob", pair, PlainString(secret.begin(), secret.end())}));
        }
    }
}

TEST(VoiceSignals, StateEventsTakeFourStates) {
    const std::string pair(64, 'c');
    for (const std::string state : {"ready", "busy", "decline", "timeout"}) {
        SCOPED_TRACE(state);
        const ServerEvent e = event("call_state", R"({"pair":")" + pair + R"(","state":")" + state + "\"}");
        EXPECT_EQ(S::state(e), (S::State{pair, state}));
    }
    EXPECT_FALSE(S::state(event("call_state", R"({"pair":")" + pair + R"(","state":"ringing"})")));
    EXPECT_FALSE(S::state(event("call_state", R"({"pair":")" + pair.substr(2) + R"(","state":"ready"})")));
    // An empty body is still a body: Bytes{} fills the optional, and the event is refused although
    // its line is well formed.
    EXPECT_FALSE(S::state(event("call_state", R"({"pair":")" + pair + R"(","state":"ready"})", Bytes{})));
}

TEST(VoiceSignals, ServerReplyNeedsPairAndSecret) {
    const std::string good(64, 'd');
    EXPECT_TRUE(S::ticket(parse(R"({"pair":")" + good + R"(","secret":")" + good + "\"}")));
    // Dropping one digit leaves a pair of 63, which is refused just as a missing secret is, with
    // an empty result.
    EXPECT_FALSE(S::ticket(parse(R"({"pair":")" + good.substr(1) + R"(","secret":")" + good + "\"}")));
    EXPECT_FALSE(S::ticket(parse(R"({"pair":")" + good + "\"}")));
}

}  // namespace
}  // namespace qel
