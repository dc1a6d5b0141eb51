/*
 * Drives ClassicChannelsView against a scripted mailbox and a fake clock, checking what the page
 * shows, which mailbox calls it makes and in what order. A test scripts the mailbox, calls a view
 * method, runs settle() so the pending coroutine steps finish, then reads the view's state and the
 * call log. Checks made between a view call and settle() cover what the view sets at once, such as
 * its busy flag or progress text. Where the state in flight matters, an operation is held before
 * the call and released later. Polling moves only when the clock is ticked, so no test waits in
 * real time.
 */
#include "QELChatUI/Channels/ClassicChannelsView.h"

#include "FakeChannelsMailbox.h"
#include "QELClassicMessaging/Channels/ClassicChannelCopy.h"
#include "QELClassicMessaging/Files/ClassicFileLimits.h"
#include "QtWait.h"

#include <QMetaProperty>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <stdexcept>

namespace qel {
namespace {

using test::FakeChannelsMailbox;
using test::feedOf;
using test::textPost;

// Shown for a failure that is not a ClassicChannelRefusal; a refusal shows its own text instead.
constexpr const char* failedText = "Не удалось выполнить запрос — повторите позже";

class ChannelsView : public ::testing::Test {
protected:
    // The view is built from box and clock, so both must be declared before it. The shared
    // pointers let a test go on changing the mailbox while the view uses it.
    std::shared_ptr<FakeChannelsMailbox> box = std::make_shared<FakeChannelsMailbox>();
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    std::unique_ptr<ClassicChannelsView> view = std::make_unique<ClassicChannelsView>(box, clock);

    void SetUp() override {
        // The feed is keyed by channel name, the lookup answer by the text as typed, so searching
        // for "@news" works and "news" would throw in the fake.
        box->feeds["news"] = feedOf("news", "Новости", {textPost("a1", "olga", "first")});
        box->found["@news"] = ClassicChannelInfo{"news", "Новости", "О главном", std::string("olga"), 3, false};
        // Without this, sending stays disabled whatever the draft holds.
        view->setOnline(true);
    }
    void TearDown() override {
        // Held calls are resumed and run to their end here, while the view and the mailbox still
        // exist; the fixture's members are destroyed only after TearDown.
        box->releaseAll();
        settle();
    }
    void settle() { test::drainEvents(); }
    // One pass of the 2 s poll.
    void poll() {
        // A fatal failure here returns from this helper only; the calling test carries on after
        // it.
        ASSERT_GE(clock->tick(), 1);
        settle();
    }
};

TEST_F(ChannelsView, AppearingReloadsAndPollsEveryTwoSeconds) {
    box->subscriptions = {{"news", "Новости"}};
    view->appear();
    settle();
    // The order matters: the list is read after the sync, so it reflects what the sync brought in.
    EXPECT_EQ(box->calls, (std::vector<std::string>{"sync", "subscriptions"}));
    EXPECT_EQ(view->subscriptionList().size(), 1u);
    // The wait is in nanoseconds: 2'000'000'000 is 2 s. A single entry also shows that appearing
    // started one wait, not several.
    ASSERT_EQ(clock->requested, (std::vector<std::uint64_t>{2'000'000'000}));
    box->calls.clear();
    poll();
    // Nothing open: the notice, then the list.
    EXPECT_EQ(box->calls, (std::vector<std::string>{"notice", "subscriptions"}));
    view->disappear();
    box->calls.clear();
    // Ticks directly rather than through poll(), which would demand that something was waiting on
    // the clock.
    clock->tick();
    settle();
    EXPECT_TRUE(box->calls.empty());
}

// The post rows are told anew only when the feed was taken anew: keys typed
// into the draft leave them alone, and so does a poll that changed nothing.
TEST_F(ChannelsView, AKeyTypedLeavesThePostRowsAlone) {
    view->appear();
    settle();
    view->open(QStringLiteral("news"));
    settle();
    ASSERT_TRUE(view->feed().has_value());
    const QMetaObject* meta = view->metaObject();
    // The notify signal is found through the property, so the test watches whatever signal a bound
    // page would react to, without naming it.
    const QMetaProperty posts = meta->property(meta->indexOfProperty("posts"));
    ASSERT_TRUE(posts.hasNotifySignal());
    QSignalSpy told(view.get(), posts.notifySignal());
    ASSERT_TRUE(told.isValid());
    for (const char* typed : {"п", "пр", "при"}) {
        SCOPED_TRACE(typed);
        view->setDraft(QString::fromUtf8(typed));
        settle();
        EXPECT_EQ(view->draft(), typed);
        EXPECT_EQ(told.count(), 0) << "a key redrew the posts";
    }
    EXPECT_TRUE(view->sendEnabled());
    // The poll reads the same single post again; the count must stay at 0, so reading a feed is
    // not in itself a reason to signal.
    poll();
    EXPECT_EQ(told.count(), 0) << "a poll that changed nothing redrew the posts";
    box->feeds["news"].posts.push_back(textPost("a2", "olga", "second"));
    view->refresh();
    settle();
    ASSERT_EQ(view->feed()->posts.size(), 2u);
    // The count is cumulative since the spy was made, so 1 covers the typing, the idle poll and
    // this refresh together.
    EXPECT_EQ(told.count(), 1) << "a new post";
    EXPECT_EQ(view->postRows().size(), 2);
}

TEST_F(ChannelsView, EmptySearchTextsCallNothingAndOthersGoAsTyped) {
    // Blanks and @ signs in any mix count as empty, also when the blanks are not ASCII. The view
    // answers these itself, without going to the mailbox.
    for (const char* typed : {"", "   ", "@@", " \n@ \t", "\xC2\xA0@\xE2\x80\xA8"}) {
        SCOPED_TRACE(typed);
        box->calls.clear();
        view->setTyped(QString::fromUtf8(typed));
        view->find();
        settle();
        EXPECT_TRUE(box->calls.empty());
        ASSERT_TRUE(view->status().has_value());
        EXPECT_EQ(*view->status(), ClassicChannelsView::emptySearch);
        EXPECT_FALSE(view->busy());
    }
    // The view hands the text on untrimmed and the fake matches it exactly, so the padded spelling
    // needs its own entry.
    box->found[" @news "] = box->found["@news"];
    view->setTyped(QStringLiteral(" @news "));
    // Holding the lookup keeps the search in flight, so the busy flag and the progress text can be
    // seen before the answer.
    box->held.insert("lookup");
    view->find();
    EXPECT_TRUE(view->busy());
    EXPECT_EQ(*view->status(), ClassicChannelsView::searching);
    box->release("lookup");
    settle();
    // Two spaces: one is the log's separator between operation and detail, the other is the first
    // character typed.
    EXPECT_EQ(box->calls, (std::vector<std::string>{"lookup  @news "}));
    ASSERT_TRUE(view->found().has_value());
    EXPECT_FALSE(view->status().has_value());
    EXPECT_FALSE(view->busy());
    // Typing again takes the card away.
    view->setTyped(QStringLiteral(" @new"));
    EXPECT_FALSE(view->found().has_value());
}

TEST_F(ChannelsView, FailuresShowTheirText) {
    struct Case {
        std::exception_ptr error;
        std::string shown;
    };
    const Case cases[] = {
        {std::make_exception_ptr(ClassicChannelRefusal("Канал не найден")), "Канал не найден"},
        {std::make_exception_ptr(std::runtime_error("boom")), failedText},
    };
    view->setTyped(QStringLiteral("@news"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        // The entry stays in force until replaced, so the second case overwrites the first. The
        // typed text survives a failed search, which is why it is set once before the loop.
        box->failing["lookup"] = c.error;
        view->find();
        settle();
        ASSERT_TRUE(view->status().has_value());
        EXPECT_EQ(*view->status(), c.shown);
        EXPECT_FALSE(view->found().has_value());
        EXPECT_FALSE(view->busy());
    }
}

TEST_F(ChannelsView, TheCardOffersOpeningOnlyForOwnSubscriptions) {
    view->setTyped(QStringLiteral("@news"));
    // The card's own flag says subscribed; the local list decides.
    box->found["@news"].subscribed = true;
    // The subscription list is still empty here, so the card must not offer opening although its
    // flag is true.
    view->find();
    settle();
    EXPECT_FALSE(view->foundSubscribed());
    box->subscriptions = {{"news", "Новости"}};
    // Only the list is read again, not the card; the answer must change for the card already
    // shown.
    view->reload();
    settle();
    EXPECT_TRUE(view->foundSubscribed());
    EXPECT_EQ(view->foundLine().toStdString(), "Новости · @news");
    EXPECT_EQ(view->foundCount().toStdString(), "Подписчиков: 3");
}

// A title is kept to its first 64 scalars: one of that length reads as cut,
// with an ellipsis, on the card, the subscription row, the channel's page
// and the leaving question; a shorter one is drawn as it is. The length is
// counted in scalars, not bytes.
TEST_F(ChannelsView, ATitleCutAtItsLongestEndsInAnEllipsis) {
    // Appends whole UTF-8 sequences, so the count is in scalars while the byte length may be
    // larger: 64 Cyrillic letters take 128 bytes.
    const auto repeated = [](const char* scalar, int times) {
        std::string out;
        for (int i = 0; i < times; ++i) out += scalar;
        return out;
    };
    // The pairs bracket the limit: 64 scalars gain an ellipsis, 63 do not. Forty Cyrillic letters
    // are 80 bytes yet stay whole, which a byte count would get wrong. In the joining space case
    // 63 + 1 makes 64, and the space is kept before the ellipsis.
    const struct {
        const char* name;
        std::string title;
        std::string shown;
    } cases[] = {
        {"64 letters", repeated("x", 64), repeated("x", 64) + "…"},
        {"63 letters", repeated("x", 63), repeated("x", 63)},
        {"64 Cyrillic letters", repeated("я", 64), repeated("я", 64) + "…"},
        {"40 Cyrillic letters (80 bytes)", repeated("я", 40), repeated("я", 40)},
        {"cut after a joining space", repeated("x", 63) + " ", repeated("x", 63) + " …"},
        {"a short one", "Новости", "Новости"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClassicChannelsView::shownTitle(c.title), c.shown);
        // The mailbox hands a title out in the feed, the lookup answer and the subscription row,
        // so each case sets all three.
        box->feeds["news"] = feedOf("news", c.title, {textPost("a1", "olga", "first")});
        box->found["@news"] = ClassicChannelInfo{"news", c.title, "", std::string("olga"), 3, false};
        box->subscriptions = {{"news", c.title}};
        view->reload();
        settle();
        ASSERT_EQ(view->subscriptionRows().size(), 1);
        EXPECT_EQ(view->subscriptionRows()[0].toMap().value(QStringLiteral("title")).toString().toStdString(), c.shown);
        view->setTyped(QStringLiteral("@news"));
        view->find();
        settle();
        EXPECT_EQ(view->foundLine().toStdString(), c.shown + " · @news");
        view->open(QStringLiteral("news"));
        settle();
        EXPECT_EQ(view->pageTitle().toStdString(), c.shown);
        EXPECT_EQ(view->confirmTitle().toStdString(), "Отписаться от канала «" + c.shown + "»?");
        view->close();
        settle();
    }
}

TEST_F(ChannelsView, SubscribingOpensTheChannelWithItsNotice) {
    for (const std::optional<std::string>& notice : {std::optional<std::string>("Часть записей не прошла проверку"),
                                                     std::optional<std::string>()}) {
        SCOPED_TRACE(notice.value_or("none"));
        // The fake appends a row on each subscribe, so the first pass's row must go for the size
        // check of 1 to hold in the second.
        box->subscriptions.clear();
        box->feeds["news"].notice = notice;
        box->mayWrite = true;
        // The first pass ends with the channel open and the search field cleared, so both are set
        // back before searching again.
        view->close();
        view->setTyped(QStringLiteral("@news"));
        view->find();
        settle();
        ASSERT_TRUE(view->found().has_value());
        view->subscribe(QStringLiteral("news"));
        EXPECT_EQ(*view->status(), ClassicChannelsView::subscribing);
        settle();
        ASSERT_EQ(view->opened(), std::optional<std::string>("news"));
        ASSERT_TRUE(view->feed().has_value());
        EXPECT_EQ(view->feed()->posts.size(), 1u);
        // The feed's notice replaces the progress text; with no notice the status must end up
        // empty rather than keep saying that it is subscribing.
        EXPECT_EQ(view->status(), notice);
        EXPECT_FALSE(view->found().has_value());
        EXPECT_TRUE(view->typed().empty());
        EXPECT_EQ(view->subscriptionList().size(), 1u);
        EXPECT_TRUE(view->canWrite());
        EXPECT_FALSE(view->busy());
    }
}

TEST_F(ChannelsView, GoingBackDuringALoadLeavesNothingBehind) {
    box->held.insert("feed");
    view->open(QStringLiteral("news"));
    EXPECT_TRUE(view->busy());
    // Until a title is known the page is headed by the channel's name.
    EXPECT_EQ(view->pageTitle().toStdString(), "news");
    // No feed yet is not the same as a feed without posts, so the empty-page text must wait for
    // the load.
    EXPECT_FALSE(view->showsNoPosts());
    view->close();
    EXPECT_FALSE(view->opened().has_value());
    // Still busy until the mailbox call returns: opening another does nothing.
    view->open(QStringLiteral("other"));
    EXPECT_FALSE(view->opened().has_value());
    // Works whether or not the call has reached the gate: a waiting one is resumed, a later one
    // finds the hold gone and passes.
    box->release("feed");
    settle();
    EXPECT_FALSE(view->busy());
    EXPECT_FALSE(view->feed().has_value());
    EXPECT_FALSE(view->status().has_value());
    EXPECT_EQ(box->count("feed news"), 1);
}

TEST_F(ChannelsView, ARefreshWhileOneRunsDoesNothing) {
    view->open(QStringLiteral("news"));
    settle();
    box->held.insert("feed");
    view->refresh();
    view->refresh();
    box->release("feed");
    settle();
    // The opening load is logged as "feed news" without the suffix, so this counts the refreshes
    // alone: two asked for, one made.
    EXPECT_EQ(box->count("feed news refresh"), 1);
    // A failed load of the open channel shows its error.
    box->failing["feed"] = std::make_exception_ptr(std::runtime_error("down"));
    view->refresh();
    settle();
    EXPECT_EQ(view->status().value_or(""), failedText);
}

TEST_F(ChannelsView, WritingIsOfferedOnlyWhenTheCheckSaysYes) {
    box->held.insert("mayWrite");
    box->mayWrite = true;
    view->open(QStringLiteral("news"));
    settle();
    // The feed has loaded but the check is unanswered, and until it is, writing is not offered.
    EXPECT_FALSE(view->canWrite());
    box->release("mayWrite");
    settle();
    EXPECT_TRUE(view->canWrite());
    // An answer for a channel no longer open is dropped.
    box->feeds["talk"] = feedOf("talk", "Разговоры");
    view->close();
    // Releasing an operation also removes its hold, so it has to be held again.
    box->held.insert("mayWrite");
    view->open(QStringLiteral("news"));
    settle();
    view->close();
    // Keeps the second channel's load in flight, so the one waiting check is the one asked for
    // "news". The mailbox would answer true, and taking that for "talk" would wrongly offer
    // writing.
    box->held.insert("feed");
    view->open(QStringLiteral("talk"));
    settle();
    EXPECT_EQ(box->release("mayWrite"), 1);
    settle();
    EXPECT_FALSE(view->canWrite());
    box->release("feed");
    settle();
}

TEST_F(ChannelsView, PostingKeepsWhatWasTypedMeanwhile) {
    box->mayWrite = true;
    view->open(QStringLiteral("news"));
    settle();
    struct Case {
        const char* draft;
        bool enabled;
    };
    // The last case leaves "hi " as the draft, which the posting steps below send.
    for (const Case c : {Case{"", false}, Case{"   ", false}, Case{" \n", false}, Case{"hi ", true}}) {
        SCOPED_TRACE(c.draft);
        view->setDraft(QString::fromUtf8(c.draft));
        EXPECT_EQ(view->sendEnabled(), c.enabled);
    }
    view->setOnline(false);
    EXPECT_FALSE(view->sendEnabled());
    view->setOnline(true);

    box->held.insert("post");
    view->post();
    view->post();  // a second tap while the first is on its way
    EXPECT_TRUE(view->sending());
    EXPECT_FALSE(view->sendEnabled());
    view->setDraft(QStringLiteral("hi there"));
    box->release("post");
    settle();
    // One entry although post() was called twice, and the trailing space is sent as typed.
    EXPECT_EQ(box->count("post news hi "), 1);
    // The draft is cleared only if it still equals what was sent; "hi there" differs from "hi ",
    // so it stays.
    EXPECT_EQ(view->draft(), "hi there");
    EXPECT_EQ(view->feed()->posts.size(), 2u);
    EXPECT_FALSE(view->sending());

    // Sent as it was, then cleared once it still matches.
    view->post();
    settle();
    EXPECT_EQ(box->count("post news hi there"), 1);
    EXPECT_TRUE(view->draft().empty());

    // Back to the list before the answer: the feed is dropped, an error still shows.
    view->setDraft(QStringLiteral("late"));
    box->held.insert("post");
    view->post();
    view->close();
    // Lets the post reach its hold before the failure is scripted. The fake looks for a failure
    // after the wait, so the call already under way still fails.
    settle();
    box->failing["post"] = std::make_exception_ptr(ClassicChannelRefusal("Запись слишком длинная"));
    box->release("post");
    settle();
    EXPECT_FALSE(view->feed().has_value());
    EXPECT_EQ(view->status().value_or(""), "Запись слишком длинная");
}

TEST_F(ChannelsView, PollingFollowsTheMailboxAndLeavesAGoneChannel) {
    view->appear();
    settle();
    view->open(QStringLiteral("news"));
    settle();
    // Changed in the mailbox alone, with no refresh, so the poll has to pick it up.
    box->feeds["news"].posts.push_back(textPost("a2", "olga", "second"));
    box->notice = "Канал обновлён";
    poll();
    EXPECT_EQ(view->feed()->posts.size(), 2u);
    EXPECT_EQ(view->status().value_or(""), "Канал обновлён");
    EXPECT_EQ(view->lastPostId().toStdString(), "a2");
    // The notice is handed out once.
    view->close();
    view->open(QStringLiteral("news"));
    settle();
    poll();
    EXPECT_FALSE(view->status().has_value());
    // Gone from the mailbox while nothing is busy: back to the list.
    box->feeds.erase("news");
    poll();
    EXPECT_FALSE(view->opened().has_value());
    EXPECT_FALSE(view->feed().has_value());
}

TEST_F(ChannelsView, PollingKeepsAChannelWhileItsLoadRuns) {
    view->appear();
    settle();
    box->feeds.erase("news");
    // The feed is gone from the mailbox, but the load that would report it is held, so the poll
    // meets an open channel with nothing shown.
    box->held.insert("feed");
    view->open(QStringLiteral("news"));
    poll();
    // No feed shown yet: nothing to leave.
    EXPECT_EQ(view->opened(), std::optional<std::string>("news"));
    view->disappear();
}

TEST_F(ChannelsView, LeavingAfterTheConfirmation) {
    box->subscriptions = {{"news", "Новости"}, {"talk", "Разговоры"}};
    view->reload();
    settle();
    view->open(QStringLiteral("news"));
    settle();
    view->setConfirmLeave(true);
    EXPECT_EQ(view->confirmTitle().toStdString(), "Отписаться от канала «Новости»?");
    // Set after the first reload, so only the list read that follows leaving fails.
    box->failing["subscriptions"] = std::make_exception_ptr(std::runtime_error("down"));
    view->leave();
    EXPECT_FALSE(view->confirmLeave());
    settle();
    EXPECT_FALSE(view->opened().has_value());
    // The re-read failed: the old list without the left channel, and no error.
    ASSERT_EQ(view->subscriptionList().size(), 1u);
    EXPECT_EQ(view->subscriptionList()[0].name, "talk");
    EXPECT_FALSE(view->status().has_value());
    // Nothing open: leaving does nothing.
    box->calls.clear();
    view->leave();
    settle();
    EXPECT_TRUE(box->calls.empty());
}

TEST_F(ChannelsView, TheConfirmationNamesAChannelNotYetLoaded) {
    box->held.insert("feed");
    view->open(QStringLiteral("news"));
    EXPECT_EQ(view->confirmTitle().toStdString(), "Отписаться от канала «news»?");
    box->release("feed");
    settle();
}

TEST_F(ChannelsView, PostsAsThePageShowsThem) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    ClassicChannelPost file;
    file.id = "f1";
    file.author = "olga";
    // Half a second after the epoch, expected below as "01.01 00:00". The stamp depends on the
    // local time zone, hence the switch to UTC above.
    file.timeMS = 500;
    file.content = ClassicChannelPost::File{"plan.pdf", 1536};
    ClassicChannelPost odd;
    odd.id = "u1";
    odd.author = "olga";
    odd.content = ClassicChannelPost::Unsupported{};
    box->feeds["news"].posts = {textPost("t1", "olga", "*bold* [link]"), file, odd};
    view->open(QStringLiteral("news"));
    settle();
    const QVariantList rows = view->postRows();
    ASSERT_EQ(rows.size(), 3);
    // Markup characters reach the row as plain text, neither interpreted nor stripped.
    EXPECT_EQ(rows[0].toMap()["text"].toString().toStdString(), "*bold* [link]");
    EXPECT_EQ(rows[0].toMap()["author"].toString().toStdString(), "@olga");
    EXPECT_EQ(rows[1].toMap()["text"].toString().toStdString(), "plan.pdf · " + ClassicFileLimits::shown(1536));
    EXPECT_EQ(rows[1].toMap()["time"].toString().toStdString(), "01.01 00:00");
    EXPECT_EQ(rows[2].toMap()["text"].toString().toStdString(), std::string(ClassicChannelCopy::unsupported));
    // 1'700'000'000 s is 14 November 2023, 22:13:20 UTC; the stamp gives day, month, hours and
    // minutes, and drops the year and seconds.
    EXPECT_EQ(ClassicChannelsView::stamp(1'700'000'000'000).toStdString(), "14.11 22:13");

    ClassicChannelInfo bare{"bare", "", "", std::nullopt, 0, false};
    box->found["@bare"] = bare;
    view->close();
    view->setTyped(QStringLiteral("@bare"));
    view->find();
    settle();
    // With an empty title the name takes its place, and a count of zero is still shown.
    EXPECT_EQ(view->foundLine().toStdString(), "bare · @bare");
    EXPECT_EQ(view->foundCount().toStdString(), "Подписчиков: 0");
}

}  // namespace
}  // namespace qel
