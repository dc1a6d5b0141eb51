// The groups page's desk over a scripted mailbox: the one-action and
// sending guards, late results for a group no longer open, polls that
// change nothing, the texts and rules every control reads, and the saver's
// file name.

#include "QELChatUI/Groups/ClassicGroupsView.h"

#include "FakeGroupsMailbox.h"
#include "QELClassicMessaging/Actions/Reactions/ClassicReactionRules.h"
#include "QELClassicMessaging/Groups/Vault/ClassicGroupRefusal.h"
#include "QELClassicMessaging/Groups/Vault/GroupEditing.h"
#include "QELClassicMessaging/ClassicMailboxError.h"
#include "QtWait.h"
#include "QELClassicMessaging/Files/ClassicFileLimits.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaProperty>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

namespace qel {
namespace {

using test::FakeGroupFileDisk;
using test::FakeGroupsMailbox;
using test::groupFeedOf;
using test::groupFile;
using test::groupText;
using test::invitationOf;
using Status = ClassicGroupRecord::Status;

// Fallback shown when an exception brings no text of its own. TheErrorTexts pins it for a mailbox
// error other than disconnected, for std::runtime_error and for a thrown int, while the offline
// text below is kept for the disconnected code.
constexpr const char* failedText = "Не удалось выполнить запрос — повторите позже";
constexpr const char* offlineText = "Нет связи с сервером — повторите, когда появится";

// Turns a UTF-8 literal into a QString, for values read out of QVariant rows and QString getters.
// Getters that return std::string, such as newTitle(), are compared with the literal directly.
QString u(const char* text) { return QString::fromUtf8(text); }

// Each test gets a new fixture, so nothing carries over. The test and the view share the same box,
// clock and disk: the test scripts them through `held`, `failing` and `notice`, and reads back
// what the view asked for in `box->calls`. The view is declared last, so it is built after the
// three objects it takes and destroyed before the fixture lets go of them.
class GroupsView : public ::testing::Test {
protected:
    std::shared_ptr<FakeGroupsMailbox> box = std::make_shared<FakeGroupsMailbox>();
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    std::shared_ptr<FakeGroupFileDisk> disk = std::make_shared<FakeGroupFileDisk>();
    std::unique_ptr<ClassicGroupsView> view = std::make_unique<ClassicGroupsView>(box, clock, disk);

    // The rows show times as local text, so the zone is fixed before any feed is read. Without it
    // "02.01 01:01" in the record row test would depend on the machine; tzset() makes the C
    // library take up the new TZ.
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        // g1 and g2 are opposites on purpose: g1 has a last line, a 2 that gives it a badge and a
        // member count of 3, while g2 leaves them empty or zero. The count is 3 although four
        // members are listed below, one of whom is merely invited.
        box->groups = {ClassicGroupSummary{"g1", "Проект", {}, std::string("@ann: привет"), 5, 2, 3},
                       ClassicGroupSummary{"g2", "Дача", {}, {}, {}, 0, {}}};
        box->feeds["g1"] = groupFeedOf("g1", "Проект", {groupText("r1", "ann", "привет", 1000)});
        box->feeds["g2"] = groupFeedOf("g2", "Дача");
        box->members["g1"] = ClassicGroupMembers{"owner",
                                                 {{"ann", "member", "member", true},
                                                  {"bob", "admin", "member", true},
                                                  {"cat", "member", "invited", false},
                                                  {"me", "owner", "member", true}}};
        // The controls are closed while offline, so the tests start connected and switch it off
        // where that matters.
        view->setOnline(true);
    }
    // Held calls are let go and run to their end while box, clock and disk still exist. It does
    // not touch the view, so a test may have destroyed it already.
    void TearDown() override {
        box->releaseAll();
        settle();
    }
    // The view's actions return before their mailbox work is done, and results land when the
    // queued events run. Tests therefore look at progress texts and `busy` before settle() and at
    // the outcome after it.
    void settle() { test::drainEvents(); }
    // One pass of the 2 s poll.
    void poll() {
        // The tick must find a poll waiting on the clock. Otherwise no pass would run, and tests
        // that expect a poll to change nothing would pass for no reason.
        ASSERT_GE(clock->tick(), 1);
        settle();
    }
    // Not usable while "feed" is held or another exclusive action runs: the open would be refused
    // or stay unfinished and the asserts would fail. A failing ASSERT here leaves just this
    // helper, and the test itself goes on.
    void openGroup(const char* id) {
        view->open(QString::fromUtf8(id));
        settle();
        ASSERT_TRUE(view->feed().has_value());
        ASSERT_FALSE(view->busy());
    }
    std::string status() const { return view->status().value_or("<none>"); }
    QVariantMap row(int index) const { return view->recordRows().at(index).toMap(); }
};

// appear() reads the invitations and the list at once, without waiting for the clock, and then
// asks for the first wait.
TEST_F(GroupsView, AppearingReloadsAndPollsEveryTwoSeconds) {
    box->invitations = {invitationOf("k1", "g9", "Клуб", "ann", "ann")};
    view->appear();
    settle();
    EXPECT_EQ(box->calls, (std::vector<std::string>{"invitations", "list"}));
    EXPECT_EQ(view->me(), "me");
    EXPECT_EQ(view->invitationList().size(), 1u);
    EXPECT_EQ(view->groupList().size(), 2u);
    // The clock counts in nanoseconds, so 2'000'000'000 is 2 s. The vector has one entry because
    // the next wait is requested after a pass, not ahead of it.
    ASSERT_EQ(clock->requested, (std::vector<std::uint64_t>{2'000'000'000}));
    box->calls.clear();
    poll();
    // Nothing open: the notice, the invitations, the list.
    EXPECT_EQ(box->calls, (std::vector<std::string>{"notice", "invitations", "list"}));
    // With a group open the pass gains one step, the feed, between the notice and the invitations.
    // The order is compared exactly.
    openGroup("g1");
    box->calls.clear();
    poll();
    EXPECT_EQ(box->calls, (std::vector<std::string>{"notice", "feed g1", "invitations", "list"}));
    view->disappear();
    box->calls.clear();
    // A bare tick() instead of poll(): once the page has gone there may be nobody waiting, and
    // poll() demands a waiter.
    clock->tick();
    settle();
    EXPECT_TRUE(box->calls.empty());
}

TEST_F(GroupsView, APollThatChangesNothingRedrawsNothingAndANoticeShows) {
    view->appear();
    settle();
    openGroup("g1");
    // A spy counts from its construction, so it is made after the group is open and the redraws of
    // opening do not reach the count.
    QSignalSpy redraws(view.get(), &ClassicGroupsView::changed);
    poll();
    EXPECT_EQ(redraws.count(), 0);
    EXPECT_FALSE(view->status().has_value());
    // A notice alone is shown at the next poll.
    box->notice = "Ключ группы не отправлен @dave: ключи не подтверждены";
    poll();
    EXPECT_EQ(status(), "Ключ группы не отправлен @dave: ключи не подтверждены");
    // The count is still cumulative from the spy's start: none for the first poll and one for the
    // notice, although that pass also reread the feed, the invitations and the list.
    EXPECT_EQ(redraws.count(), 1);
    // A failing step is silent, and the steps after it still run.
    box->failing["feed"] = std::make_exception_ptr(std::runtime_error("down"));
    // Dropping g2 gives the last step a visible result. The shorter list proves that the steps
    // after the failing feed took effect and were not merely called.
    box->groups.pop_back();
    box->calls.clear();
    poll();
    EXPECT_EQ(box->calls, (std::vector<std::string>{"notice", "feed g1", "invitations", "list"}));
    EXPECT_EQ(view->groupList().size(), 1u);
    // A poll that brings no notice leaves the status line alone, and the feed's failure does not
    // overwrite it either.
    EXPECT_EQ(status(), "Ключ группы не отправлен @dave: ключи не подтверждены");
    // A changed feed is taken.
    box->failing.clear();
    box->feeds["g1"].records.push_back(groupText("r2", "bob", "ещё", 2000));
    poll();
    EXPECT_EQ(view->feed()->records.size(), 2u);
}

// The record rows are told anew only when what they show changed: a key
// typed into any field of the page leaves them alone, while a new feed, the
// connection and the own login redraw them.
TEST_F(GroupsView, AKeyTypedLeavesTheRecordRowsAlone) {
    view->appear();
    settle();
    openGroup("g1");
    // The notify signal is looked up through the meta-object instead of being named, so the spy
    // listens to the very signal that QML bindings on `records` depend on.
    const QMetaObject* meta = view->metaObject();
    const QMetaProperty records = meta->property(meta->indexOfProperty("records"));
    ASSERT_TRUE(records.hasNotifySignal());
    QSignalSpy told(view.get(), records.notifySignal());
    ASSERT_TRUE(told.isValid());
    // One row per input field: how to type into it, and how to read it back to prove that the
    // typing arrived.
    struct Key {
        const char* field;
        std::function<void(ClassicGroupsView&)> type;
        std::function<std::string(const ClassicGroupsView&)> typed;
    };
    const Key keys[] = {
        {"the draft", [](ClassicGroupsView& v) { v.setDraft(QStringLiteral("о")); },
         [](const ClassicGroupsView& v) { return v.draft(); }},
        {"the new group's title", [](ClassicGroupsView& v) { v.setNewTitle(QStringLiteral("П")); },
         [](const ClassicGroupsView& v) { return v.newTitle(); }},
        {"the new group's logins", [](ClassicGroupsView& v) { v.setNewLogins(QStringLiteral("a")); },
         [](const ClassicGroupsView& v) { return v.newLogins(); }},
        {"the new name", [](ClassicGroupsView& v) { v.setNewName(QStringLiteral("Д")); },
         [](const ClassicGroupsView& v) { return v.newName(); }},
        {"the login to invite", [](ClassicGroupsView& v) { v.setInviteLogin(QStringLiteral("d")); },
         [](const ClassicGroupsView& v) { return v.inviteLogin(); }},
    };
    for (const Key& k : keys) {
        SCOPED_TRACE(k.field);
        k.type(*view);
        settle();
        // Without this check a setter that ignored its argument would also leave the signal count
        // at zero and pass.
        EXPECT_FALSE(k.typed(*view).empty()) << "the key was not taken";
        EXPECT_EQ(told.count(), 0) << "a key redrew the records";
    }
    // The typed draft did reach the controls: the send button opened while the record rows stayed
    // as they were.
    EXPECT_TRUE(view->sendEnabled());
    poll();
    EXPECT_EQ(told.count(), 0) << "a poll that changed nothing redrew the records";
    box->feeds["g1"].records.push_back(groupText("r2", "bob", "ещё", 2000));
    poll();
    EXPECT_EQ(told.count(), 1) << "a new record";
    EXPECT_EQ(view->recordRows().size(), 2);
    view->setOnline(false);
    // Read without settle(), so setOnline() must tell of the change before it returns. The count
    // is cumulative: one for the new record, one for the connection.
    EXPECT_EQ(told.count(), 2) << "offline the menus and chips are closed";
    EXPECT_TRUE(row(0).value(QStringLiteral("menu")).toList().isEmpty());
}

// A new feed makes only the rows of the records it adds or changes: the
// others are the rows made before, shared, so a record added to a long
// group costs its row and not the group's. A new connection state makes
// every row again (their menus and chips follow it). The page's list model
// holds the same rows.
TEST_F(GroupsView, ANewFeedMakesOnlyTheRowsOfTheRecordsItAddsOrChanges) {
    std::vector<ClassicGroupRecord> records;
    for (int i = 1; i <= 5; ++i) {
        records.push_back(groupText("r" + std::to_string(i), "ann", "запись " + std::to_string(i), 1000 * i));
    }
    box->feeds["g1"] = groupFeedOf("g1", "Проект", records);
    view->appear();
    settle();
    openGroup("g1");
    // Collects the rows by record id so that two moments can be compared. QVariantMap is
    // implicitly shared, so these copies point to the view's own data, and holding them in
    // `before` keeps that data alive for the comparison.
    const auto rowsById = [&] {
        std::map<std::string, QVariantMap> out;
        for (const QVariant& row : view->recordRows()) {
            out[row.toMap().value(QStringLiteral("id")).toString().toStdString()] = row.toMap();
        }
        return out;
    };
    const auto before = rowsById();
    // Index 2 is "r3", as the ids count from 1. This feed changes one record and adds one, so r3
    // and r6 need new rows and the other four do not.
    box->feeds["g1"].records[2].reactions = std::vector<GroupRecordReaction>{{"bob", {0x1F44D}, 10, "bb"}};
    box->feeds["g1"].records.push_back(groupText("r6", "bob", "новая", 6000));
    poll();
    const auto after = rowsById();
    ASSERT_EQ(after.size(), 6u);
    for (const char* kept : {"r1", "r2", "r4", "r5"}) {
        // isSharedWith() is true only when both maps point to the same data. Comparing contents
        // would not do, because a row made again from an unchanged record would be equal too.
        EXPECT_TRUE(after.at(kept).isSharedWith(before.at(kept))) << kept << "'s row was made again";
    }
    EXPECT_FALSE(after.at("r3").isSharedWith(before.at("r3")));
    EXPECT_EQ(after.at("r3").value(QStringLiteral("chips")).toList().size(), 1) << "the reaction is not shown";
    // The list model and recordRows() are two ways to the same rows, so they must agree in count,
    // order and content after a partial update.
    ClassicGroupRecordList* list = view->recordList();
    ASSERT_EQ(list->count(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(list->row(i), view->recordRows().at(i)) << "row " << i;
    view->setOnline(false);
    const auto offline = rowsById();
    for (const auto& [id, row] : offline) {
        EXPECT_FALSE(row.isSharedWith(after.at(id))) << id << "'s row was kept across the connection";
        EXPECT_TRUE(row.value(QStringLiteral("menu")).toList().isEmpty()) << id << " offers reactions offline";
    }
}

TEST_F(GroupsView, AFailedReloadShowsItsTextAndKeepsTheLists) {
    view->appear();
    settle();
    // The box is emptied before the failure is set. If the view took anything from the failed
    // reload, or cleared its list first, two groups could not remain.
    box->groups.clear();
    box->failing["list"] = std::make_exception_ptr(ClassicMailboxError(ClassicMailboxError::Code::disconnected));
    view->reload();
    settle();
    EXPECT_EQ(status(), offlineText);
    EXPECT_EQ(view->groupList().size(), 2u);
}

// Joining is an exclusive action: from answer() until the mailbox replies, `busy` is set and the
// other exclusive actions are ignored rather than queued. When it succeeds the joined group opens
// as a new page, with nothing left over from the group shown before.
TEST_F(GroupsView, OneActionAtATimeAndTheJoinOpensTheGroup) {
    box->invitations = {invitationOf("k1", "g9", "Клуб", "bob", "ann"), invitationOf("k2", "g8", "Сад", "ann", "ann")};
    box->feeds["g9"] = groupFeedOf("g9", "Клуб", {groupText("x", "ann", "здравствуйте")});
    view->appear();
    settle();
    // A group shown before, with its members loaded.
    openGroup("g1");
    view->toggleMembers();
    settle();
    ASSERT_TRUE(view->people().has_value());
    view->setDraft(QStringLiteral("черновик"));
    view->close();
    settle();
    box->calls.clear();
    // A held call is logged when it starts but does not finish until release(), which lets the
    // test look at the view in the middle of the action.
    box->held.insert("join");
    view->answer(QStringLiteral("k1"), true);
    EXPECT_TRUE(view->busy());
    EXPECT_EQ(status(), "Вступаю…");
    EXPECT_FALSE(view->answerEnabled());
    EXPECT_FALSE(view->createEnabled());
    // Everything exclusive is refused meanwhile.
    view->answer(QStringLiteral("k2"), false);
    view->create();
    view->open(QStringLiteral("g2"));
    settle();
    // The log was cleared before the join, so this single entry shows that the second answer, the
    // create and the open of g2 never reached the mailbox, not even after the events ran.
    EXPECT_EQ(box->calls, (std::vector<std::string>{"join k1"}));
    box->release("join");
    settle();
    EXPECT_FALSE(view->busy());
    EXPECT_FALSE(view->status().has_value());
    EXPECT_EQ(view->opened(), std::optional<std::string>("g9"));
    ASSERT_TRUE(view->feed().has_value());
    EXPECT_EQ(view->feed()->title, "Клуб");
    EXPECT_TRUE(view->draft().empty());
    EXPECT_FALSE(view->people().has_value());
    EXPECT_FALSE(view->showMembers());
    // Only the answered invitation k1 has left; k2 is still there because its refusal during the
    // join was ignored.
    EXPECT_EQ(view->invitationList().size(), 1u);
    EXPECT_EQ(view->groupList().back().id, "g9");
}

// Invitations are told apart by their own key, not by their group: k1 and k2 both lead to g9, and
// declining k1 must leave k2.
TEST_F(GroupsView, AnsweringOneOfTwoInvitationsOfAGroupRemovesOnlyThatOne) {
    box->invitations = {invitationOf("k1", "g9", "Клуб", "bob", "ann"), invitationOf("k2", "g9", "Клуб", "ann", "ann")};
    view->appear();
    settle();
    const QVariantList cards = view->invitationRows();
    ASSERT_EQ(cards.size(), 2);
    // Both cards warn because two invitations name the same group. In TheInvitationCardsTexts,
    // where each group is named once, the card checked has no warning.
    for (const QVariant& card : cards) EXPECT_TRUE(card.toMap()["warning"].toBool());
    // The reread after the answer is made to fail, so k1 can disappear only if the view removes it
    // by itself. That failure stays silent: the status ends up empty.
    box->failing["invitations"] = std::make_exception_ptr(std::runtime_error("down"));
    view->answer(QStringLiteral("k1"), false);
    EXPECT_EQ(status(), "Отклоняю…");
    settle();
    ASSERT_EQ(view->invitationList().size(), 1u);
    EXPECT_EQ(view->invitationList().front().key, "k2");
    EXPECT_FALSE(view->opened().has_value());
    EXPECT_FALSE(view->status().has_value());
    // A refusal shows its own text and keeps the list.
    box->failing.clear();
    // Here the answer itself is refused, so the card must stay and can be answered again.
    box->failing["decline"] = std::make_exception_ptr(ClassicGroupRefusal("Приглашение больше не действует"));
    view->answer(QStringLiteral("k2"), false);
    settle();
    EXPECT_EQ(status(), "Приглашение больше не действует");
    EXPECT_EQ(view->invitationList().size(), 1u);
    EXPECT_FALSE(view->busy());
}

TEST_F(GroupsView, TheInvitationCardsTexts) {
    // Three shapes of a card: k1 has no title, an inviter other than the owner and unconfirmed
    // keys; k2 was sent by the owner; k3 names no inviter.
    box->invitations = {invitationOf("k1", "g9", "", "bob", "ann", false), invitationOf("k2", "g8", "Сад", "ann", "ann"),
                        invitationOf("k3", "g7", "Без автора", "", "ann")};
    view->appear();
    settle();
    const QVariantMap first = view->invitationRows().at(0).toMap();
    // An empty title is replaced by the word «Группа», so the headline never shows empty quotes.
    EXPECT_EQ(first["headline"].toString(), u("Вас пригласили в группу «Группа» (@bob)"));
    EXPECT_FALSE(first["warning"].toBool());
    EXPECT_TRUE(first["unvouched"].toBool());
    EXPECT_EQ(first["unvouchedText"].toString(), u("Ключи пригласившего не подтверждены"));
    EXPECT_EQ(first["ownerLine"].toString(), u("Владелец @ann:"));
    EXPECT_TRUE(first["showsBy"].toBool());
    EXPECT_EQ(first["byLine"].toString(), u("Пригласил @bob:"));
    EXPECT_EQ(first["byFP"].toString(), u("cc33 dd44"));
    const QVariantMap second = view->invitationRows().at(1).toMap();
    EXPECT_EQ(second["headline"].toString(), u("Вас пригласили в группу «Сад» (@ann)"));
    // The inviter's own line is shown only if it adds something: k2's inviter is the owner,
    // already named in the owner line, and k3 has none, which also drops the bracket from its
    // headline.
    EXPECT_FALSE(second["showsBy"].toBool());
    EXPECT_FALSE(second["unvouched"].toBool());
    EXPECT_EQ(view->invitationRows().at(2).toMap()["headline"].toString(), u("Вас пригласили в группу «Без автора»"));
    EXPECT_FALSE(view->invitationRows().at(2).toMap()["showsBy"].toBool());
    // Offline nothing may be answered.
    view->setOnline(false);
    EXPECT_FALSE(view->answerEnabled());
    EXPECT_FALSE(view->createEnabled());
}

// A refused create leaves the form open with both fields as typed, so the user can correct them. A
// successful one empties and closes the form and opens the new group.
TEST_F(GroupsView, CreatingCutsTheLoginsAndOpensTheNewGroup) {
    view->appear();
    settle();
    view->setCreating(true);
    view->setNewTitle(QStringLiteral("  Проект "));
    // Commas, semicolons, spaces, tabs and line breaks all separate, and empty pieces are dropped:
    // this gives anna, bob, carl and Anna. "anna" and "Anna" both go on, since the view does not
    // fold case or merge them.
    view->setNewLogins(QStringLiteral("anna, bob;;\tcarl\nAnna "));
    box->failing["create"] = std::make_exception_ptr(ClassicGroupRefusal("Такого логина нет"));
    view->create();
    EXPECT_EQ(status(), "Создаю группу…");
    settle();
    EXPECT_EQ(status(), "Такого логина нет");
    EXPECT_TRUE(view->creating());
    EXPECT_EQ(view->newTitle(), "  Проект ");
    EXPECT_EQ(view->newLogins(), "anna, bob;;\tcarl\nAnna ");
    EXPECT_FALSE(view->busy());
    box->failing.clear();
    box->notice = "Ключ группы не отправлен @carl: ключи не подтверждены";
    view->create();
    settle();
    // The title is passed on exactly as typed, outer spaces included. This differs from rename(),
    // which tidies the title before sending it.
    EXPECT_EQ(box->createdTitle, "  Проект ");
    EXPECT_EQ(box->createdMembers, (std::vector<std::string>{"anna", "bob", "carl", "Anna"}));
    EXPECT_FALSE(view->creating());
    EXPECT_TRUE(view->newTitle().empty());
    EXPECT_TRUE(view->newLogins().empty());
    // The notice left by the group work takes the place of the progress text. It is handed out
    // once, so the second create below ends with no status.
    EXPECT_EQ(status(), "Ключ группы не отправлен @carl: ключи не подтверждены");
    EXPECT_EQ(view->opened(), std::optional<std::string>("g-new"));
    ASSERT_TRUE(view->feed().has_value());
    EXPECT_EQ(view->groupList().back().id, "g-new");
    // Without a notice the progress text goes away.
    view->close();
    settle();
    view->create();
    settle();
    EXPECT_FALSE(view->status().has_value());
}

// Two ways for a feed to arrive late: an open that was closed before its answer, and a poll's read
// that outlives the page it was made for.
TEST_F(GroupsView, ALateFeedForAGroupNoLongerOpenIsDropped) {
    view->appear();
    settle();
    box->held.insert("feed");
    view->open(QStringLiteral("g1"));
    EXPECT_TRUE(view->busy());
    // While the first feed is still on its way, the page must not claim that the group has no
    // records.
    EXPECT_TRUE(view->showsNoRecords() == false);
    view->close();
    // The cancelled open still holds `busy` until it ends.
    EXPECT_TRUE(view->busy());
    // close() cleared the page but not `busy`, so this open is ignored; otherwise the late g1
    // answer and a g2 read would be under way together.
    view->open(QStringLiteral("g2"));
    EXPECT_FALSE(view->opened().has_value());
    box->release("feed");
    settle();
    EXPECT_FALSE(view->busy());
    EXPECT_FALSE(view->feed().has_value());
    EXPECT_FALSE(view->status().has_value());
    // A poll's feed read of one group lands not in the next one's page.
    openGroup("g1");
    // This time the read belongs to the poll, which does not set `busy`. Opening g2 is therefore
    // accepted while g1's read is still held, and both feed reads finish on the one release; the
    // page must end up with g2.
    box->held.insert("feed");
    clock->tick();
    settle();
    ASSERT_EQ(box->calls.back(), "feed g1");
    view->close();
    settle();
    view->open(QStringLiteral("g2"));
    box->release("feed");
    settle();
    ASSERT_TRUE(view->feed().has_value());
    EXPECT_EQ(view->feed()->group, "g2");
    EXPECT_EQ(view->opened(), std::optional<std::string>("g2"));
    // A failed open shows the error.
    view->close();
    settle();
    box->failing["feed"] = std::make_exception_ptr(std::runtime_error("broken"));
    view->open(QStringLiteral("g1"));
    settle();
    EXPECT_EQ(status(), failedText);
}

// Posts, file sends and member reads do not hold `busy`, so the user may move to another group
// while they run. Their results must then leave the new page's feed, members and draft alone.
TEST_F(GroupsView, LatePostsFilesAndMembersForAnotherGroupLeaveItsPageAlone) {
    view->appear();
    settle();
    openGroup("g1");
    disk->chosen["/tmp/a.bin"] = Bytes{1};
    box->held.insert("post");
    box->held.insert("file");
    box->held.insert("members");
    view->setDraft(QStringLiteral("в первую"));
    view->post();
    view->toggleMembers();
    settle();
    view->close();
    settle();
    // openGroup() asserts that the view is not busy, so it also proves that the pending post and
    // member read of g1 do not block opening g2.
    openGroup("g2");
    box->release("post");
    box->release("members");
    settle();
    EXPECT_EQ(view->feed()->group, "g2");
    EXPECT_TRUE(view->feed()->records.empty());
    EXPECT_FALSE(view->people().has_value());
    EXPECT_FALSE(view->sending());
    // The draft of g2 is its own.
    EXPECT_TRUE(view->draft().empty());
    view->close();
    settle();
    openGroup("g1");
    view->attach(QUrl::fromLocalFile(QStringLiteral("/tmp/a.bin")));
    EXPECT_TRUE(view->sending());
    view->close();
    settle();
    openGroup("g2");
    box->release("file");
    settle();
    EXPECT_FALSE(view->sending());
    EXPECT_EQ(view->feed()->group, "g2");
    // Leaving the page does not call the send off: the file still reaches g1, and only its effect
    // on the visible page is dropped.
    EXPECT_EQ(box->feeds["g1"].records.back().kind, "file");
    EXPECT_TRUE(view->feed()->records.empty());
}

// The view is destroyed while its calls are suspended in the mailbox. When they resume they must
// neither touch the view nor start the follow-up reads it would have asked for.
TEST_F(GroupsView, AViewGoneMidCallLeavesItsTasksHarmless) {
    view->appear();
    settle();
    openGroup("g1");
    view->toggleMembers();
    settle();
    // Holding these six covers each kind of call in flight below: a post, a reaction, a member
    // removal and the poll, which stops at its first step, the notice.
    for (const char* op : {"feed", "post", "react", "members", "remove", "notice"}) box->held.insert(op);
    view->setDraft(QStringLiteral("текст"));
    view->post();
    view->react(QStringLiteral("r1"), 0x1F44D);
    view->remove(QStringLiteral("ann"));
    clock->tick();
    settle();
    view.reset();
    box->releaseAll();
    settle();
    // What the user had already asked for is still carried out, once each.
    EXPECT_EQ(box->count("post g1 текст"), 1);
    EXPECT_EQ(box->count("remove g1 ann"), 1);
    // Nothing was asked after the page went.
    EXPECT_EQ(box->count("members g1"), 1);
}

TEST_F(GroupsView, PostingGuardsAndTheDraft) {
    view->appear();
    settle();
    openGroup("g1");
    // The last draft is a character outside ASCII that counts as blank as well, so a check for
    // ASCII spaces, tabs and line breaks alone would wrongly open the button.
    for (const char* draft : {"", "   ", " \n\t ", "\xE2\x80\xA8"}) {
        view->setDraft(QString::fromUtf8(draft));
        EXPECT_FALSE(view->sendEnabled()) << draft;
    }
    view->setDraft(QStringLiteral("  привет  "));
    EXPECT_TRUE(view->sendEnabled());
    view->setOnline(false);
    EXPECT_FALSE(view->sendEnabled());
    EXPECT_FALSE(view->fileEnabled());
    view->setOnline(true);
    box->held.insert("post");
    view->post();
    EXPECT_TRUE(view->sending());
    EXPECT_FALSE(view->sendEnabled());
    EXPECT_FALSE(view->fileEnabled());
    // A second post() during the first is ignored; the count of one further down depends on it.
    view->post();
    // The poll leaves the feed alone while a post runs.
    box->calls.clear();
    poll();
    EXPECT_EQ(box->count("notice"), 1);
    EXPECT_EQ(box->count("list"), 1);
    EXPECT_EQ(box->count("feed g1"), 0);
    box->release("post");
    settle();
    // The text is sent untrimmed: the three spaces after g1 are the log's separator and the two
    // that the draft begins with. Blanks matter to the guard, not to what is posted.
    EXPECT_EQ(box->count("post g1   привет  "), 1);
    EXPECT_FALSE(view->sending());
    EXPECT_TRUE(view->draft().empty());
    EXPECT_EQ(view->feed()->records.back().text, "  привет  ");
    // A draft typed on during the post stays; a failed post keeps it.
    view->setDraft(QStringLiteral("второе"));
    // release() ended the earlier hold, so it has to be set again.
    box->held.insert("post");
    view->post();
    // The draft is emptied after a post only if it is still the text that was sent. Here it has
    // grown meanwhile, so clearing it would lose what was typed.
    view->setDraft(QStringLiteral("второе и третье"));
    box->release("post");
    settle();
    EXPECT_EQ(view->draft(), "второе и третье");
    box->failing["post"] = std::make_exception_ptr(ClassicGroupRefusal("Вы не участник этой группы"));
    view->post();
    settle();
    EXPECT_EQ(view->draft(), "второе и третье");
    EXPECT_EQ(status(), "Вы не участник этой группы");
    // A successful post clears the status line.
    box->failing.clear();
    view->post();
    settle();
    EXPECT_FALSE(view->status().has_value());
}

TEST_F(GroupsView, ASendingFileGoesUnderItsLastNameAndAnUnreadableOneGoesNowhere) {
    view->appear();
    settle();
    openGroup("g1");
    view->setImporting(true);
    view->attach(QUrl::fromLocalFile(QStringLiteral("/nowhere/missing.bin")));
    // Checked before settle(): attach() closes the file picker at once, whether or not the file
    // can be read.
    EXPECT_FALSE(view->importing());
    settle();
    EXPECT_EQ(status(), failedText);
    EXPECT_EQ(box->count("file g1 missing.bin file"), 0);
    EXPECT_FALSE(view->sending());
    // Over 32 MiB: refused with the size text, nothing sent.
    disk->chosen["/home/me/huge.bin"] = Bytes(33'554'433);
    view->attach(QUrl::fromLocalFile(QStringLiteral("/home/me/huge.bin")));
    settle();
    // The limit is handed to the disk along with the read request, so the disk side knows how much
    // may be taken at most.
    EXPECT_EQ(disk->most, std::optional<std::int64_t>(33'554'432));
    EXPECT_EQ(status(), "Файл больше 32 МБ: через сервер не отправить");
    EXPECT_TRUE(box->sentFiles.empty());
    EXPECT_FALSE(view->sending());
    disk->chosen["/home/me/Документы/план.pdf"] = Bytes{1, 2, 3};
    view->attach(QUrl::fromLocalFile(QStringLiteral("/home/me/Документы/план.pdf")));
    EXPECT_TRUE(view->sending());
    settle();
    ASSERT_EQ(box->sentFiles.size(), 1u);
    // Just the last part of the path is sent. The folder names on the user's computer do not leave
    // it.
    EXPECT_EQ(box->sentFiles[0].first, "план.pdf");
    EXPECT_EQ(box->sentFiles[0].second, (Bytes{1, 2, 3}));
    EXPECT_FALSE(view->sending());
    EXPECT_EQ(view->feed()->records.back().kind, "file");
}

// The name comes from the record's sender, so the view reduces it to a plain file name before the
// save dialog sees it. Each case runs the whole way: open, download, propose, save.
TEST_F(GroupsView, TheSaverIsOfferedOnlyACleanName) {
    struct Case {
        std::string sent;
        std::string proposed;
    };
    std::string longName;
    // Each "ж" takes two bytes in UTF-8. With ".pdf" the name is 200 × 2 + 4 = 404 bytes, and the
    // fitted one 125 × 2 + 4 = 254; one more letter would make 256, past the 255 bytes common file
    // systems allow. The cut falls between letters and keeps the extension.
    for (int i = 0; i < 200; ++i) longName += "ж";
    std::string fitted;
    for (int i = 0; i < 125; ++i) fitted += "ж";
    // The rules behind the pairs: everything up to the last slash or backslash goes, control
    // characters and the invisible character that opens the seventh name become "_", and an empty
    // name becomes "file".
    const Case cases[] = {
        {"отчёт.pdf", "отчёт.pdf"},
        {longName + ".pdf", fitted + ".pdf"},  // 404 bytes: cut to what a file system takes
        {"../../.bashrc", ".bashrc"},
        {"a/b", "b"},
        {"..\\..\\autorun.inf", "autorun.inf"},
        {"bad\x07name\x1b.txt", "bad_name_.txt"},
        {"\xE2\x80\xAEgnp.exe", "_gnp.exe"},
        {"", "file"},
    };
    // Gathers the folder of every proposal. One entry at the end means that names with "../" in
    // them did not move the proposed path.
    std::set<std::string> folders;
    view->appear();
    settle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        // The feed is replaced for each case, so the group is closed at the end of the loop body
        // and opened anew to read it.
        box->feeds["g1"].records = {groupFile("f1", "ann", c.sent, 3)};
        box->files["f1"] = Bytes{7, 8, 9};
        openGroup("g1");
        view->download(QStringLiteral("f1"));
        settle();
        ASSERT_TRUE(view->exporting());
        EXPECT_EQ(view->exportName(), c.proposed);
        EXPECT_EQ(view->exportUrl().fileName().toStdString(), c.proposed);
        // Whatever the name, the proposal stays in one folder.
        folders.insert(QFileInfo(view->exportUrl().toLocalFile()).absolutePath().toStdString());
        ASSERT_TRUE(view->exportFile().has_value());
        // No settle() follows, so exportTo() must write and drop the held file before it returns.
        // The user's choice decides the target, while the cleaned name is passed along beside it.
        view->exportTo(QUrl::fromLocalFile(QStringLiteral("/home/me/saved.bin")));
        EXPECT_FALSE(view->exporting());
        EXPECT_FALSE(view->exportFile().has_value());
        ASSERT_FALSE(disk->saved.empty());
        EXPECT_EQ(disk->saved.back().name, c.proposed);
        EXPECT_EQ(disk->saved.back().target, "/home/me/saved.bin");
        EXPECT_EQ(disk->saved.back().bytes, (Bytes{7, 8, 9}));
        view->close();
        settle();
    }
    EXPECT_EQ(folders.size(), 1u);
    // A failed write says so; a closed saver keeps nothing.
    openGroup("g1");
    disk->saveFails = true;
    view->download(QStringLiteral("f1"));
    settle();
    view->exportTo(QUrl::fromLocalFile(QStringLiteral("/home/me/saved.bin")));
    EXPECT_EQ(status(), failedText);
    // The failed write consumed its file, so a new download is needed before the saver can be
    // dismissed.
    view->download(QStringLiteral("f1"));
    settle();
    view->exportClosed();
    EXPECT_FALSE(view->exportFile().has_value());
    EXPECT_FALSE(view->exporting());
    // A failed download shows its text and opens no saver.
    box->failing["bytes"] = std::make_exception_ptr(ClassicGroupRefusal("Файл повреждён"));
    view->download(QStringLiteral("f1"));
    settle();
    EXPECT_EQ(status(), "Файл повреждён");
    EXPECT_FALSE(view->exporting());
}

// One feed holds every state and kind the rows tell apart, and the indices below follow its order:
// 0 waiting, 1 queued, 2 and 3 failed, 4 sent, 5 received, 6 an unknown kind, 7 and 8 files.
TEST_F(GroupsView, RecordRowsStatesContentChipsAndMenus) {
    ClassicGroupRecord waiting = groupText("w", "me", "ждёт", 1000, true, Status::waiting);
    ClassicGroupRecord queued = groupText("q", "me", "в очереди", 1000, true, Status::queued);
    ClassicGroupRecord failedBare = groupText("f", "me", "сбой", 1000, true, Status::failed);
    ClassicGroupRecord failedWhy = failedBare;
    failedWhy.id = "f2";
    failedWhy.failure = "Ящик адресата переполнен";
    ClassicGroupRecord sent = groupText("s", "me", "ушло", 1000, true, Status::sent);
    // Two people chose 0x1F44D and one of them also 0x2764, so this row has two chips: the first
    // counts 2 and is marked as the user's own.
    sent.reactions = std::vector<GroupRecordReaction>{{"ann", {0x1F44D}, 10, "aa"}, {"me", {0x1F44D, 0x2764}, 20, "bb"}};
    // 90'061'000 ms is 90'061 s: one day (86'400), one hour (3'600), one minute (60) and one
    // second after the epoch. In UTC that is 2 January, 01:01.
    ClassicGroupRecord theirs = groupText("t", "ann", "чужое", 90'061'000, false, Status::received);
    theirs.reactions = std::vector<GroupRecordReaction>{{"bob", {0x1F525}, 10, "cc"}};
    ClassicGroupRecord odd("u", "ann", false, "meme", "что-то", std::nullopt, 1000, Status::received);
    box->feeds["g1"].records = {waiting, queued, failedBare, failedWhy, sent, theirs, odd,
                                groupFile("fs", "ann", "план.pdf", 1536), groupFile("fn", "ann", "без размера", {})};
    view->appear();
    settle();
    openGroup("g1");
    EXPECT_EQ(row(0)["state"].toString(), u("ждёт новый ключ группы"));
    EXPECT_EQ(row(1)["state"].toString(), u("отправляется"));
    // A failed record without a reason falls back to the general text, while the next one shows
    // the reason it carries.
    EXPECT_EQ(row(2)["state"].toString(), u(failedText));
    EXPECT_TRUE(row(2)["failed"].toBool());
    EXPECT_EQ(row(3)["state"].toString(), u("Ящик адресата переполнен"));
    EXPECT_EQ(row(4)["state"].toString(), QString());
    EXPECT_EQ(row(5)["state"].toString(), QString());
    EXPECT_EQ(row(5)["time"].toString(), u("02.01 01:01"));
    EXPECT_EQ(row(5)["author"].toString(), u("@ann"));
    EXPECT_EQ(row(6)["kind"].toString(), u("unsupported"));
    // The original text of an unknown kind is not shown; a fixed sentence stands in its place.
    EXPECT_EQ(row(6)["text"].toString(), u("Сообщение не поддерживается этой версией"));
    // The size follows the name after a dot, in the wording of ClassicFileLimits::shown(). A file
    // without a size shows its name alone, with no separator left hanging.
    EXPECT_EQ(row(7)["text"].toString(), u("план.pdf · ") + QString::fromStdString(ClassicFileLimits::shown(1536)));
    EXPECT_EQ(row(8)["text"].toString(), u("без размера"));
    // Unsent own records and unknown kinds take no reactions.
    for (int i : {0, 1, 2, 6}) {
        EXPECT_TRUE(row(i)["menu"].toList().isEmpty()) << i;
        EXPECT_FALSE(row(i)["chipsEnabled"].toBool()) << i;
    }
    const QVariantList menu = row(5)["menu"].toList();
    ASSERT_EQ(menu.size(), 6);
    EXPECT_EQ(menu.at(0).toMap()["code"].toInt(), 0x1F44D);
    EXPECT_EQ(menu.at(5).toMap()["code"].toInt(), 0x1F525);
    // Clearing is offered only where the user has a reaction to take back: row 5 carries bob's
    // alone, row 4 has one from "me".
    EXPECT_FALSE(row(5)["offersClear"].toBool());
    EXPECT_TRUE(row(4)["offersClear"].toBool());
    const QVariantList chips = row(4)["chips"].toList();
    ASSERT_EQ(chips.size(), 2);
    EXPECT_EQ(chips.at(0).toMap()["code"].toInt(), 0x1F44D);
    EXPECT_EQ(chips.at(0).toMap()["label"].toString(), u("\xF0\x9F\x91\x8D 2"));
    EXPECT_TRUE(chips.at(0).toMap()["mine"].toBool());
    EXPECT_FALSE(row(5)["chips"].toList().at(0).toMap()["mine"].toBool());
    EXPECT_EQ(view->lastRecordId(), u("fn"));
    // Offline: no menu, no chips to press, no download.
    view->setOnline(false);
    EXPECT_TRUE(row(5)["menu"].toList().isEmpty());
    EXPECT_FALSE(row(4)["chipsEnabled"].toBool());
    EXPECT_FALSE(row(4)["offersClear"].toBool());
    EXPECT_FALSE(view->downloadEnabled());
}

// Reactions are not exclusive: the two calls below are made without waiting, and both reach the
// mailbox in order. A success rereads the feed, a failure does not.
TEST_F(GroupsView, ReactionsRereadTheFeedOrShowTheirRefusal) {
    view->appear();
    settle();
    openGroup("g1");
    // Added behind the view's back and not polled for, so it can turn up on the page only through
    // the reread after a reaction.
    box->feeds["g1"].records.push_back(groupText("r2", "bob", "новое", 3000));
    view->react(QStringLiteral("r1"), 0x1F525);
    view->clearReactions(QStringLiteral("r1"));
    settle();
    // An empty value stands for clearing one's reactions.
    EXPECT_EQ(box->reactions, (std::vector<std::optional<std::uint32_t>>{0x1F525, std::nullopt}));
    EXPECT_EQ(view->feed()->records.size(), 2u);
    struct Case {
        std::exception_ptr error;
        std::string shown;
    };
    // Reactions have a fallback of their own. Only ClassicReactionRefusal shows its text; a
    // ClassicGroupRefusal, which failureText() would show word for word, is replaced here by the
    // general reaction text.
    const Case cases[] = {
        {std::make_exception_ptr(ClassicReactionRefusal(std::string("На это сообщение реакцию поставить нельзя"))),
         "На это сообщение реакцию поставить нельзя"},
        {std::make_exception_ptr(ClassicGroupRefusal("Вы не участник этой группы")), "Реакция не отправлена"},
        {std::make_exception_ptr(std::runtime_error("boom")), "Реакция не отправлена"},
    };
    for (const Case& c : cases) {
        box->failing["react"] = c.error;
        box->calls.clear();
        view->react(QStringLiteral("r1"), 0x1F44D);
        settle();
        EXPECT_EQ(status(), c.shown);
        EXPECT_EQ(box->count("feed g1"), 0);
    }
}

TEST_F(GroupsView, TheHeaderAndThePreviewLines) {
    view->appear();
    settle();
    EXPECT_EQ(ClassicGroupsView::preview(view->groupList()[0]), "3 участника · @ann: привет");
    EXPECT_EQ(ClassicGroupsView::preview(view->groupList()[1]), "");
    // The ending text wins: the last line and the count of 5 are both set, yet neither appears.
    EXPECT_EQ(ClassicGroupsView::preview(ClassicGroupSummary{"g", "t", std::string("Группа удалена"),
                                                             std::string("x"), {}, 0, 5}),
              "Группа удалена");
    // The Russian noun follows the number: 21 takes the singular form, as 1 does, while 3 above
    // takes another.
    EXPECT_EQ(ClassicGroupsView::preview(ClassicGroupSummary{"g", "t", {}, {}, {}, 0, 21}), "21 участник");
    EXPECT_EQ(ClassicGroupsView::preview(ClassicGroupSummary{"g", "t", {}, std::string("x"), {}, 0, {}}), "x");
    const QVariantList rows = view->groupRows();
    EXPECT_TRUE(rows.at(0).toMap()["badge"].toBool());
    EXPECT_FALSE(rows.at(1).toMap()["badge"].toBool());
    openGroup("g1");
    // The count comes from the group's summary, as the members have not been loaded here. g2 has
    // none, so its header stays empty instead of showing a zero.
    EXPECT_EQ(view->memberCount(), u("3 участника"));
    view->close();
    settle();
    openGroup("g2");
    EXPECT_EQ(view->memberCount(), QString());
    // An ended group shows its notice and no composer; a blocked one its reason.
    box->feeds["g2"].blocked = "Ключ текущей эпохи группы ещё не получен — повторите позже";
    poll();
    EXPECT_TRUE(view->showsBlocked());
    EXPECT_FALSE(view->showsComposer());
    // `blocked` is still set from the step before, so this also shows that an ended group's notice
    // takes precedence over a block.
    box->feeds["g2"].ended = "Вы больше не участник группы";
    poll();
    EXPECT_TRUE(view->hasEnded());
    EXPECT_FALSE(view->showsBlocked());
    EXPECT_FALSE(view->showsComposer());
    EXPECT_EQ(view->endedText(), u("Вы больше не участник группы"));
}

// The table fixes who may do what. The owner may change the role of anyone who has joined and
// remove anyone but himself. An admin may remove plain and invited members, but not the owner,
// another admin or himself, and changes no roles. A member is offered nothing.
TEST_F(GroupsView, WhatTheMembersPanelOffersEachViewer) {
    const std::vector<ClassicGroupMember> people = {{"ann", "member", "member", true},
                                                    {"bob", "admin", "member", true},
                                                    {"cat", "member", "invited", false},
                                                    {"me", "owner", "member", true},
                                                    {"dan", "admin", "member", true}};
    struct Case {
        std::string viewer;  // own role
        std::string me;
        // per member of `people`: role button, remove button
        std::vector<std::pair<bool, bool>> offers;
        bool leader;
        const char* leave;
    };
    // Invited cat shows that the two buttons are separate: the owner can withdraw her, but a role
    // can be changed only once someone has joined.
    const Case cases[] = {
        {"owner", "me", {{true, true}, {true, true}, {false, true}, {false, false}, {true, true}}, true,
         "Удалить группу"},
        {"admin", "bob", {{false, true}, {false, false}, {false, true}, {false, false}, {false, false}}, true,
         "Выйти из группы"},
        {"member", "ann", {{false, false}, {false, false}, {false, false}, {false, false}, {false, false}}, false,
         "Выйти из группы"},
    };
    view->appear();
    settle();
    openGroup("g1");
    // Before the list is loaded the viewer counts as a plain member.
    EXPECT_FALSE(view->leader());
    EXPECT_EQ(view->leaveLabel(), u("Выйти из группы"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.viewer);
        box->login = c.me;
        box->members["g1"] = ClassicGroupMembers{c.viewer, people};
        // The reload takes up the new login and the toggle reads the members with the new role.
        // Both are needed, since a row's buttons depend on the viewer's role and on which row is
        // his own.
        view->reload();
        view->toggleMembers();
        settle();
        ASSERT_TRUE(view->showMembers());
        ASSERT_TRUE(view->people().has_value());
        EXPECT_EQ(view->leader(), c.leader);
        EXPECT_EQ(view->leaveLabel(), u(c.leave));
        const QVariantList rows = view->memberRows();
        ASSERT_EQ(rows.size(), 5);
        for (std::size_t i = 0; i < people.size(); ++i) {
            SCOPED_TRACE(people[i].login);
            EXPECT_EQ(rows.at(static_cast<int>(i)).toMap()["offersRole"].toBool(), c.offers[i].first);
            EXPECT_EQ(rows.at(static_cast<int>(i)).toMap()["offersRemove"].toBool(), c.offers[i].second);
        }
        // Closes the panel so that the next round's toggle opens it and rereads, rather than
        // closing it.
        view->toggleMembers();
        EXPECT_FALSE(view->showMembers());
    }
    // The people stay loaded with the panel closed. The viewer is now a plain member, so the
    // labels are filled in even where the button is not offered.
    const QVariantList rows = view->memberRows();
    EXPECT_EQ(rows.at(1).toMap()["roleLabel"].toString(), u("Снять"));
    EXPECT_FALSE(rows.at(1).toMap()["makeAdmin"].toBool());
    EXPECT_EQ(rows.at(0).toMap()["roleLabel"].toString(), u("Сделать администратором"));
    EXPECT_EQ(rows.at(2).toMap()["roleLine"].toString(), u("участник · приглашён(а)"));
    EXPECT_EQ(rows.at(3).toMap()["roleLine"].toString(), u("владелец"));
    EXPECT_EQ(rows.at(1).toMap()["roleLine"].toString(), u("администратор"));
}

TEST_F(GroupsView, InvitingTrimsEmptiesTheFieldAndRefreshes) {
    view->appear();
    settle();
    openGroup("g1");
    view->toggleMembers();
    settle();
    for (const char* typed : {"", "  ", " \t "}) {
        view->setInviteLogin(QString::fromUtf8(typed));
        EXPECT_FALSE(view->inviteEnabled()) << typed;
    }
    view->setInviteLogin(QStringLiteral(" \tdave  "));
    EXPECT_TRUE(view->inviteEnabled());
    box->inviteMessage = "Ключ группы не отправлен @dave: ключи не подтверждены";
    box->held.insert("invite");
    view->invite();
    // The field is emptied when the invitation is sent, not when it succeeds; the refusal at the
    // end of this test leaves it empty too.
    EXPECT_TRUE(view->inviteLogin().empty());
    EXPECT_TRUE(view->busy());
    EXPECT_FALSE(view->membersEnabled());
    // Cleared before any events have run, so the invite call itself is still to be logged and
    // heads the list below.
    box->calls.clear();
    box->release("invite");
    settle();
    // After a change of members the panel, the feed and the group list are reread, in that order.
    EXPECT_EQ(box->calls, (std::vector<std::string>{"invite g1 dave", "members g1", "feed g1", "list"}));
    EXPECT_EQ(status(), "Ключ группы не отправлен @dave: ключи не подтверждены");
    EXPECT_FALSE(view->busy());
    // No message: the group work's notice, or nothing.
    box->inviteMessage.reset();
    box->notice = "Состав группы «Проект» отстал — ждём ведущего";
    view->setInviteLogin(QStringLiteral("erin"));
    view->invite();
    settle();
    // The status after an invitation is its own message if there is one, otherwise the notice,
    // otherwise nothing. The notice is used up here, so the next invitation ends with an empty
    // line.
    EXPECT_EQ(status(), "Состав группы «Проект» отстал — ждём ведущего");
    view->setInviteLogin(QStringLiteral("fred"));
    view->invite();
    settle();
    EXPECT_FALSE(view->status().has_value());
    // A refusal shows its text, the field is empty all the same, and the
    // panel is reread; a failed reread leaves it without members.
    box->failing["invite"] = std::make_exception_ptr(GroupEditRefusal("@gus нет в подписанном составе — сначала подтвердите ключи"));
    box->failing["members"] = std::make_exception_ptr(std::runtime_error("down"));
    view->setInviteLogin(QStringLiteral("gus"));
    view->invite();
    settle();
    EXPECT_TRUE(view->inviteLogin().empty());
    EXPECT_EQ(status(), "@gus нет в подписанном составе — сначала подтвердите ключи");
    EXPECT_FALSE(view->people().has_value());
}

TEST_F(GroupsView, RenamingChecksTheTitleOnTheScreen) {
    view->appear();
    settle();
    openGroup("g1");
    view->startRename();
    EXPECT_TRUE(view->renaming());
    EXPECT_EQ(view->newName(), "Проект");
    // Ends with a blank outside ASCII; it is trimmed like the others, which leaves an empty title.
    view->setNewName(QString::fromUtf8(" \n\t\xE2\x80\x83 "));
    view->rename();
    EXPECT_EQ(status(), "Введите название группы");
    EXPECT_TRUE(view->renaming());
    // One character over the limit of 64. The view refuses it on the spot: the text is there
    // without settle() and the form stays open.
    const std::string long65(65, 'a');
    view->setNewName(QString::fromStdString(long65));
    view->rename();
    EXPECT_EQ(status(), "Название — не больше 64 знаков");
    EXPECT_TRUE(view->renaming());
    EXPECT_TRUE(box->calls.back() != "rename g1 " + long65);
    // 64 scalars of two bytes each pass.
    std::string cyrillic;
    // 64 letters are 128 bytes in UTF-8, so the limit must count characters; counted in bytes,
    // this title would be refused.
    for (int i = 0; i < 64; ++i) cyrillic += "я";
    view->setNewName(QString::fromStdString(cyrillic));
    view->rename();
    settle();
    EXPECT_EQ(box->count("rename g1 " + cyrillic), 1);
    EXPECT_FALSE(view->renaming());
    view->startRename();
    // Blanks at the ends are dropped and each run inside becomes one space, so the line breaks and
    // tab vanish and "Новый проект" is sent.
    view->setNewName(QString::fromUtf8("  Новый \n\n  проект\t "));
    view->rename();
    settle();
    EXPECT_EQ(box->count("rename g1 Новый проект"), 1);
    EXPECT_EQ(view->feed()->title, "Новый проект");
    // Cancelling keeps the typed text until the form opens again.
    view->startRename();
    // startRename() fills the field from the current title, so this leftover is overwritten the
    // next time the form opens.
    view->setNewName(QStringLiteral("черновик"));
    view->cancelRename();
    EXPECT_FALSE(view->renaming());
    EXPECT_EQ(view->newName(), "черновик");
}

// The choice between leaving and deleting is fixed when the confirmation opens, so the button does
// what the question said even if the role changes meanwhile.
TEST_F(GroupsView, TheConfirmationAsksAsTheRoleWasWhenItShowed) {
    view->appear();
    settle();
    openGroup("g1");
    // Not loaded: leaving, even for the owner.
    view->setConfirmLeave(true);
    EXPECT_EQ(view->confirmQuestion(),
              u("Выйти из группы «Проект»? Прежняя переписка останется на этом компьютере."));
    EXPECT_EQ(view->confirmButton(), u("Выйти из группы"));
    view->setConfirmLeave(false);
    EXPECT_TRUE(box->calls.back() != "leave g1");
    view->toggleMembers();
    settle();
    view->setConfirmLeave(true);
    EXPECT_EQ(view->confirmQuestion(),
              u("Удалить группу «Проект» для всех участников? Прежняя переписка останется у них на компьютерах."));
    EXPECT_EQ(view->confirmButton(), u("Удалить группу"));
    // The members reread meanwhile does not change the question asked.
    box->members["g1"].role = "member";
    view->toggleMembers();
    view->toggleMembers();
    settle();
    // Still deletes, as asked. The confirmation and the members panel close at once, before the
    // mailbox has answered.
    view->leaveOrDelete();
    EXPECT_FALSE(view->confirmLeave());
    EXPECT_FALSE(view->showMembers());
    settle();
    EXPECT_EQ(box->count("delete g1"), 1);
    EXPECT_EQ(box->count("leave g1"), 0);
    // The group stays open with its end notice and without a composer.
    EXPECT_EQ(view->opened(), std::optional<std::string>("g1"));
    EXPECT_TRUE(view->hasEnded());
    EXPECT_EQ(view->endedText(), u("Группа удалена"));
    EXPECT_FALSE(view->showsComposer());
}

TEST_F(GroupsView, AMembersChangeForAGroupClosedMeanwhileRereadsOnlyTheList) {
    view->appear();
    settle();
    openGroup("g1");
    view->toggleMembers();
    settle();
    box->held.insert("remove");
    view->remove(QStringLiteral("ann"));
    // Unlike answering or creating, a change of members shows no progress text while it runs.
    EXPECT_FALSE(view->status().has_value());
    view->close();
    settle();
    box->calls.clear();
    // Set while the call is already held: the failure takes effect when the call is released.
    box->failing["remove"] = std::make_exception_ptr(ClassicGroupRefusal("Это могут только владелец и администраторы группы"));
    box->release("remove");
    settle();
    // No group is open any more, so neither the members nor a feed is reread. The list still is,
    // and the refusal still shows, because the status line belongs to the whole page.
    EXPECT_EQ(box->calls, (std::vector<std::string>{"list"}));
    EXPECT_EQ(box->count("members g1"), 0);
    EXPECT_EQ(status(), "Это могут только владелец и администраторы группы");
    EXPECT_FALSE(view->feed().has_value());
    EXPECT_FALSE(view->busy());
    // Roles go with the decided direction.
    openGroup("g1");
    // The flag says whether to make the person an admin: false asks the mailbox for "member", true
    // for "admin".
    view->setRole(QStringLiteral("bob"), false);
    settle();
    view->setRole(QStringLiteral("ann"), true);
    settle();
    EXPECT_EQ(box->count("role g1 bob member"), 1);
    EXPECT_EQ(box->count("role g1 ann admin"), 1);
}

// label() looks texts up by a string key, so a mistyped key in QML would show as an empty label
// and not as a build error. This test reads the QML sources from the resources and tries every key
// written there.
TEST_F(GroupsView, EveryLabelThePageAsksForHasItsText) {
    int asked = 0;
    for (const char* file : {"ClassicGroupsPage.qml", "ClassicGroupChat.qml", "ClassicGroupMembersPanel.qml"}) {
        QFile qml(QStringLiteral(":/qt/qml/QEL/ChatUI/Qml/Groups/") + QString::fromUtf8(file));
        ASSERT_TRUE(qml.open(QIODevice::ReadOnly)) << file;
        const QString source = QString::fromUtf8(qml.readAll());
        // Finds keys given as a plain literal made of Latin letters. A key put together at run
        // time would not be matched.
        static const QRegularExpression call(QStringLiteral("groups\\.label\\(\"([A-Za-z]+)\"\\)"));
        for (auto match = call.globalMatch(source); match.hasNext();) {
            const QString key = match.next().captured(1);
            EXPECT_FALSE(ClassicGroupsView::label(key).isEmpty()) << file << ": " << key.toStdString();
            ++asked;
        }
    }
    // Guards the scan itself: if the calls were written differently, nothing would match and the
    // loop would pass without checking a key.
    EXPECT_GE(asked, 30);
    EXPECT_EQ(ClassicGroupsView::label(QStringLiteral("join")), u("Вступить"));
    EXPECT_EQ(ClassicGroupsView::label(QStringLiteral("clearReactions")), u("Убрать мои реакции"));
    // An unknown key gives an empty text, and this is what the isEmpty() check in the loop relies
    // on.
    EXPECT_TRUE(ClassicGroupsView::label(QStringLiteral("nothing")).isEmpty());
}

// failureText() is static and takes the bare exception, so it is tried without a mailbox. Both
// refusal types keep their own text; the thrown 42 is no std::exception, so a catch for that type
// alone would miss it.
TEST_F(GroupsView, TheErrorTexts) {
    struct Case {
        std::exception_ptr error;
        std::string shown;
    };
    const Case cases[] = {
        {std::make_exception_ptr(ClassicGroupRefusal("Группа удалена")), "Группа удалена"},
        {std::make_exception_ptr(GroupEditRefusal("В группе не больше 100 мест")), "В группе не больше 100 мест"},
        {std::make_exception_ptr(ClassicMailboxError(ClassicMailboxError::Code::disconnected)), offlineText},
        {std::make_exception_ptr(ClassicMailboxError(ClassicMailboxError::Code::invalid)), failedText},
        {std::make_exception_ptr(std::runtime_error("boom")), failedText},
        {std::make_exception_ptr(42), failedText},
    };
    for (const Case& c : cases) EXPECT_EQ(ClassicGroupsView::failureText(c.error), c.shown);
}

}  // namespace
}  // namespace qel
