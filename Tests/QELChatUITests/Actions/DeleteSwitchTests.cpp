/*
 * Exercises a delete switch model against a fake client and mailbox: consent polls, turning
 * consent on and off, refusals, adding the peer to contacts, and deleting messages. Tests begin
 * with the chat of "bob" opened for the login "alice"; turning, adding and removing start
 * coroutines, so a test lets the event loop run before it checks what they did. The fakes can hold
 * a named call open, which lets a test look at the busy state or change the chat while that call
 * still runs. Results are read back from the alert, the note and the state.
 */
#include "QELChatUI/Actions/ClassicDeleteSwitch.h"

#include "../Conversation/Records.h"
#include "FakeDeleteClient.h"
#include "QELChatStore/ChatStoreError.h"
#include "QtWait.h"

#include <QVariant>

#include <gtest/gtest.h>

namespace qel {
namespace {

using test::drainEvents;

// Expected both when consent is turned on without a usable link and when a contact is added
// without a mailbox.
const std::string hintedNoLink = "Нет связи с сервером учётных записей";
// The not-a-contact refusal with the way to add a contact put on a second line. A refused action
// and a failed deletion are both expected to end in this text.
const std::string notFriendHinted =
    "Удалять можно только в переписке с контактом.\nДобавить: «⋮» → «Добавить в контакты»";

// Makes 16-byte session ids that differ in the last byte, so session(1) and session(2) are two
// sessions and equal arguments name the same one.
std::array<std::uint8_t, 16> session(std::uint8_t n) {
    std::array<std::uint8_t, 16> s{};
    s[15] = n;
    return s;
}

// Members are initialised in the order written: the client first, then box as a reference to the
// mailbox that client holds, then the switch on the same client. What a test sets on box is
// therefore what the switch's calls meet, as long as client->box is not replaced.
class DeleteSwitchTest : public ::testing::Test {
protected:
    std::shared_ptr<test::FakeDeleteClient> client = std::make_shared<test::FakeDeleteClient>();
    test::FakeDeleteBox& box = *client->box;
    ClassicDeleteSwitch deletion{client};

    void SetUp() override { deletion.open("bob", "alice"); }
    // Plays one consent poll for bob. The refusal defaults to none, so a poll that leaves it out
    // reports that there is no refusal.
    void poll(ClassicDeleteState state, std::optional<std::string> refusal = std::nullopt) {
        deletion.update("bob", state, refusal);
    }
};

// Peer and own login together make a chat: opening bob for alice again keeps state, refusal and
// contact, while bob for carol is another chat although the peer is the same.
TEST_F(DeleteSwitchTest, OpenKeepsTheSameChatAndForgetsAnother) {
    poll({true, false, false, false}, "r");
    deletion.update("bob", ClassicContactState{true, false, false, false});
    deletion.open("bob", "alice");
    EXPECT_EQ(deletion.state(), (ClassicDeleteState{true, false, false, false}));
    EXPECT_EQ(deletion.refusal(), "r");
    EXPECT_TRUE(deletion.contact().has_value());

    deletion.open("bob", "carol");
    EXPECT_FALSE(deletion.state().has_value());
    deletion.open("dave", "carol");
    EXPECT_EQ(deletion.peer(), "dave");
    EXPECT_FALSE(deletion.refusal().has_value());
    EXPECT_FALSE(deletion.contact().has_value());
    EXPECT_FALSE(deletion.mark().has_value());

    // The first poll of the new chat publishes without a note, even with the peer's consent on.
    deletion.update("dave", ClassicDeleteState{true, true, false, false}, std::nullopt);
    EXPECT_TRUE(deletion.state().has_value());
    EXPECT_FALSE(deletion.note().has_value());
    // A poll for another chat changes nothing.
    deletion.update("bob", ClassicDeleteState{}, std::string("x"));
    EXPECT_EQ(deletion.state(), (ClassicDeleteState{true, true, false, false}));
    EXPECT_FALSE(deletion.refusal().has_value());
}

// Both counters count as a change, but the note hangs on the second one: {0, 2} to {1, 2} returns
// true and writes nothing, {1, 2} to {1, 3} returns true and names bob.
TEST_F(DeleteSwitchTest, CountersNoteThePeersDeletions) {
    // The very first counters are a baseline: two deletions that were already counted are neither
    // reported as a change nor noted.
    EXPECT_FALSE(deletion.observe({0, 2}, session(1), "bob"));
    EXPECT_FALSE(deletion.note().has_value());
    EXPECT_TRUE(deletion.observe({1, 2}, session(1), "bob"));
    EXPECT_FALSE(deletion.note().has_value());
    EXPECT_TRUE(deletion.observe({1, 3}, session(1), "bob"));
    EXPECT_EQ(deletion.note(), "@bob удалил(а) сообщение");
    // Closed so that the equal text expected next can only come from the new session's counters.
    deletion.closeNote();
    // A new session counts from zero: one deletion there is a change.
    EXPECT_TRUE(deletion.observe({0, 1}, session(2), "bob"));
    EXPECT_EQ(deletion.note(), "@bob удалил(а) сообщение");
    EXPECT_FALSE(deletion.observe({0, 1}, session(2), "carol"));
}

// The second flag is the peer's consent. The first poll has no earlier state to compare with and
// writes no note; after it, true to false and false to true each give their own text.
TEST_F(DeleteSwitchTest, PeerConsentChangesSetNotes) {
    poll({true, true, false, false});
    EXPECT_FALSE(deletion.note().has_value());
    poll({true, false, false, false});
    EXPECT_EQ(deletion.note(), "@bob отключил(а) удаление сообщений в этом чате");
    poll({true, true, false, false});
    EXPECT_EQ(deletion.note(), "@bob разрешил(а) удаление сообщений в этом чате");
}

// Turning on needs the client online, not busy and with a mailbox. Each row breaks exactly one of
// these and must meet the same alert, so a check that is dropped fails under its own name.
TEST_F(DeleteSwitchTest, SwitchingOnWithoutALinkSendsNothing) {
    const struct {
        const char* name;
        bool online;
        bool busy;
        bool mailbox;
    } cases[] = {{"offline", false, false, true}, {"busy", true, true, true}, {"no mailbox", true, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        client->isOnline = c.online;
        client->isBusy = c.busy;
        client->hasMailbox = c.mailbox;
        deletion.turn(true);
        drainEvents();
        ASSERT_TRUE(deletion.alert().has_value());
        EXPECT_EQ(deletion.alert()->message, hintedNoLink);
        EXPECT_FALSE(deletion.alert()->chat.has_value());
        // The running guard must not stay set on this early way out, or the next tap would be
        // swallowed.
        EXPECT_FALSE(deletion.busy());
        EXPECT_EQ(box.count("setDeleteConsentOn"), 0);
        // Dismissed so that the next row cannot pass on the alert left by this one.
        deletion.dismissAlert();
    }
}

TEST_F(DeleteSwitchTest, SwitchingOnForgetsAnOwedSwitchOffAndRefreshes) {
    poll({false, true, true, false});
    // What the refresh after the switch will read. The state expected at the end is this value,
    // with the third flag clear although the poll above had set it.
    box.consent = {true, true, false, false};
    box.holds.held.insert("setDeleteConsentOn");
    deletion.turn(true);
    EXPECT_TRUE(deletion.busy());
    // Tapped while the first call is held: the guard was set before turn returned, so this one
    // never reaches the mailbox and the count stays at 1.
    deletion.turn(true);
    drainEvents();
    EXPECT_EQ(box.count("setDeleteConsentOn"), 1);
    box.holds.release("setDeleteConsentOn");
    drainEvents();
    EXPECT_FALSE(deletion.busy());
    // The pair is peer, then owner, the order in which the client was told to forget the
    // switch-off it still owed.
    EXPECT_EQ(client->forgotten, (std::vector<std::pair<std::string, std::string>>{{"bob", "alice"}}));
    EXPECT_EQ(deletion.state(), (ClassicDeleteState{true, true, false, false}));
    EXPECT_FALSE(deletion.alert().has_value());
}

// Unlike turning on, turning off goes ahead offline. The client answers that the peer was not
// told, so the state moves from {true, true, false, false} to {false, true, false, true}: own
// consent is off at once and the last flag marks the news as still owed.
TEST_F(DeleteSwitchTest, SwitchingOffThatCannotBeToldIsOwed) {
    poll({true, true, false, false});
    client->isOnline = false;
    client->told = false;
    deletion.turn(false);
    drainEvents();
    EXPECT_EQ(client->offs, std::vector<std::string>{"bob"});
    EXPECT_EQ(deletion.state(), (ClassicDeleteState{false, true, false, true}));
    EXPECT_EQ(deletion.note(), "Удаление выключено у вас; собеседник узнает об этом при следующей связи");
    // Reconnecting: no refresh read.
    EXPECT_EQ(box.count("deleteConsent"), 0);
    EXPECT_FALSE(deletion.busy());
}

// A refusal and a plain store error end in the same text here. The second half also shows that the
// guard was let go after the first failure, since another tap runs again.
TEST_F(DeleteSwitchTest, SwitchOffRefusedShowsItsText) {
    client->offFailure = std::make_exception_ptr(ClassicDeleteRefusal(ClassicDeleteCopy::consentFailed));
    deletion.turn(false);
    drainEvents();
    ASSERT_TRUE(deletion.alert().has_value());
    EXPECT_EQ(deletion.alert()->message, "Не удалось сохранить согласие на удаление сообщений");
    // The refresh ran on the same mailbox after the failure too.
    EXPECT_EQ(box.count("deleteConsent"), 1);
    EXPECT_FALSE(deletion.busy());

    deletion.dismissAlert();
    client->offFailure = std::make_exception_ptr(ChatStoreError(ChatStoreError::Code::closed));
    deletion.turn(false);
    drainEvents();
    ASSERT_TRUE(deletion.alert().has_value());
    EXPECT_EQ(deletion.alert()->message, "Не удалось сохранить согласие на удаление сообщений");
}

// Follows the whole path: the refusal becomes a question, accepting it adds the contact, and after
// a pause the switch is turned on once more without another tap.
TEST_F(DeleteSwitchTest, NotAContactRefusalAsksToAddThenTurnsOnAgain) {
    // The first flag means contact and the second stranger, as the fake's addContact shows when it
    // turns {false, true, ...} into {true, false, ...}. A stranger is the one who gets asked
    // about.
    box.contact = {false, true, false, false};
    box.fail["setDeleteConsentOn"] =
        std::make_exception_ptr(ClassicDeleteRefusal(ClassicDeleteCopy::notFriend));
    deletion.turn(true);
    drainEvents();
    ASSERT_TRUE(deletion.alert().has_value());
    ASSERT_TRUE(deletion.alert()->question.has_value());
    EXPECT_EQ(deletion.alert()->message,
              "Чтобы включить удаление, добавьте @bob в контакты. Ключ при этом не считается проверенным.");
    EXPECT_EQ(deletion.property("alertAction").toString(), QString::fromUtf8("Добавить и включить"));
    EXPECT_FALSE(deletion.busy());

    // Without this the follow-up would meet the same refusal again. Holding the sleep then freezes
    // the moment between the added contact and the second switch.
    box.fail.clear();
    client->holds.held.insert("sleep");
    deletion.acceptAlert();
    drainEvents();
    EXPECT_EQ(box.count("addContact"), 1);
    EXPECT_FALSE(deletion.adding());
    EXPECT_EQ(deletion.contact(), (ClassicContactState{true, false, false, false}));
    // The follow-up waits out the pause first.
    EXPECT_EQ(client->sleeps, std::vector<std::uint64_t>{500'000'000});
    // This one call is the refused attempt from the start: the fake logs a call before it throws.
    EXPECT_EQ(box.count("setDeleteConsentOn"), 1);
    client->holds.release("sleep");
    drainEvents();
    EXPECT_EQ(box.count("setDeleteConsentOn"), 2);
    EXPECT_TRUE(deletion.mine());
}

// The peer is a stranger, which would bring the question in a visible chat. With the chat off
// screen a question would have no context, so the alert carries the hint and the peer's name, and
// the follow-up is not run.
TEST_F(DeleteSwitchTest, RefusalForALeftChatIsTitledWithThePeer) {
    box.contact = {false, true, false, false};
    deletion.setVisible(false);
    bool went = false;
    deletion.refused(std::string(ClassicDeleteCopy::notFriend), "bob", client->box, ClassicContactPurpose::remove,
                     [&] { went = true; });
    drainEvents();
    ASSERT_TRUE(deletion.alert().has_value());
    EXPECT_FALSE(deletion.alert()->question.has_value());
    EXPECT_EQ(deletion.alert()->chat, "@bob");
    EXPECT_EQ(deletion.alert()->message, notFriendHinted);
    EXPECT_EQ(deletion.property("alertTitle").toString(), QString::fromUtf8("@bob"));
    EXPECT_EQ(deletion.property("alertMessage").toString(), QString::fromStdString(notFriendHinted));
    EXPECT_FALSE(went);
}

// The contact state decides what a not-a-contact refusal turns into: a question for a stranger,
// the bare text for a blocked peer, the hint for a contact or when the read fails. Another refusal
// passes through unchanged.
TEST_F(DeleteSwitchTest, RefusalsByContactState) {
    const std::string editNotFriend(ClassicContactCopy::editNotFriend);
    const struct {
        const char* name;
        std::string refusal;
        std::optional<ClassicContactState> contact;  // none: the read fails
        bool question;
        std::string message;
    } cases[] = {
        {"blocked keeps the refusal", editNotFriend, ClassicContactState{false, false, true, false}, false,
         editNotFriend},
        {"a contact gets the hint", editNotFriend, ClassicContactState{true, false, false, false}, false,
         editNotFriend + ".\nДобавить: «⋮» → «Добавить в контакты»"},
        {"failed read gets the hint", editNotFriend, std::nullopt, false,
         editNotFriend + ".\nДобавить: «⋮» → «Добавить в контакты»"},
        {"stranger is asked", editNotFriend, ClassicContactState{false, true, false, false}, true,
         "Чтобы изменить сообщение, добавьте @bob в контакты. Ключ при этом не считается проверенным."},
        {"other text unchanged", "Собеседник на старой версии QEL", ClassicContactState{}, false,
         "Собеседник на старой версии QEL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        deletion.dismissAlert();
        // The log and the errors are cleared for each row, so the count below covers one refusal
        // and the failing read does not leak into the next row.
        box.calls.clear();
        box.fail.clear();
        if (c.contact) {
            box.contact = *c.contact;
        } else {
            box.fail["contactState"] = std::make_exception_ptr(std::runtime_error("read"));
        }
        deletion.refused(c.refusal, "bob", client->box, ClassicContactPurpose::edit, [] {});
        drainEvents();
        ASSERT_TRUE(deletion.alert().has_value());
        EXPECT_EQ(deletion.alert()->question.has_value(), c.question);
        EXPECT_EQ(deletion.alert()->message, c.message);
        EXPECT_FALSE(deletion.alert()->chat.has_value());
        // The contact state is read for a not-a-contact refusal and not for other texts. A read
        // that fails is logged as well, so that row also counts 1.
        EXPECT_EQ(box.count("contactState"), ClassicContactCopy::notFriend(c.refusal) ? 1 : 0);
    }
}

// The alert is there as soon as turn returns, with no event loop run between. A new id for an
// equal text lets a view tell the second alert from the first.
TEST_F(DeleteSwitchTest, AlertsAreDistinctEvenWithEqualTexts) {
    client->isOnline = false;
    deletion.turn(true);
    const std::uint64_t first = deletion.alert()->id;
    deletion.turn(true);
    EXPECT_NE(deletion.alert()->id, first);
}

// Three ways for adding to fail: no mailbox gives the link text, a contact refusal is shown in its
// own words, and any other error becomes one general sentence.
TEST_F(DeleteSwitchTest, AddingWithoutAMailboxOrRefused) {
    client->hasMailbox = false;
    deletion.addContact();
    drainEvents();
    ASSERT_TRUE(deletion.alert().has_value());
    EXPECT_EQ(deletion.alert()->message, hintedNoLink);
    EXPECT_FALSE(deletion.adding());

    deletion.dismissAlert();
    client->hasMailbox = true;
    box.fail["addContact"] = std::make_exception_ptr(ClassicContactRefusal("Это ваш логин"));
    deletion.addContact();
    drainEvents();
    EXPECT_EQ(deletion.alert()->message, "Это ваш логин");

    deletion.dismissAlert();
    box.fail["addContact"] = std::make_exception_ptr(std::runtime_error("x"));
    deletion.addContact();
    drainEvents();
    EXPECT_EQ(deletion.alert()->message, "Не удалось добавить в контакты");
    // Nothing refreshed after a failure.
    EXPECT_EQ(box.count("contactState"), 0);
}

// Adding and deleting each have a guard of their own that lasts until the call ends.
TEST_F(DeleteSwitchTest, SecondTapsWhileRunningDoNothing) {
    box.holds.held.insert("addContact");
    deletion.addContact();
    deletion.addContact();
    drainEvents();
    EXPECT_EQ(box.count("addContact"), 1);
    box.holds.release("addContact");
    drainEvents();
    EXPECT_FALSE(deletion.adding());

    box.holds.held.insert("deleteMessage");
    deletion.remove(test::outgoing(1), "bob", true, client->box);
    // Differs from the first tap in both record and reach, so the one deletion stored below shows
    // which of the two went through.
    deletion.remove(test::outgoing(2), "bob", false, client->box);
    drainEvents();
    EXPECT_EQ(box.count("deleteMessage"), 1);
    EXPECT_TRUE(deletion.deleting());
    box.holds.release("deleteMessage");
    drainEvents();
    EXPECT_FALSE(deletion.deleting());
    ASSERT_EQ(box.deletions.size(), 1u);
    EXPECT_EQ(box.deletions[0].id, test::recordID(1));
    EXPECT_TRUE(box.deletions[0].everyone);
}

// The same record is deleted twice on purpose: the serial goes from 1 to 2, so the second result
// differs from the first although peer and id are equal.
TEST_F(DeleteSwitchTest, DeletingPublishesDoneAndClearsTheClipboard) {
    int signalled = 0;
    QObject::connect(&deletion, &ClassicDeleteSwitch::deleted, [&] { ++signalled; });
    deletion.remove(test::incoming(4), "bob", false, client->box);
    drainEvents();
    deletion.remove(test::incoming(4), "bob", false, client->box);
    drainEvents();
    EXPECT_EQ(signalled, 2);
    EXPECT_EQ(deletion.serial(), 2u);
    EXPECT_EQ(deletion.done(), (ClassicDeleteDone{"bob", test::recordID(4), 2}));
    ASSERT_EQ(client->clipboardDeletions.size(), 2u);
    EXPECT_EQ(client->clipboardDeletions[0].first, std::set<Bytes>{test::recordID(4)});
    EXPECT_EQ(client->clipboardDeletions[0].second, "bob");
    EXPECT_FALSE(box.deletions[0].everyone);
}

// Refusals keep their text, with the hint added for a peer who is no contact, and other errors get
// a general sentence. After a failure nothing is published as done and the clipboard is left
// alone.
TEST_F(DeleteSwitchTest, DeletionFailuresShowTheirText) {
    const struct {
        const char* name;
        std::exception_ptr error;
        std::string message;
    } cases[] = {
        {"refusal", std::make_exception_ptr(ClassicDeleteRefusal(ClassicDeleteCopy::theirsOff)),
         std::string(ClassicDeleteCopy::theirsOff)},
        {"not a contact, hinted", std::make_exception_ptr(ClassicDeleteRefusal(ClassicDeleteCopy::notFriend)),
         notFriendHinted},
        {"other failure", std::make_exception_ptr(std::runtime_error("x")), "Не удалось удалить сообщение"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        deletion.dismissAlert();
        box.fail["deleteMessage"] = c.error;
        deletion.remove(test::outgoing(1), "bob", true, client->box);
        drainEvents();
        ASSERT_TRUE(deletion.alert().has_value());
        EXPECT_EQ(deletion.alert()->message, c.message);
        EXPECT_FALSE(deletion.done().has_value());
        EXPECT_TRUE(client->clipboardDeletions.empty());
    }
    // A failure for a chat no longer on screen names it.
    deletion.dismissAlert();
    // The error of the last row is still set in the fake, so this deletion fails too. The open
    // chat is bob's, which is why the alert has to name carol.
    deletion.remove(test::outgoing(1), "carol", true, client->box);
    drainEvents();
    EXPECT_EQ(deletion.alert()->chat, "@carol");
}

// The held answer would write a note and mark the switch-off as owed, but it arrives when carol's
// chat is open. It must neither change her state nor cause a refresh read.
TEST_F(DeleteSwitchTest, ResultsForAnotherChatTouchNothingOfTheNewOne) {
    client->holds.held.insert("off");
    client->told = false;
    poll({true, false, false, false});
    deletion.turn(false);
    // Lets the call start and reach its hold before the chat changes; otherwise there would be no
    // late result to test.
    drainEvents();
    deletion.open("carol", "alice");
    deletion.update("carol", ClassicDeleteState{true, true, false, false}, std::nullopt);
    client->holds.release("off");
    drainEvents();
    EXPECT_EQ(deletion.state(), (ClassicDeleteState{true, true, false, false}));
    EXPECT_FALSE(deletion.note().has_value());
    EXPECT_EQ(box.count("deleteConsent"), 0);
}

// The guard belongs to the chat that set it. Opening carol's chat frees it, and the end of bob's
// call must not clear the one her own call has set since.
TEST_F(DeleteSwitchTest, AnOldChatsSwitchDoesNotEndTheNewChatsGuard) {
    client->holds.held.insert("off");
    deletion.turn(false);
    drainEvents();
    deletion.open("carol", "alice");
    EXPECT_FALSE(deletion.busy());
    deletion.turn(false);
    drainEvents();
    EXPECT_TRUE(deletion.busy());
    ASSERT_EQ(client->offs, (std::vector<std::string>{"bob", "carol"}));
    // The first ends: the second still runs, so a further tap does nothing.
    ASSERT_TRUE(client->holds.releaseFirst("off"));
    drainEvents();
    EXPECT_TRUE(deletion.busy());
    deletion.turn(false);
    drainEvents();
    EXPECT_EQ(client->offs.size(), 2u);
    client->holds.release("off");
    drainEvents();
    EXPECT_FALSE(deletion.busy());
}

}  // namespace
}  // namespace qel
