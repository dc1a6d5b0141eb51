// Voice notes, dictation and reading aloud in the walks: the desks the
// stand's idle desks do not make (a note session, a speech desk and a
// read-aloud desk over substitutes, their sounds and the speech server
// scripted, the server held where a state lasts only while it answers),
// given to the walks' conversation and to the settings page, the note
// session to the stand's model too, and the screens they show, for the
// text-size, modal and controls walks.

#pragma once

#include "HomeScenes.h"
#include "LegibleStand.h"

#include "HandTextSize.h"
#include "QELChatUI/Horizon/ClassicHorizonDesk.h"
#include "QELChatUI/Horizon/ClassicHorizonView.h"
#include "QELChatUI/Model/ClassicTask.h"
#include "QELChatUI/Notes/ClassicNotePlayer.h"
#include "QELChatUI/Notes/ClassicNoteSession.h"
#include "QELChatUI/Notes/ClassicNoteViews.h"
#include "QELChatUI/Speech/ClassicSpeakDesk.h"
#include "QELChatUI/Speech/ClassicSpeakViews.h"
#include "QELChatUI/Speech/ClassicSpeechDesk.h"
#include "QELChatUI/Speech/ClassicSpeechMailbox.h"
#include "QELChatUI/Speech/ClassicSpeechViews.h"
#include "QELClassicAccount/Audio/ClassicNoteRecording.h"

#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QTemporaryDir>

#include <functional>
#include <string>
#include <vector>

namespace qel::testing {

// A recorder that records until it is stopped; its reports are the
// walk's to send.
class VoiceRecorder final : public ClassicNoteRecording {
public:
    asio::awaitable<void> start(std::int64_t, Report onReport, Ended) override {
        report = std::move(onReport);
        co_return;
    }
    asio::awaitable<std::vector<Bytes>> finish() override { co_return std::vector<Bytes>{Bytes(32000, 0x22)}; }
    asio::awaitable<void> cancel() override { co_return; }
    Report report;
};

// The microphone as the walk lets it be.
struct VoiceMicrophone {
    ClassicNotePermission permission = ClassicNotePermission::granted;
    ClassicNoteMicrophone make() {
        return {[this] { return permission; }, []() -> asio::awaitable<bool> { co_return true; }};
    }
};

// A sound output that plays anything and never ends by itself.
class VoiceSound final : public ClassicSpeakSound {
public:
    bool play(Secret, std::function<void()>) override { return true; }
    void stop() override {}
};

// The speech server as the walk scripts it: it offers recognition and
// reading aloud, answers with a fixed text and sound, and holds the
// message asked to be read as current. Held, it keeps each recognition and
// reading waiting until it is let go, as a slow server keeps the app.
class VoiceSpeechBox final : public ClassicSpeechMailbox {
public:
    ~VoiceSpeechBox() override { release(); }
    asio::awaitable<bool> transcriptionAvailable() override { co_return true; }
    asio::awaitable<std::optional<ClassicAttachmentInfo>> attachment(StoredMessage) override { co_return std::nullopt; }
    asio::awaitable<Bytes> attachmentBytes(StoredMessage) override { co_return Bytes{}; }
    asio::awaitable<std::string> transcribe(Secret, std::function<void()> sound) override {
        auto waiting = answer();
        co_await std::move(waiting);
        sound();
        co_return std::string("надиктованный текст");
    }
    asio::awaitable<std::optional<std::int64_t>> speakingLimit() override { co_return std::int64_t{5000}; }
    asio::awaitable<std::optional<StoredMessage>> quoted(std::string, Bytes) override { co_return current; }
    asio::awaitable<Bytes> speak(std::string, std::string) override {
        auto waiting = answer();
        co_await std::move(waiting);
        co_return Bytes{'R', 'I', 'F', 'F'};
    }

    void hold() { held_ = true; }
    // Lets every held request answer; later ones answer at once.
    void release() {
        held_ = false;
        std::exchange(gate_, ClassicTask::pending())->finish();
    }

    std::optional<StoredMessage> current;

private:
    asio::awaitable<void> answer() {
        if (!held_) co_return;
        const std::shared_ptr<ClassicTask> gate = gate_;
        auto waiting = gate->wait();
        co_await std::move(waiting);
    }

    bool held_ = false;
    std::shared_ptr<ClassicTask> gate_ = ClassicTask::pending();
};

inline ClassicSpeakVoice voiceNamed(std::string id, std::string name) {
    ClassicSpeakVoice voice;
    voice.id = std::move(id);
    voice.name = std::move(name);
    return voice;
}

// The voice desks of one walk. They outlive the stand's window (declare
// them before the stand), whose screens hold them. The note session is
// the model's own where the stand is given `noteSession`.
struct VoiceDesks {
    VoiceDesks() {
        voice::ClassicSpeakDesk::Setup setup;
        setup.audio = audio;
        setup.choice = {[this] { return saved; }, [this](const std::optional<std::string>& v) { saved = v; }};
        setup.fetch = [this]() -> asio::awaitable<ClassicSpeakVoices> { co_return list; };
        setup.makeSound = [] { return std::make_unique<VoiceSound>(); };
        setup.fetchFace = [](std::string) -> asio::awaitable<Bytes> { co_return Bytes{}; };
        setup.decodeFace = [](const Bytes&) { return QImage(); };
        speak = std::make_unique<voice::ClassicSpeakDesk>(std::move(setup));
    }

    // Gives the conversation open now the desks (and `player` for its
    // voice notes), and the settings page the read-aloud voices.
    void give(LegibleStand& f, ClassicNotePlayer* player = nullptr) {
        ClassicConversationView* conversation = f.view()->conversation();
        ASSERT_NE(conversation, nullptr);
        conversation->setNotes(&notes, player, nullptr);
        conversation->setSpeech(&speech, speak.get(), box, QStringLiteral("speech.qel.test"), nullptr);
        f.view()->useSpeakDesk(speak.get());
        ASSERT_TRUE(f.showing("conversation-microphone"));
        ASSERT_TRUE(f.showing("conversation-dictate"));
        ASSERT_TRUE(test::waitUntil([&] { return conversation->dictationButton()->available(); }, longWait));
    }
    // The settings page's voices only (no conversation open).
    void giveSettings(LegibleStand& f) { f.view()->useSpeakDesk(speak.get()); }

    // Erin's message "Как дела?" asked to be read aloud: the strip asks for
    // consent and a voice, its cards once the list is in.
    void askToRead(LegibleStand& f, const std::string& peer) {
        StoredMessage record;
        record.id = Bytes{'m', '1'};
        record.direction = RecordDirection::incoming;
        MessageContent content;
        content.kind = "text";
        content.text = "Как дела?";
        record.content = std::move(content);
        box->current = record;
        ClassicSpeakLaunch::ask(*speak, record, peer, box);
        ASSERT_TRUE(f.showing("speak-panel"));
        ASSERT_TRUE(f.showing("speak-voices"));
    }
    void stopReading() {
        speak->stopSample();
        speak->finish();
        test::drainEvents();
    }

    std::shared_ptr<ClassicAudioUse> audio = std::make_shared<ClassicAudioUse>();
    VoiceMicrophone noteMicrophone;
    VoiceMicrophone speechMicrophone;
    std::shared_ptr<VoiceRecorder> noteRecorder = std::make_shared<VoiceRecorder>();
    std::shared_ptr<VoiceRecorder> speechRecorder = std::make_shared<VoiceRecorder>();
    std::shared_ptr<ClassicNoteSession> noteSession = std::make_shared<ClassicNoteSession>(ClassicNoteSession::Setup{
        audio, noteMicrophone.make(), [this] { return noteRecorder; }, [] { return 1.0; }, "UTC"});
    ClassicNoteSession& notes = *noteSession;
    voice::ClassicSpeechDesk speech{audio, speechMicrophone.make(), [this] { return speechRecorder; }};
    std::shared_ptr<VoiceSpeechBox> box = std::make_shared<VoiceSpeechBox>();
    std::optional<std::string> saved;
    ClassicSpeakVoices list{{voiceNamed("v-1", "Алиса"), voiceNamed("v-2", "Борис")},
                            {"Голоса: сервер озвучки QEL"}};
    std::unique_ptr<voice::ClassicSpeakDesk> speak;
};

inline ClassicSpeakVoice hinted(ClassicSpeakVoice voice, std::string gender, std::string hint) {
    voice.gender = std::move(gender);
    voice.hint = std::move(hint);
    return voice;
}

// A screen the walk judges: its name and the texts it is there to show.
using VoiceCheck = std::function<void(const std::string& screen, const std::vector<std::string>& expected)>;

// The shown text of the window whose text is `text`.
inline QQuickItem* shownText(QQuickWindow& window, const QString& text) {
    std::vector<QQuickItem*> stack{window.contentItem()};
    while (!stack.empty()) {
        QQuickItem* item = stack.back();
        stack.pop_back();
        if (!item->isVisible()) continue;
        if (item->inherits("QQuickText") && item->property("text").toString() == text) return item;
        for (QQuickItem* child : item->childItems()) stack.push_back(child);
    }
    return nullptr;
}

// In the conversation open now, given the desks: the composer with its
// microphone and dictation mark, the note notice, the dictation consent
// and the running dictation with its mark and time, and the read-aloud
// strip with its voice cards, whose names shrink to no less than 70 % of
// their size at either text size.
inline void voiceConversationTexts(LegibleStand& f, VoiceDesks& v, const std::string& peer, test::HandTextSize& hand,
                                   const VoiceCheck& check) {
    ClassicConversationView* conversation = f.view()->conversation();
    ASSERT_NE(conversation, nullptr);
    check("conversation-voice", {"conversation-dictate-icon"});

    // The microphone refused: the session's notice in this chat.
    v.noteMicrophone.permission = ClassicNotePermission::denied;
    conversation->noteButton()->activate();
    ASSERT_TRUE(f.showing("note-notice"));
    check("note-notice", {"note-row-text"});
    v.notes.setMessage(std::nullopt);
    v.noteMicrophone.permission = ClassicNotePermission::granted;
    ASSERT_TRUE(test::waitUntil([&] { return !shows(*f.window, QStringLiteral("note-notice")); }, longWait));

    // Dictation: its consent, then the running dictation.
    conversation->dictationButton()->tap();
    ASSERT_TRUE(f.showing("dictation-consent"));
    check("dictation-consent", {"dictation-consent-title", "dictation-consent-note"});
    conversation->dictationStrip()->proceed();
    ASSERT_TRUE(test::waitUntil([&] { return v.speech.dictation() == voice::ClassicSpeechDesk::Dictation::recording; },
                                longWait));
    v.speechRecorder->report({20800, 0.2});
    ASSERT_TRUE(f.showing("dictation-time"));
    check("dictation-running", {"dictation-status-text", "dictation-time", "dictation-mark", "conversation-dictate-icon"});
    conversation->dictationStrip()->cancel();
    ASSERT_TRUE(test::waitUntil([&] { return !shows(*f.window, QStringLiteral("dictation-status")); }, longWait));

    // Reading aloud: the consent, the instruction and the voice cards, one
    // with a hint, the other chosen.
    v.list.voices[1] = hinted(v.list.voices[1], "male", "спокойный");
    v.speak->choose("v-1");
    ASSERT_NO_FATAL_FAILURE(v.askToRead(f, peer));
    ASSERT_TRUE(f.showing("speak-card-v-2"));
    check("speak-strip", {"speak-consent-title", "speak-card-name", "speak-card-hint"});
    // The name's shrink limit at each size.
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        hand.say(scale);
        QQuickItem* name = shownText(*f.window, QStringLiteral("Алиса"));
        ASSERT_NE(name, nullptr);
        const int size = name->property("font").value<QFont>().pixelSize();
        EXPECT_EQ(size, static_cast<int>(17 * scale)) << "a card's name is drawn in the headline";
        EXPECT_NEAR(name->property("minimumPixelSize").toDouble(), 0.7 * size, 1.0)
            << "a card's name shrinks to no less than 70 % of its size";
    }
    hand.say(1.0);
    v.stopReading();
    ASSERT_TRUE(test::waitUntil([&] { return !shows(*f.window, QStringLiteral("speak-panel")); }, longWait));
}

// A state of the voice screens the walk reads: its screen's name, the
// texts it is there to show, and the control that leaves it with what
// shows it has left. The walk may press that control itself.
struct VoiceState {
    std::string screen;
    std::vector<std::string> texts;
    const char* leave;
    std::function<bool()> left;
};
using VoiceVisit = std::function<void(const VoiceState&)>;

// Reads `state`, then leaves it by its control where the walk did not.
inline void visitState(LegibleStand& f, const VoiceState& state, const VoiceVisit& visit) {
    ASSERT_NO_FATAL_FAILURE(visit(state));
    if (!state.left()) click(*f.window, QString::fromUtf8(state.leave));
    ASSERT_TRUE(test::waitUntil(state.left, longWait)) << state.screen << " is not left by " << state.leave;
}

// The conversation with `peer` opened from the home page, given the desks
// (and `player` for its voice notes), its draft read back and its editor,
// microphone and dictation on: until then a tap on either does nothing.
inline void openWithVoices(LegibleStand& f, VoiceDesks& v, const std::string& peer, ClassicNotePlayer* player) {
    f.view()->openConversation(QString::fromStdString(peer));
    ASSERT_TRUE(f.enabledSoon("conversation-attach"));
    ASSERT_NO_FATAL_FAILURE(v.give(f, player));
    ASSERT_TRUE(test::waitUntil([&] {
        ClassicConversationView* conversation = f.view()->conversation();
        return conversation != nullptr && conversation->draftReady() && conversation->editorEnabled() &&
               conversation->noteButton()->enabled() && conversation->dictationButton()->enabled();
    }, longWait)) << "the composer is not on";
}

// From the home page, the states of dictation and reading aloud that last
// only while the speech server answers or fails, each visited in the
// conversation with `peer`: dictation's notice (the microphone refused)
// and the dictation being recognised; reading aloud's notice (the message
// gone meanwhile), its preparing and its playing. Then a voice note being
// recorded there is lost as the app is sent away, and the home page shows
// the loss. Ends on the home page.
inline void voiceWaitingStates(LegibleStand& f, VoiceDesks& v, const std::string& peer, ClassicNotePlayer* player,
                               const VoiceVisit& visit) {
    using Dictation = voice::ClassicSpeechDesk::Dictation;
    using Phase = voice::ClassicSpeakDesk::Phase;
    ASSERT_NO_FATAL_FAILURE(openWithVoices(f, v, peer, player));
    ClassicConversationView* conversation = f.view()->conversation();
    QQuickView& window = *f.window;
    const auto gone = [&window](const char* name) {
        return [&window, name] { return !shows(window, QString::fromUtf8(name)); };
    };
    // Dictation, its consent given where it is still asked.
    const auto dictate = [&] {
        const bool asks = !v.speech.dictationConsented();
        conversation->dictationButton()->tap();
        if (!asks) return;
        ASSERT_TRUE(f.showing("dictation-consent"));
        conversation->dictationStrip()->proceed();
    };

    v.speechMicrophone.permission = ClassicNotePermission::denied;
    ASSERT_NO_FATAL_FAILURE(dictate());
    ASSERT_TRUE(f.showing("dictation-notice"));
    ASSERT_NO_FATAL_FAILURE(visitState(f, {"dictation-notice", {"note-row-text"}, "dictation-notice-close",
                                           gone("dictation-notice")}, visit));
    v.speechMicrophone.permission = ClassicNotePermission::granted;

    v.box->hold();
    ASSERT_NO_FATAL_FAILURE(dictate());
    ASSERT_TRUE(test::waitUntil([&] { return v.speech.dictation() == Dictation::recording; }, longWait));
    v.speechRecorder->report({20800, 0.2});
    conversation->dictationButton()->tap();
    ASSERT_TRUE(test::waitUntil([&] { return v.speech.dictation() == Dictation::sending; }, longWait));
    ASSERT_TRUE(f.showing("dictation-progress"));
    ASSERT_NO_FATAL_FAILURE(visitState(f, {"dictation-sending", {"dictation-status-text"}, "dictation-cancel",
                                           gone("dictation-status")}, visit));
    v.box->release();
    test::drainEvents();
    EXPECT_EQ(v.speech.dictation(), Dictation::idle);

    // Reading aloud, the first voice chosen.
    v.speak->choose("v-1");
    // `current` false: the message is gone by the time it is read.
    const auto read = [&](bool current) {
        ASSERT_NO_FATAL_FAILURE(v.askToRead(f, peer));
        if (!current) v.box->current.reset();
        ASSERT_TRUE(f.enabledSoon("speak-consent-go"));
        // Clicked once the strip is laid out for this panel.
        ASSERT_TRUE(test::waitUntil([&] {
            (void)window.grabWindow();
            QQuickItem* go = itemNamed(window, QStringLiteral("speak-consent-go"));
            const QPointF centre = go->mapToScene(QPointF(go->width() / 2, go->height() / 2));
            return QRectF(0, 0, window.width(), window.height()).contains(centre);
        }, longWait)) << "«Озвучить» lies outside the window";
        click(window, QStringLiteral("speak-consent-go"));
    };
    ASSERT_NO_FATAL_FAILURE(read(false));
    ASSERT_TRUE(f.showing("speak-notice"));
    ASSERT_NO_FATAL_FAILURE(
        visitState(f, {"speak-notice", {"note-row-text"}, "speak-notice-close", gone("speak-notice")}, visit));
    v.box->hold();
    ASSERT_NO_FATAL_FAILURE(read(true));
    ASSERT_TRUE(test::waitUntil([&] { return v.speak->phase() == Phase::preparing; }, longWait));
    ASSERT_TRUE(f.showing("speak-preparing"));
    ASSERT_NO_FATAL_FAILURE(
        visitState(f, {"speak-preparing", {"speak-preparing"}, "speak-cancel", gone("speak-panel")}, visit));
    v.box->release();
    test::drainEvents();
    EXPECT_EQ(v.speak->phase(), Phase::idle);
    // The sound plays until it is stopped.
    ASSERT_NO_FATAL_FAILURE(read(true));
    ASSERT_TRUE(test::waitUntil([&] { return v.speak->phase() == Phase::playing; }, longWait));
    ASSERT_TRUE(f.showing("speak-playing"));
    ASSERT_NO_FATAL_FAILURE(
        visitState(f, {"speak-playing", {"speak-playing"}, "speak-stop", gone("speak-panel")}, visit));

    // A voice note being recorded when the app is sent away: the model
    // closes its note session as minimized; back in front, the session
    // opens again and the home page tells of the loss from that session.
    ASSERT_EQ(f.model->noteSession(), &v.notes) << "the stand's model records its notes elsewhere";
    v.noteMicrophone.permission = ClassicNotePermission::granted;
    conversation->noteButton()->activate();
    ASSERT_TRUE(test::waitUntil([&] { return v.notes.phase().kind == ClassicNoteSession::Kind::recording; }, longWait));
    const std::shared_ptr<PushedVoice> before = f.voice;
    f.model->enteredBackground(nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return f.model->mailbox() == nullptr; }, longWait));
    EXPECT_EQ(v.notes.phase().kind, ClassicNoteSession::Kind::idle) << "the recording goes on in the background";
    f.model->becameActive();
    ASSERT_NO_FATAL_FAILURE(onlineAgain(f, before));
    f.view()->back();
    test::drainEvents();
    // The home's list read anew: its rows stand still before the walk
    // reads the page (a row made or let go meanwhile is not read).
    const auto rows = [&window] {
        int count = 0;
        std::vector<QQuickItem*> stack{window.contentItem()};
        while (!stack.empty()) {
            QQuickItem* item = stack.back();
            stack.pop_back();
            if (!item->isVisible()) continue;
            if (item->objectName().startsWith(QStringLiteral("chats-row-"))) ++count;
            for (QQuickItem* child : item->childItems()) stack.push_back(child);
        }
        return count;
    };
    int counted = -1;
    ASSERT_TRUE(test::waitUntil([&] {
        const int now = rows();
        const bool still = now > 0 && now == counted;
        counted = now;
        test::waitUntil([] { return false; }, std::chrono::milliseconds(200));
        return still;
    }, longWait)) << "the list did not come back";
    ASSERT_TRUE(f.showing("note-lost")) << "the home page does not tell of the lost voice note";
    EXPECT_EQ(textOf(window, QStringLiteral("note-lost")), QStringLiteral("Голосовое не сохранено: QEL свернули"));
    ASSERT_NO_FATAL_FAILURE(
        visitState(f, {"note-lost", {"note-row-text"}, "note-lost-close", gone("note-lost")}, visit));
    EXPECT_FALSE(v.notes.lost()) << "the row closed, the loss is still told";
}

// The settings page with the read-aloud voices, their list fetched.
inline void openSettingsVoices(LegibleStand& f, VoiceDesks& v) {
    v.giveSettings(f);
    f.view()->open(Kind::Settings);
    // The list is fetched on request, unless a reading fetched it.
    if (v.speak->list().kind != voice::ClassicSpeakDesk::ListState::Kind::loaded) {
        ASSERT_TRUE(f.showing("speak-show-voices"));
        click(*f.window, QStringLiteral("speak-show-voices"));
    }
    ASSERT_TRUE(f.showing("speak-voice"));
}

// The settings page's read-aloud section, its voices shown, and its voice
// menu opened.
inline void voiceSettingsTexts(LegibleStand& f, VoiceDesks& v, const VoiceCheck& check) {
    ASSERT_NO_FATAL_FAILURE(openSettingsVoices(f, v));
    // The menu's label: the chosen voice, else "Выбрать голос".
    const std::string label = v.speak->chosen() ? "\u0410\u043B\u0438\u0441\u0430"
                                                : "\u0412\u044B\u0431\u0440\u0430\u0442\u044C \u0433\u043E\u043B\u043E\u0441";
    check("settings-voices", {"speak-settings-title", "speak-settings-about", label});
    click(*f.window, QStringLiteral("speak-voice"));
    ASSERT_TRUE(test::waitUntil([&] {
        QQuickItem* item = test::overlayItem(*f.window, QStringLiteral("speak-voice-v-1"));
        while (item != nullptr && !item->inherits("QQuickPopupItem")) item = item->parentItem();
        return item != nullptr && item->isVisible() && item->opacity() > 0.99;
    }, longWait));
    check("settings-voice-menu", {(v.speak->chosen() ? "\u2713 " : "") + std::string("\u0410\u043B\u0438\u0441\u0430"),
                                  "\u0411\u043E\u0440\u0438\u0441"});
    QTest::keyClick(f.window.get(), Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return !shows(*f.window, QStringLiteral("speak-voice-v-1")); }, longWait));
    f.view()->back();
    test::drainEvents();
}

// My data's board holding a note imported from the device, its tile
// carried towards another zone by a press held on it: the carried tile
// shows the note's caption.
inline void carriedCaptionText(LegibleStand& f, const VoiceCheck& check) {
    ASSERT_NO_FATAL_FAILURE(f.openCloudBoard());
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    QString id;
    ASSERT_NO_FATAL_FAILURE(f.importNote(files, id));
    const QString tileName = QStringLiteral("horizon-tile-") + id;
    ASSERT_TRUE(f.showing(tileName.toUtf8().constData()));
    test::drainEvents();
    QQuickItem* tile = itemNamed(*f.window, tileName);
    ASSERT_NE(tile, nullptr);
    const QPoint at = tile->mapToScene(QPointF(tile->width() / 2, tile->height() / 2)).toPoint();
    QTest::mousePress(f.window.get(), Qt::LeftButton, Qt::NoModifier, at);
    QQuickItem* carried = nullptr;
    const bool carrying = test::waitUntil([&] {
        carried = itemNamed(*f.window, QStringLiteral("horizon-carried"));
        return carried != nullptr && carried->isVisible();
    }, std::chrono::seconds(5));
    EXPECT_TRUE(carrying) << "a press held on the tile carries nothing";
    if (carrying) {
        QTest::mouseMove(f.window.get(), at + QPoint(0, 40));
        test::drainEvents();
        check("horizon-carried", {"заметка.txt"});
    }
    QTest::mouseRelease(f.window.get(), Qt::LeftButton, Qt::NoModifier, at + QPoint(0, 40));
    test::drainEvents();
    f.view()->back();
    test::drainEvents();
}

}  // namespace qel::testing
