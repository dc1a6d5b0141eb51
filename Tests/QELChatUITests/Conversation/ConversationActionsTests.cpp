/*
 * These tests drive one conversation view with "bob" through scripted fakes and check what
 * deletion, editing, reactions and the clipboard do to its state. A typical test fills
 * box->records, opens the view, scripts an answer in actions or client->box, calls a view method,
 * drains the event loop, then reads the view and the fakes' logs. Two mailboxes share the work:
 * box supplies history pages and quoted records, while client->box, which the actions fake is also
 * built on, holds contact, consent and deletions. Answers arrive through the event queue, so an
 * expectation before a drain checks the immediate effect and one after it checks the settled
 * state.
 */
#include "FakeConversationActions.h"
#include "FakeConversationMailbox.h"
#include "QELChatUI/Conversation/ClassicChatTranscript.h"
#include "QELChatUI/Conversation/ClassicConversationView.h"
#include "QELChatUI/Conversation/ClassicMessageClipboard.h"
#include "QELClassicMessaging/Actions/Edits/ClassicEditRules.h"
#include "QELClassicMessaging/Actions/Reactions/ClassicReactionRules.h"
#include "QtWait.h"
#include "Records.h"
#include "../Speech/FakeSpeechMailbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace qel {
namespace {

using test::incoming;
using test::outgoing;
using test::recordID;

// Keeps the clipboard in memory. The count moves on each put and each clear, so a holder that
// remembered an earlier count can tell that the contents changed since.
class CountingClipboard final : public ChatClipboard {
public:
    void putSecretText(const std::string& value) override {
        contents = value;
        ++changes;
    }
    std::uint64_t changeCount() override { return changes; }
    std::optional<std::string> text() override { return contents; }
    // Leaves nullopt rather than an empty string, so a test can tell a cleared clipboard from one
    // that holds empty text.
    void clear() override {
        contents.reset();
        ++changes;
    }
    // There is no separate selection here: reading it gives nothing, and clearing it leaves both
    // the contents and the count alone.
    std::optional<std::string> selectionText() override { return std::nullopt; }
    void clearSelection() override {}
    std::optional<std::string> contents;
    std::uint64_t changes = 0;
};

// Drops the callback it is given, so no timed clearing ever runs. When a test finds the clipboard
// empty, a deletion or an explicit call did it, not the passing of time.
class IdleTimer final : public ChatClipboardTimer {
public:
    void start(std::chrono::milliseconds, std::function<void()>) override {}
    void cancel() override {}
};

class ConversationActionsTest : public ::testing::Test {
protected:
    // The collaborators are attached before any test calls open(), so the first round of reads
    // already feeds them. "alice" is the own side of the chat: the chips test counts her reactions
    // as own.
    ConversationActionsTest() {
        view.setActions(actions);
        view.setDeletion(&deletion, "alice");
        view.setClipboard(clipboard);
    }
    // The body runs before any member is destroyed, so work still queued for the view finishes
    // while the view and the fakes exist. The tick after gone() lets a poll that was waiting on
    // the clock wake up and end, and the second drain runs what it leaves behind.
    ~ConversationActionsTest() override {
        view.gone();
        test::drainEvents();
        clock->tick();
        test::drainEvents();
    }
    // After this the answers to the first reads have been delivered, so a test may look at the
    // history, the rows and the switch at once. Anything the first read should see must be
    // scripted earlier.
    void open() {
        view.shown();
        test::drainEvents();
    }
    // One tick of the fake clock gives one more round of polling without real waiting. Changes to
    // the fakes reach the view only once this, or an action that reads again, has run.
    void poll() {
        clock->tick();
        test::drainEvents();
    }
    // Opening the view reads history too, so tests compare this with a value taken just before the
    // step they check instead of expecting a fixed number.
    std::size_t reads() const { return box->historyReads.size(); }

    // Order matters in these members: they are built top to bottom and destroyed in reverse. The
    // actions need client->box, the clipboard needs system, and the view comes last so that it
    // goes first, while the switch it points to is still alive.
    std::shared_ptr<test::FakeConversationMailbox> box = std::make_shared<test::FakeConversationMailbox>();
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    std::shared_ptr<test::FakeDeleteClient> client = std::make_shared<test::FakeDeleteClient>();
    std::shared_ptr<test::FakeConversationActions> actions =
        std::make_shared<test::FakeConversationActions>(client->box);
    std::shared_ptr<CountingClipboard> system = std::make_shared<CountingClipboard>();
    std::shared_ptr<ClassicMessageClipboard> clipboard =
        std::make_shared<ClassicMessageClipboard>(system, std::make_unique<IdleTimer>());
    ClassicDeleteSwitch deletion{client};
    ClassicConversationView view{box, "bob", clock};
};

TEST_F(ConversationActionsTest, PollsFeedTheSwitchAndItsRows) {
    // These two scripts together bring up both rows on open: the contact flags give the stranger
    // row and the consent flags give the offer.
    client->box->contact = {false, true, false, false};
    client->box->consent = {false, true, true, false};
    open();
    EXPECT_EQ(deletion.peer(), "bob");
    EXPECT_TRUE(deletion.visible());
    EXPECT_TRUE(view.showsStranger());
    EXPECT_EQ(view.strangerText(), QString::fromUtf8("Этого человека нет в ваших контактах"));
    EXPECT_TRUE(view.showsOffer());
    EXPECT_EQ(view.offerText(), QString::fromUtf8("@bob предлагает разрешить удаление сообщений в этом чате"));
    EXPECT_EQ(view.acceptText(), QString::fromUtf8("Согласиться"));
    EXPECT_EQ(view.declineText(), QString::fromUtf8("Отказаться"));

    // A refusal hides the offer; a failed consent read leaves the state as it was.
    client->box->consentRefusal = std::string(ClassicDeleteCopy::notFriend);
    poll();
    EXPECT_FALSE(view.showsOffer());
    // The next consent is scripted but cannot be read, so a failure taken for an answer would show
    // up as a changed state below.
    actions->failConsent = true;
    client->box->consentRefusal.reset();
    client->box->consent = {true, true, false, false};
    poll();
    // This is still the first state that was read. The refusal hid the offer without rewriting it,
    // and the failed read did not let {true, true, false, false} through.
    EXPECT_EQ(deletion.state(), (ClassicDeleteState{false, true, true, false}));

    view.setReconnecting(true);
    EXPECT_FALSE(view.addEnabled());
    view.setReconnecting(false);
    // The switch is a separate object that outlives the visit to the chat, so leaving has to hide
    // it explicitly.
    view.gone();
    EXPECT_FALSE(deletion.visible());
}

// The stranger row's button waits while the link is rebuilt, while the
// peer's key changed and while an addition runs; the offer row's buttons
// wait while the switch turns.
TEST_F(ConversationActionsTest, TheStrangerAndOfferButtonsWaitForTheirGuards) {
    client->box->contact = {false, true, false, false};
    client->box->consent = {false, true, true, false};
    open();
    ASSERT_TRUE(view.showsStranger());
    ASSERT_TRUE(view.showsOffer());
    EXPECT_TRUE(view.addEnabled());
    EXPECT_TRUE(view.offerEnabled());

    // Each guard is raised alone and lowered again, which shows that either one is enough to
    // disable the button and that it leaves nothing behind.
    struct Guard {
        const char* title;
        std::function<void(bool)> set;
    };
    const Guard guards[] = {
        {"reconnecting", [&](bool on) { view.setReconnecting(on); }},
        {"changed key", [&](bool on) { view.setChangedKey(on); }},
    };
    for (const Guard& g : guards) {
        SCOPED_TRACE(g.title);
        g.set(true);
        EXPECT_FALSE(view.addEnabled());
        g.set(false);
        EXPECT_TRUE(view.addEnabled());
    }

    // While the addition runs.
    client->box->holds.held.insert("addContact");
    // A held call is counted first and then waits, so a count of 1 means the addition has started
    // and has not finished. That is the window in which the button must be off.
    view.addContact();
    test::drainEvents();
    ASSERT_EQ(client->box->count("addContact"), 1);
    EXPECT_FALSE(view.addEnabled());
    // Calls the method directly, as if the disabled button had been pressed anyway: the method
    // itself has to refuse, since the second call would otherwise raise the count to 2.
    view.addContact();
    test::drainEvents();
    EXPECT_EQ(client->box->count("addContact"), 1) << "a second press adds again";
    client->box->holds.release("addContact");
    test::drainEvents();
    EXPECT_TRUE(view.addEnabled());

    // While the switch turns, the offer's answers wait too.
    client->box->holds.held.insert("setDeleteConsentOn");
    view.answerOffer(true);
    test::drainEvents();
    ASSERT_EQ(client->box->count("setDeleteConsentOn"), 1);
    EXPECT_FALSE(view.offerEnabled());
    // The opposite answer is tried on purpose. Accepting is counted under "setDeleteConsentOn",
    // while declining is logged in client->offs, so a decline that slipped through would be
    // visible there.
    view.answerOffer(false);
    test::drainEvents();
    EXPECT_TRUE(client->offs.empty()) << "an answer went through while the switch turned";
    client->box->holds.release("setDeleteConsentOn");
    test::drainEvents();
    EXPECT_TRUE(view.offerEnabled());
}

TEST_F(ConversationActionsTest, AcceptingTheOfferSwitchesOn) {
    client->box->consent = {false, true, true, false};
    open();
    // The consent that follows the acceptance is put in place before the answer is given, so a
    // read made after the switch turns finds no offer any more.
    client->box->consent = {true, true, false, false};
    view.answerOffer(true);
    test::drainEvents();
    EXPECT_EQ(client->box->count("setDeleteConsentOn"), 1);
    EXPECT_FALSE(view.showsOffer());
    // No offer is on show now, yet the decline still reaches the client: answerOffer() depends on
    // the switch being at rest, not on the row being visible. The log holds the peer's name once,
    // so accepting added nothing to it.
    view.answerOffer(false);
    test::drainEvents();
    EXPECT_EQ(client->offs, std::vector<std::string>{"bob"});
}

TEST_F(ConversationActionsTest, PeersDeletionIsFollowed) {
    box->records = {incoming(1, "a"), incoming(2, "b"), outgoing(3, "c")};
    open();
    // The reply points at record 2 and the clipboard at record 1. Both go in the same deletion, so
    // the poll has to follow each reference to its own record.
    view.setReplyTo(box->records[1]);
    clipboard->copy("a", recordID(1), "bob");
    ASSERT_EQ(system->contents, "a");

    // The peer deleted records 1 and 2 for everyone.
    box->records = {outgoing(3, "c")};
    actions->count = {0, 2};
    // Taken before the poll because the serial is compared by its step. Two records go at once,
    // yet it moves by one: it counts deletions noticed, not records lost.
    const std::uint64_t serial = view.deletionSerial();
    poll();
    EXPECT_EQ(deletion.note(), "@bob удалил(а) сообщение");
    EXPECT_EQ(view.deletionNote(), QString::fromUtf8("@bob удалил(а) сообщение"));
    EXPECT_EQ(view.deletionSerial(), serial + 1);
    EXPECT_FALSE(view.replyTo().has_value());
    EXPECT_FALSE(system->contents.has_value());
    // The mark ties the copied text to its record and chat. It has to go together with the text,
    // or the clipboard would still claim to hold a message that no longer exists.
    EXPECT_FALSE(clipboard->mark().has_value());
    EXPECT_EQ(view.history()->records.size(), 1u);
    // The note lives in the switch and the view only shows it, so closing it through the view must
    // empty the switch as well.
    view.closeDeletionNote();
    EXPECT_FALSE(deletion.note().has_value());
}

TEST_F(ConversationActionsTest, TextsOfDeletedVoiceNotesAreForgotten) {
    // The microphone is declared before the desk, so it is destroyed after the desk that was given
    // it.
    testing::Microphone microphone;
    voice::ClassicSpeechDesk speech(std::make_shared<ClassicAudioUse>(), microphone.make(),
                                    [] { return std::make_shared<testing::SpeechRecorder>(); });
    view.setSpeech(&speech, nullptr, std::make_shared<testing::FakeSpeechMailbox>(), QStringLiteral("speech.example"),
                   {});
    box->records = {incoming(1, "a"), incoming(2, "b"), outgoing(3, "c")};
    open();
    // Texts are kept by peer and record id together. Record 1 exists under both "bob" and "anna"
    // here, so forgetting by id alone would also wipe the text of the other chat.
    speech.setText({"bob", recordID(1)}, ClassicVoiceTextState::text("раз"));
    speech.setText({"bob", recordID(2)}, ClassicVoiceTextState::text("два"));
    speech.setText({"anna", recordID(1)}, ClassicVoiceTextState::text("чужой"));

    // The peer deleted record 1 for everyone; one lookup of record 2 fails.
    box->records = {incoming(2, "b"), outgoing(3, "c")};
    actions->count = {0, 1};
    poll();
    EXPECT_FALSE(speech.text({"bob", recordID(1)}));
    EXPECT_EQ(speech.text({"bob", recordID(2)}), ClassicVoiceTextState::text("два"));
    EXPECT_EQ(speech.text({"anna", recordID(1)}), ClassicVoiceTextState::text("чужой")) << "another chat's text stays";

    // Another deletion; record 2 is still on the page, but its lookup fails.
    box->records = {incoming(2, "b")};
    box->failQuoted = 1;
    // A record can be found, absent or unknown because its lookup failed, and only an absent one
    // may cost the text. The count changes again so that this poll has a new deletion to look
    // into.
    actions->count = {0, 2};
    poll();
    EXPECT_EQ(speech.text({"bob", recordID(2)}), ClassicVoiceTextState::text("два")) << "an unknown answer keeps it";
    // The desk is a local that is destroyed before the fixture's view, so the view is told to
    // leave while the desk still exists.
    view.gone();
}

TEST_F(ConversationActionsTest, UnknownLookupsKeepTheReferences) {
    box->records = {incoming(1, "a"), incoming(2, "b")};
    open();
    // Two references to two different records are set up, the reply to record 1 and the clipboard
    // to record 2, so the changed count below leads to two lookups.
    view.setReplyTo(box->records[0]);
    clipboard->copy("b", recordID(2), "bob");
    actions->count = {1, 0};
    // Both lookups fail. The exact before + 2 shows one lookup for each reference and no second
    // try within the same poll.
    box->failQuoted = 2;
    const std::size_t before = box->quotedReads.size();
    poll();
    EXPECT_EQ(box->quotedReads.size(), before + 2);
    EXPECT_TRUE(view.replyTo().has_value());
    EXPECT_EQ(system->contents, "b");

    // With nothing to check no lookup is made.
    view.setReplyTo(std::nullopt);
    clipboard->forget();
    // The count moves once more, from 1 to 2. With an unchanged count, the absence of lookups
    // would say nothing about the missing references.
    actions->count = {2, 0};
    const std::size_t after = box->quotedReads.size();
    poll();
    EXPECT_EQ(box->quotedReads.size(), after);
}

TEST_F(ConversationActionsTest, DeleteQuestionOffersTheAllowedChoices) {
    open();
    // Each row gives the record, the refusal for deleting for everyone (nullopt allows it) and the
    // question expected from them. The last column is the order of permission checks, where false
    // asks about deleting only here and true about everyone. An own message yields {false, true}
    // even when the second is refused; then the refusal becomes the reason and the "everyone"
    // choice is left out.
    const struct {
        const char* name;
        StoredMessage record;
        std::optional<std::string> everyone;
        QStringList ids;
        QString reason;
        std::vector<bool> checks;
    } cases[] = {
        {"incoming", incoming(1), std::nullopt, {QStringLiteral("onlyMine")},
         QString::fromUtf8("Удалить у всех можно только своё сообщение"), {false}},
        {"own, allowed", outgoing(2), std::nullopt, {QStringLiteral("onlyMine"), QStringLiteral("everyone")}, QString(),
         {false, true}},
        {"own, peer not consenting", outgoing(3), std::string(ClassicDeleteCopy::theirsOff),
         {QStringLiteral("onlyMine")}, QString::fromUtf8("Собеседник ещё не разрешил удаление сообщений в этом чате"),
         {false, true}},
        // A note is nobody's message: only here, and without asking about everyone.
        {"note", test::record(4, RecordDirection::note, "заметка"), std::nullopt, {QStringLiteral("onlyMine")},
         QString::fromUtf8("Удалить у всех можно только своё сообщение"), {false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log gathers over the whole test, so it is emptied to compare the checks of this
        // question alone.
        actions->deleteChecks.clear();
        actions->everyoneRefusal = c.everyone;
        view.askDelete(c.record);
        test::drainEvents();
        ASSERT_TRUE(view.deleteAsked());
        EXPECT_EQ(view.deleteChoiceIds(), c.ids);
        EXPECT_EQ(view.deleteReason(), c.reason);
        EXPECT_EQ(actions->deleteChecks, c.checks);
        view.dismissDelete();
        EXPECT_FALSE(view.deleteAsked());
    }
    EXPECT_EQ(view.deleteChoiceTitles(), QStringList{});
}

TEST_F(ConversationActionsTest, RefusedDeletionGoesToTheSwitch) {
    open();
    // A refusal to delete even here leaves no choice to offer, so no question opens and the
    // refusal text goes to the switch as an alert.
    actions->hereRefusal = std::string(ClassicDeleteCopy::note);
    view.askDelete(incoming(1));
    test::drainEvents();
    EXPECT_FALSE(view.deleteAsked());
    ASSERT_TRUE(deletion.alert().has_value());
    EXPECT_EQ(deletion.alert()->message, "Служебную заметку удалить нельзя");

    // A contact refusal asks to add the peer, then checks again.
    deletion.dismissAlert();
    client->box->contact = {false, true, false, false};
    // This refusal can be cured by adding the peer, so the alert carries a question instead of
    // being a plain message.
    actions->hereRefusal = std::string(ClassicDeleteCopy::notFriend);
    view.askDelete(incoming(1));
    test::drainEvents();
    ASSERT_TRUE(deletion.alert().has_value());
    ASSERT_TRUE(deletion.alert()->question.has_value());
    // The refusal is lifted before the question is accepted, because the check that follows the
    // addition has to pass for the delete question to open. Emptying the log lets the single
    // {false} below stand for that repeated check; an incoming record is not asked about for
    // everyone.
    actions->hereRefusal.reset();
    actions->deleteChecks.clear();
    deletion.acceptAlert();
    test::drainEvents();
    EXPECT_EQ(actions->deleteChecks, std::vector<bool>{false});
    EXPECT_TRUE(view.deleteAsked());
}

TEST_F(ConversationActionsTest, ChosenDeletionRunsOnceAndReloads) {
    box->records = {outgoing(1, "mine"), incoming(2, "theirs")};
    open();
    view.setReplyTo(box->records[0]);
    view.askDelete(box->records[0]);
    test::drainEvents();
    client->box->holds.held.insert("deleteMessage");
    // The argument is an index into the offered choices. For an own message these are "onlyMine"
    // at 0 and "everyone" at 1, which is why the logged deletion has everyone set.
    view.chooseDelete(1);
    // Checked before draining: the question closes as soon as a choice is made, not when the
    // deletion is done.
    EXPECT_FALSE(view.deleteAsked());
    test::drainEvents();
    // While it runs, asking again does nothing.
    actions->deleteChecks.clear();
    view.askDelete(box->records[1]);
    test::drainEvents();
    EXPECT_TRUE(actions->deleteChecks.empty());

    const std::size_t before = reads();
    // The record leaves the mailbox while the deletion is still held, so the reload that follows
    // the release already finds one record.
    box->records.erase(box->records.begin());
    client->box->holds.release("deleteMessage");
    test::drainEvents();
    ASSERT_EQ(client->box->deletions.size(), 1u);
    EXPECT_TRUE(client->box->deletions[0].everyone);
    EXPECT_EQ(client->box->deletions[0].id, recordID(1));
    // The reply pointed at the deleted record, so an own deletion drops it just as a peer's does.
    EXPECT_FALSE(view.replyTo().has_value());
    EXPECT_GT(reads(), before);
    EXPECT_EQ(view.history()->records.size(), 1u);
}

TEST_F(ConversationActionsTest, AnOwnDeletionReadsQuotesAgainAndMovesTheSerial) {
    // Record 1 is off the newest page (records 3 to 52); record 52 answers it.
    box->records = {outgoing(1, "the first words")};
    for (std::uint8_t n = 2; n <= 51; ++n) box->records.push_back(incoming(n));
    StoredMessage answer = incoming(52, "answer");
    // A reply names its target by the 16 bytes of the record id written as 32 lowercase hex
    // digits.
    answer.content->reply = QByteArray(reinterpret_cast<const char*>(recordID(1).data()), 16).toHex().toStdString();
    box->records.push_back(answer);
    open();
    ClassicChatTranscript transcript;
    transcript.setView(&view);
    test::drainEvents();
    // Asks the model anew on each call and finds the row by record id, so the result does not
    // depend on a kept index or on where the row stands.
    auto excerpt = [&] {
        const QModelIndex at = transcript.index(transcript.rowOf(recordID(52)));
        return transcript.data(at, ClassicChatTranscript::QuoteExcerptRole).toString().toStdString();
    };
    ASSERT_EQ(excerpt(), "the first words");
    const std::uint64_t serial = view.deletionSerial();
    const std::uint64_t revision = view.quoteRevision();

    view.askDelete(box->records[0]);
    test::drainEvents();
    ASSERT_TRUE(view.deleteAsked());
    // Erased before the choice is made, so any read that follows the deletion misses record 1. The
    // remaining 51 records still end in the same newest fifty, 3 to 52, so the page gives no hint
    // of the change.
    box->records.erase(box->records.begin());
    view.chooseDelete(0);
    test::drainEvents();
    ASSERT_EQ(client->box->deletions.size(), 1u);
    EXPECT_EQ(view.deletionSerial(), serial + 1);
    // The revision has to move because the quoted record is off the page: without it, the
    // transcript would go on showing the excerpt it had already read.
    EXPECT_EQ(view.quoteRevision(), revision + 1);
    // The page itself did not move, yet the quote learns the record is gone.
    EXPECT_EQ(excerpt(), "Исходное сообщение недоступно");
}

TEST_F(ConversationActionsTest, AnEditReadsQuotesAgain) {
    // Record 1 is off the newest page (records 3 to 52); record 52 answers it.
    box->records = {outgoing(1, "the first words")};
    for (std::uint8_t n = 2; n <= 51; ++n) box->records.push_back(incoming(n));
    StoredMessage answer = incoming(52, "answer");
    answer.content->reply = QByteArray(reinterpret_cast<const char*>(recordID(1).data()), 16).toHex().toStdString();
    box->records.push_back(answer);
    open();
    ClassicChatTranscript transcript;
    transcript.setView(&view);
    test::drainEvents();
    auto excerpt = [&] {
        const QModelIndex at = transcript.index(transcript.rowOf(recordID(52)));
        return transcript.data(at, ClassicChatTranscript::QuoteExcerptRole).toString().toStdString();
    };
    ASSERT_EQ(excerpt(), "the first words");

    // The record being edited is not on the loaded page, so an edit does not depend on its message
    // being visible.
    view.beginEdit(box->records[0]);
    test::drainEvents();
    ASSERT_TRUE(view.editing().has_value());
    view.typed("the second words");
    // The mailbox keeps the edit as it saves it.
    box->records[0].content->text = "the second words";
    // With an edit open, send() submits that edit instead of sending a new message.
    view.send();
    test::drainEvents();
    // The edit is submitted although the mailbox already holds the same words, so the test for
    // unchanged text looks at the message as it was when the edit began.
    ASSERT_EQ(actions->edits.size(), 1u);
    ASSERT_FALSE(view.editing().has_value());
    // The page on show did not move, yet the reply's quote reads the new words.
    EXPECT_EQ(excerpt(), "the second words");
}

TEST_F(ConversationActionsTest, EditChecksThenOpensTheEdit) {
    box->records = {outgoing(1, "old text"), incoming(2)};
    open();
    // Both refusals come from the check made before an edit opens. Their text reaches the error
    // line word for word and no edit is left open.
    const struct {
        const char* name;
        std::optional<std::string> refusal;
        std::string error;
    } refused[] = {
        {"too late", "Сообщение уже нельзя изменить: прошло больше 5 минут",
         "Сообщение уже нельзя изменить: прошло больше 5 минут"},
        {"old peer", "Собеседник на старой версии QEL", "Собеседник на старой версии QEL"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        actions->editRefusalText = c.refusal;
        view.beginEdit(box->records[0]);
        test::drainEvents();
        EXPECT_FALSE(view.editing().has_value());
        EXPECT_EQ(view.error(), c.error);
    }

    actions->editRefusalText.reset();
    // A reply and an edit share the composer, so the reply set here must be gone once the edit
    // opens. The error left by the last refusal goes too.
    view.setReplyTo(box->records[1]);
    view.beginEdit(box->records[0]);
    test::drainEvents();
    ASSERT_TRUE(view.editing().has_value());
    EXPECT_FALSE(view.error().has_value());
    EXPECT_FALSE(view.replyTo().has_value());
    EXPECT_EQ(view.composerText(), "old text");
    // A second edit while one is open is ignored.
    view.beginEdit(box->records[0]);
    test::drainEvents();
    // Two refused checks and one allowed make 3. The fourth call adds none, because an open edit
    // stops it before the check.
    EXPECT_EQ(actions->editChecks, 3);

    // Typing changes the edit, never the stored draft.
    view.typed("new text");
    EXPECT_EQ(view.editing()->text, "new text");
    // Drafts kept for the chat appear in staged. If typing in an edit went there, the old
    // message's text would come back later as an unsent draft.
    EXPECT_TRUE(box->staged.empty());
    const std::size_t before = reads();
    view.send();
    test::drainEvents();
    ASSERT_EQ(actions->edits.size(), 1u);
    EXPECT_EQ(actions->edits[0].id, recordID(1));
    EXPECT_EQ(actions->edits[0].text, "new text");
    EXPECT_FALSE(view.editing().has_value());
    EXPECT_FALSE(view.sending());
    EXPECT_GT(reads(), before);
}

TEST_F(ConversationActionsTest, EditNeedingAContactAsksTheSwitch) {
    box->records = {outgoing(1, "text")};
    open();
    client->box->contact = {false, true, false, false};
    // This one refusal is recognised by its text and turned into a question about adding the
    // contact. Its purpose is edit, and the error line stays empty so that the refusal is not
    // shown twice.
    actions->editRefusalText = std::string(ClassicContactCopy::editNotFriend);
    view.beginEdit(box->records[0]);
    test::drainEvents();
    ASSERT_TRUE(deletion.alert().has_value());
    ASSERT_TRUE(deletion.alert()->question.has_value());
    EXPECT_EQ(deletion.alert()->question->purpose, ClassicContactPurpose::edit);
    EXPECT_FALSE(view.error().has_value());
}

TEST_F(ConversationActionsTest, EditSubmissionFailuresAndUnchangedText) {
    box->records = {outgoing(1, "text")};
    open();
    view.beginEdit(box->records[0]);
    test::drainEvents();
    // The unchanged text closes the edit without asking the mailbox.
    view.send();
    test::drainEvents();
    EXPECT_FALSE(view.editing().has_value());
    EXPECT_TRUE(actions->edits.empty());

    // The check passes in these cases and the submission itself fails. A ClassicEditRefusal shows
    // its own text, the contact one gains a second line saying where to add the peer, and other
    // exceptions give a general message, so the "x" never reaches the user. Exception pointers let
    // one table hold both types.
    const struct {
        const char* name;
        std::exception_ptr error;
        std::string shown;
    } cases[] = {
        {"refusal", std::make_exception_ptr(ClassicEditRefusal("Сообщение уже нельзя изменить: прошло больше 5 минут")),
         "Сообщение уже нельзя изменить: прошло больше 5 минут"},
        {"contact refusal hinted", std::make_exception_ptr(ClassicEditRefusal(ClassicContactCopy::editNotFriend)),
         "Править можно только в переписке с контактом.\nДобавить: «⋮» → «Добавить в контакты»"},
        {"other", std::make_exception_ptr(std::runtime_error("x")), "Не удалось изменить сообщение"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        actions->editFailure = c.error;
        // A failed submission keeps the edit open, so only the first pass has to begin one.
        if (!view.editing()) {
            view.beginEdit(box->records[0]);
            test::drainEvents();
        }
        // The text must differ from "text", or send() would close the edit as unchanged and never
        // reach the scripted failure.
        view.typed("changed");
        view.send();
        test::drainEvents();
        EXPECT_EQ(view.error(), c.shown);
        EXPECT_TRUE(view.editing().has_value());
        EXPECT_FALSE(view.sending());
    }
    view.cancelEdit();
    EXPECT_FALSE(view.editing().has_value());
}

// A send in flight holds edits back: no check is asked for.
TEST_F(ConversationActionsTest, NoEditBeginsWhileASendRuns) {
    box->records = {outgoing(1, "text")};
    open();
    view.typed("hello");
    view.send();
    test::drainEvents();
    // Draining does not finish the send: the fake holds it until release() is called, which keeps
    // the view in the sending state for the attempt below.
    ASSERT_TRUE(view.sending());
    view.beginEdit(box->records[0]);
    test::drainEvents();
    EXPECT_EQ(actions->editChecks, 0);
    EXPECT_FALSE(view.editing().has_value());

    ASSERT_TRUE(box->release(Bytes(16, 9)));
    test::drainEvents();
    ASSERT_FALSE(view.sending());
    view.beginEdit(box->records[0]);
    test::drainEvents();
    // Exactly one check, the new one: the attempt made during the send was dropped, not kept for
    // later.
    EXPECT_EQ(actions->editChecks, 1);
    EXPECT_TRUE(view.editing().has_value());
    box->writeDrafts();
    test::drainEvents();
}

// Asking to edit again while the first check runs replaces that check:
// only the second answer counts.
TEST_F(ConversationActionsTest, ASecondEditRequestReplacesTheRunningCheck) {
    box->records = {outgoing(1, "first"), outgoing(2, "second")};
    open();
    actions->holdEditChecks = true;
    // Refusals are set by record id. Record 1 has none, so its check would allow the edit, and an
    // edit opening on it would mean the outdated answer was used.
    actions->editRefusalFor[recordID(2)] = "Сообщение уже нельзя изменить: прошло больше 5 минут";
    view.beginEdit(box->records[0]);
    test::drainEvents();
    view.beginEdit(box->records[1]);
    test::drainEvents();
    // Both checks reached the fake. Replacing a check means ignoring its answer, not preventing
    // the call.
    EXPECT_EQ(actions->editChecks, 2);
    actions->releaseEditChecks();
    test::drainEvents();
    EXPECT_FALSE(view.editing().has_value()) << "the first record's allowed edit is dropped";
    EXPECT_EQ(view.error(), "Сообщение уже нельзя изменить: прошло больше 5 минут");

    // The other way round: the first is refused, the second opens.
    actions->editRefusalFor.clear();
    actions->editRefusalFor[recordID(1)] = "Собеседник на старой версии QEL";
    actions->holdEditChecks = true;
    view.beginEdit(box->records[0]);
    test::drainEvents();
    view.beginEdit(box->records[1]);
    test::drainEvents();
    actions->releaseEditChecks();
    test::drainEvents();
    ASSERT_TRUE(view.editing().has_value());
    EXPECT_EQ(view.editing()->record.id, recordID(2));
    EXPECT_FALSE(view.error().has_value()) << "the first record's refusal is dropped";
}

// Where the composer may not save, an unchanged text does not close the
// edit either: the guards come first.
TEST_F(ConversationActionsTest, AnUnchangedTextUnderAGuardKeepsTheEdit) {
    box->records = {outgoing(1, "text")};
    open();
    struct Case {
        const char* name;
        std::function<void(bool)> set;
    };
    const Case cases[] = {
        {"changed key", [&](bool on) { view.setChangedKey(on); }},
        {"reconnecting", [&](bool on) { view.setReconnecting(on); }},
        {"scene inactive", [&](bool on) { view.setSceneActive(!on); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The draft is set directly, without a check, and its text equals the record's. Without a
        // guard, submitEdit() would therefore close it at once.
        view.setEditing(ClassicEditDraft{box->records[0], "text"});
        c.set(true);
        test::drainEvents();
        view.submitEdit();
        test::drainEvents();
        EXPECT_TRUE(view.editing().has_value());
        c.set(false);
        test::drainEvents();
    }
    // The draft left from the last case is submitted with every guard lifted. It closes this time,
    // which shows that the guards, and not the draft, kept it open before.
    view.submitEdit();
    test::drainEvents();
    EXPECT_FALSE(view.editing().has_value()) << "with every guard met it closes";
    EXPECT_TRUE(actions->edits.empty());
}

// An edit ends with its record, whichever way the record goes: the own
// deletion as soon as the switch reports it, the peer's deletion of a
// record off the page, and a record gone from the page read again.
TEST_F(ConversationActionsTest, AnEditEndsWhenItsRecordIsDeleted) {
    // Removes by id rather than by position, since positions shift as soon as one record is gone.
    auto erase = [&](std::uint8_t n) {
        std::erase_if(box->records, [&](const StoredMessage& r) { return r.id == recordID(n); });
    };
    struct Case {
        const char* name;
        std::uint8_t edited;
        std::function<void(std::uint8_t)> remove;
    };
    const Case cases[] = {
        {"own deletion", 31, [&](std::uint8_t n) {
             // Ids start at 1, so record n stands at index n - 1: 31 is read from index 30. This
             // has to happen before erase(n), which moves the later records down.
             view.askDelete(box->records[n - 1]);
             test::drainEvents();
             // A failed ASSERT returns only from this lambda, so the loop goes on to its own
             // expectation and the cleanup for the next case.
             ASSERT_TRUE(view.deleteAsked());
             erase(n);
             // The page read after the deletion waits: the edit goes before it.
             box->holdHistory = true;
             view.chooseDelete(0);
             test::drainEvents();
             ASSERT_EQ(client->box->deletions.size(), 1u);
         }},
        {"the peer's deletion off the page", 1, [&](std::uint8_t n) {
             erase(n);
             // Only the peer's count changes here. Record 1 was never on the page, so the page
             // cannot show that it went and the count has to start the search.
             ++actions->count.peer;
             poll();
         }},
        {"gone from the page", 31, [&](std::uint8_t n) {
             erase(n);
             // The count stays as it was, so the page that no longer has record 31 is the only
             // sign of the loss.
             poll();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Records 2 to 51 are on the newest page, record 1 is not.
        box->records.clear();
        // With 51 records and a page of fifty, record 1 is the one left out. The list is rebuilt
        // for each case because the case before erased from it.
        for (std::uint8_t n = 1; n <= 51; ++n) box->records.push_back(outgoing(n, "text " + std::to_string(n)));
        open();
        ASSERT_TRUE(view.history().has_value());
        view.setEditing(ClassicEditDraft{box->records[c.edited - 1], "changed"});
        c.remove(c.edited);
        EXPECT_FALSE(view.editing().has_value());
        // Only the first case holds history back; its waiting read is let go before the view
        // leaves, so the next case opens afresh.
        box->releaseHistory();
        view.gone();
        test::drainEvents();
        // The own deletion expects exactly one entry, so nothing may carry over between cases.
        client->box->deletions.clear();
    }
}

TEST_F(ConversationActionsTest, ReactionsReloadAndShowFailures) {
    box->records = {incoming(1)};
    open();
    const std::size_t before = reads();
    view.react(box->records[0], 0x1F44D);
    test::drainEvents();
    ASSERT_EQ(actions->reactions.size(), 1u);
    // A reaction travels as a bare code point in an optional; nullopt, used below, takes the own
    // reactions away.
    EXPECT_EQ(actions->reactions[0].second, std::optional<std::uint32_t>(0x1F44D));
    EXPECT_GT(reads(), before);
    EXPECT_FALSE(view.error().has_value());

    actions->reactFailure = std::make_exception_ptr(ClassicReactionRefusal(std::string("Собеседник на старой версии QEL")));
    view.react(box->records[0], std::nullopt);
    test::drainEvents();
    EXPECT_EQ(view.error(), "Собеседник на старой версии QEL");
    // The call is logged even though it fails, so the entry at index 1 is the failed removal.
    EXPECT_EQ(actions->reactions[1].second, std::nullopt);
    actions->reactFailure = std::make_exception_ptr(std::runtime_error("x"));
    view.react(box->records[0], 0x2764);
    test::drainEvents();
    EXPECT_EQ(view.error(), "Реакция не отправлена");
}

// A reaction needs the peer's keys standing and the link up; one that
// starts takes the last error line away before its answer comes.
TEST_F(ConversationActionsTest, ReactionsWaitForTheKeyAndTheLinkAndClearTheErrorLine) {
    box->records = {incoming(1)};
    open();
    struct Case {
        const char* name;
        bool changedKey;
        bool reconnecting;
    } refused[] = {{"changed key", true, false}, {"reconnecting", false, true}};
    // The table sets one condition at a time, so each has to stop the reaction by itself.
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        view.setChangedKey(c.changedKey);
        view.setReconnecting(c.reconnecting);
        const std::size_t before = reads();
        view.react(box->records[0], 0x1F44D);
        test::drainEvents();
        EXPECT_TRUE(actions->reactions.empty()) << "nothing reaches the mailbox";
        // A refused reaction changes nothing in the mailbox, so it must not cause a reload either.
        EXPECT_EQ(reads(), before);
        view.setChangedKey(false);
        view.setReconnecting(false);
        test::drainEvents();
    }

    actions->reactFailure = std::make_exception_ptr(std::runtime_error("x"));
    view.react(box->records[0], 0x2764);
    test::drainEvents();
    ASSERT_EQ(view.error(), "Реакция не отправлена");
    actions->reactFailure = nullptr;
    view.react(box->records[0], 0x2764);
    // Stands before the drain on purpose: the old error has to go when the new reaction starts,
    // while its answer is still to come.
    EXPECT_FALSE(view.error().has_value()) << "cleared as the reaction starts";
    test::drainEvents();
    EXPECT_FALSE(view.error().has_value());
    // The failed and the successful heart make 2; the two guarded attempts added nothing.
    EXPECT_EQ(actions->reactions.size(), 2u);
}

TEST_F(ConversationActionsTest, TranscriptOffersActionsAndChips) {
    StoredMessage mine = outgoing(1, "hi");
    // Bob reacted with a thumb, Alice with a thumb and a heart. Grouped by code point this gives
    // two chips: the thumb with count 2, marked as own because Alice is among its senders, and the
    // heart with count 1.
    mine.content->reactions = std::vector<RecordReaction>{{"bob", {0x1F44D}, 10, "a"}, {"alice", {0x1F44D, 0x2764}, 11, "b"}};
    StoredMessage queued = outgoing(2, "later");
    // A queued message has not been sent yet, and the transcript does not offer to delete it.
    queued.status = MessageStatus::queued;
    box->records = {mine, queued, incoming(3)};
    open();
    ClassicChatTranscript transcript;
    transcript.setView(&view);
    test::drainEvents();
    auto rowOf = [&](std::uint8_t n) { return transcript.index(transcript.rowOf(recordID(n))); };
    EXPECT_TRUE(transcript.data(rowOf(1), ClassicChatTranscript::CanEditRole).toBool());
    EXPECT_TRUE(transcript.data(rowOf(1), ClassicChatTranscript::CanDeleteRole).toBool());
    EXPECT_TRUE(transcript.data(rowOf(1), ClassicChatTranscript::CanReactRole).toBool());
    EXPECT_FALSE(transcript.data(rowOf(2), ClassicChatTranscript::CanDeleteRole).toBool());
    // An incoming message can be deleted here but not edited, so the two roles must not be derived
    // from one shared rule.
    EXPECT_FALSE(transcript.data(rowOf(3), ClassicChatTranscript::CanEditRole).toBool());
    EXPECT_TRUE(transcript.data(rowOf(3), ClassicChatTranscript::CanDeleteRole).toBool());

    const QVariantList chips = transcript.data(rowOf(1), ClassicChatTranscript::ChipsRole).toList();
    ASSERT_EQ(chips.size(), 2);
    const QVariantMap thumbs = chips[0].toMap();
    EXPECT_EQ(thumbs.value(QStringLiteral("text")).toString(), QString::fromUtf8("\U0001F44D"));
    EXPECT_EQ(thumbs.value(QStringLiteral("count")).toInt(), 2);
    EXPECT_TRUE(thumbs.value(QStringLiteral("mine")).toBool());
    // The stored reaction is the bare U+2764. The chip adds U+FE0F, the variation selector that
    // asks for the coloured emoji instead of the plain text heart.
    EXPECT_EQ(chips[1].toMap().value(QStringLiteral("text")).toString(), QString::fromUtf8("\u2764\uFE0F"));
    EXPECT_EQ(chips[1].toMap().value(QStringLiteral("count")).toInt(), 1);
    const QVariantList own = transcript.data(rowOf(1), ClassicChatTranscript::OwnReactionsRole).toList();
    // Own reactions stay bare code points without the selector, so they can be compared with
    // stored ones and passed back to react().
    EXPECT_EQ(own, (QVariantList{0x1F44Du, 0x2764u}));

    const QVariantList quick = ClassicChatTranscript::quickReactions();
    ASSERT_EQ(quick.size(), 6);
    EXPECT_EQ(quick[1].toMap().value(QStringLiteral("text")).toString(), QString::fromUtf8("\u2764\uFE0F"));
    EXPECT_EQ(ClassicChatTranscript::clearReactionsTitle(), QString::fromUtf8("Убрать мои реакции"));

    // Without the mailbox's actions nothing is offered.
    view.setActions(nullptr);
    test::drainEvents();
    // The records are the same as before, so what is offered depends on the view having actions as
    // well as on the message.
    EXPECT_FALSE(transcript.data(rowOf(1), ClassicChatTranscript::CanEditRole).toBool());
    EXPECT_FALSE(transcript.data(rowOf(3), ClassicChatTranscript::CanDeleteRole).toBool());
}

}  // namespace
}  // namespace qel
