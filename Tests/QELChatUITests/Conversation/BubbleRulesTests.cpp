/*
 * Checks the bubble rules without drawing anything: stored messages from the Records helpers go
 * into the ClassicBubbleRules functions and the results are compared with literal values. The
 * menu, swipe, status and quote tests run tables of named rows, and SCOPED_TRACE puts the row's
 * name into a failure. Nothing is shared between tests, so a rule that changes needs its own rows
 * changed, including the exact Russian texts.
 */
#include "Records.h"

#include "QELChatUI/Conversation/ClassicBubbleRules.h"

#include <gtest/gtest.h>

#include <vector>

namespace qel {
namespace {

namespace Bubble = ClassicBubbleRules;
using Entry = Bubble::MenuEntry;
using test::incoming;
using test::outgoing;
using test::record;

// Whole vectors are compared, so the order of the entries is checked as well as their presence.
// Edit and copy come from the record alone and appear even with no flags; react, reply, speak and
// remove each need their flag, and speak also needs readable text that is not a note.
TEST(BubbleMenu, EntriesInOrderByRecordAndFlags) {
    const Bubble::MenuFlags all{true, true, true, true};
    const Bubble::MenuFlags none{};
    // Dropping the content leaves a record with nothing to edit, copy or speak. Its row turns on
    // only reply and remove, and both still appear, so neither depends on the content.
    StoredMessage unreadable = outgoing(1);
    unreadable.content.reset();
    struct Case {
        const char* name;
        StoredMessage message;
        Bubble::MenuFlags flags;
        std::vector<Entry> entries;
    };
    const Case cases[] = {
        {"ownTextEverything", outgoing(1, "hi"), all,
         {Entry::react, Entry::reply, Entry::edit, Entry::copy, Entry::speak, Entry::remove}},
        {"ownTextNoFlags", outgoing(1, "hi"), none, {Entry::edit, Entry::copy}},
        {"incomingTextNoEdit", incoming(1, "hi"), all, {Entry::react, Entry::reply, Entry::copy, Entry::speak, Entry::remove}},
        {"fileNoCopyEditSpeak", record(1, RecordDirection::outgoing, "a.pdf", "file"), all,
         {Entry::react, Entry::reply, Entry::remove}},
        {"blankTextCopiesButIsNotRead", incoming(1, " \n\t "), all,
         {Entry::react, Entry::reply, Entry::copy, Entry::remove}},
        {"noteIsNotRead", record(1, RecordDirection::note, "note text"), all,
         {Entry::react, Entry::reply, Entry::copy, Entry::remove}},
        {"textWithoutTextNoCopy", record(1, RecordDirection::incoming, std::nullopt), none, {}},
        // An own text whose text cannot be read shows the unreadable text: nothing to edit.
        {"ownTextWithoutTextNoEdit", record(1, RecordDirection::outgoing, std::nullopt), all,
         {Entry::react, Entry::reply, Entry::remove}},
        {"unreadable", unreadable, {false, true, true, false}, {Entry::reply, Entry::remove}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Bubble::menu(c.message, c.flags), c.entries);
    }
    EXPECT_EQ(Bubble::title(Entry::remove), "Удалить…");
    EXPECT_EQ(Bubble::icon(Entry::copy), "doc.on.doc");
    EXPECT_EQ(Bubble::copyText(incoming(1, "скопируй")), "скопируй");
    // The result is an empty optional: a file record does carry text, here "a.pdf", but it is not
    // offered for copying.
    EXPECT_FALSE(Bubble::copyText(record(1, RecordDirection::incoming, "a.pdf", "file")));
}

// The bubble follows the drag one to one up to 72, so -100 gives -72. A reply needs more than 50:
// -50 only moves, -56 replies. The drag must also be more than twice as wide as it is high: 56 by
// 10 passes, while 56 by 28, exactly twice, is refused.
TEST(BubbleSwipe, FollowsLeftMostlyHorizontalDragsAndRepliesFarEnough) {
    struct Case {
        const char* name;
        double dx;
        double dy;
        bool canReply;
        double offset;
        bool replies;
    };
    const Case cases[] = {
        {"hundredLeftMovesSeventyTwoAndReplies", -100, 0, true, -72, true},
        {"sixtyLeftThirtyFiveDownNeitherMovesNorReplies", -60, 35, true, 0, false},
        {"fiftyLeftOnlyMoves", -50, 0, true, -50, false},
        {"fiftySixLeftReplies", -56, 10, true, -56, true},
        {"twiceTheHeightIsTooSteep", -56, 28, true, 0, false},
        {"rightNeverMoves", 80, 0, true, 0, false},
        {"withoutReplyNothing", -100, 0, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last argument is the offset the bubble already has. With 0 here, a refused drag
        // gives 0 whether the rule resets or keeps it; the check after the loop starts from -30 to
        // tell the two apart.
        EXPECT_EQ(Bubble::Swipe::offset(c.dx, c.dy, c.canReply, 0), c.offset);
        EXPECT_EQ(Bubble::Swipe::replies(c.dx, c.dy, c.canReply), c.replies);
    }
    // A movement that fails the test leaves the offset where it was.
    EXPECT_EQ(Bubble::Swipe::offset(-40, 30, true, -30), -30);
}

// A known failure reason such as "full" has its own wording, while an unknown one and a missing
// one share the general text. Failure also wins over an edit, which otherwise reduces two ticks to
// one.
TEST(BubbleStatus, OwnRecordsOnly) {
    using Look = Bubble::StatusMark::Look;
    using Tone = Bubble::StatusMark::Tone;
    struct Case {
        const char* name;
        MessageStatus status;
        std::optional<std::string> failure;
        Look look;
        std::string text;
        std::optional<std::string> label;
        Tone tone;
        // Only the two ticks explain themselves under the pointer.
        std::optional<std::string> help;
        // Last and with a default, so that rows about unedited messages can leave it out.
        bool edited = false;
    };
    const Case cases[] = {
        {"queued", MessageStatus::queued, std::nullopt, Look::clock, "", "В очереди", Tone::secondary, std::nullopt},
        {"sent", MessageStatus::sent, std::nullopt, Look::text, "✓", "✓ Принято сервером", Tone::accent,
         "✓ Принято сервером"},
        {"delivered", MessageStatus::delivered, std::nullopt, Look::text, "✓✓", "✓✓ Доставлено", Tone::accent,
         "✓✓ Доставлено"},
        {"failedFull", MessageStatus::failed, "full", Look::text, "Ящик получателя заполнен", std::nullopt,
         Tone::failure, std::nullopt},
        {"failedOther", MessageStatus::failed, "weird", Look::text, "Не отправлено", std::nullopt, Tone::failure,
         std::nullopt},
        {"failedNoReason", MessageStatus::failed, std::nullopt, Look::text, "Не отправлено", std::nullopt,
         Tone::failure, std::nullopt},
        // An edit letter brings no receipt (and a peer who has not accepted
        // the sender drops it): after an edit only the server's taking it is
        // known, whatever the first text's delivery was.
        {"editedAfterDelivery", MessageStatus::delivered, std::nullopt, Look::text, "✓", "✓ Принято сервером",
         Tone::accent, "✓ Принято сервером", true},
        {"editedWhileSent", MessageStatus::sent, std::nullopt, Look::text, "✓", "✓ Принято сервером", Tone::accent,
         "✓ Принято сервером", true},
        {"editedThenFailedStaysFailed", MessageStatus::failed, "full", Look::text, "Ящик получателя заполнен",
         std::nullopt, Tone::failure, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoredMessage own = outgoing(1);
        own.status = c.status;
        // Relies on outgoing() filling in the content; dereferencing an empty optional would be
        // undefined behaviour.
        own.content->failure = c.failure;
        if (c.edited) own.content->edited = 1'800'000'000;
        const std::optional<Bubble::StatusMark> mark = Bubble::statusMark(own);
        // ASSERT rather than EXPECT, because the lines below dereference the mark. A missing mark
        // ends the whole test, so later rows do not run.
        ASSERT_TRUE(mark);
        EXPECT_EQ(mark->look, c.look);
        EXPECT_EQ(mark->text, c.text);
        EXPECT_EQ(mark->label, c.label);
        EXPECT_EQ(mark->tone, c.tone);
        EXPECT_EQ(mark->help, c.help);
    }
    EXPECT_FALSE(Bubble::statusMark(incoming(1)));
    EXPECT_FALSE(Bubble::statusMark(record(1, RecordDirection::note, "n")));
}

// Only a found incoming or own message names an author; every other state, and a found note, falls
// back to "Ответ". The excerpt is trimmed and its inner runs of spaces collapse to one, as the
// "foundIncoming" row shows.
TEST(BubbleQuote, AuthorAndExcerptByState) {
    struct Case {
        const char* name;
        ClassicQuote quote;
        std::string author;
        std::string excerpt;
    };
    const Case cases[] = {
        {"loading", ClassicQuote::loading(), "Ответ", "Загрузка…"},
        {"missing", ClassicQuote::missing(), "Ответ", "Исходное сообщение недоступно"},
        {"failed", ClassicQuote::failed(), "Ответ", "Исходное сообщение недоступно"},
        {"foundIncoming", ClassicQuote::found(incoming(1, "  их   слова ")), "@bob", "их слова"},
        {"foundOwn", ClassicQuote::found(outgoing(1, "мои")), "Вы", "мои"},
        {"foundNote", ClassicQuote::found(record(1, RecordDirection::note, "n")), "Ответ", "n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Bubble::quoteAuthor(c.quote, "bob"), c.author);
        EXPECT_EQ(Bubble::quoteExcerpt(c.quote), c.excerpt);
        // The label is built on the excerpt in every state, so a quote still loading reads "Ответ
        // на: Загрузка…".
        EXPECT_EQ(Bubble::quoteLabel(c.quote), "Ответ на: " + c.excerpt);
    }
}

TEST(BubbleFooter, EditedMarkAndAuthor) {
    StoredMessage r = incoming(1);
    EXPECT_FALSE(Bubble::edited(r));
    // The same record is asked before and after, so the edit time alone is what turns the mark on.
    r.content->edited = 1'700'000'000;
    EXPECT_TRUE(Bubble::edited(r));
    EXPECT_EQ(Bubble::author("bob"), "@bob");
}

}  // namespace
}  // namespace qel
