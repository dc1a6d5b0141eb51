/*
 * Checks the rules for reactions on a stored message: when they are offered, how they are counted
 * and shown, how the own side changes them, and what a letter from the peer may change. The tests
 * build a StoredMessage with record or withoutContent, call a static rule and compare the returned
 * value or the text of the ClassicReactionRefusal. The rules that need the time get it as an
 * argument, so the rows can set clocks that run backwards, are negative or lie far ahead. A change
 * comes back as a new value, and an empty optional means that there is nothing to send or to
 * store.
 */
#include "QELChannel/Frames.h"
#include "QELClassicMessaging/Actions/Reactions/ClassicReactionRules.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace qel {
namespace {

// Scalars that the rules accept as reactions. The tests use 0x263A as one outside the set: chips
// skips it and checkToggle refuses it.
constexpr std::uint32_t thumb = 0x1F44D, heart = 0x2764, fire = 0x1F525, joy = 0x1F602;
const std::string idLow = "00000000000000000000000000000001";
// Greater than idLow as a string, by its last digit. The rows with equal times in the test of
// received letters rely on this order.
const std::string idHigh = "00000000000000000000000000000002";
const std::string re = "00112233445566778899aabbccddeeff";

StoredMessage record(RecordDirection direction, MessageStatus status, std::string kind = "text",
                     std::vector<RecordReaction> reactions = {}) {
    // Value-initialised, so a field that is not set below holds its default and no leftover bytes.
    StoredMessage m{};
    m.id = Bytes(16, 7);
    m.direction = direction;
    m.status = status;
    MessageContent content;
    content.kind = std::move(kind);
    content.text = "hi";
    // With no reactions given the field keeps its default, so such rows test a message that never
    // had any.
    if (!reactions.empty()) content.reactions = std::move(reactions);
    m.content = std::move(content);
    return m;
}

// Direction and status stay as asked, so a rule that turns this message down where it accepts the
// full one does so for the missing content alone.
StoredMessage withoutContent(RecordDirection direction, MessageStatus status) {
    StoredMessage m = record(direction, status);
    m.content.reset();
    return m;
}

// A row that expects false differs from one that expects true in a single respect: the status, the
// direction, the missing content or the kind. Sent and delivered are enough for an outgoing
// message; queued and failed are not.
TEST(ClassicReactionRules, Offers) {
    using D = RecordDirection;
    using S = MessageStatus;
    struct Case {
        const char* name;
        StoredMessage record;
        bool offers;
    };
    const Case cases[] = {
        {"IncomingText", record(D::incoming, S::received), true},
        {"IncomingFile", record(D::incoming, S::received, "file"), true},
        {"OutgoingSent", record(D::outgoing, S::sent), true},
        {"OutgoingDelivered", record(D::outgoing, S::delivered, "file"), true},
        {"OutgoingQueued", record(D::outgoing, S::queued), false},
        {"OutgoingFailed", record(D::outgoing, S::failed), false},
        {"Note", record(D::note, S::received), false},
        {"NoContent", withoutContent(D::incoming, S::received), false},
        {"OtherKind", record(D::incoming, S::received, "profile"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClassicReactionRules::offers(c.record), c.offers);
    }
}

TEST(ClassicReactionRules, ChipsAndOwn) {
    using D = RecordDirection;
    using S = MessageStatus;
    struct Case {
        const char* name;
        std::vector<RecordReaction> reactions;
        // Ordered by first appearance when the entries are walked from the oldest change to the
        // newest. In the first row "me" at 3 comes before "peer" at 5, so thumb opens the list;
        // then heart is added and the peer's thumb raises the first count to 2. The last field
        // tells whether the own side is among those counted.
        std::vector<ClassicReactionChip> chips;
        std::vector<std::uint32_t> own;
    };
    // With equal times the smaller author name goes first, and "me" sorts before "peer". The row
    // with the greatest unsigned time would come out reversed if times were compared as signed,
    // since that value would then be -1 and precede 1.
    const Case cases[] = {
        {"OldestChangeFirst",
         {{"peer", {heart, thumb}, 5, idLow}, {"me", {thumb}, 3, idLow}},
         {{thumb, 2, true}, {heart, 1, false}},
         {thumb}},
        {"EqualTimesBySmallerAuthor",
         {{"peer", {heart}, 5, idLow}, {"me", {thumb}, 5, idLow}},
         {{thumb, 1, true}, {heart, 1, false}},
         {thumb}},
        {"ClearedAddsNothing", {{"me", {}, 9, idLow}, {"peer", {fire}, 1, idLow}}, {{fire, 1, false}}, {}},
        {"OutsideTheSetSkipped", {{"peer", {0x263A, joy}, 1, idLow}}, {{joy, 1, false}}, {}},
        {"TimesCompareUnsigned",
         {{"peer", {heart}, std::numeric_limits<std::uint64_t>::max(), idLow}, {"me", {thumb}, 1, idLow}},
         {{thumb, 1, true}, {heart, 1, false}},
         {thumb}},
        {"None", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StoredMessage m = record(D::incoming, S::received, "text", c.reactions);
        // Only the peer's name is passed to chips and own; the rows expect the entry written by
        // "me" to count as the own one.
        EXPECT_EQ(ClassicReactionRules::chips(m, "peer"), c.chips);
        EXPECT_EQ(ClassicReactionRules::own(m, "peer"), c.own);
    }
    // A message without content gives empty lists and no refusal.
    EXPECT_TRUE(ClassicReactionRules::chips(withoutContent(D::incoming, S::received), "peer").empty());
    EXPECT_TRUE(ClassicReactionRules::own(withoutContent(D::incoming, S::received), "peer").empty());
}

TEST(ClassicReactionRules, ChipShown) {
    // The heart is followed by EF B8 8F, which is U+FE0F, the selector that asks for the emoji
    // form of a character that also has a text form. The thumb gets no such suffix.
    EXPECT_EQ((ClassicReactionChip{heart, 1, false}).shown(), "\xE2\x9D\xA4\xEF\xB8\x8F");
    EXPECT_EQ((ClassicReactionChip{thumb, 1, false}).shown(), "\xF0\x9F\x91\x8D");
    // 0x110000 lies just above the last scalar and 0xDC00 is a surrogate half. Neither has a UTF-8
    // form, so the text is empty.
    EXPECT_EQ((ClassicReactionChip{0x110000, 1, false}).shown(), "");
    EXPECT_EQ((ClassicReactionChip{0xDC00, 1, false}).shown(), "");
}

TEST(ClassicReactionRules, Replacing) {
    // Two entries by "me" stand here on purpose: the replacement has to remove both, keep the
    // peer's entry and put the new one at the end.
    const std::vector<RecordReaction> before{
        {"me", {thumb}, 1, idLow}, {"peer", {heart}, 2, idLow}, {"me", {fire}, 3, idLow}};
    const std::vector<RecordReaction> after = ClassicReactionRules::replacing(before, "me", {{joy}, 9, idHigh});
    EXPECT_EQ(after, (std::vector<RecordReaction>{{"peer", {heart}, 2, idLow}, {"me", {joy}, 9, idHigh}}));
    // An entry without elements is stored as well, so the time and the identifier of a clearing
    // are kept.
    EXPECT_EQ(ClassicReactionRules::replacing({}, "peer", {{}, 4, idLow}),
              (std::vector<RecordReaction>{{"peer", {}, 4, idLow}}));
}

TEST(ClassicReactionRules, OwnChange) {
    using D = RecordDirection;
    using S = MessageStatus;
    struct Case {
        const char* name;
        std::vector<RecordReaction> reactions;
        // An empty value asks to clear the own reactions; a scalar is added if absent and taken
        // away if present.
        std::optional<std::uint32_t> toggle;
        std::int64_t clock;
        // Holds the elements before, the elements after and the time of the change. It is empty
        // when clearing would change nothing, whether the own entry is absent or already has no
        // elements.
        std::optional<ClassicReactionRules::OwnChange> expected;
    };
    // The new time is the clock, but it has to exceed that of the own entry: stored 1000 at clock
    // 1000 gives 1001, and stored 5000000 at clock 1400000 gives 5000001. An own entry 126000001
    // ahead of the clock is not followed, and the clock's 1000 is used. At most three elements
    // remain, so joy pushes out thumb, the oldest.
    const Case cases[] = {
        {"FirstThumb", {}, thumb, 1000, ClassicReactionRules::OwnChange{{}, {thumb}, 1000}},
        {"ThumbAgainClears", {{"me", {thumb}, 1000, idLow}}, thumb, 1000,
         ClassicReactionRules::OwnChange{{thumb}, {}, 1001}},
        {"ClearingNothingSendsNothing", {{"peer", {thumb}, 5, idLow}}, std::nullopt, 1000, std::nullopt},
        {"ClearingAnEmptyEntry", {{"me", {}, 5, idLow}}, std::nullopt, 1000, std::nullopt},
        {"FourthDropsOldest", {{"me", {thumb, heart, fire}, 10, idLow}}, joy, 1000,
         ClassicReactionRules::OwnChange{{thumb, heart, fire}, {heart, fire, joy}, 1000}},
        {"ClockWentBack", {{"me", {thumb}, 5000000, idLow}}, heart, 5000000 - 3600000,
         ClassicReactionRules::OwnChange{{thumb}, {thumb, heart}, 5000001}},
        {"OwnEntryTooFarAhead", {{"me", {thumb}, 1000 + 126000001, idLow}}, heart, 1000,
         ClassicReactionRules::OwnChange{{thumb}, {thumb, heart}, 1000}},
        {"NegativeClockCountsAsZero", {}, thumb, -5, ClassicReactionRules::OwnChange{{}, {thumb}, 0}},
        {"PeersEntryIsNotOwn", {{"peer", {thumb}, 9000, idLow}}, thumb, 1000,
         ClassicReactionRules::OwnChange{{}, {thumb}, 1000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StoredMessage m = record(D::incoming, S::received, "text", c.reactions);
        EXPECT_EQ(ClassicReactionRules::change(m, "me", c.toggle, c.clock), c.expected);
    }
}

TEST(ClassicReactionRules, TargetChecks) {
    using D = RecordDirection;
    using S = MessageStatus;
    // Gives the refusal's text, or "passed" when the call returns. An exception of another type is
    // not caught and fails the test.
    const auto refusal = [](auto&& call) -> std::string {
        try {
            call();
        } catch (const ClassicReactionRefusal& r) {
            return r.message();
        }
        return "passed";
    };
    // Says that no reaction can be put on this message. It is written out and not taken from
    // ClassicReactionCopy, so a changed constant makes these rows fail.
    const std::string notHere = "На это сообщение реакцию поставить нельзя";
    EXPECT_EQ(refusal([] { ClassicReactionRules::checkToggle(0x263A); }), notHere);
    EXPECT_EQ(refusal([] { ClassicReactionRules::checkToggle(thumb); }), "passed");
    // An empty toggle is the request to clear, so there is no element to hold against the set.
    EXPECT_EQ(refusal([] { ClassicReactionRules::checkToggle(std::nullopt); }), "passed");
    struct Case {
        const char* name;
        // Checked apart from the record: 15 and 17 bytes are refused although the record beside
        // them is the one that passes with 16.
        Bytes id;
        // Empty when no message was found for the identifier; this gives the same refusal as a
        // message that cannot take a reaction.
        std::optional<StoredMessage> record;
        std::string expected;
    };
    const Case cases[] = {
        {"Sent", Bytes(16, 1), record(D::outgoing, S::sent), "passed"},
        {"FifteenBytes", Bytes(15, 1), record(D::outgoing, S::sent), notHere},
        {"SeventeenBytes", Bytes(17, 1), record(D::outgoing, S::sent), notHere},
        {"Missing", Bytes(16, 1), std::nullopt, notHere},
        {"Note", Bytes(16, 1), record(D::note, S::received), notHere},
        {"Queued", Bytes(16, 1), record(D::outgoing, S::queued), notHere},
        {"Failed", Bytes(16, 1), record(D::outgoing, S::failed), notHere},
        {"NoContent", Bytes(16, 1), withoutContent(D::incoming, S::received), notHere},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal([&] { ClassicReactionRules::checkTarget(c.id, c.record); }), c.expected);
    }
}

// The author meant is that of the message reacted to, not of the reaction: the own name for an
// outgoing message, the peer's for an incoming one.
TEST(ClassicReactionRules, AuthorOfTheLetter) {
    EXPECT_EQ(ClassicReactionRules::author(record(RecordDirection::outgoing, MessageStatus::sent), "me", "peer"), "me");
    EXPECT_EQ(ClassicReactionRules::author(record(RecordDirection::incoming, MessageStatus::received), "me", "peer"),
              "peer");
}

TEST(ClassicReactionRules, OutgoingCheckRefusesWhatThePeerWouldNotRead) {
    const std::string failed = "Реакция не отправлена";
    // Rows that change only the expected author or elements reuse this one letter, so the mismatch
    // with the arguments is what gets refused.
    const Bytes good = ClassicReactionRules::letter(re, "me_", {thumb});
    struct Case {
        const char* name;
        Bytes text;
        std::string a;
        std::vector<std::uint32_t> e;
        bool passes;
    };
    // Written by hand, with "x" as its element. The row passes an empty list beside it, and this
    // must not count as a match.
    const std::string dropped = R"({"k":"react","re":")" + re + R"(","a":"me_","e":["x"],"q":1})";
    // The order of the elements counts: heart, thumb does not pass for thumb, heart. In the last
    // row the letter and the arguments agree on "carol", yet it is refused because she is neither
    // "peer" nor "me_".
    const Case cases[] = {
        {"Good", good, "me_", {thumb}, true},
        {"OtherElements", good, "me_", {heart}, false},
        {"ElementsInAnotherOrder", ClassicReactionRules::letter(re, "me_", {heart, thumb}), "me_", {thumb, heart}, false},
        {"OtherAuthor", good, "bob", {thumb}, false},
        {"ADropped", Bytes(dropped.begin(), dropped.end()), "me_", {}, false},
        {"NotReadable", Bytes{'{'}, "me_", {thumb}, false},
        {"AuthorNeitherSide", ClassicReactionRules::letter(re, "carol", {thumb}), "carol", {thumb}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool passed = true;
        try {
            // The peer's name comes before the own one here and in received, while author takes
            // the own name first. Both are strings, so swapping them would still compile.
            ClassicReactionRules::checkOutgoing(c.text, "peer", "me_", re, c.a, c.e);
        } catch (const ClassicReactionRefusal& r) {
            passed = false;
            EXPECT_EQ(r.message(), failed);
        }
        EXPECT_EQ(passed, c.passes);
    }
    // Another message identifier than the one written.
    EXPECT_THROW(ClassicReactionRules::checkOutgoing(good, "peer", "me_", std::string(32, 'f'), "me_", {thumb}),
                 ClassicReactionRefusal);
}

TEST(ClassicReactionRules, SendRefusals) {
    struct Case {
        ChannelError::Code code;
        std::string expected;
    };
    // Only a refusal by the channel is reported as a reaction not sent. The other codes give the
    // text about a missing connection, which asks to try again later.
    const Case cases[] = {
        {ChannelError::Code::refused, "Реакция не отправлена"},
        {ChannelError::Code::timeout, "Нет связи с сервером — повторите, когда появится"},
        {ChannelError::Code::closed, "Нет связи с сервером — повторите, когда появится"},
        {ChannelError::Code::protocol, "Нет связи с сервером — повторите, когда появится"},
        {ChannelError::Code::tooLarge, "Нет связи с сервером — повторите, когда появится"},
    };
    for (const Case& c : cases) {
        // The rows carry no name, so the trace shows the number of the code.
        SCOPED_TRACE(static_cast<int>(c.code));
        EXPECT_EQ(ClassicReactionRules::sendRefusal(ChannelError(c.code)).message(), c.expected);
    }
}

TEST(ClassicReactionRules, ClockAndQuietTime) {
    // A plain cast would turn -1 into the greatest unsigned value, a time later than any other;
    // negative clocks count as zero instead.
    EXPECT_EQ(ClassicReactionRules::clock(-1), 0u);
    EXPECT_EQ(ClassicReactionRules::clock(std::numeric_limits<std::int64_t>::min()), 0u);
    EXPECT_EQ(ClassicReactionRules::clock(42), 42u);
    EXPECT_EQ(ClassicReactionRules::quietAt(42), 42);
    // The way back to a signed time stops at the greatest signed value and does not wrap into
    // negative numbers.
    EXPECT_EQ(ClassicReactionRules::quietAt(std::numeric_limits<std::uint64_t>::max()),
              std::numeric_limits<std::int64_t>::max());
    // The first value that no longer fits. The cast comes before the addition, because adding 1 to
    // the signed maximum would overflow.
    EXPECT_EQ(ClassicReactionRules::quietAt(static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1),
              std::numeric_limits<std::int64_t>::max());
}

TEST(ClassicReactionRules, Received) {
    using D = RecordDirection;
    using S = MessageStatus;
    // Has to stay a constant: the sums with it fill an unsigned field inside braces, and that
    // conversion from a signed type compiles only for a constant that fits.
    const std::int64_t now = 10000000;
    // The parameter is the author named for the target message. It has to agree with the direction
    // of the record: "peer" for an incoming one, "me" for an outgoing one.
    const auto byPeer = [](std::string a) { return ReactionLetter{std::nullopt, re, std::move(a), {heart}, {}}; };
    struct Case {
        const char* name;
        std::optional<StoredMessage> record;
        ReactionLetter letter;
        std::uint64_t v;
        std::string i;
        // The whole list to store, or empty when the letter changes nothing. In a new entry v and
        // i become the third and fourth fields, and its author is the peer.
        std::optional<std::vector<RecordReaction>> expected;
    };
    const std::vector<RecordReaction> stored{{"peer", {thumb}, 5000, idLow}, {"me", {fire}, 4000, idLow}};
    // The own entry stays untouched and moves to the front, because the peer's old entry is
    // removed and the new one added at the end.
    const std::vector<RecordReaction> replaced{{"me", {fire}, 4000, idLow}, {"peer", {heart}, 5000, idHigh}};
    // Time decides first and the identifier only breaks a tie: at 5000 idHigh beats the stored
    // idLow, the same idLow again changes nothing, and 4999 loses even with idHigh. A time may lie
    // up to 129600000 ahead of now: 139600000 is stored as it is, and one more is ignored.
    const Case cases[] = {
        {"IncomingFirst", record(D::incoming, S::received), byPeer("peer"), 7, idLow,
         std::vector<RecordReaction>{{"peer", {heart}, 7, idLow}}},
        {"OnOwnSentMessage", record(D::outgoing, S::delivered), byPeer("me"), 7, idLow,
         std::vector<RecordReaction>{{"peer", {heart}, 7, idLow}}},
        {"NamesTheOtherSide", record(D::incoming, S::received), byPeer("me"), 7, idLow, std::nullopt},
        {"OwnMessageNamedAsPeers", record(D::outgoing, S::sent), byPeer("peer"), 7, idLow, std::nullopt},
        {"Missing", std::nullopt, byPeer("peer"), 7, idLow, std::nullopt},
        {"NoContent", withoutContent(D::incoming, S::received), byPeer("peer"), 7, idLow, std::nullopt},
        {"Note", record(D::note, S::received), byPeer("peer"), 7, idLow, std::nullopt},
        {"Unsent", record(D::outgoing, S::queued), byPeer("me"), 7, idLow, std::nullopt},
        {"SameTimeGreaterId", record(D::incoming, S::received, "text", stored), byPeer("peer"), 5000, idHigh, replaced},
        {"SameTimeSameId", record(D::incoming, S::received, "text", stored), byPeer("peer"), 5000, idLow, std::nullopt},
        {"Older", record(D::incoming, S::received, "text", stored), byPeer("peer"), 4999, idHigh, std::nullopt},
        {"TooFarAhead", record(D::incoming, S::received), byPeer("peer"), now + 129600001, idLow, std::nullopt},
        {"AtTheFutureBound", record(D::incoming, S::received), byPeer("peer"), now + 129600000, idLow,
         std::vector<RecordReaction>{{"peer", {heart}, static_cast<std::uint64_t>(now) + 129600000, idLow}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClassicReactionRules::received(c.record, c.letter, "peer", "me", c.v, c.i, now), c.expected);
    }
}

TEST(ClassicReactionCopy, Texts) {
    // These texts are compared in full, so a change of wording in ClassicReactionCopy has to be
    // made here as well.
    EXPECT_EQ(ClassicReactionCopy::serverOffline, "Нет связи с сервером — повторите, когда появится");
    EXPECT_EQ(ClassicReactionCopy::notHere, "На это сообщение реакцию поставить нельзя");
    EXPECT_EQ(ClassicReactionCopy::oldPeer, "Собеседник на версии QEL без реакций");
    EXPECT_EQ(ClassicReactionCopy::failed, "Реакция не отправлена");
    EXPECT_EQ(ClassicReactionCopy::item, "Реакция");
    EXPECT_EQ(ClassicReactionCopy::clear, "Убрать мои реакции");
    EXPECT_EQ(ClassicReactionCopy::mine, "ваша");
    const ClassicReactionRefusal refusal(ClassicReactionCopy::failed);
    EXPECT_STREQ(refusal.what(), "Реакция не отправлена");
    // Equality goes by the text, whether the refusal was made from a constant or from a
    // std::string.
    EXPECT_EQ(refusal, ClassicReactionRefusal(std::string("Реакция не отправлена")));
    EXPECT_FALSE(refusal == ClassicReactionRefusal(ClassicReactionCopy::notHere));
}

}  // namespace
}  // namespace qel
