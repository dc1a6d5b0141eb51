// The transcript's rows over a conversation view fed by the fake mailbox:
// day chips, author lines, statuses, quotes, row updates without resets,
// vanished records, the reply and copy actions and tail following.

#include "FakeConversationMailbox.h"
#include "QELChatUI/Conversation/ClassicChatTranscript.h"
#include "QELChatUI/Conversation/ClassicConversationView.h"
#include "QELChatUI/Conversation/ClassicMessageClipboard.h"
#include "QELChatUI/Conversation/ConversationComposer.h"
#include "QELClassicMessaging/Canvas/Invitations/CanvasNotes.h"
#include "HostZone.h"
#include "QtWait.h"
#include "Records.h"

#include <QPersistentModelIndex>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qel {
namespace {

using Row = ClassicChatTranscript::Row;
using Kind = ClassicChatTranscript::Kind;

// 2023-11-14 22:13:20 UTC.
constexpr std::int64_t base = 1'700'000'000'000;
constexpr std::int64_t minute = 60'000;

// Sets time and cursor together, because record() derives both from n; a record with a new time
// and the old cursor would sort in the wrong place. The number n also fills the id and breaks ties
// between equal times.
StoredMessage at(int n, RecordDirection direction, std::int64_t ms, std::string text = "m") {
    StoredMessage r = test::record(static_cast<std::uint8_t>(n), direction, std::move(text));
    r.at = ms;
    r.cursor = MessageCursor{ms, n};
    return r;
}

// Gives the lower-case form that reply references and the transcript's row ids use.
std::string hex(const Bytes& id) {
    return QByteArray(reinterpret_cast<const char*>(id.data()), static_cast<qsizetype>(id.size())).toHex().toStdString();
}

// Time stands still until a test moves `now`, so the gap between two measurements is exact.
class FakeUptime final : public ChatUptimeClock {
public:
    double seconds() override { return now; }
    double now = 1000;
};

// Holds the text in memory and counts a change on both put and clear, so the owner of a copied
// text can tell whether the clipboard has changed since. The selection is left empty.
class FakeClipboard final : public ChatClipboard {
public:
    void putSecretText(const std::string& text) override {
        contents = text;
        ++changes;
    }
    std::uint64_t changeCount() override { return changes; }
    std::optional<std::string> text() override { return contents; }
    void clear() override {
        contents.reset();
        ++changes;
    }
    std::optional<std::string> selectionText() override { return std::nullopt; }
    void clearSelection() override {}
    std::optional<std::string> contents;
    std::uint64_t changes = 0;
};

// Never runs the callback it is given, so a copied text cannot leave the clipboard by timeout
// during a test.
class NoTimer final : public ChatClipboardTimer {
public:
    void start(std::chrono::milliseconds, std::function<void()>) override {}
    void cancel() override {}
};

// Chains the fake mailbox, the conversation view and the transcript. Tests change box->records
// directly, then call poll() to let the view notice, and read the result from the transcript's
// rows.
class TranscriptTest : public ::testing::Test {
protected:
    TranscriptTest() {
        // A fixed locale and zone keep the day and time texts the same on every machine. They are
        // set before the view is attached, so rows are built with them from the start.
        transcript.setPlace({"en_US", "UTC"});
        transcript.setUptimeClock(uptime);
        transcript.setView(&view);
    }
    ~TranscriptTest() override {
        // Pending work is finished here because the members are destroyed only after this body.
        // The view is left first, then quoted reads still held back are released, the clock ticks
        // for a waiting pass and the drafts are written, with the event loop drained to deliver
        // what that queued.
        view.gone();
        test::drainEvents();
        box->releaseQuoted();
        clock->tick();
        box->writeDrafts();
        test::drainEvents();
    }
    void open() {
        view.shown();
        test::drainEvents();
    }
    // One step of the history task: the tick wakes it, and draining the events delivers its
    // answers to the transcript.
    void poll() {
        clock->tick();
        test::drainEvents();
    }
    std::vector<Kind> kinds() const {
        std::vector<Kind> out;
        for (const Row& row : transcript.rows()) out.push_back(row.kind);
        return out;
    }
    // Returns a reference into the transcript's rows, so take it anew after a poll that may
    // rebuild them. An EXPECT does not stop the function, and ASSERT cannot be used where a value
    // is returned; a row of -1 is therefore raised to 0 before the cast, which would turn it into
    // a huge index.
    const Row& bubble(int n) const {
        const int row = transcript.rowOf(test::recordID(static_cast<std::uint8_t>(n)));
        EXPECT_GE(row, 0) << "no bubble " << n;
        return transcript.rows().at(static_cast<std::size_t>(std::max(row, 0)));
    }

    std::shared_ptr<test::FakeConversationMailbox> box = std::make_shared<test::FakeConversationMailbox>();
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    std::shared_ptr<FakeUptime> uptime = std::make_shared<FakeUptime>();
    ClassicConversationView view{box, "bob", clock};
    // Declared after the view it points to, so it is destroyed before it.
    ClassicChatTranscript transcript;
};

TEST_F(TranscriptTest, DayChipsStandWhereTheCalendarDayChanges) {
    const std::int64_t midnight = 1'700'006'400'000;  // 2023-11-15 00:00 UTC
    box->records = {at(1, RecordDirection::incoming, midnight - 30 * minute),
                    at(2, RecordDirection::incoming, midnight - minute),
                    at(3, RecordDirection::outgoing, midnight + minute),
                    at(4, RecordDirection::incoming, midnight + 2 * minute)};
    open();
    // The records stand at 23:30, 23:59, 00:01 and 00:02, so a second chip goes in before record
    // 3, at row 3.
    EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::day, Kind::bubble, Kind::bubble, Kind::day, Kind::bubble, Kind::bubble}));
    EXPECT_EQ(transcript.rows()[0].day, "Nov 14, 2023");
    EXPECT_EQ(transcript.rows()[3].day, "Nov 15, 2023");
    // The en_US time format puts a narrow no-break space, U+202F, before AM, not a plain one.
    EXPECT_EQ(bubble(3).time, "12:01\u202FAM");
    // A day's first record names its chip.
    EXPECT_EQ(transcript.data(transcript.index(3), ClassicChatTranscript::IdRole).toString().toStdString(),
              hex(test::recordID(3)));
    // The key comes from the day's first record, so a chip is a different row once another record
    // opens the day.
    EXPECT_EQ(transcript.rows()[3].key, "day:" + hex(test::recordID(3)));
}

// Times and day chips are made in the user's zone of the moment: after a
// change of zone while the chat is open, the view's next pass builds them in
// the new zone, though no record came.
TEST_F(TranscriptTest, TimesAndDayChipsFollowAChangeOfZone) {
    test::HostZone host("Asia/Tokyo");
    // An empty zone name makes the transcript take the host's zone, where the fixture's fixed UTC
    // would not follow the change.
    transcript.setPlace({"en_US", ""});
    constexpr std::int64_t march4 = 1'709'510'400'000;  // 2024-03-04 00:00 UTC
    constexpr std::int64_t hour = 60 * minute;
    box->records = {at(1, RecordDirection::incoming, march4 + 14 * hour),
                    at(2, RecordDirection::outgoing, march4 + 16 * hour)};
    open();
    // 23:00 and 01:00 in Tokyo: two days.
    EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::day, Kind::bubble, Kind::day, Kind::bubble}));
    EXPECT_EQ(transcript.rows()[0].day, "Mar 4, 2024");
    // The last row is a bubble, and a bubble carries no day text.
    EXPECT_EQ(transcript.rows().back().day, "");
    EXPECT_EQ(transcript.rows()[2].day, "Mar 5, 2024");
    EXPECT_EQ(bubble(1).time, "11:00\u202FPM");
    EXPECT_EQ(bubble(2).time, "1:00\u202FAM");

    host.set("America/New_York");
    // On this date New York is five hours behind UTC, so 14:00 and 16:00 UTC become 09:00 and
    // 11:00. The chip before record 2 has to go, though the stored records are the same.
    poll();
    // 09:00 and 11:00 in New York: one day.
    EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::day, Kind::bubble, Kind::bubble}));
    EXPECT_EQ(transcript.rows()[0].day, "Mar 4, 2024");
    EXPECT_EQ(bubble(1).time, "9:00\u202FAM");
    EXPECT_EQ(bubble(2).time, "11:00\u202FAM");
}

// The user's zone is read once per pass of the view, whether the rows are
// built again or not: building them, days and times of every record, reads
// it no more than finding that nothing changed does.
TEST_F(TranscriptTest, TheZoneIsReadOncePerPass) {
    test::HostZone host("Asia/Tokyo");
    const auto reader = std::make_shared<test::CountedHostZone>();
    // Counts the reads of the zone, so a read per record would show up as a larger number.
    transcript.setHostZone(reader);
    transcript.setPlace({"en_US", ""});
    constexpr std::int64_t march4 = 1'709'510'400'000;  // 2024-03-04 00:00 UTC
    constexpr std::int64_t hour = 60 * minute;
    for (int n = 1; n <= 6; ++n) {
        // The times run from 14:00 UTC for record 1 to 24:00 for record 6, which is two days in
        // Tokyo and a single one in New York, so the change of zone alters chips as well as times.
        box->records.push_back(at(n, n % 2 == 0 ? RecordDirection::outgoing : RecordDirection::incoming,
                                  march4 + (12 + 2 * n) * hour));
    }
    open();
    // A new place builds the rows once.
    reader->reads = 0;
    // Setting the same place again still builds the rows, for the price of one read.
    transcript.setPlace({"en_US", ""});
    EXPECT_EQ(reader->reads, 1);
    // A pass that changes nothing.
    reader->reads = 0;
    poll();
    const int unchanged = reader->reads;
    // A count of zero would make the comparison below pass without a single read having been
    // counted.
    EXPECT_GE(unchanged, 1);
    // A pass in a new zone builds every row again, in that zone.
    const std::string before = bubble(1).time;
    host.set("America/New_York");
    reader->reads = 0;
    poll();
    // Six records are formatted again here, yet the pass costs as many reads as the idle one.
    EXPECT_EQ(reader->reads, unchanged);
    EXPECT_NE(bubble(1).time, before);
    EXPECT_EQ(bubble(1).time, "9:00\u202FAM");
}

TEST_F(TranscriptTest, TheAuthorLineStartsEachIncomingRunAndEachDay) {
    // Record 2 continues the run of record 1 and gets no author. Outgoing record 3 ends that run,
    // so 4 names the author again; a note carries none.
    box->records = {at(1, RecordDirection::incoming, base), at(2, RecordDirection::incoming, base + minute),
                    at(3, RecordDirection::outgoing, base + 2 * minute),
                    at(4, RecordDirection::incoming, base + 3 * minute),
                    at(5, RecordDirection::note, base + 4 * minute)};
    open();
    EXPECT_EQ(bubble(1).author, "@bob");
    EXPECT_EQ(bubble(2).author, "");
    EXPECT_EQ(bubble(3).author, "");
    EXPECT_EQ(bubble(4).author, "@bob");
    EXPECT_EQ(bubble(5).author, "");
    EXPECT_FALSE(bubble(1).outgoing);
    EXPECT_TRUE(bubble(3).outgoing);
}

// A note stands on the side of whoever's doing it tells of: the user's own
// canvas invitation on the user's side, the peer's and any other note on
// the peer's.
TEST_F(TranscriptTest, ANoteOfTheUsersOwnInvitationStandsOnTheUsersSide) {
    const auto note = [](int n, std::int64_t ms, std::string_view text) {
        StoredMessage r = at(n, RecordDirection::note, ms, std::string(text));
        // at() makes a record of kind "text"; a note has both the direction and the kind of one.
        r.content->kind = "note";
        return r;
    };
    // The direction of a note names neither party, so its text decides the side, and that text
    // counts for notes alone.
    box->records = {at(1, RecordDirection::incoming, base), note(2, base + minute, CanvasNotes::hosted),
                    note(3, base + 2 * minute, CanvasNotes::invited), note(4, base + 3 * minute, "Ключ изменился"),
                    at(5, RecordDirection::incoming, base + 4 * minute, std::string(CanvasNotes::hosted))};
    open();
    EXPECT_TRUE(bubble(2).outgoing);
    EXPECT_EQ(bubble(2).text, CanvasNotes::hosted);
    EXPECT_EQ(bubble(2).author, "");
    EXPECT_EQ(bubble(2).status, "");
    EXPECT_FALSE(bubble(3).outgoing);
    EXPECT_FALSE(bubble(4).outgoing);
    // The same words written by the peer are the peer's.
    EXPECT_FALSE(bubble(5).outgoing);
}

TEST_F(TranscriptTest, BodiesAndDeliveryMarks) {
    struct Case {
        const char* name;
        RecordDirection direction;
        MessageStatus status;
        std::optional<std::string> failure;
        std::string kind;
        std::optional<std::string> text;
        std::string body;
        // The words are the full status and the mark is its short form in the bubble. A queued
        // message has words but an empty mark, because a clock is drawn in its place.
        std::string words;
        std::string mark;
        bool clock;
        // Tone 0 goes with queued and with no status at all, 1 with sent and delivered, 2 with a
        // failure.
        int tone;
    };
    const std::vector<Case> cases = {
        {"queued", RecordDirection::outgoing, MessageStatus::queued, std::nullopt, "text", "hi", "hi", "В очереди", "",
         true, 0},
        {"sent", RecordDirection::outgoing, MessageStatus::sent, std::nullopt, "text", "hi", "hi", "✓ Принято сервером",
         "✓", false, 1},
        {"delivered", RecordDirection::outgoing, MessageStatus::delivered, std::nullopt, "text", "hi", "hi",
         "✓✓ Доставлено", "✓✓", false, 1},
        {"full mailbox", RecordDirection::outgoing, MessageStatus::failed, "full", "text", "hi", "hi",
         "Ящик получателя заполнен", "Ящик получателя заполнен", false, 2},
        {"unnamed failure", RecordDirection::outgoing, MessageStatus::failed, "odd", "text", "hi", "hi",
         "Не отправлено", "Не отправлено", false, 2},
        {"incoming has none", RecordDirection::incoming, MessageStatus::received, std::nullopt, "text", "hi", "hi", "",
         "", false, 0},
        {"a file shows its name", RecordDirection::incoming, MessageStatus::received, std::nullopt, "file",
         "report.pdf", "report.pdf", "", "", false, 0},
        {"unknown kind", RecordDirection::incoming, MessageStatus::received, std::nullopt, "poll", "x",
         "Тип сообщения пока не поддерживается", "", "", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoredMessage r = test::record(1, c.direction, c.text, c.kind);
        r.status = c.status;
        r.content->failure = c.failure;
        box->records = {r};
        // Leaving the view drops the page of the previous case, so the record with the same id is
        // loaded afresh and not compared with the old one.
        view.gone();
        open();
        // The day chip is row 0 and the single bubble row 1; the assertion guards the index below.
        ASSERT_EQ(transcript.rows().size(), 2u);
        const Row& row = transcript.rows()[1];
        EXPECT_EQ(row.text, c.body);
        EXPECT_EQ(row.status, c.words);
        EXPECT_EQ(row.statusMark, c.mark);
        EXPECT_EQ(row.statusClock, c.clock);
        EXPECT_EQ(row.statusTone, c.tone);
    }
}

TEST_F(TranscriptTest, AGrowingPageChangesRowsWithoutAReset) {
    for (int n = 1; n <= 50; ++n) box->records.push_back(at(n, RecordDirection::incoming, base + n * 1000));
    open();
    // Fifty bubbles and one day chip.
    ASSERT_EQ(transcript.rowCount(), 51);
    // The spies are attached after the first fill, so they count just the changes that follow.
    QSignalSpy resets(&transcript, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&transcript, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&transcript, &QAbstractItemModel::rowsRemoved);
    // A persistent index is moved along by row insertions and removals but made invalid by a model
    // reset, so it shows that a view would keep its place.
    const QPersistentModelIndex middle = transcript.index(transcript.rowOf(test::recordID(30)));

    // One more record: the newest page of fifty drops its oldest record
    // (and the day chip moves to the new first record).
    box->records.push_back(at(51, RecordDirection::incoming, base + 51 * 1000));
    poll();
    EXPECT_EQ(resets.count(), 0);
    EXPECT_GE(inserted.count(), 1);
    EXPECT_GE(removed.count(), 1);
    EXPECT_EQ(transcript.rowCount(), 51);
    ASSERT_TRUE(middle.isValid());
    EXPECT_EQ(middle.data(ClassicChatTranscript::IdRole).toString().toStdString(), hex(test::recordID(30)));
    EXPECT_EQ(transcript.rows().back().id, test::recordID(51));
    EXPECT_EQ(transcript.rowOf(test::recordID(1)), -1);

    // A status change is a changed row.
    QSignalSpy changed(&transcript, &QAbstractItemModel::dataChanged);
    box->records.push_back(at(52, RecordDirection::outgoing, base + 52 * 1000));
    // Record 52 is taken in as sent first, so that the next pass differs from this one by its
    // status alone.
    poll();
    box->records.back().status = MessageStatus::delivered;
    inserted.clear();
    changed.clear();
    poll();
    EXPECT_EQ(inserted.count(), 0);
    // A single signal for a single row: the other bubbles must not be reported as changed.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.first().at(0).value<QModelIndex>().row(), transcript.rowOf(test::recordID(52)));
    EXPECT_EQ(bubble(52).status, "✓✓ Доставлено");
    EXPECT_EQ(resets.count(), 0);
}

TEST_F(TranscriptTest, VanishedRecordsLeaveTheModel) {
    for (int n = 1; n <= 4; ++n) box->records.push_back(at(n, RecordDirection::incoming, base + n * 1000));
    open();
    QSignalSpy removed(&transcript, &QAbstractItemModel::rowsRemoved);
    QSignalSpy resets(&transcript, &QAbstractItemModel::modelReset);
    box->records.erase(box->records.begin() + 2);  // record 3
    poll();
    EXPECT_EQ(transcript.rowOf(test::recordID(3)), -1);
    // The day chip and three bubbles remain. Record 3 was inside the page, so its absence means
    // that it was deleted, not scrolled out.
    EXPECT_EQ(transcript.rowCount(), 4);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(resets.count(), 0);

    // The last record gone leaves nothing on show.
    box->records.clear();
    poll();
    // The day chip goes with its last record.
    EXPECT_EQ(transcript.rowCount(), 0);
    EXPECT_TRUE(view.empty());
}

TEST_F(TranscriptTest, QuotesResolveOnThePageAndThroughTheMailbox) {
    auto replying = [](int n, const Bytes& to) {
        StoredMessage r = at(n, RecordDirection::incoming, base + n * 1000, "answer");
        r.content->reply = hex(to);
        return r;
    };
    // Fifty-one records so that record 1 is off the newest page.
    box->records.push_back(at(1, RecordDirection::outgoing, base + 1000, "the first words"));
    // This note is answered by record 52 and lies off the newest page, so it is refused after a
    // read, not on sight.
    StoredMessage note = at(2, RecordDirection::note, base + 2000, "a note");
    note.content->kind = "note";
    box->records.push_back(note);
    for (int n = 3; n <= 49; ++n) box->records.push_back(at(n, RecordDirection::incoming, base + n * 1000));
    box->records.push_back(replying(50, test::recordID(1)));
    box->records.push_back(replying(51, test::recordID(10)));
    box->records.push_back(replying(52, test::recordID(2)));
    StoredMessage bad = replying(53, test::recordID(10));
    // Right in length and made of hex digits, but in upper case, so it must not be taken for an
    // id.
    bad.content->reply = std::string(32, 'A');
    box->records.push_back(bad);
    open();
    // The newest page holds records 4 to 53.
    EXPECT_EQ(transcript.rowOf(test::recordID(3)), -1);
    EXPECT_GE(transcript.rowOf(test::recordID(4)), 0);
    // Records 1 and 2 are off the page and are read once each, in the order of the replies; record
    // 10 is on the page and needs no read.
    EXPECT_EQ(box->quotedReads, (std::vector<Bytes>{test::recordID(1), test::recordID(2)}));
    EXPECT_EQ(bubble(50).quoteAuthor, "Вы");
    EXPECT_EQ(bubble(50).quoteExcerpt, "the first words");
    EXPECT_EQ(bubble(51).quoteAuthor, "@bob");  // on the page, no read
    EXPECT_EQ(bubble(51).quoteExcerpt, "m");
    // Index 9 holds record 10, as the numbers start at 1.
    EXPECT_EQ(bubble(51).quote, ClassicQuote::found(box->records[9]));
    EXPECT_EQ(bubble(52).quoteAuthor, "Ответ");  // a note cannot be answered
    EXPECT_EQ(bubble(52).quoteExcerpt, "Исходное сообщение недоступно");
    EXPECT_FALSE(bubble(53).quote.has_value());  // upper-case hex is no reference
    EXPECT_EQ(transcript.data(transcript.index(transcript.rowOf(test::recordID(50))), ClassicChatTranscript::QuoteLabelRole)
                  .toString(),
              QStringLiteral("Ответ на: the first words"));

    // A failed refresh keeps what was found.
    box->failQuoted = 5;
    // The new record makes the view refresh its quotes, and the failures set above are enough for
    // both reads. The excerpt found earlier has to survive them.
    box->records.push_back(at(54, RecordDirection::incoming, base + 54'000));
    poll();
    EXPECT_EQ(bubble(50).quoteExcerpt, "the first words");
}

TEST_F(TranscriptTest, AFailedQuoteReadShowsTheRecordUnavailable) {
    for (int n = 1; n <= 50; ++n) box->records.push_back(at(n, RecordDirection::incoming, base + n * 1000));
    StoredMessage r = at(51, RecordDirection::incoming, base + 51'000, "answer");
    r.content->reply = hex(test::recordID(1));
    box->records.push_back(r);
    box->failQuoted = 1;
    // Holding the answer back keeps the quote in its loading state long enough to look at it.
    box->holdQuoted = true;
    open();
    EXPECT_EQ(bubble(51).quoteExcerpt, "Загрузка…");
    EXPECT_EQ(bubble(51).quoteAuthor, "Ответ");
    EXPECT_EQ(box->releaseQuoted(), 1);
    test::drainEvents();
    EXPECT_EQ(bubble(51).quoteExcerpt, "Исходное сообщение недоступно");
    // The excerpt is the same as for a missing record; the stored state differs, and it is what
    // lets a later refresh try again.
    EXPECT_EQ(bubble(51).quote, ClassicQuote::failed());
    // The next refresh reads the failed one again and finds it.
    box->records.push_back(at(52, RecordDirection::incoming, base + 52'000));
    poll();
    // The page now holds records 3 to 52, so record 1 is still off it and this text can come only
    // from a new read.
    EXPECT_EQ(bubble(51).quoteExcerpt, "m");
}

TEST_F(TranscriptTest, ReplyCopyAndTheReplyBanner) {
    box->records = {at(1, RecordDirection::incoming, base, "  first line  \nsecond"),
                    at(2, RecordDirection::outgoing, base + 1000, "mine")};
    StoredMessage note = at(3, RecordDirection::note, base + 2000, "note");
    note.content->kind = "note";
    box->records.push_back(note);
    open();
    ConversationComposer composer;
    // The composer takes its banner from the view's reply target, which the transcript sets, so
    // the two need no link to each other.
    composer.setView(&view);
    EXPECT_FALSE(composer.hasBanner());
    EXPECT_FALSE(bubble(1).canCopy);  // no clipboard at hand

    EXPECT_FALSE(bubble(3).canReply);
    // The action is called on a row that offers no reply, so it has to check for itself and not
    // rely on a hidden button.
    transcript.reply(transcript.rowOf(test::recordID(3)));
    EXPECT_FALSE(view.replyTo());

    transcript.reply(transcript.rowOf(test::recordID(1)));
    ASSERT_TRUE(view.replyTo());
    EXPECT_EQ(composer.bannerTitle(), QStringLiteral("Ответ · @bob"));
    // The banner shows the same one-line excerpt as a quote: trimmed, with the second line
    // dropped.
    EXPECT_EQ(composer.bannerDetail(), QStringLiteral("first line"));
    EXPECT_EQ(composer.bannerCancelLabel(), QStringLiteral("Отменить ответ"));
    transcript.reply(transcript.rowOf(test::recordID(2)));
    EXPECT_EQ(composer.bannerTitle(), QStringLiteral("Ответ · Вы"));
    composer.cancelBanner();
    EXPECT_FALSE(composer.hasBanner());

    // A changed key offers no replies.
    view.setChangedKey(true);
    // The rows are built again when the key state changes, so the offer disappears without a new
    // pass over the mailbox.
    EXPECT_FALSE(bubble(1).canReply);
    transcript.reply(transcript.rowOf(test::recordID(1)));
    EXPECT_FALSE(view.replyTo());
    view.setChangedKey(false);

    // The swipe: 100 left replies, 60 left and 35 down does not, 50 only moves.
    const int row = transcript.rowOf(test::recordID(2));
    // The arguments after the row are the way across, the way down and the offset so far. Travel
    // stops at 72, so 100 to the left gives -72; a drag that is too steep keeps its former offset,
    // here -10.
    EXPECT_EQ(transcript.swipeOffset(row, -100, 0, 0), -72);
    EXPECT_EQ(transcript.swipeOffset(row, -60, 35, -10), -10);
    EXPECT_EQ(transcript.swipeOffset(row, -50, 0, 0), -50);
    // Letting go after 50 is too short a way and sets no reply, though the bubble did move with
    // the drag.
    transcript.swipeEnded(row, -50, 0);
    EXPECT_FALSE(view.replyTo());
    transcript.swipeEnded(row, -60, 35);
    EXPECT_FALSE(view.replyTo());
    transcript.swipeEnded(row, -100, 0);
    ASSERT_TRUE(view.replyTo());
    EXPECT_EQ(view.replyTo()->id, test::recordID(2));

    // Copy with the process's clipboard; a vanished copied record takes its
    // text off the clipboard.
    auto board = std::make_shared<FakeClipboard>();
    // Setting the clipboard must refresh the rows, since canCopy was false while there was none.
    view.setClipboard(std::make_shared<ClassicMessageClipboard>(board, std::make_unique<NoTimer>()));
    EXPECT_TRUE(bubble(2).canCopy);
    transcript.copy(transcript.rowOf(test::recordID(2)));
    EXPECT_EQ(board->contents, std::optional<std::string>("mine"));
    // Index 1 is record 2, which is both the copied record and the reply target.
    box->records.erase(box->records.begin() + 1);
    poll();
    // The timer never fires in this test, so it is the vanished record that clears the text.
    EXPECT_FALSE(board->contents);
    EXPECT_FALSE(view.replyTo());  // the reply target vanished too
}

TEST_F(TranscriptTest, FollowsTheTailAndReportsLeavingIt) {
    for (int n = 1; n <= 10; ++n) box->records.push_back(at(n, RecordDirection::incoming, base + n * 1000));
    QSignalSpy scrolls(&transcript, &ClassicChatTranscript::scrollRequested);
    open();
    // Coming into view scrolls the newest page to its tail.
    ASSERT_GE(scrolls.count(), 1);
    // The target is a row of the model, chip included: ten bubbles and a chip make the last row
    // 10.
    EXPECT_EQ(scrolls.last().at(0).toInt(), transcript.rowCount() - 1);
    EXPECT_TRUE(transcript.following());

    // The arguments are the top of the list, its height and the height of the view: -600 + 1000 =
    // 400 is just the visible bottom.
    transcript.measure(-600, 1000, 400);  // bottom at the visible bottom
    // A second has to pass, or the next movement could be taken for the effect of the transcript's
    // own scroll.
    uptime->now += 1;
    transcript.measure(-519, 1000, 400);  // 81 below: away from the tail
    EXPECT_FALSE(transcript.following());
    EXPECT_FALSE(view.follow().followingLatest);
    EXPECT_TRUE(view.showsLatestArrow());

    // While away, a new message is not scrolled to nor marked read.
    test::drainEvents();
    // Counted after the events are drained, so a mark still on its way from opening is not charged
    // to the new message.
    const int marks = box->markReads;
    scrolls.clear();
    box->records.push_back(at(11, RecordDirection::incoming, base + 11'000));
    poll();
    EXPECT_EQ(scrolls.count(), 0);
    EXPECT_EQ(box->markReads, marks);

    uptime->now += 1;
    // The tail has a slack of 80 points: -540 + 1000 = 460 is 60 below the view and counts, while
    // 481 was 81 below and did not.
    transcript.measure(-540, 1000, 400);  // 60 below: back at the tail
    EXPECT_TRUE(transcript.following());
    EXPECT_TRUE(view.follow().followingLatest);
    poll();
    // Being back at the tail lets the pass take record 11 into the page and mark it read, once.
    EXPECT_EQ(box->markReads, marks + 1);
    EXPECT_EQ(transcript.rows().back().id, test::recordID(11));

    // At the tail and settled, a new message scrolls there (now and once
    // more on the next turn).
    uptime->now += 5;
    scrolls.clear();
    box->records.push_back(at(12, RecordDirection::incoming, base + 12'000));
    poll();
    ASSERT_EQ(scrolls.count(), 2);
    EXPECT_EQ(scrolls.at(0).at(0).toInt(), transcript.rowOf(test::recordID(12)));
    EXPECT_EQ(scrolls.at(1).at(0).toInt(), transcript.rowOf(test::recordID(12)));
}

TEST_F(TranscriptTest, AnOwnMessageSentWhileScrolledUpIsBroughtIntoViewOnce) {
    for (int n = 1; n <= 10; ++n) box->records.push_back(at(n, RecordDirection::incoming, base + n * 1000));
    open();
    transcript.measure(-600, 1000, 400);
    uptime->now += 1;
    transcript.measure(-300, 1000, 400);
    ASSERT_FALSE(view.follow().followingLatest);
    test::drainEvents();

    QSignalSpy scrolls(&transcript, &ClassicChatTranscript::scrollRequested);
    view.edit("hi");
    view.send();
    test::drainEvents();
    // The stored record must be in the box before the send is answered, so that the read which
    // follows the answer finds it on the page.
    box->records.push_back(at(11, RecordDirection::outgoing, base + 11'000, "hi"));
    ASSERT_TRUE(box->release(test::recordID(11)));
    test::drainEvents();
    const int own = transcript.rowOf(test::recordID(11));
    ASSERT_GE(own, 0);
    ASSERT_GE(scrolls.count(), 1);
    EXPECT_EQ(scrolls.last().at(0).toInt(), own);
    // Revealing the own message also puts the state back to following, though the user had
    // scrolled up.
    EXPECT_TRUE(transcript.following());
    EXPECT_TRUE(view.follow().followingLatest);

    // The same own record is not revealed again by later passes.
    scrolls.clear();
    uptime->now += 5;
    // The list has grown by 60 and its bottom is 50 below the view, within the slack.
    transcript.measure(-610, 1060, 400);
    test::drainEvents();
    // The taller list may itself ask for a scroll to the tail, so the count is taken here and the
    // poll is judged by what it adds.
    const qsizetype afterMeasure = scrolls.count();
    poll();
    EXPECT_EQ(scrolls.count(), afterMeasure);
}

TEST_F(TranscriptTest, AScreenShownAgainStartsAtTheTail) {
    for (int n = 1; n <= 5; ++n) box->records.push_back(at(n, RecordDirection::incoming, base + n * 1000));
    open();
    transcript.measure(-600, 1000, 400);
    uptime->now += 1;
    transcript.measure(-300, 1000, 400);
    ASSERT_FALSE(view.follow().followingLatest);
    view.gone();
    test::drainEvents();
    // Leaving the screen empties the model, so the next opening fills it from nothing and scrolls
    // to its tail again.
    EXPECT_EQ(transcript.rowCount(), 0);
    const int marks = box->markReads;
    box->records.push_back(at(6, RecordDirection::incoming, base + 6000));
    open();
    EXPECT_TRUE(transcript.following());
    EXPECT_EQ(transcript.rows().back().id, test::recordID(6));
    // Opening resets the scrolled-up state, so the new record is marked read at once; the poll
    // after it finds nothing more due.
    EXPECT_EQ(box->markReads, marks + 1);
    poll();
    EXPECT_EQ(box->markReads, marks + 1);
}

TEST_F(TranscriptTest, AChatEmptiedWhileScrolledUpShowsTheNextMessage) {
    for (int n = 1; n <= 5; ++n) box->records.push_back(at(n, RecordDirection::incoming, base + n * 1000));
    open();
    transcript.measure(-600, 1000, 400);
    uptime->now += 1;
    transcript.measure(-300, 1000, 400);
    ASSERT_FALSE(view.follow().followingLatest);
    box->records.clear();
    poll();
    // The page was held, yet records deleted from the mailbox leave it all the same, down to an
    // empty chat.
    ASSERT_TRUE(view.empty());
    const int marks = box->markReads;
    box->records.push_back(at(6, RecordDirection::incoming, base + 6000));
    poll();
    ASSERT_FALSE(view.empty());
    EXPECT_EQ(transcript.rows().back().id, test::recordID(6));
    // An empty chat has no place to hold. Were the state still scrolled up, the paging rule would
    // keep a first message away from an empty page, and record 6 would never show.
    EXPECT_TRUE(view.follow().followingLatest);
    EXPECT_EQ(box->markReads, marks + 1);
}

TEST_F(TranscriptTest, AQuoteOffThePageSeeksItsPageAndFocusesIt) {
    for (int n = 1; n <= 60; ++n) box->records.push_back(at(n, RecordDirection::incoming, base + n * 1000));
    StoredMessage r = at(61, RecordDirection::incoming, base + 61'000, "answer");
    // Of 61 records the newest page holds 12 to 61, so the answered record 3 has to be fetched
    // with a page of its own.
    r.content->reply = hex(test::recordID(3));
    box->records.push_back(r);
    QSignalSpy centred(&transcript, &ClassicChatTranscript::centreRequested);
    open();
    transcript.openQuote(transcript.rowOf(test::recordID(61)));
    test::drainEvents();
    ASSERT_TRUE(view.before());
    EXPECT_TRUE(view.showsNewest());
    // The page sought ends with the quoted record, so it holds records 1 to 3 under a day chip and
    // the row to centre is 3.
    EXPECT_EQ(transcript.rows().back().id, test::recordID(3));
    ASSERT_EQ(centred.count(), 1);
    EXPECT_EQ(centred.first().at(0).toInt(), transcript.rowOf(test::recordID(3)));
    // The same focus never centres twice.
    poll();
    EXPECT_EQ(centred.count(), 1);

    view.showLatest();
    test::drainEvents();
    // Going back to the latest drops the cursor, and the page is the newest one again.
    EXPECT_FALSE(view.before());
    EXPECT_EQ(transcript.rows().back().id, test::recordID(61));
}

}  // namespace
}  // namespace qel
