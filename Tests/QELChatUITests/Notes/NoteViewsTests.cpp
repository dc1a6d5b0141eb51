// The faces of voice notes without drawing: the panel by phase, the
// microphone button's gesture rules, listening to the draft, the bubble's
// states and the series switch.
#include "NoteFixtures.h"

#include "QELChatUI/Audio/ClassicVirtualSound.h"
#include "QELChatUI/Notes/ClassicNoteViews.h"
#include "QtWait.h"

#include <gtest/gtest.h>

namespace qel::testing {
namespace {

using Kind = ClassicNoteSession::Kind;
using Phase = ClassicNoteSession::Phase;

// Wires a real session and player to the button and panel, with scripted devices beneath. The
// views hold raw pointers to both, so they are declared after them and destroyed first;
// `audioSession` likewise precedes the player that is given its address.
struct ViewsFixture {
    std::shared_ptr<ClassicAudioUse> audio = std::make_shared<ClassicAudioUse>();
    std::shared_ptr<ClassicVirtualSound> sound = std::make_shared<ClassicVirtualSound>();
    std::shared_ptr<ScriptedAudioSystem> system = std::make_shared<ScriptedAudioSystem>();
    ClassicAudioSession audioSession{system};
    // Not owned: it points into the ticker that the player takes over.
    ManualTicker* ticker = nullptr;
    std::unique_ptr<ClassicNotePlayer> player;
    std::shared_ptr<ScriptedRecorder> recorder = std::make_shared<ScriptedRecorder>();
    std::unique_ptr<ClassicNoteSession> session;
    ClassicNoteButton button;
    ClassicNotePanel panel;
    std::vector<Bytes> sent;

    // Lets go and drains while the members still exist, since a send that resumed later would
    // write to `sent`.
    ~ViewsFixture() {
        recorder->release();
        test::drainEvents();
    }

    ViewsFixture() {
        auto owned = std::make_unique<ManualTicker>();
        // Taken before the move below, which leaves `owned` null.
        ticker = owned.get();
        player = std::make_unique<ClassicNotePlayer>(
            ClassicNotePlayer::Setup{audio, sound, &audioSession, std::move(owned)});
        ClassicNoteMicrophone microphone{[] { return ClassicNotePermission::granted; },
                                         []() -> asio::awaitable<bool> { co_return true; }};
        session = std::make_unique<ClassicNoteSession>(ClassicNoteSession::Setup{
            audio, microphone, [this] { return std::static_pointer_cast<ClassicNoteRecording>(recorder); },
            [] { return 1.0; }, "UTC"});
        auto send = [this](Secret wav, std::string) -> asio::awaitable<void> {
            // Copies the bytes, because the secret belongs to this coroutine and ends with it.
            sent.emplace_back(wav.view().begin(), wav.view().end());
            co_return;
        };
        button.setSession(session.get());
        button.setPeer(QStringLiteral("bob"));
        // Button and panel get the same `send`, so a note lands in `sent` whichever of them ends
        // the recording.
        button.setActions(send, []() -> asio::awaitable<bool> { co_return true; });
        panel.setSession(session.get());
        panel.setPlayer(player.get());
        panel.setPeer(QStringLiteral("bob"));
        panel.setSend(send);
    }

    // Brings the session to `phase` through the button and the panel.
    void reach(Phase phase) {
        // Idle is where a new fixture already stands.
        if (phase.kind == Kind::idle) return;
        recorder->holdStart = phase.kind == Kind::starting;
        // A sending note also needs its recorder finished first, so holding the finish is enough
        // to stop in either phase.
        recorder->holdFinish = phase.kind == Kind::finishing || phase.kind == Kind::sending;
        // `activate` starts a locked recording, `move` a held one. Phases after the recording go
        // through the locked one, since the panel's own send and stop then end it without a
        // finger.
        if (phase.locked || phase.kind != Kind::recording) {
            button.activate();
        } else {
            button.move(0, 0);
        }
        test::drainEvents();
        if (phase.kind == Kind::starting || phase.kind == Kind::recording) return;
        // One second, twice the minimum, so the note is not refused as too short.
        recorder->record(16000);
        if (phase.kind == Kind::sending) {
            panel.sendNote();
        } else {
            panel.stop();
        }
        test::drainEvents();
    }
};

// The drag hint belongs to a held recording alone, as a locked one ignores drags. The level shows
// in both. While a recording is starting or held, the panel takes no touches.
TEST(NotePanel, ShowsByPhase) {
    struct Case {
        const char* name;
        Phase phase;
        bool shown;
        const char* leading;
        const char* trailing;
        bool hint;
        bool level;
        bool touches;
    };
    const Case cases[] = {
        {"idle", {}, false, "microphone", "none", false, false, true},
        {"starting", {Kind::starting, false}, true, "microphone", "progress", false, false, false},
        {"held", {Kind::recording, false}, true, "microphone", "none", true, true, false},
        {"locked", {Kind::recording, true}, true, "delete", "locked", false, true, true},
        {"finishing", {Kind::finishing, false}, true, "microphone", "progress", false, false, true},
        {"draft", {Kind::draft, false}, true, "delete", "draft", false, false, true},
        {"sending", {Kind::sending, false}, true, "microphone", "progress", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewsFixture f;
        f.reach(c.phase);
        // Stops the row if the phase was not reached, so the panel is never judged in the wrong
        // one.
        ASSERT_EQ(f.session->phase(), c.phase);
        EXPECT_EQ(f.panel.shown(), c.shown);
        EXPECT_EQ(f.panel.leading().toStdString(), c.leading);
        EXPECT_EQ(f.panel.trailing().toStdString(), c.trailing);
        EXPECT_EQ(f.panel.hint().toStdString(), c.hint ? "‹ Влево — отмена  ·  ↑ Вверх — закрепить" : "");
        EXPECT_EQ(f.panel.levelShown(), c.level);
        EXPECT_EQ(f.panel.takesTouches(), c.touches);
        // Another chat's panel never shows.
        f.panel.setPeer(QStringLiteral("eve"));
        EXPECT_FALSE(f.panel.shown());
    }
}

// A gesture taken away by the system is not a release: nothing is sent, and the recording becomes
// a draft with a notice. One still starting is dropped without a word, whereas lifting the finger
// there would say it was too short.
TEST(NoteButton, AGestureTheSystemCancels) {
    struct Case {
        const char* name;
        bool started;
        Phase after;
        std::optional<std::string> message;
    };
    const Case cases[] = {
        {"recording", true, {Kind::draft, false}, "Запись остановлена."},
        {"starting", false, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewsFixture f;
        f.recorder->holdStart = !c.started;
        f.button.move(0, 0);
        test::drainEvents();
        f.recorder->record(12000);
        f.button.cancel();
        test::drainEvents();
        EXPECT_FALSE(f.button.pressed());
        EXPECT_EQ(f.session->phase(), c.after);
        EXPECT_EQ(f.session->message(), c.message);
    }
}

// Neither a hold nor an activation gets through while disabled, and lifting with no press behind
// it changes nothing.
TEST(NoteButton, ADisabledButtonStartsNothingButStillReleases) {
    ViewsFixture f;
    f.button.setEnabled(false);
    f.button.move(0, 0);
    f.button.activate();
    test::drainEvents();
    EXPECT_EQ(f.session->phase(), Phase{});
    EXPECT_FALSE(f.button.pressed());
    f.button.lift();
    EXPECT_EQ(f.session->phase(), Phase{});
}

// The first move presses and sets the origin; later ones are drags of the same press, so the
// generation stays. From (0, 0), 50 upwards is short of the 72 that locks and 80 is past it.
// Lifting then leaves the locked recording running.
TEST(NoteButton, OneHoldPressesOnceAndDragsFromWhereItWentDown) {
    ViewsFixture f;
    f.button.move(0, 0);
    test::drainEvents();
    const std::uint64_t g = f.session->generation();
    f.button.move(-10, -50);
    EXPECT_EQ(f.session->generation(), g);
    f.button.move(-10, -80);
    EXPECT_EQ(f.session->phase(), (Phase{Kind::recording, true}));
    f.button.lift();
    test::drainEvents();
    EXPECT_EQ(f.session->phase(), (Phase{Kind::recording, true}));
}

TEST(NotePanel, ListeningToTheDraftFollowsThePlayerAndStopsBeforeSendOrDelete) {
    for (const bool sendIt : {true, false}) {
        SCOPED_TRACE(sendIt ? "send" : "delete");
        ViewsFixture f;
        f.reach({Kind::draft, false});
        f.player->settings().open("bob");
        // Moves the chat's speed off 1×. The draft must still play at rate 1, as the sound's log
        // shows below.
        f.player->settings().cycle("bob");
        // While nothing plays, the timer shows the draft's length: 16000 frames, one second.
        EXPECT_EQ(f.panel.time().toStdString(), "0:01");
        f.panel.listen();
        ASSERT_TRUE(f.panel.draftPlaying());
        EXPECT_EQ(f.panel.playLabel().toStdString(), "Остановить");
        EXPECT_EQ(f.sound->last().log.front(), "rate 1");
        // The timer follows the playback, which ignores seeks.
        f.player->seek(0.7);
        EXPECT_EQ(f.panel.time().toStdString(), "0:00");
        // A second `listen` stops the playback, and the timer goes back to the full length.
        f.panel.listen();
        EXPECT_FALSE(f.panel.draftPlaying());
        EXPECT_EQ(f.panel.playLabel().toStdString(), "Прослушать");
        EXPECT_EQ(f.panel.time().toStdString(), "0:01");
        f.panel.listen();
        ASSERT_TRUE(f.panel.draftPlaying());
        // Both ways out start with the draft still playing. The player must have let it go by the
        // end, or it would sound on after the session wiped the audio.
        if (sendIt) {
            f.panel.sendNote();
        } else {
            f.panel.remove();
        }
        test::drainEvents();
        EXPECT_FALSE(f.player->loaded());
        EXPECT_EQ(f.sent.size(), sendIt ? 1u : 0u);
        EXPECT_EQ(f.session->phase(), Phase{});
    }
}

// The player's refusal is shown through the session's message, and the draft stays so it can be
// played after the call.
TEST(NotePanel, ADraftThatCannotBePlayedSaysWhy) {
    ViewsFixture f;
    f.reach({Kind::draft, false});
    f.audio->inCall = true;
    f.panel.listen();
    EXPECT_FALSE(f.panel.draftPlaying());
    EXPECT_EQ(f.session->message(), "Голосовое недоступно во время звонка, общего холста и пробы фона.");
    EXPECT_EQ(f.session->phase(), (Phase{Kind::draft, false}));
}

// Adds a bubble and plays the chat's part: when the bubble asks to listen, the lambda loads the
// note into the player. The bubble is told 12 seconds but the loaded note lasts 16000 × 120
// frames, two minutes, so a time text shows which of the two lengths it used.
struct BubbleFixture : ViewsFixture {
    ClassicNoteBubble bubble;
    std::vector<double> listens;
    BubbleFixture() {
        bubble.setPlayer(player.get());
        bubble.setPeer(QStringLiteral("bob"));
        bubble.setNoteId(QByteArray("n1"));
        bubble.setSeconds(12);
        QObject::connect(&bubble, &ClassicNoteBubble::listenRequested, [this](double from) {
            // Keeps the requested starting places, so a test can tell that nothing was asked for
            // as well as where playback began.
            listens.push_back(from);
            player->play(idOf("n1"), noteOf(16000 * 120), "bob", from);
        });
    }
};

// Disabling blocks the three ways to start playback, even with a kept place to resume. The speed
// is a setting of the chat and needs no playable note.
TEST(NoteBubble, ADisabledCardStillTakesTheSpeed) {
    BubbleFixture f;
    ClassicNotePlaces places;
    places.marks[{"bob", idOf("n1")}] = 65.4;
    f.player->setPlaces(places);
    f.bubble.setEnabled(false);
    EXPECT_FALSE(f.bubble.playEnabled());
    f.bubble.tapPlay();
    f.bubble.resumeKept();
    f.bubble.fromStart();
    EXPECT_TRUE(f.listens.empty());
    f.bubble.cycleSpeed();
    EXPECT_EQ(f.bubble.speed().toStdString(), "1,25×");
}

TEST(NoteBubble, AKeptPlaceIsOfferedAndLeavesWhileItPlays) {
    BubbleFixture f;
    ClassicNotePlaces places;
    places.marks[{"bob", idOf("n1")}] = 65.4;
    f.player->setPlaces(places);
    ASSERT_TRUE(f.bubble.offerShown());
    // The text cuts 65.4 to 1:05, but resuming uses the exact place, as the recorded request
    // shows.
    EXPECT_EQ(f.bubble.offer().toStdString(), "Остановились на 1:05");
    f.bubble.resumeKept();
    EXPECT_EQ(f.listens, std::vector<double>{65.4});
    EXPECT_TRUE(f.bubble.active());
    EXPECT_TRUE(f.bubble.sounding());
    EXPECT_FALSE(f.bubble.offerShown());
    // The total now comes from the loaded note, two minutes, and no longer from the 12 seconds set
    // on the bubble.
    EXPECT_EQ(f.bubble.time().toStdString(), "1:05 / 2:00");
    EXPECT_EQ(f.bubble.playLabel().toStdString(), "Пауза");
    // With its note loaded, a tap pauses and the next one resumes.
    f.bubble.tapPlay();
    EXPECT_TRUE(f.player->paused());
    EXPECT_EQ(f.bubble.playLabel().toStdString(), "Прослушать");
    f.bubble.tapPlay();
    EXPECT_FALSE(f.player->paused());
}

// The speed belongs to the chat. Cycling it in bob's bubble also changes a different note now
// playing, as long as that note is bob's; a note playing in eve's chat gets no new rate.
TEST(NoteBubble, SpeedCyclesAndReachesTheLoadedNoteOfItsChatOnly) {
    for (const bool sameChat : {true, false}) {
        SCOPED_TRACE(sameChat ? "same chat" : "other chat");
        BubbleFixture f;
        // Turned on for the other chat, so the bubble's own series must still read off.
        f.player->settings().turnSeries(true, "eve");
        ASSERT_TRUE(f.player->play(idOf("x"), noteOf(16000 * 5), sameChat ? "bob" : "eve", 0));
        const std::size_t before = f.sound->last().log.size();
        f.bubble.cycleSpeed();
        EXPECT_EQ(f.bubble.speed().toStdString(), "1,25×");
        EXPECT_FALSE(f.bubble.seriesOn());
        // Exactly one new entry for the same chat and none for the other: the change must neither
        // be repeated nor leak across.
        EXPECT_EQ(f.sound->last().log.size(), before + (sameChat ? 1 : 0));
        if (sameChat) {
            EXPECT_EQ(f.sound->last().log.back(), "rate 1.25");
        }
        // Carries on from 1,25× and wraps from 2× back to 1×.
        for (const char* label : {"1,5×", "2×", "1×"}) {
            f.bubble.cycleSpeed();
            EXPECT_EQ(f.bubble.speed().toStdString(), label);
        }
    }
}

// During a drag the text follows the finger while the player stays where it was, so a drag from 0
// to 30 causes one jump at its end. A slide outside a drag has no end to wait for and seeks at
// once.
TEST(NoteBubble, TheSliderSeeksOnlyWhenTheDragEnds) {
    BubbleFixture f;
    f.bubble.tapPlay();
    ASSERT_TRUE(f.bubble.sliderShown());
    f.bubble.setDragging(true);
    f.bubble.slide(30);
    EXPECT_EQ(f.bubble.time().toStdString(), "0:30 / 2:00");
    EXPECT_DOUBLE_EQ(f.player->position(), 0);
    f.bubble.setDragging(false);
    EXPECT_DOUBLE_EQ(f.player->position(), 30);
    f.bubble.slide(45);
    EXPECT_DOUBLE_EQ(f.player->position(), 45);
}

// A negative length stands for an unknown one and shows a dash. 3725 seconds are 62 minutes and 5
// seconds, with no hours split off.
TEST(NoteBubble, TimeOfAnUnloadedNote) {
    BubbleFixture f;
    f.bubble.setSeconds(-1);
    EXPECT_EQ(f.bubble.time().toStdString(), "—");
    f.bubble.setSeconds(3725);
    EXPECT_EQ(f.bubble.time().toStdString(), "62:05");
}

// Bubble and toggle work on the same settings object, so a change in either shows in the other
// without any direct link between them.
TEST(NoteBubble, TheSeriesButtonAndTheMenuToggleAgree) {
    BubbleFixture f;
    ClassicNoteSeriesToggle toggle;
    toggle.setSettings(f.player->settingsObject());
    toggle.setPeer(QStringLiteral("bob"));
    f.bubble.toggleSeries();
    EXPECT_TRUE(toggle.checked());
    EXPECT_EQ(f.bubble.seriesValue().toStdString(), "Вкл.");
    toggle.setChecked(false);
    EXPECT_FALSE(f.bubble.seriesOn());
    // The toggle now looks at eve while the bubble still switches bob, so it must stay off: the
    // series is kept per chat.
    toggle.setPeer(QStringLiteral("eve"));
    f.bubble.toggleSeries();
    EXPECT_FALSE(toggle.checked());
}

}  // namespace
}  // namespace qel::testing
