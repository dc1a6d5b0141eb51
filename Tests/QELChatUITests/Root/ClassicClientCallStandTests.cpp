// The root view's side of a call over a real client model signed in to a
// real qel-stand, with the call snapshots pushed by the test and the
// mailbox's call operations recorded: the header's call tool and the
// preview, the face for each call, stepping into the call's chat and back,
// and an ended call dismissed while its chat is open; and, in the app's
// own window, the keyboard going into the face as a call rings in and back
// after it.

#include "../Calls/CallFakes.h"
#include "CallScreenScenes.h"
#include "LegibleStand.h"
#include "../Model/ModelTestSupport.h"
#include "QELChatUI/Root/ClassicClientView.h"
#include "QELChatUI/Notes/ClassicNoteSession.h"
#include "QELChatUI/Notes/ClassicNoteViews.h"
#include "QELChatUI/ScreenAwake/ClassicAwakeSystem.h"
#include "QELChatUI/Shell/ChatCaptureProtected.h"
#include "QELClassicMessaging/Canvas/ClassicCanvasRoom.h"
#include "QELClassicMessaging/Canvas/Mailbox/ClassicCanvasNetwork.h"
#include "QELClassicMessaging/Mailbox/ClassicMailboxSeams.h"
#include "FakeClientClock.h"
#include "RootFakes.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qel::testing {
namespace {

using Kind = ClassicClientPage::Kind;
using ScreenCase = ClassicClientModel::ScreenCase;
using test::snapshot;

constexpr auto longWait = std::chrono::seconds(60);

// The mailbox's call operations as the view reaches them: recorded, with
// the identity of the real mailbox.
class KeyedCalls final : public ClassicCallMailbox {
public:
    KeyedCalls(std::shared_ptr<test::FakeCallMailbox> calls, const void* key, UUID session)
        : calls_(std::move(calls)), key_(key), session_(session) {}
    const void* key() const override { return key_; }
    UUID sessionID() const override { return session_; }
    asio::awaitable<void> dialVoice(std::string peer, bool microphone) override {
        return calls_->dialVoice(std::move(peer), microphone);
    }
    asio::awaitable<void> answerVoice(UUID id, bool microphone) override { return calls_->answerVoice(id, microphone); }
    asio::awaitable<void> muteVoice(UUID id, bool muted) override { return calls_->muteVoice(id, muted); }
    asio::awaitable<void> speakerVoice(UUID id, bool enabled) override { return calls_->speakerVoice(id, enabled); }
    asio::awaitable<void> endVoice(UUID id) override { return calls_->endVoice(id); }
    asio::awaitable<void> dismissVoice(UUID id) override { return calls_->dismissVoice(id); }
    asio::awaitable<std::optional<ClassicVoiceSnapshot>> voiceSnapshot() override { return calls_->voiceSnapshot(); }
    asio::awaitable<std::optional<std::string>> voiceDiagnostics() override { return calls_->voiceDiagnostics(); }

private:
    std::shared_ptr<test::FakeCallMailbox> calls_;
    const void* key_;
    UUID session_;
};

class HandMotion final : public ClassicDesktopMotion {
public:
    void watch(std::function<void(bool)> changed) override { said = std::move(changed); }
    std::function<void(bool)> said;
};

class CountingClipboard final : public ClassicReportClipboard {
public:
    void copy(const QString&) override { ++copies; }
    int copies = 0;
};

// Idle desks but a real voice-note session, whose microphone is granted
// and whose recorder never opens.
class NoteDesks final : public ClassicIdleDesks {
public:
    std::shared_ptr<ClassicNoteDesk> makeNote(std::shared_ptr<ClassicAudioUse> audio) override {
        ClassicNoteSession::Setup setup;
        setup.audio = std::move(audio);
        setup.microphone.state = [] { return ClassicNotePermission::granted; };
        setup.microphone.ask = []() -> asio::awaitable<bool> { co_return true; };
        setup.makeRecorder = []() -> std::shared_ptr<ClassicNoteRecording> { throw std::runtime_error("no recorder"); };
        return std::make_shared<ClassicNoteSession>(std::move(setup));
    }
};

struct CallStand {
    // `canvasRooms`: the mailbox reaches the stand's room relay, so that a
    // shared canvas can be hosted for real.
    explicit CallStand(bool realNotes = false, bool canvasRooms = false) {
        useWordList();
        ClassicClientModel::Setup setup = accountSetup(runtime, device.account);
        if (realNotes) setup.desks = std::make_shared<NoteDesks>();
        if (canvasRooms) {
            setup.makeMailbox = [executor = runtime->executor(), account = device.account,
                                 server = stand.settings()](const ClassicSession& opened) {
                ClassicMailboxSettings settings;
                settings.fileFolder = account->local().root();
                settings.canvasNetwork = ClassicCanvasNetwork::live(executor, account, server);
                return ClassicMailbox::create(executor, std::make_shared<LiveMailboxAccount>(account), opened,
                                              std::move(settings));
            };
        }
        setup.clock = std::make_shared<FakeClientClock>();
        setup.voiceStreams = [this](const std::shared_ptr<ClassicMailbox>&) {
            voice = std::make_shared<PushedVoice>();
            return voice;
        };
        model = std::make_unique<ClassicClientModel>(std::move(setup));
        view = std::make_unique<ClassicClientView>();
        view->setClockChanges(std::make_unique<HandClockChanges>());
        view->setCallBoxes([this](std::shared_ptr<ClassicMailbox> mailbox) {
            return std::make_shared<KeyedCalls>(calls, mailbox.get(), mailbox->sessionID());
        });
        view->setCallParts([this] {
            ClassicCallFace::Parts parts;
            parts.microphone = microphone;
            parts.ring = std::make_unique<ClassicForegroundRing>(
                std::make_shared<test::FakeRingSound>(std::make_shared<test::RingLog>()),
                std::make_shared<test::CountingVibration>(), session, ringClock);
            parts.clock = ringClock;
            return parts;
        });
        view->setApplicationState(Qt::ApplicationActive);
        view->setWindowVisibility(QWindow::Windowed);
        view->setWindowActive(true);
        view->setClient(model.get());
        view->componentComplete();
    }
    ~CallStand() {
        microphone->answer(false);
        calls->hold = false;
        calls->release();
        test::drainEvents();
        view.reset();
        test::drainEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        quiesce(*model);
        model.reset();
        test::drainEvents();
        ringClock->tick();
        test::drainEvents();
        onRuntime(*runtime, device.account->lock());
    }
    bool signIn() {
        registerOn(*runtime, device, "ann");
        onRuntime(*runtime, device.account->lock());
        model->becameActive();
        return test::waitUntil(
            [&] { return model->screenCase() == ScreenCase::Chats && !model->busy() && model->online() && voice; },
            longWait);
    }
    // The model's voice watcher publishes `call`.
    bool push(std::optional<ClassicVoiceSnapshot> call) {
        voice->push(call);
        return test::waitUntil([&] { return model->voiceSnapshot() == call; }, longWait);
    }

    std::shared_ptr<ClassicClientRuntime> runtime = std::make_shared<ClassicClientRuntime>();
    LiveStand stand;
    std::shared_ptr<SentOps> sent = std::make_shared<SentOps>();
    ModelDevice device{*runtime, stand.connect(runtime->executor(), sent)};
    std::shared_ptr<PushedVoice> voice;
    std::unique_ptr<ClassicClientModel> model;
    std::unique_ptr<ClassicClientView> view;
    std::shared_ptr<test::FakeCallMailbox> calls = std::make_shared<test::FakeCallMailbox>();
    std::shared_ptr<test::FakeMicrophone> microphone = std::make_shared<test::FakeMicrophone>();
    std::shared_ptr<test::FakeAudioSystem> audioSystem = std::make_shared<test::FakeAudioSystem>();
    ClassicAudioSession session{audioSystem};
    std::shared_ptr<test::FakeClock> ringClock = std::make_shared<test::FakeClock>();
};

TEST(ClassicClientCallStand, PreviewFaceChatAndBack) {
    CallStand f;
    ASSERT_TRUE(f.signIn());
    EXPECT_EQ(f.view->callFace(), nullptr);
    EXPECT_FALSE(f.view->showsCallFace());
    ASSERT_NE(f.view->callCheck(), nullptr);

    // The call tool of a conversation: a preview, shown over the page.
    f.view->startCall();
    EXPECT_FALSE(f.view->voicePreview());
    f.view->openConversation(QStringLiteral("bob"));
    ASSERT_TRUE(test::waitUntil([&] { return f.view->conversation() != nullptr; }, longWait));
    EXPECT_FALSE(f.view->conversation()->callFace());
    f.view->startCall();
    ASSERT_TRUE(f.view->voicePreview());
    EXPECT_EQ(f.view->voicePreview()->peer, "bob");
    ASSERT_NE(f.view->callFace(), nullptr);
    EXPECT_TRUE(f.view->showsCallFace());
    EXPECT_EQ(f.view->callFace()->phase(), ClassicCallFace::Phase::Preview);
    // The open chat hears that the face covers it, and that it went; so
    // does every capture-protected view of the app.
    EXPECT_TRUE(f.view->conversation()->callFace());
    EXPECT_TRUE(ChatCallCover::shared().covered());
    // Cancelling closes it and sends nothing.
    f.view->callFace()->end();
    test::drainEvents();
    EXPECT_FALSE(f.view->voicePreview());
    EXPECT_EQ(f.view->callFace(), nullptr);
    EXPECT_FALSE(f.view->conversation()->callFace());
    EXPECT_FALSE(ChatCallCover::shared().covered());
    EXPECT_TRUE(f.calls->calls.empty());

    // A preview goes once the call it made is the chat target.
    f.view->startCall();
    ASSERT_TRUE(f.view->voicePreview());
    ASSERT_TRUE(f.push(snapshot(ClassicVoicePhase::calling)));
    EXPECT_FALSE(f.view->voicePreview());
    ASSERT_NE(f.view->callFace(), nullptr);
    EXPECT_EQ(f.view->callFace()->phase(), ClassicCallFace::Phase::Calling);
    QPointer<ClassicCallFace> first = f.view->callFace();

    // The same call keeps its face; the active call's chat button steps
    // into the chat after the mailbox confirms the call.
    ClassicVoiceSnapshot active = snapshot(ClassicVoicePhase::active);
    active.video.available = true;
    active.video.sending = true;
    ASSERT_TRUE(f.push(active));
    EXPECT_EQ(f.view->callFace(), first.data());
    EXPECT_TRUE(f.view->callFace()->onScreen());
    ASSERT_NE(f.view->callFace()->videoPanel(), nullptr);
    f.view->open(Kind::Settings);
    f.calls->snapshotNow = active;
    f.calls->hold = true;
    f.view->callFace()->openChat();
    f.view->callFace()->openChat();
    test::drainEvents();
    EXPECT_TRUE(f.view->callNavigationPending());
    f.calls->hold = false;
    f.calls->release();
    test::drainEvents();
    EXPECT_FALSE(f.view->callNavigationPending());
    EXPECT_EQ(f.view->page().kind(), Kind::Conversation);
    EXPECT_EQ(f.view->page().peer(), QStringLiteral("bob"));
    EXPECT_FALSE(f.view->showsCallFace());
    EXPECT_TRUE(f.view->showsReturnStrip());
    EXPECT_EQ(f.view->returnStripText(), QString::fromUtf8("Вернуться к звонку · камера включена"));
    EXPECT_EQ(f.view->returnStripIcon(), QStringLiteral("video.fill"));
    // The face kept for the call has left the screen: no camera panel, no
    // foreground for its actions.
    ASSERT_EQ(f.view->callFace(), first.data());
    EXPECT_FALSE(f.view->callFace()->onScreen());
    EXPECT_FALSE(f.view->callFace()->foregroundForAction());
    EXPECT_EQ(f.view->callFace()->videoPanel(), nullptr);

    // Back to the call through the strip: on screen again, with its panel.
    f.view->returnToCall();
    test::drainEvents();
    EXPECT_TRUE(f.view->showsCallFace());
    EXPECT_FALSE(f.view->showsReturnStrip());
    EXPECT_TRUE(f.view->callFace()->onScreen());
    EXPECT_TRUE(f.view->callFace()->foregroundForAction());
    EXPECT_NE(f.view->callFace()->videoPanel(), nullptr);

    // In the chat again, the call ends: it is dismissed and the face stays away.
    f.view->callFace()->openChat();
    test::drainEvents();
    ASSERT_FALSE(f.view->showsCallFace());
    ClassicVoiceSnapshot ended = active;
    ended.phase = ClassicVoicePhase::ended;
    ASSERT_TRUE(f.push(ended));
    test::drainEvents();
    EXPECT_EQ(f.calls->calls.back(), "dismiss " + active.id.text());
}

// Reduced motion reaches the face, the one there and the next one built.
TEST(ClassicClientCallStand, TheFaceFollowsReducedMotion) {
    CallStand f;
    ASSERT_TRUE(f.signIn());
    auto desktop = std::make_unique<HandMotion>();
    HandMotion* hand = desktop.get();
    f.view->setMotion(new ClassicReduceMotion(nullptr, std::move(desktop), f.view.get()));
    EXPECT_FALSE(f.view->reducedMotion());
    ASSERT_TRUE(f.push(snapshot(ClassicVoicePhase::incoming)));
    ASSERT_NE(f.view->callFace(), nullptr);
    EXPECT_FALSE(f.view->callFace()->reduced());
    hand->said(true);
    EXPECT_TRUE(f.view->reducedMotion());
    EXPECT_TRUE(f.view->callFace()->reduced());
    ASSERT_TRUE(f.push(snapshot(ClassicVoicePhase::incoming, 2)));
    ASSERT_NE(f.view->callFace(), nullptr);
    EXPECT_EQ(f.view->callFace()->call()->id, snapshot(ClassicVoicePhase::incoming, 2).id);
    EXPECT_TRUE(f.view->callFace()->reduced());
}

// Reduced motion reaches the open conversation, as it changes, and the
// next conversation opened.
TEST(ClassicClientCallStand, TheConversationFollowsReducedMotion) {
    CallStand f;
    ASSERT_TRUE(f.signIn());
    auto desktop = std::make_unique<HandMotion>();
    HandMotion* hand = desktop.get();
    f.view->setMotion(new ClassicReduceMotion(nullptr, std::move(desktop), f.view.get()));
    f.view->openConversation(QStringLiteral("bob"));
    ASSERT_TRUE(test::waitUntil([&] { return f.view->conversation() != nullptr; }, longWait));
    EXPECT_FALSE(f.view->conversation()->reducedMotion());
    hand->said(true);
    EXPECT_TRUE(f.view->conversation()->reducedMotion());
    f.view->openConversation(QStringLiteral("carol"));
    ASSERT_TRUE(test::waitUntil(
        [&] { return f.view->conversation() != nullptr && f.view->conversation()->peer() == "carol"; }, longWait));
    EXPECT_TRUE(f.view->conversation()->reducedMotion());
    hand->said(false);
    EXPECT_FALSE(f.view->conversation()->reducedMotion());
}

// The call check leaves the screen with the settings page: it comes back
// closed, without the old report or the copied note.
TEST(ClassicClientCallStand, TheCallCheckForgetsWhenTheSettingsPageGoes) {
    CallStand f;
    auto clipboard = std::make_shared<CountingClipboard>();
    f.view->setReportClipboard(clipboard);
    ASSERT_TRUE(f.signIn());
    f.view->open(Kind::Settings);
    ASSERT_EQ(f.view->detail(), ClassicClientView::Detail::Settings);
    ClassicVoiceDiagnostics* check = f.view->callCheck();
    ASSERT_NE(check, nullptr);
    f.calls->report = "cj01 old";
    check->setExpanded(true);
    test::drainEvents();
    ASSERT_EQ(check->summary(), QStringLiteral("cj01 old"));
    check->copy();
    ASSERT_TRUE(check->copied());

    f.view->openConversation(QStringLiteral("bob"));
    ASSERT_NE(f.view->detail(), ClassicClientView::Detail::Settings);
    EXPECT_FALSE(check->expanded());
    EXPECT_FALSE(check->hasSummary());
    EXPECT_FALSE(check->copied());

    // Back on the page: closed; opening it loads afresh.
    f.view->open(Kind::Settings);
    EXPECT_FALSE(check->expanded());
    f.calls->report = "cj01 new";
    check->setExpanded(true);
    test::drainEvents();
    EXPECT_EQ(check->summary(), QStringLiteral("cj01 new"));
    EXPECT_FALSE(check->copied());
    EXPECT_EQ(clipboard->copies, 1);
}

TEST(ClassicClientCallStand, StepsNeedTheActiveScene) {
    CallStand f;
    ASSERT_TRUE(f.signIn());
    ClassicVoiceSnapshot active = snapshot(ClassicVoicePhase::active);
    ASSERT_TRUE(f.push(active));
    f.calls->snapshotNow = active;
    ASSERT_NE(f.view->callFace(), nullptr);

    // Inactive: the step starts nothing.
    f.view->setWindowActive(false);
    f.view->callFace()->openChat();
    test::drainEvents();
    EXPECT_TRUE(f.calls->calls.empty());
    EXPECT_TRUE(f.view->showsCallFace());

    // A step whose answer comes after the scene went inactive does nothing.
    f.view->setWindowActive(true);
    f.calls->hold = true;
    f.view->callFace()->openChat();
    test::drainEvents();
    f.view->setWindowActive(false);
    f.calls->hold = false;
    f.calls->release();
    test::drainEvents();
    EXPECT_TRUE(f.view->showsCallFace());
    EXPECT_FALSE(f.view->callNavigation().inChat);

    // Another call: a fresh face.
    f.view->setWindowActive(true);
    QPointer<ClassicCallFace> before = f.view->callFace();
    ASSERT_TRUE(f.push(snapshot(ClassicVoicePhase::incoming, 2)));
    test::drainEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(before.isNull());
    ASSERT_NE(f.view->callFace(), nullptr);
    EXPECT_EQ(f.view->callFace()->phase(), ClassicCallFace::Phase::Incoming);
}

// The attachment chooser never stands over the call face: a preview and a
// call whose peer names no chat (so the chat target never moves and does
// not close it) hold it back while they show; it comes back when the
// preview goes.
TEST(ClassicClientCallStand, TheChooserGivesWayToTheCallFace) {
    CallStand f;
    ASSERT_TRUE(f.signIn());
    f.view->openConversation(QStringLiteral("bob"));
    ASSERT_TRUE(test::waitUntil([&] { return f.view->conversation() != nullptr; }, longWait));
    f.view->openAttachments(QStringLiteral("bob"));
    ASSERT_TRUE(f.view->showsChooser());

    QSignalSpy changes(f.view.get(), &ClassicClientView::attachmentChanged);
    f.view->startCall();
    ASSERT_TRUE(f.view->showsCallFace());
    EXPECT_FALSE(f.view->showsChooser()) << "not over the preview";
    EXPECT_GE(changes.count(), 1) << "the chooser's loader hears it";
    f.view->callFace()->end();
    test::drainEvents();
    ASSERT_FALSE(f.view->showsCallFace());
    EXPECT_TRUE(f.view->showsChooser()) << "the preview went: the chooser asked for is there again";

    // A call from a login that is no chat's: no chat target, so nothing
    // closes the chooser, yet it stays hidden under the face.
    const std::size_t before = static_cast<std::size_t>(changes.count());
    ASSERT_TRUE(f.push(snapshot(ClassicVoicePhase::incoming, 2, "Bob Unknown")));
    test::drainEvents();
    ASSERT_TRUE(f.view->showsCallFace());
    EXPECT_EQ(f.view->attachmentMenuPeer(), QStringLiteral("bob"));
    EXPECT_FALSE(f.view->showsChooser());
    EXPECT_GT(static_cast<std::size_t>(changes.count()), before);
}

// The open chat's microphone button asks the model whether a call or a
// shared canvas is live and refuses to record while one is. The audio use
// knows of calls but not of a canvas: it is set free here, so that the
// refusal can only come from that question.
TEST(ClassicClientCallStand, NoVoiceNoteStartsDuringACall) {
    CallStand f(true);
    ASSERT_TRUE(f.signIn());
    f.view->openConversation(QStringLiteral("bob"));
    ASSERT_TRUE(test::waitUntil([&] { return f.view->conversation() != nullptr; }, longWait));
    ClassicConversationView* chat = f.view->conversation();
    ASSERT_TRUE(test::waitUntil([&] { return chat->draftReady(); }, longWait));
    ASSERT_NE(chat->noteButton(), nullptr);
    ASSERT_NE(chat->noteSession(), nullptr);
    ASSERT_TRUE(chat->noteButton()->enabled());
    EXPECT_FALSE(chat->noteSession()->message());

    ASSERT_TRUE(f.push(snapshot(ClassicVoicePhase::active, 1, "carol")));
    ASSERT_TRUE(f.model->audio()->inCall);
    f.model->audio()->inCall = false;
    chat->noteButton()->activate();
    ASSERT_TRUE(test::waitUntil([&] { return chat->noteSession()->message().has_value(); }, longWait));
    EXPECT_EQ(*chat->noteSession()->message(),
              "Голосовое недоступно во время звонка, общего холста и пробы фона.");
    EXPECT_EQ(chat->noteSession()->phase().kind, ClassicNoteSession::Kind::idle);
}

// The same over a shared canvas the user really hosts with a contact
// whose keys are confirmed: no call at all, the audio use free, and the
// microphone button still refuses while the room is live; once the room
// is closed the model answers that nothing is live.
TEST(ClassicClientCallStand, NoVoiceNoteStartsDuringALiveSharedCanvas) {
    CallStand f(true, true);
    ASSERT_TRUE(f.signIn());
    const std::shared_ptr<ClassicMailbox> mailbox = f.model->mailbox();
    ASSERT_NE(mailbox, nullptr);
    // Bob, on a mailbox of his own that offers canvas rooms, writes first,
    // so that Ann's side knows his app takes a shared canvas.
    ModelDevice bob(*f.runtime, f.stand.connect(f.runtime->executor(), f.sent));
    registerOn(*f.runtime, bob, "bob");
    const ClassicSession bobSession = onRuntime(*f.runtime, bob.account->session());
    ClassicMailboxSettings bobSettings;
    bobSettings.fileFolder = bob.account->local().root();
    bobSettings.canvasNetwork = ClassicCanvasNetwork::live(f.runtime->executor(), bob.account, f.stand.settings());
    const std::shared_ptr<ClassicMailbox> bobBox = ClassicMailbox::create(
        f.runtime->executor(), std::make_shared<LiveMailboxAccount>(bob.account), bobSession, std::move(bobSettings));
    onRuntime(*f.runtime, bobBox->start());
    onRuntime(*f.runtime, bobBox->addContact("ann"));
    onRuntime(*f.runtime, mailbox->addContact("bob"));
    onRuntime(*f.runtime, mailbox->confirm("bob", bobSession.fingerprint));
    onRuntime(*f.runtime, bobBox->send("привет", "ann", std::nullopt, std::nullopt));
    const auto heard = [&] {
        for (const auto& record : onRuntime(*f.runtime, mailbox->history("bob", std::nullopt)).records) {
            if (record.direction == RecordDirection::incoming) return true;
        }
        return false;
    };
    ASSERT_TRUE(test::waitUntil(heard, longWait)) << "Bob's letter never reached Ann";

    f.view->openConversation(QStringLiteral("bob"));
    ASSERT_TRUE(test::waitUntil([&] { return f.view->conversation() != nullptr; }, longWait));
    ClassicConversationView* chat = f.view->conversation();
    ASSERT_TRUE(test::waitUntil([&] { return chat->draftReady(); }, longWait));
    ASSERT_NE(chat->noteButton(), nullptr);
    ASSERT_NE(chat->noteSession(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return chat->noteButton()->enabled(); }, longWait));

    const std::shared_ptr<ClassicCanvasRoom> room = onRuntime(*f.runtime, mailbox->openCanvas("bob", std::nullopt));
    ASSERT_NE(room, nullptr);
    const auto live = [&] {
        std::optional<bool> answer;
        f.model->askCallOrCanvasLive([&answer](bool value) { answer = value; });
        EXPECT_TRUE(test::waitUntil([&] { return answer.has_value(); }, longWait));
        return answer.value_or(false);
    };
    ASSERT_TRUE(live());
    EXPECT_FALSE(f.model->audio()->inCall) << "no call: only the canvas can refuse";
    EXPECT_FALSE(f.model->voiceSnapshot());
    chat->noteButton()->activate();
    ASSERT_TRUE(test::waitUntil([&] { return chat->noteSession()->message().has_value(); }, longWait));
    EXPECT_EQ(*chat->noteSession()->message(),
              "Голосовое недоступно во время звонка, общего холста и пробы фона.");
    EXPECT_EQ(chat->noteSession()->phase().kind, ClassicNoteSession::Kind::idle);
    onRuntime(*f.runtime, mailbox->closeCanvas("bob", room->sid(), false));
    EXPECT_FALSE(live());
    onRuntime(*f.runtime, bobBox->stop());
    onRuntime(*f.runtime, bob.account->lock());
}

// The system side of the screen-awake hold, recording what it is told.
class ToldAwake final : public ClassicAwakeSystem {
public:
    void apply(bool on) override { calls.push_back(on); }
    State state() const override { return State::released; }
    std::vector<bool> calls;
};

// An active call that sends or shows video keeps the screen awake while
// the scene is active; a call of voice alone does not.
TEST(ClassicClientCallStand, AVideoCallHoldsTheScreen) {
    CallStand f;
    auto system = std::make_shared<ToldAwake>();
    f.view->setAwakeSystem(system);
    ASSERT_TRUE(f.signIn());
    ClassicVoiceSnapshot call = snapshot(ClassicVoicePhase::active);
    ASSERT_TRUE(f.push(call));
    EXPECT_TRUE(system->calls.empty()) << "voice alone holds nothing";

    call.video.sending = true;
    ASSERT_TRUE(f.push(call));
    EXPECT_TRUE(f.view->awake()->held());
    f.view->setWindowActive(false);
    EXPECT_FALSE(f.view->awake()->held());
    f.view->setWindowActive(true);
    call.video.sending = false;
    call.video.watching = true;
    ASSERT_TRUE(f.push(call));
    EXPECT_TRUE(f.view->awake()->held());
    ASSERT_TRUE(f.push(snapshot(ClassicVoicePhase::ended)));
    EXPECT_FALSE(f.view->awake()->held());
    EXPECT_EQ(system->calls, (std::vector<bool>{true, false, true, false}));
}

// A call rings in over Erin's chat while the keyboard is in its draft: as
// the face shows, the keyboard and a screen reader are on «Принять», and
// Return answers with no Tab before it; answered, the keyboard stays in
// the face. Once the call is over the keyboard is back in the draft. A
// call that rings while the keyboard is in the chat, and outlives it,
// leaves the keyboard on the first stop of the page it ends over.
TEST(ClassicClientCallStand, TheKeyboardIsOnTheAnswerAsACallRingsInAndBackAfter) {
    LegibleStand f(false);
    ASSERT_TRUE(f.ready);
    ASSERT_TRUE(f.active);
    calllan::keyCalls(f);
    test::accessibilityOn();
    f.model->becameActive();
    ASSERT_TRUE(f.showing("account-login"));
    ASSERT_NO_FATAL_FAILURE(f.signIn());
    QQuickView& window = *f.window;
    const auto inFace = [&](const QQuickItem* item) {
        QQuickItem* face = itemNamed(window, QStringLiteral("voice-call-screen"));
        return item != nullptr && face != nullptr && face->isAncestorOf(item) && item->activeFocusOnTab() &&
               item->isVisible() && item->isEnabled();
    };
    const auto where = [&] { return whereIs(window.activeFocusItem()); };

    for (const bool chatStays : {true, false}) {
        SCOPED_TRACE(chatStays ? "the chat stays" : "the chat goes under the call");
        f.view()->openConversation(QStringLiteral("erin"));
        ASSERT_TRUE(f.enabledSoon("conversation-draft"));
        QQuickItem* draft = itemNamed(window, QStringLiteral("conversation-draft"));
        draft->forceActiveFocus(Qt::TabFocusReason);
        test::drainEvents();
        ASSERT_EQ(window.activeFocusItem(), draft);
        f.calls->calls.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        const std::uint8_t n = chatStays ? 0x61 : 0x62;
        ClassicVoiceSnapshot call = callscreen::incoming(f, "erin", n);
        test::drainEvents();
        QQuickItem* accept = itemNamed(window, QStringLiteral("call-slider-accept"));
        ASSERT_NE(accept, nullptr);
        EXPECT_EQ(window.activeFocusItem(), accept) << "as the call rings the keyboard is at " << where();
        EXPECT_TRUE(test::focusedElementIs(window, accept)) << "a screen reader does not find the keyboard on «Принять»";
        QTest::keyClick(&window, Qt::Key_Return);
        EXPECT_TRUE(test::waitUntil([&] { return callscreen::asked(f, "answer " + test::callID(n).text()); }, modalWait))
            << "Return did not answer";

        // Answered: the slider goes, the keyboard stays in the face.
        call.phase = ClassicVoicePhase::active;
        f.voice->push(call);
        ASSERT_TRUE(test::waitUntil([&] { return !shows(window, QStringLiteral("call-slider")); }, longWait));
        ASSERT_TRUE(f.showing("call-end"));
        test::drainEvents();
        EXPECT_TRUE(inFace(window.activeFocusItem())) << "in the answered call the keyboard is at " << where();
        EXPECT_TRUE(test::focusedElementIs(window, window.activeFocusItem()));

        if (!chatStays) {
            const QPointer<QQuickItem> gone = draft;
            f.view()->back();
            ASSERT_TRUE(test::waitUntil([&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return !gone || !gone->isVisible();
            }, longWait)) << "the chat did not go";
        }
        ASSERT_NO_FATAL_FAILURE(calllan::endCall(f));
        test::drainEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        test::drainEvents();
        if (chatStays) {
            EXPECT_EQ(window.activeFocusItem(), itemNamed(window, QStringLiteral("conversation-draft")))
                << "after the call the keyboard is at " << where();
        } else {
            QQuickItem* at = window.activeFocusItem();
            QQuickItem* column = itemNamed(window, QStringLiteral("call-layer-column"));
            ASSERT_NE(column, nullptr);
            EXPECT_TRUE(at != nullptr && column->isAncestorOf(at) && at->activeFocusOnTab() && at->isVisible())
                << "after the call the keyboard is at " << where();
        }
        EXPECT_TRUE(test::focusedElementIs(window, window.activeFocusItem()));
    }
}

}  // namespace
}  // namespace qel::testing
