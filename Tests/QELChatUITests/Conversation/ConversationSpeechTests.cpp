// The conversation over the speech desks and the voice-note player: the
// watched chat of dictation, taking dictated text, "Озвучить" on a bubble
// and voice notes played one after another.

#include "ConversationRender.h"
#include "FakeConversationMailbox.h"
#include "QELActor/Actor.h"
#include "QELChatUI/Attachments/ChatAttachmentChooser.h"
#include "QELChatUI/Attachments/ChatAttachmentMailbox.h"
#include "QELChatUI/Attachments/ChatAttachmentNetwork.h"
#include "QELChatUI/Audio/ClassicVirtualSound.h"
#include "QELChatUI/Conversation/ClassicChatTranscript.h"
#include "QELChatUI/Conversation/ClassicConversationView.h"
#include "QELChatUI/Notes/ClassicNotePlayer.h"
#include "QtWait.h"
#include "Records.h"
#include "../Attachments/FakeAttachmentMailbox.h"
#include "../Notes/NoteFixtures.h"
#include "../Notes/SeriesScene.h"
#include "../Speech/FakeSpeechMailbox.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <system_error>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel {
namespace {

using Dictation = voice::ClassicSpeechDesk::Dictation;

// Expected when a dictation is meant for this chat but its composer is blocked. The three blocked
// rows of the draft test compare it whole with the desk's message, so it must match that text
// exactly.
const std::string notInserted = "Текст диктовки не вставлен: поле ввода сейчас недоступно.";

// Joins one speech desk and one conversation with "bob" over fake mailboxes. The view gets a bare
// pointer to the desk, so it is declared after the desk: members are destroyed in reverse order,
// and the view goes first.
class SpeechConversationTest : public ::testing::Test {
protected:
    SpeechConversationTest() {
        // The read-aloud desk is null and the question about live calls is empty here, so tests on
        // this fixture see dictation alone unless they call setSpeech again.
        view.setSpeech(&speech, nullptr, speechBox, QStringLiteral("speech.example"), {});
    }
    // All of this runs in the destructor's body, while every member still exists, so work woken by
    // the tick, the draft writing or the refusal can still reach the view, the desk and the
    // mailbox. The last drain lets that work finish before the members go.
    ~SpeechConversationTest() override {
        view.gone();
        test::drainEvents();
        clock->tick();
        box->writeDrafts();
        box->refuse(ClassicMailboxError::Code::unknownContact);
        test::drainEvents();
    }
    // The view starts asynchronous work when it is shown; the drain lets it run, so a test may
    // check the mounted state straight after this call.
    void open() {
        view.shown();
        test::drainEvents();
    }
    // Permission that is granted at once, without suspending. Tests which call startDictation
    // directly pass it in, so the view's own question about a live call plays no part in them.
    static voice::ClassicSpeechDesk::Allowed yes() {
        return []() -> asio::awaitable<bool> { co_return true; };
    }
    // An asio awaitable starts only when awaited, so `answer` is read when the desk transcribes,
    // not when service() is called; a test may change it between dictations. The captured `this`
    // lives in the closure rather than in the coroutine's frame, so the closure has to outlive the
    // transcription.
    voice::ClassicSpeechDesk::Transcribe service() {
        return [this](Secret, std::function<void()> sound) -> asio::awaitable<std::string> {
            sound();
            co_return answer;
        };
    }
    // A whole dictation for `peer`, recognised as `answer`.
    void dictate(const std::string& peer) {
        // Consent is set beforehand, so recording begins without the consent prompt that the
        // composer test goes through.
        speech.setDictationConsented(true);
        speech.startDictation(peer, yes(), service());
        test::drainEvents();
        // A fatal assertion returns only from this helper, which is also why the helper must
        // return void. The calling test goes on and meets its own checks.
        ASSERT_EQ(speech.dictation(), Dictation::recording);
        speech.finishDictation(std::nullopt);
        test::drainEvents();
    }

    std::shared_ptr<test::FakeConversationMailbox> box = std::make_shared<test::FakeConversationMailbox>();
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    std::shared_ptr<testing::FakeSpeechMailbox> speechBox = std::make_shared<testing::FakeSpeechMailbox>();
    testing::Microphone microphone;
    // Each recording gets a new recorder that already holds sound, so finishing a dictation at
    // once still leaves something to transcribe, and no sound carries over from one dictation to
    // the next.
    voice::ClassicSpeechDesk speech{std::make_shared<ClassicAudioUse>(), microphone.make(), [] {
                                        auto recorder = std::make_shared<testing::SpeechRecorder>();
                                        recorder->record(32000);
                                        return recorder;
                                    }};
    std::string answer = "привет";
    // Last in the fixture on purpose: it is built from `box` and `clock` and later points at
    // `speech`, so all three have to outlive it.
    ClassicConversationView view{box, "bob", clock};
};

// Each row starts a dictation, turns one condition on and expects the desk to stop watching the
// chat, then turns it off and expects "bob" back. The call face is the one condition that hides
// the chat yet lets the recording run on.
TEST_F(SpeechConversationTest, TheWatchedChatFollowsTheScreen) {
    // With the attachment side the sheets and the file chooser can open.
    view.setAttachments(std::make_shared<test::FakeAttachmentMailbox>());
    ASSERT_NE(view.dictationButton(), nullptr);
    ASSERT_NE(view.dictationStrip(), nullptr);
    EXPECT_EQ(view.speakStrip(), nullptr) << "no read-aloud desk, no strip";
    EXPECT_FALSE(speech.watchedPeer()) << "not mounted";
    open();
    EXPECT_EQ(speech.watchedPeer(), "bob");
    EXPECT_EQ(speechBox->availabilityChecks, 1) << "the button asks once it is shown";
    EXPECT_TRUE(view.showsDictation());

    // `set(true)` brings the condition about and `set(false)` undoes it, so every row must be
    // reversible. `cancels` says whether a running dictation ends with it.
    struct Case {
        const char* name;
        std::function<void(bool)> set;
        bool cancels;
    };
    // The scene row negates its argument, because an active scene is the normal state: `set(true)`
    // has to mean that the chat is out of use, as in the other rows.
    const Case cases[] = {
        {"call face", [&](bool on) { view.setCallFace(on); }, false},
        {"scene inactive", [&](bool on) { view.setSceneActive(!on); }, true},
        {"key changed", [&](bool on) { view.setChangedKey(on); }, true},
        {"edit running", [&](bool on) {
             if (on) {
                 view.setEditing(ClassicEditDraft{test::outgoing(1, "старый"), "новый"});
             } else {
                 view.setEditing(std::nullopt);
             }
         }, true},
        {"sheet open", [&](bool on) {
             if (on) {
                 view.choose(ChatAttachmentChoice::shared);
                 ASSERT_TRUE(view.attachmentSheet());
             } else {
                 // The view is told which sheet closed by its id, so the id is taken from the
                 // sheet still open; this works only after `set(true)` has opened one.
                 view.sheetClosed(QString::fromStdString(view.attachmentSheet()->id().text()));
             }
         }, true},
        {"file chooser up", [&](bool on) {
             if (on) {
                 view.choose(ChatAttachmentChoice::file);
                 ASSERT_TRUE(view.fileRequest());
             } else {
                 // The request is answered by its own id, written without braces, and has to be
                 // pending when this runs.
                 view.fileCancelled(view.fileRequest()->toString(QUuid::WithoutBraces));
             }
         }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        speech.setDictationConsented(true);
        speech.startDictation("bob", yes(), service());
        test::drainEvents();
        ASSERT_EQ(speech.dictation(), Dictation::recording);
        c.set(true);
        test::drainEvents();
        EXPECT_FALSE(speech.watchedPeer());
        // Compares two truths, so it checks both ways. For the call face the desk is still
        // recording, the left side is false and equals `cancels`; for a changed key the desk is
        // idle and both sides are true.
        EXPECT_EQ(speech.dictation() == Dictation::idle, c.cancels);
        if (std::string(c.name) == "edit running") {
            EXPECT_FALSE(view.showsDictation());
        }
        c.set(false);
        test::drainEvents();
        EXPECT_EQ(speech.watchedPeer(), "bob");
        // After the call-face row the dictation is still recording. Ending it here lets the next
        // row start its own and find the desk idle first.
        speech.cancelDictation();
        test::drainEvents();
    }

    // Leaving clears the watched chat only when it is this one.
    speech.setWatchedPeer(std::string("anna"));
    view.gone();
    EXPECT_EQ(speech.watchedPeer(), "anna");
    // Coming back puts this chat in place of "anna", so the second departure finds its own name on
    // the desk and does clear it.
    view.shown();
    test::drainEvents();
    EXPECT_EQ(speech.watchedPeer(), "bob");
    view.gone();
    EXPECT_FALSE(speech.watchedPeer());
}

// A send in flight holds the dictation button, as it holds the microphone.
TEST_F(SpeechConversationTest, TheDictationButtonRestsWhileASendRuns) {
    open();
    ClassicDictationButton* button = view.dictationButton();
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->enabled());
    view.typed("привет");
    view.send();
    test::drainEvents();
    ASSERT_TRUE(view.sending());
    EXPECT_FALSE(button->enabled());
    // The fake mailbox keeps the send waiting until it is released, which gives the checks above a
    // steady moment with the send in flight. A true result shows that a send really was waiting.
    ASSERT_TRUE(box->release(Bytes(16, 9)));
    test::drainEvents();
    EXPECT_FALSE(view.sending());
    EXPECT_TRUE(button->enabled());
}

// The delivery's peer decides first: text for "anna" leaves this draft alone and raises no notice
// here. Text for "bob" is added after a space if the composer is open, and otherwise gives way to
// the notice. In all rows the delivery counts as taken.
TEST_F(SpeechConversationTest, DictatedTextJoinsTheDraftOnlyWhenTheComposerTakesIt) {
    // `before` puts the composer into the row's state, `draft` is the whole text expected
    // afterwards, and an empty `message` means that the desk must say nothing.
    struct Case {
        const char* name;
        std::string peer;
        std::function<void()> before;
        std::string draft;
        std::optional<std::string> message;
    };
    const Case cases[] = {
        {"this chat", "bob", [] {}, "Черновик привет", std::nullopt},
        {"another chat", "anna", [] {}, "Черновик", std::nullopt},
        {"key changed", "bob", [&] { view.setChangedKey(true); }, "Черновик", notInserted},
        {"reconnecting", "bob", [&] { view.setReconnecting(true); }, "Черновик", notInserted},
        {"scene inactive", "bob", [&] { view.setSceneActive(false); }, "Черновик", notInserted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one view, and a row's `before` leaves its condition on. All three are put
        // back before open(), so each row starts from a composer that accepts text.
        view.setChangedKey(false);
        view.setReconnecting(false);
        view.setSceneActive(true);
        open();
        ASSERT_TRUE(view.draftReady());
        view.typed("Черновик");
        // Three rows in a run expect the same notice. Without this reset, the text left by one row
        // would satisfy the next even if no new notice had been raised.
        speech.setMessage(std::nullopt);
        speech.setDictationPeer(std::nullopt);
        // Runs after typing, so the draft is already in place when the composer becomes blocked,
        // and the check shows that the blocked dictation left it unchanged.
        c.before();
        dictate(c.peer);
        ASSERT_TRUE(speech.delivery());
        EXPECT_EQ(speech.taken(), speech.delivery()->serial) << "every delivery is taken, whatever its chat";
        EXPECT_EQ(view.draft(), c.draft);
        EXPECT_EQ(speech.message(), c.message);
        if (c.message) {
            EXPECT_EQ(speech.dictationPeer(), "bob") << "the notice shows in this chat";
        }
        view.gone();
        test::drainEvents();
    }
}

// The two deliveries carry the same peer and the same text, so comparing contents would lose the
// second one. Their serials differ: the draft grows from empty to "да" and then to "да да", and
// the last serial taken is 2.
TEST_F(SpeechConversationTest, TwoEqualDictationsAreBothTaken) {
    open();
    view.typed("");
    answer = "да";
    dictate("bob");
    dictate("bob");
    EXPECT_EQ(speech.taken(), 2u);
    EXPECT_EQ(view.draft(), "да да");
}

// Two voice notes have state on the desk, one still being transcribed and one finished. When the
// first record leaves the mailbox, the view's next pass must drop that state and cancel its work,
// and leave the other note's text as it was.
TEST_F(SpeechConversationTest, AVanishedNoteIsForgottenByTheSpeechDeskAndItsTranscriptionEnds) {
    box->records = {test::record(1, RecordDirection::incoming, "Голосовое.wav", "file"), test::incoming(2),
                    test::record(3, RecordDirection::incoming, "Ещё.wav", "file")};
    open();
    ASSERT_TRUE(view.history());
    // Desk state is kept by peer and record id together, so these keys must match the records put
    // in the mailbox above.
    const ClassicSpeechKey gone{"bob", test::recordID(1)};
    const ClassicSpeechKey kept{"bob", test::recordID(3)};
    bool ended = false;
    const auto body = []() -> asio::awaitable<Bytes> { co_return Bytes(16000, 1); };
    // A transcription that runs until it is cancelled.
    speech.startText(gone, body, [&ended](Secret, std::function<void()>) -> asio::awaitable<std::string> {
        // Dropping the continuation means that nothing can complete this wait, so cancelling it is
        // the one way for the transcription to end.
        auto install = [](Continuation<std::string>) {};
        auto onCancel = [&ended](Continuation<std::string>& c) {
            // The flag is raised only on cancellation, so it tells a stopped transcription from
            // one whose state was merely forgotten. Failing the continuation then resumes the
            // coroutine with the error that asio uses for an aborted operation, so it can unwind.
            ended = true;
            c.fail(std::system_error(asio::error::operation_aborted));
        };
        co_return co_await suspend<std::string>(std::move(install), std::move(onCancel));
    });
    speech.setText(kept, ClassicVoiceTextState::text("останется"));
    test::drainEvents();
    // Makes sure that the transcription is under way before the note goes; otherwise the missing
    // state checked later would prove nothing.
    ASSERT_EQ(speech.text(gone), ClassicVoiceTextState::running());

    // The peer deleted the first note: the next pass finds it gone.
    std::vector<std::set<Bytes>> vanished;
    QObject::connect(&view, &ClassicConversationView::recordsVanished,
                     [&](const std::set<Bytes>& ids) { vanished.push_back(ids); });
    // Changing the mailbox alone does not tell the view. The clock's tick starts the pass that
    // compares the records, and the drain lets it finish.
    box->records.erase(box->records.begin());
    clock->tick();
    test::drainEvents();
    ASSERT_EQ(vanished.size(), 1u);
    EXPECT_FALSE(speech.text(gone)) << "the vanished note's state stays with the desk";
    EXPECT_TRUE(ended) << "the transcription of the vanished note goes on";
    EXPECT_EQ(speech.text(kept), ClassicVoiceTextState::text("останется"));
}

// Follows one dictation through the drawn composer: idle button, consent prompt, recording, and
// the stop forced by a changed key. Desk state and visible items are checked together, so a strip
// that stays after the desk stops would fail.
TEST_F(SpeechConversationTest, TheComposerDrawsTheDictationButtonAndItsStrip) {
    box->records = {test::incoming(1, "Привет")};
    open();
    testing::ConversationWindow screen(view);
    ASSERT_TRUE(screen.ready) << screen.errors.toStdString();
    test::drainEvents();
    ASSERT_TRUE(screen.shows(QStringLiteral("conversation-dictate")));
    EXPECT_EQ(view.dictationButton()->label(), QString::fromUtf8("Надиктовать"));
    EXPECT_FALSE(screen.shows(QStringLiteral("dictation-consent")));
    screen.expectDrawn("dictation-idle");

    // The first tap asks for consent, naming the speech host.
    screen.click(QStringLiteral("conversation-dictate"));
    ASSERT_TRUE(screen.shows(QStringLiteral("dictation-consent")));
    EXPECT_EQ(screen.text(QStringLiteral("dictation-consent-note")),
              QString::fromUtf8("Диктовка отправит ваш голос на сервер распознавания QEL (speech.example). Сервер "
                                "услышит запись и вернёт текст в поле ввода. Само сообщение не отправится."));
    screen.expectDrawn("dictation-consent");
    // Agreeing starts the recording itself, with no second tap on the button. Here consent comes
    // from the prompt, not from setDictationConsented as in the other dictation tests.
    screen.click(QStringLiteral("dictation-consent-proceed"));
    EXPECT_EQ(speech.dictation(), Dictation::recording);
    EXPECT_FALSE(screen.shows(QStringLiteral("dictation-consent")));
    EXPECT_TRUE(screen.shows(QStringLiteral("dictation-status")));
    EXPECT_EQ(view.dictationButton()->label(), QString::fromUtf8("Закончить диктовку"));
    screen.expectDrawn("dictation-recording");

    // A changed key covers the composer and stops it.
    view.setChangedKey(true);
    test::drainEvents();
    EXPECT_EQ(speech.dictation(), Dictation::idle);
    EXPECT_FALSE(screen.shows(QStringLiteral("dictation-status")));
}

// The dictation button asks the conversation's question whether a call or
// a shared canvas is live (the model's, through the root view) before it
// takes the audio: while one is, dictation is refused with the desk's text
// and records nothing; when none is, it records. The audio use itself is
// free in every row, so only that question can refuse.
TEST_F(SpeechConversationTest, DictationIsRefusedWhileACallOrCanvasIsLive) {
    struct Case {
        const char* name;
        bool live;
        Dictation after;
    };
    const Case cases[] = {{"a live call or shared canvas", true, Dictation::idle},
                          {"nothing live", false, Dictation::recording}};
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counted anew for each row. The question below holds a reference to this counter, so
        // setSpeech has to install a new question before the next row taps.
        int asked = 0;
        view.setSpeech(&speech, nullptr, speechBox, QStringLiteral("speech.example"),
                       [&asked, live = c.live]() -> asio::awaitable<bool> {
                           ++asked;
                           co_return live;
                       });
        test::drainEvents();
        speech.setDictationConsented(true);
        ASSERT_NE(view.dictationButton(), nullptr);
        // After setSpeech the button settles asynchronously, so both its enabled state and its
        // availability are waited for. A tap before that would not test the question alone.
        ASSERT_TRUE(test::waitUntil([&] { return view.dictationButton()->enabled(); }));
        ASSERT_TRUE(test::waitUntil([&] { return view.dictationButton()->property("available").toBool(); }));
        // Goes through the button, because the view's question is asked on that path; calling
        // startDictation directly would replace it with the caller's own permission.
        view.dictationButton()->tap();
        test::drainEvents();
        EXPECT_EQ(asked, 1) << "the question is asked once for the tap";
        EXPECT_EQ(speech.dictation(), c.after);
        if (c.live) {
            ASSERT_TRUE(speech.message().has_value());
            EXPECT_EQ(*speech.message(),
                      "Диктовка недоступна во время звонка, общего холста, записи голосового и пробы фона.");
        } else {
            // The allowed row really records, so it has to be stopped, or the recording would go
            // on into the fixture's teardown.
            speech.cancelDictation();
            test::drainEvents();
        }
        speech.setMessage(std::nullopt);
    }
}

// MARK: - Reading aloud from a bubble

class SpeakConversationTest : public ::testing::Test {
protected:
    // The desk is built here but not given to the view, so a test can first look at the list
    // without read-aloud and then add the desk to a list already loaded.
    SpeakConversationTest() {
        voice::ClassicSpeakDesk::Setup setup;
        setup.audio = std::make_shared<ClassicAudioUse>();
        // No voice has been chosen before, and a choice made during the test is dropped.
        setup.choice = {[] { return std::optional<std::string>(); }, [](const std::optional<std::string>&) {}};
        setup.fetch = []() -> asio::awaitable<ClassicSpeakVoices> { co_return ClassicSpeakVoices{}; };
        // The log's shared pointer is copied into the factory, so every sound the desk makes
        // writes to the same log, and the log lives as long as the factory needs it.
        setup.makeSound = [log = soundLog]() -> std::unique_ptr<ClassicSpeakSound> {
            return std::make_unique<testing::ScriptedSound>(log);
        };
        speak = std::make_unique<voice::ClassicSpeakDesk>(std::move(setup));
    }
    // Taken down from the outside in: the list lets go of the view, the view leaves and its
    // remaining work runs, and only then is the desk finished, when nothing on screen uses it any
    // more.
    ~SpeakConversationTest() override {
        transcript.setView(nullptr);
        view.gone();
        test::drainEvents();
        clock->tick();
        box->writeDrafts();
        test::drainEvents();
        speak->finish();
    }

    std::shared_ptr<test::FakeConversationMailbox> box = std::make_shared<test::FakeConversationMailbox>();
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    std::shared_ptr<testing::FakeSpeechMailbox> speechBox = std::make_shared<testing::FakeSpeechMailbox>();
    std::shared_ptr<testing::ScriptedSound::Log> soundLog = std::make_shared<testing::ScriptedSound::Log>();
    // Held by pointer because its setup is put together in the constructor's body. It is declared
    // before the view, which keeps a bare pointer to it, and so is destroyed after it.
    std::unique_ptr<voice::ClassicSpeakDesk> speak;
    ClassicConversationView view{box, "bob", clock};
    ClassicChatTranscript transcript;
};

// One record of each kind shows which bubbles offer the action: incoming and outgoing text do, a
// note and a file do not. The offer also depends on the desk, so the first text message is checked
// before and after setSpeech.
TEST_F(SpeakConversationTest, TextMessagesOfferReadingAloudAndAskTheDesk) {
    StoredMessage note = test::record(3, RecordDirection::note, "заметка");
    box->records = {test::incoming(1, "Привет, как дела?"), test::outgoing(2, "Хорошо"), note,
                    test::record(4, RecordDirection::incoming, "photo.jpg", "file")};
    transcript.setView(&view);
    view.shown();
    test::drainEvents();
    // Looks the row up by record id on each call, so the checks do not depend on where the list
    // places a record.
    const auto canSpeak = [&](std::uint8_t n) {
        const int row = transcript.rowOf(test::recordID(n));
        return transcript.data(transcript.index(row), ClassicChatTranscript::CanSpeakRole).toBool();
    };
    EXPECT_FALSE(canSpeak(1)) << "no desk yet";

    view.setSpeech(nullptr, speak.get(), speechBox, QStringLiteral("speech.example"), {});
    test::drainEvents();
    ASSERT_NE(view.speakStrip(), nullptr);
    ASSERT_NE(view.speakVoices(), nullptr);
    EXPECT_EQ(view.dictationButton(), nullptr) << "no speech desk, no dictation";
    EXPECT_TRUE(canSpeak(1));
    EXPECT_TRUE(canSpeak(2));
    EXPECT_FALSE(canSpeak(3)) << "notes are never read aloud";
    EXPECT_FALSE(canSpeak(4)) << "files are not text";
    EXPECT_EQ(ClassicChatTranscript::speakTitle(), QString::fromUtf8("Озвучить"));

    // Asks for the note directly, past the role that hides the action: the transcript itself has
    // to refuse, and the desk must be left without a key.
    transcript.speak(transcript.rowOf(test::recordID(3)));
    test::drainEvents();
    EXPECT_FALSE(speak->key());
    transcript.speak(transcript.rowOf(test::recordID(1)));
    test::drainEvents();
    ASSERT_TRUE(speak->key());
    EXPECT_EQ(speak->key()->peer, "bob");
    EXPECT_EQ(speak->key()->id, test::recordID(1));
    EXPECT_NE(speak->phase(), voice::ClassicSpeakDesk::Phase::idle);
}

// MARK: - Voice notes in series

// Files by record: a state and bytes each; unknown records fail.
class SeriesFiles final : public ChatAttachmentMailbox {
public:
    // `failBytes` lets a note have a good state and still fail when its bytes are read. A record
    // with no entry in the map fails earlier, at its state.
    struct File {
        std::optional<ClassicAttachmentInfo> info;
        Bytes bytes;
        bool failBytes = false;
    };
    std::map<Bytes, File> files;
    // Ids in the order their bytes were handed out. A failed read throws before it is added, so
    // this lists successful reads only.
    std::vector<Bytes> fetched;
    // When set, reading this record's state waits until it is cancelled.
    std::optional<Bytes> holdState;
    Continuation<bool> held;
    bool heldCancelled = false;

    asio::awaitable<std::optional<ClassicAttachmentInfo>> attachment(StoredMessage row) override {
        // An empty `holdState` equals no id, so by default nothing waits. When a held read is
        // cancelled, the await below throws, and the lookup after it is not reached.
        if (holdState == row.id) {
            auto install = [this](Continuation<bool> waiting) { held = waiting; };
            auto cancel = [this](Continuation<bool>& waiting) {
                heldCancelled = true;
                waiting.fail(std::system_error(asio::error::operation_aborted));
            };
            auto waiting = suspend<bool>(std::move(install), std::move(cancel));
            co_await std::move(waiting);
        }
        auto found = files.find(row.id);
        if (found == files.end()) throw std::runtime_error("state");
        co_return found->second.info;
    }
    asio::awaitable<Bytes> attachmentBytes(StoredMessage row) override {
        auto found = files.find(row.id);
        if (found == files.end() || found->second.failBytes) throw std::runtime_error("bytes");
        fetched.push_back(row.id);
        co_return found->second.bytes;
    }
    asio::awaitable<void> downloadAttachment(StoredMessage) override { co_return; }
    asio::awaitable<void> retryAttachment(StoredMessage) override { co_return; }
    asio::awaitable<void> exportAttachment(StoredMessage, std::filesystem::path) override { co_return; }
    asio::awaitable<Bytes> sendAttachment(std::filesystem::path, std::string, std::string,
                                          std::optional<Bytes>) override {
        // Series playback has no reason to send anything, so a send fails instead of passing
        // unnoticed.
        throw std::runtime_error("send");
    }
    asio::awaitable<Bytes> sendAttachment(PlainBytes, std::string, std::string, std::optional<Bytes>, std::string,
                                          std::optional<Bytes>) override {
        throw std::runtime_error("send");
    }
};

ClassicAttachmentInfo stateOf(std::string kind, bool ready) {
    ClassicAttachmentInfo info;
    // Must come before `kind` is moved from in the next statement; the other way round the
    // comparison would read an emptied string.
    info.name = kind == "voice" ? "note.wav" : "photo.jpg";
    info.kind = std::move(kind);
    info.ready = ready;
    info.size = 100;
    return info;
}

// The members are public because the rows' lambdas reach them through a `SeriesTest&`. Each TEST_F
// body belongs to a derived class, and C++ does not allow protected access through a reference to
// the base.
class SeriesTest : public testing::SeriesScene<SeriesFiles> {
public:
    // A file record `n` with the given state; a voice note gets bytes of
    // `frames` frames, or bytes that are no recording when `frames` is 0.
    void file(std::uint8_t n, std::string kind, bool ready, std::int64_t frames = 8000,
              RecordDirection direction = RecordDirection::incoming) {
        // A note needs both halves under one id: the record puts it on the page, the entry in
        // `files` gives its state and bytes. Tests leave out or spoil one half to make a gap in
        // the series.
        box->records.push_back(test::record(n, direction, "f", "file"));
        SeriesFiles::File f;
        f.info = stateOf(kind, ready);
        f.bytes = frames > 0 ? testing::noteOf(frames) : testing::bytesOf("not a recording");
        files->files[test::recordID(n)] = f;
    }
    // The series setting must be in place before a note ends, since the step to the next note is
    // decided at that moment. Call this before playToEnd.
    void open(bool series = true) {
        transcript.setView(&view);
        view.shown();
        test::drainEvents();
        player->settings().turnSeries(series, "bob");
    }
    // Plays record `n` to its end.
    void playToEnd(std::uint8_t n) {
        // The bytes go straight to the player, not through the mailbox, so the note started here
        // does not appear in `fetched`.
        ASSERT_TRUE(player->play(test::recordID(n), files->files[test::recordID(n)].bytes, "bob", 0));
        // Stops as soon as `n` is no longer playing, whether the player fell silent or went on.
        // The limit of 50 steps of 0.1, 5 in all, keeps a note that does not end from hanging the
        // test.
        for (int i = 0; i < 50 && player->playing() == test::recordID(n); ++i) {
            sound->advance(0.1);
            ticker->fire();
        }
        // The next note is looked for asynchronously, so it can start only once these events have
        // run. After this call the player is either on the next note or silent.
        test::drainEvents();
    }

};

// Plays one note to its end and checks which one follows. Whatever cannot play is passed over, and
// the search goes on: with notes 1 and 3 good and note 2 not stored, not a recording or not
// readable, 3 follows 1.
TEST_F(SeriesTest, TheNextPlayableNoteOfThePagePlays) {
    struct Case {
        const char* name;
        std::function<void(SeriesTest&)> fill;
        std::optional<std::uint8_t> next;
    };
    const Case cases[] = {
        {"the next note", [](SeriesTest& t) { t.file(1, "voice", true); t.file(2, "voice", true); }, 2},
        {"a photo between", [](SeriesTest& t) {
             t.file(1, "voice", true); t.file(2, "file", true); t.file(3, "voice", true);
         }, 3},
        {"a note not stored yet", [](SeriesTest& t) {
             t.file(1, "voice", true); t.file(2, "voice", false); t.file(3, "voice", true);
         }, 3},
        {"bytes that are no recording", [](SeriesTest& t) {
             t.file(1, "voice", true); t.file(2, "voice", true, 0); t.file(3, "voice", true);
         }, 3},
        {"bytes that cannot be read", [](SeriesTest& t) {
             t.file(1, "voice", true); t.file(2, "voice", true); t.file(3, "voice", true);
             t.files->files[test::recordID(2)].failBytes = true;
         }, 3},
        {"a state that cannot be read", [](SeriesTest& t) {
             t.file(1, "voice", true); t.file(2, "voice", true); t.file(3, "voice", true);
             t.files->files.erase(test::recordID(2));
         }, 3},
        {"text between", [](SeriesTest& t) {
             t.file(1, "voice", true); t.box->records.push_back(test::incoming(2, "текст")); t.file(3, "voice", true);
         }, 3},
        {"the last note", [](SeriesTest& t) { t.file(1, "voice", false); t.file(2, "voice", true); }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        box->records.clear();
        files->files.clear();
        c.fill(*this);
        // The row without a successor starts from note 2, the last on its page. Note 1 stands
        // before it, so a search that wrapped round to the top would show up.
        const std::uint8_t first = c.next == std::nullopt ? 2 : 1;
        open();
        playToEnd(first);
        if (c.next) {
            EXPECT_EQ(player->playing(), test::recordID(*c.next));
            EXPECT_DOUBLE_EQ(player->position(), 0);
        } else {
            EXPECT_FALSE(player->playing()) << "nothing loops back";
            EXPECT_TRUE(player->finished());
        }
        // The player outlives the row, so it is stopped before the list is detached; otherwise the
        // next row would begin with this row's note still playing.
        player->release(false);
        transcript.setView(nullptr);
        view.gone();
        test::drainEvents();
    }
}

// The transcript goes while its series step looks for the next note: the
// step's wait is cancelled, and nothing of the next note is read.
TEST_F(SeriesTest, ATranscriptThatGoesStopsItsSeriesStep) {
    file(1, "voice", true);
    file(2, "voice", true);
    // Held by pointer so that it can be destroyed in the middle of its step. The test does not
    // call open(), which would attach the fixture's own transcript to the same view.
    auto going = std::make_unique<ClassicChatTranscript>();
    going->setNetworkPath(std::make_unique<testing::StillPath>());
    going->setView(&view);
    view.shown();
    test::drainEvents();
    player->settings().turnSeries(true, "bob");
    // Set only after the page has loaded, so just the reads made from here on can be held; the one
    // for note 2 comes when note 1 ends.
    files->holdState = test::recordID(2);
    playToEnd(1);
    ASSERT_TRUE(files->held.pending()) << "the step waits for the next note's state";
    going.reset();
    test::drainEvents();
    EXPECT_TRUE(files->heldCancelled);
    EXPECT_FALSE(files->held.pending());
    // The step reads a note's state before its bytes, so stopping it at the state leaves this list
    // empty.
    EXPECT_TRUE(files->fetched.empty());
    EXPECT_FALSE(player->playing());
}

// Unlike playToEnd, the loop here follows the whole chain: 1 hands over to 2, 2 to 3, and after 3
// the player stays silent. Only 2 and 3 are fetched, because note 1 was given to the player
// directly.
TEST_F(SeriesTest, TheChainRunsToTheEndOfThePage) {
    file(1, "voice", true);
    file(2, "voice", true);
    file(3, "voice", true);
    open();
    playToEnd(1);
    ASSERT_EQ(player->playing(), test::recordID(2));
    for (int i = 0; i < 50 && player->playing(); ++i) {
        sound->advance(0.1);
        ticker->fire();
        // Drained on every step, because between two notes the player is silent until the
        // asynchronous step starts the next one. Without it the loop would end when note 2 does.
        test::drainEvents();
    }
    EXPECT_EQ(files->fetched, (std::vector<Bytes>{test::recordID(2), test::recordID(3)}));
    EXPECT_FALSE(player->playing());
}

// The page holds a playable next note in both rows, so only the rule can stop it: the series is
// switched off, or the open settings belong to another chat than the finished note. No bytes may
// be read either.
TEST_F(SeriesTest, NothingPlaysWhenTheRuleDoesNotHold) {
    struct Case {
        const char* name;
        bool series;
        std::function<void(SeriesTest&)> before;
    };
    const Case cases[] = {
        {"series off", false, [](SeriesTest&) {}},
        {"another chat's settings", true, [](SeriesTest& t) { t.player->settings().open("anna"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        box->records.clear();
        files->files.clear();
        file(1, "voice", true);
        file(2, "voice", true);
        open(c.series);
        // Runs after open(), which has just turned the series on for "bob"; done earlier, the
        // switch to "anna" would come before that call.
        c.before(*this);
        playToEnd(1);
        const std::optional<ClassicNoteFinish> finish = player->finished();
        ASSERT_TRUE(finish);
        transcript.continueSeries(finish);
        test::drainEvents();
        EXPECT_FALSE(player->playing());
        EXPECT_TRUE(files->fetched.empty());
        transcript.setView(nullptr);
        view.gone();
        test::drainEvents();
    }
}

TEST_F(SeriesTest, EachFinishIsAnsweredOnce) {
    file(1, "voice", true);
    // Note 2 can be fetched but not played. That leaves note 1's report standing in the player, so
    // there is one to hand over again, and the single fetch shows that the first report was
    // answered.
    file(2, "voice", true, 0);
    open();
    playToEnd(1);
    const std::optional<ClassicNoteFinish> first = player->finished();
    ASSERT_TRUE(first) << "nothing played after it";
    EXPECT_EQ(files->fetched, std::vector<Bytes>{test::recordID(2)});
    // The same report again (the transcript came back with it unchanged).
    transcript.continueSeries(first);
    test::drainEvents();
    EXPECT_EQ(files->fetched.size(), 1u);
}

// A note that played to its end while the chat was not on show (the player
// is the app's): the list answers that report as it comes into view, and
// only once, also when it comes back with the same report.
TEST_F(SeriesTest, AFinishWaitingWhenTheListAppearsIsAnswered) {
    // Answering note 1's report takes two reads, since note 2 is fetched and passed over before
    // note 3 plays. A second answer would therefore make the list of fetches longer.
    file(1, "voice", true);
    file(2, "voice", true, 0);
    file(3, "voice", true);
    // The series is turned on without open(), so the note ends while no list is attached and its
    // report has to wait in the player.
    player->settings().turnSeries(true, "bob");
    playToEnd(1);
    const std::optional<ClassicNoteFinish> waiting = player->finished();
    ASSERT_TRUE(waiting);
    ASSERT_TRUE(files->fetched.empty()) << "no list yet";

    transcript.setView(&view);
    view.shown();
    test::drainEvents();
    ASSERT_GT(transcript.rowCount(), 0) << "the list came into view";
    EXPECT_EQ(player->playing(), test::recordID(3)) << "the note after the finished one plays";
    EXPECT_EQ(files->fetched, (std::vector<Bytes>{test::recordID(2), test::recordID(3)}));

    // Leaving and coming back with the report of the note it started.
    player->release(false);
    test::drainEvents();
    transcript.setView(nullptr);
    test::drainEvents();
    // Counted after the player is released and the list detached, so a growth beyond this number
    // can come only from attaching the list again.
    const std::size_t fetched = files->fetched.size();
    transcript.setView(&view);
    test::drainEvents();
    ASSERT_GT(transcript.rowCount(), 0);
    EXPECT_EQ(files->fetched.size(), fetched) << "a report is answered once per list";
}

TEST_F(SeriesTest, AFinishedNoteOffThePageEndsTheSeries) {
    file(1, "voice", true);
    file(2, "voice", true);
    // Note 7 has a state and bytes but no record in the mailbox, so it can be played while the
    // page has no row for it.
    files->files[test::recordID(7)] = SeriesFiles::File{stateOf("voice", true), testing::noteOf(8000), false};
    open();
    playToEnd(7);
    ASSERT_TRUE(player->finished());
    EXPECT_FALSE(player->playing());
    // With no row to start from, the search must not fall back to the top of the page, although
    // notes 1 and 2 are both playable.
    EXPECT_TRUE(files->fetched.empty());
}

}  // namespace
}  // namespace qel
