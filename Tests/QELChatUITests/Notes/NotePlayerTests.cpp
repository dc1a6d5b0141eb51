// The voice-note player on the virtual clock: start positions, kept places,
// the end of a note by speed, finishes and the series rule, seeking and
// resuming near the end, and the listening settings of the open chat.
#include "NoteFixtures.h"

#include "QELChatUI/Audio/ClassicVirtualSound.h"
#include "QELChatUI/Notes/ClassicNotePlayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qel::testing {
namespace {

using Use = ClassicAudioUse::Use;
using Cause = ClassicAudioUse::Cause;

// Plays notes of known length through the player with no real device or timer: the virtual sound
// moves only when advanced, and the player notices only when the ticker fires. Most tests build a
// fresh fixture, start a note, move time or seek, then read the player's position, kept places and
// last finish. Several also look at what it shares with others, namely the audio claim, the audio
// session and the sounds still alive, which must be given back when a note stops. The last two
// tests need no playback and check the series rule and the per-chat settings alone.
constexpr std::int64_t hz = 16000;

// The player together with everything it is set up with, so a test can reach behind it to break a
// part or see what it was told.
struct PlayerFixture {
    std::shared_ptr<ClassicAudioUse> audio = std::make_shared<ClassicAudioUse>();
    std::shared_ptr<ClassicVirtualSound> sound = std::make_shared<ClassicVirtualSound>();
    std::shared_ptr<ScriptedAudioSystem> system = std::make_shared<ScriptedAudioSystem>();
    ClassicAudioSession session{system};
    // Borrowed: the ticker is owned by the player, so this pointer is good only while the player
    // lives.
    ManualTicker* ticker = nullptr;
    // Declared last so that it is destroyed first, while the session it holds a plain pointer to
    // still exists.
    std::unique_ptr<ClassicNotePlayer> player;

    PlayerFixture() {
        auto owned = std::make_unique<ManualTicker>();
        // Taken before the move below, which leaves `owned` empty.
        ticker = owned.get();
        player = std::make_unique<ClassicNotePlayer>(
            ClassicNotePlayer::Setup{audio, sound, &session, std::move(owned)});
    }

    // Wall time passes in 100 ms ticks.
    void run(double seconds) {
        // Rounded, not cut, so that a product just under a whole number does not lose a tick: 2.2
        // s is 22 ticks.
        const int ticks = static_cast<int>(std::lround(seconds * 10));
        // Ends early once the player stops its ticker, so a test may ask for more time than the
        // note has left.
        for (int i = 0; i < ticks && ticker->running(); ++i) {
            // The sound moves first, so the tick that follows reads the new place.
            sound->advance(0.1);
            ticker->fire();
        }
    }
};

TEST(NotePlayer, StartsAtTheChosenPlaceOnlyWellBeforeTheEnd) {
    struct Case {
        const char* name;
        double from;
        double start;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"middle", 5, 5},        {"zero", 0, 0},       {"negative", -3, 0}, {"notANumber", nan, 0},
        {"infinite", inf, 0},    {"lastHalfSecond", 12, 0}, {"justBefore", 11.7, 11.7},
    };
    // With this length the last half second begins at 11.8: a start at 12 falls inside it and goes
    // back to 0, while 11.7 is kept.
    const Bytes file = noteOf(196800);  // 12.3 s
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerFixture f;
        ASSERT_TRUE(f.player->play(idOf("a"), file, "bob", c.from));
        EXPECT_DOUBLE_EQ(f.player->position(), c.start);
        EXPECT_DOUBLE_EQ(f.player->length(), 12.3);
        EXPECT_EQ(f.player->playing(), idOf("a"));
        EXPECT_EQ(f.audio->current, Use::playing);
        EXPECT_EQ(f.ticker->period, 100);
        EXPECT_EQ(f.sound->last().wav, file);
    }
}

TEST(NotePlayer, PlaysAtTheSpeedOfTheSettingsChatOnly) {
    struct Case {
        const char* name;
        std::optional<std::string> peer;
        const char* rate;
    };
    const Case cases[] = {{"sameChat", "bob", "rate 1.5"}, {"otherChat", "eve", "rate 1"}, {"draft", std::nullopt, "rate 1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerFixture f;
        f.player->settings().open("bob");
        f.player->settings().cycle("bob");
        // Two steps from normal speed: 1.25, then 1.5. Only a note of bob's chat may take it; the
        // draft has no chat and plays at 1.
        f.player->settings().cycle("bob");
        ASSERT_TRUE(f.player->play(c.peer ? idOf("a") : ClassicNotePlayer::draft(), noteOf(hz * 4), c.peer, 0));
        // The rate is expected as the sound's first logged entry, before the rest of what the
        // player asks of it.
        EXPECT_EQ(f.sound->last().log.front(), c.rate);
    }
}

TEST(NotePlayer, PausingKeepsAPlaceOnlyAwayFromBothEnds) {
    struct Case {
        const char* name;
        double at;
        std::optional<double> kept;
    };
    const Case cases[] = {{"firstSecond", 0.8, std::nullopt}, {"middle", 5, 5}, {"nearTheEnd", 19.6, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerFixture f;
        ClassicNotePlaces older;
        // A place of another note, which a pause of this one must leave as it was.
        older.marks[{"bob", idOf("b")}] = 7;
        f.player->setPlaces(older);
        ASSERT_TRUE(f.player->play(idOf("a"), noteOf(hz * 20), "bob", 0));
        f.player->seek(c.at);
        f.player->pause();
        EXPECT_TRUE(f.player->paused());
        EXPECT_EQ(f.player->places().place("bob", idOf("a")), c.kept);
        EXPECT_EQ(f.player->places().place("bob", idOf("b")), 7.0);
    }
    // An older place of the same note goes when the pause is near the end.
    PlayerFixture f;
    ClassicNotePlaces older;
    older.marks[{"bob", idOf("a")}] = 4;
    f.player->setPlaces(older);
    ASSERT_TRUE(f.player->play(idOf("a"), noteOf(hz * 20), "bob", 4));
    // Starting the note takes its place out of the map; a pause has to write it again.
    EXPECT_FALSE(f.player->places().place("bob", idOf("a")));
    f.player->seek(19.6);
    f.player->pause();
    EXPECT_TRUE(f.player->places().marks.empty());
}

TEST(NotePlayer, TheEndCountsWithinATolerancePerSpeed) {
    // The system stops the note `early` seconds of note time before its end.
    struct Case {
        const char* name;
        int cycles;
        double early;
        bool finished;
    };
    // The pairs fit a tolerance of 0.25 s times the speed, but at least 0.35 s of note time: 0.375
    // at 1.5 and 0.5 at double. At 1.25 the product would be 0.3125, yet 0.34 still counts, so the
    // lower bound holds there.
    const Case cases[] = {
        {"normalWithin", 0, 0.34, true},   {"normalOutside", 0, 0.36, false},
        {"quarterWithin", 1, 0.34, true},  {"halfWithin", 2, 0.37, true},
        {"halfOutside", 2, 0.38, false},   {"doubleWithin", 3, 0.49, true},
        {"doubleOutside", 3, 0.51, false}, {"threeSecondsEarly", 0, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerFixture f;
        f.player->settings().open("bob");
        for (int i = 0; i < c.cycles; ++i) f.player->settings().cycle("bob");
        // Starts 0.6 s ahead of the stopping point, outside the last half second, where a start
        // would go back to 0. With 0.34 early that is 9.06 of 10.
        ASSERT_TRUE(f.player->play(idOf("a"), noteOf(hz * 10), "bob", 10 - c.early - 0.6));
        f.ticker->fire();  // reads the start position while playing
        f.player->seek(10 - c.early);
        f.ticker->fire();
        // The sound stops without the player asking; the player finds out at the next tick and
        // must judge from the last place whether the note was heard out.
        f.sound->interrupt();
        f.ticker->fire();
        EXPECT_FALSE(f.player->playing());
        EXPECT_EQ(f.player->finished().has_value(), c.finished);
        // An unfinished note is not always worth a place: stopped at 9.64 it is neither finished
        // nor kept, being past 9.5, while stopped at 7 it keeps its place.
        EXPECT_EQ(f.player->places().place("bob", idOf("a")).has_value(), !c.finished && 10 - c.early < 9.5);
        EXPECT_EQ(f.audio->current, std::nullopt);
        EXPECT_EQ(f.sound->alive(), 0u);
    }
}

TEST(NotePlayer, FinishesCountUpAndAReleaseClearsTheLast) {
    PlayerFixture f;
    ASSERT_TRUE(f.player->play(idOf("a"), noteOf(hz * 2), "bob", 0));
    f.run(2.2);
    ASSERT_TRUE(f.player->finished());
    EXPECT_EQ(*f.player->finished(), (ClassicNoteFinish{"bob", idOf("a"), 1}));
    EXPECT_FALSE(f.ticker->running());
    ASSERT_TRUE(f.player->play(idOf("a"), noteOf(hz * 2), "bob", 0));
    // A new start clears the last finish, but the count goes on, so the second end of the same
    // note can be told from the first by its serial.
    EXPECT_FALSE(f.player->finished());
    f.run(2.2);
    EXPECT_EQ(f.player->finished()->serial, 2u);
    int changes = 0;
    QObject::connect(f.player.get(), &ClassicNotePlayer::finishedChanged, [&] { ++changes; });
    f.player->release(true);
    f.player->release(true);
    // The second release finds nothing left to clear and must not signal again.
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(f.player->finished());
}

TEST(NotePlayer, TheDraftEndsWithoutAFinishAndIgnoresPauseAndSeek) {
    PlayerFixture f;
    ASSERT_TRUE(f.player->play(ClassicNotePlayer::draft(), noteOf(hz * 3), std::nullopt, 0));
    f.run(1);
    const double at = f.player->position();
    f.player->pause();
    f.player->seek(2.5);
    EXPECT_FALSE(f.player->paused());
    EXPECT_DOUBLE_EQ(f.player->position(), at);
    // With the first second this makes 3.5 s, past the draft's 3 s, so it reaches its end. It has
    // no chat, hence no finish to report and no place to keep.
    f.run(2.5);
    EXPECT_FALSE(f.player->playing());
    EXPECT_FALSE(f.player->finished());
    EXPECT_TRUE(f.player->places().marks.empty());
}

TEST(NotePlayer, SeekToTheEndOfAPlayingNotePlaysItsLastMoment) {
    PlayerFixture f;
    ASSERT_TRUE(f.player->play(idOf("a"), noteOf(hz * 8), "bob", 0));
    f.player->seek(100);
    EXPECT_DOUBLE_EQ(f.player->position(), 8);
    // The position shows the full 8 s, but the sound is set 0.05 s before it. The note then ends
    // through the next tick like any other, so its finish is reported there and not by the seek.
    EXPECT_EQ(f.sound->last().log.back(), "at 7.95");
    EXPECT_FALSE(f.player->finished());
    f.run(0.1);
    EXPECT_EQ(f.player->finished()->serial, 1u);
}

TEST(NotePlayer, ResumeNearTheEndStartsOver) {
    for (const double at : {4.6, 3.0}) {
        SCOPED_TRACE(at);
        PlayerFixture f;
        ASSERT_TRUE(f.player->play(idOf("a"), noteOf(hz * 5), "bob", 0));
        f.player->pause();
        f.player->seek(at);
        ASSERT_TRUE(f.player->resume());
        // The last half second of a 5 s note begins at 4.5: resuming at 4.6 starts again from 0,
        // resuming at 3 goes on from 3.
        EXPECT_DOUBLE_EQ(f.player->position(), at >= 4.5 ? 0 : at);
        EXPECT_FALSE(f.player->paused());
        EXPECT_FALSE(f.player->places().place("bob", idOf("a")));
    }
}

// The cases fail at different points of starting: reading the file, claiming the audio, taking the
// session, making the sound and playing it. Whatever was gained before the failure has to be given
// back.
TEST(NotePlayer, RefusalsLeaveItIdle) {
    struct Case {
        const char* name;
        std::function<void(PlayerFixture&)> damage;
        Bytes file;
    };
    const Case cases[] = {
        {"notAWav", [](PlayerFixture&) {}, Bytes{1, 2, 3}},
        {"inCall", [](PlayerFixture& f) { f.audio->inCall = true; }, noteOf(hz)},
        {"recordingHoldsTheAudio", [](PlayerFixture& f) { f.audio->begin(Use::recording, nullptr); }, noteOf(hz)},
        {"sessionRefuses", [](PlayerFixture& f) { f.system->refuseActive = true; }, noteOf(hz)},
        {"outputCannotRead", [](PlayerFixture& f) { f.sound->refuseMake = true; }, noteOf(hz)},
        {"outputRefusesToStart", [](PlayerFixture& f) { f.sound->refusePlay = true; }, noteOf(hz)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerFixture f;
        c.damage(f);
        EXPECT_FALSE(f.player->play(idOf("a"), c.file, "bob", 0));
        EXPECT_FALSE(f.player->playing());
        EXPECT_EQ(f.player->length(), 0);
        EXPECT_FALSE(f.ticker->running());
        EXPECT_EQ(f.sound->alive(), 0u);
        // Not compared with a free arbiter, because in one case the recording holds the audio
        // before and after the refusal.
        EXPECT_NE(f.audio->current, Use::playing);
    }
}

TEST(NotePlayer, AnotherUseOrAnAccountCloseStopsItWithItsPlaceKept) {
    for (const bool account : {false, true}) {
        SCOPED_TRACE(account ? "account" : "other use");
        PlayerFixture f;
        ASSERT_TRUE(f.player->play(idOf("a"), noteOf(hz * 10), "bob", 0));
        f.run(3);
        if (account) {
            // No task comes back, so there is nothing to wait for: the player has stopped by the
            // time the call returns.
            EXPECT_EQ(f.audio->accountClosed(), nullptr);
        } else {
            // Granting this claim runs the player's stop within the call, which is why the checks
            // below need no events drained.
            EXPECT_TRUE(f.audio->begin(Use::speaking, nullptr));
        }
        EXPECT_FALSE(f.player->playing());
        // Thirty steps of 0.1 do not add up to exactly 3, hence the tolerance.
        EXPECT_NEAR(*f.player->places().place("bob", idOf("a")), 3, 1e-9);
        EXPECT_EQ(f.audio->current, account ? std::nullopt : std::optional<Use>(Use::speaking));
        // The session is let go of, telling the others.
        EXPECT_EQ(f.system->steps.back(), "inactive notify");
        f.player->forgetPlaces();
        EXPECT_TRUE(f.player->places().marks.empty());
    }
}

TEST(NotePlayer, LeavesASessionAnotherUseHasChangedAlone) {
    PlayerFixture f;
    ASSERT_TRUE(f.player->play(idOf("a"), noteOf(hz * 10), "bob", 0));
    // Stands for another use that took over the session while the note played. Releasing the
    // player must not switch the session off under it.
    f.session.setCategory(ClassicAudioSession::Category::playback, ClassicAudioSession::Mode::spokenAudio,
                          ClassicAudioSession::duckOthers);
    // Counted after the change, so any further step would be the player's own.
    const std::size_t steps = f.system->steps.size();
    f.player->release(true);
    EXPECT_EQ(f.system->steps.size(), steps);
    EXPECT_TRUE(f.session.active());
}

TEST(NoteSeries, ContinuesOnlyFromTheLatestFinishOfTheOpenChat) {
    const ClassicNoteFinish finish{"bob", idOf("a"), 3};
    const ClassicNoteListening on{"bob", ClassicNoteSpeed::normal, true};
    struct Case {
        const char* name;
        std::optional<ClassicNoteFinish> latest;
        std::optional<Bytes> loaded;
        std::string peer;
        ClassicNoteListening listening;
        bool continues;
    };
    // Starting from the row that continues, the others each upset the match: the finish must equal
    // the latest one in serial and note, nothing may be loaded, and the finish, the open chat and
    // the settings must all name the same chat, with the series on.
    const Case cases[] = {
        {"all", finish, std::nullopt, "bob", on, true},
        {"otherSerial", ClassicNoteFinish{"bob", idOf("a"), 4}, std::nullopt, "bob", on, false},
        {"otherId", ClassicNoteFinish{"bob", idOf("b"), 3}, std::nullopt, "bob", on, false},
        {"noLatest", std::nullopt, std::nullopt, "bob", on, false},
        {"loaded", finish, idOf("c"), "bob", on, false},
        {"otherChat", finish, std::nullopt, "eve", {"eve", ClassicNoteSpeed::normal, true}, false},
        {"seriesOff", finish, std::nullopt, "bob", {"bob", ClassicNoteSpeed::normal, false}, false},
        {"settingsOfAnotherChat", finish, std::nullopt, "bob", {"eve", ClassicNoteSpeed::normal, true}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClassicNoteSeries::continues(finish, c.latest, c.loaded, c.peer, c.listening), c.continues);
    }
    // No finish against no latest finish is equal, yet must not count as a match.
    EXPECT_FALSE(ClassicNoteSeries::continues(std::nullopt, std::nullopt, std::nullopt, "bob", on));
}

TEST(NoteSettings, SpeedAndSeriesBelongToTheOpenChat) {
    ClassicNoteSettings settings;
    int changes = 0;
    QObject::connect(&settings, &ClassicNoteSettings::changed, [&] { ++changes; });
    settings.open("bob");
    EXPECT_EQ(changes, 1);
    // Opening the chat that is already open changes nothing and so sends no signal.
    settings.open("bob");
    EXPECT_EQ(changes, 1);
    const ClassicNoteSpeed expected[] = {ClassicNoteSpeed::quarter, ClassicNoteSpeed::half, ClassicNoteSpeed::twice,
                                         ClassicNoteSpeed::normal};
    // Four steps lead from normal speed back to normal.
    for (const ClassicNoteSpeed speed : expected) EXPECT_EQ(settings.cycle("bob"), speed);
    settings.turnSeries(true, "bob");
    // Another speed in the same chat leaves the series on.
    settings.cycle("bob");
    EXPECT_TRUE(settings.listening().series);
    // The first cycle in another chat starts over there, series off.
    EXPECT_EQ(settings.cycle("eve"), ClassicNoteSpeed::quarter);
    EXPECT_EQ(settings.listening(), (ClassicNoteListening{"eve", ClassicNoteSpeed::quarter, false}));
    // Leaving a chat that is not the open one is ignored, so a late leave cannot wipe the settings
    // of the chat opened since.
    settings.leave("bob");
    EXPECT_EQ(settings.listening().peer, "eve");
    settings.leave("eve");
    EXPECT_EQ(settings.listening(), ClassicNoteListening{});
    // Works with no chat opened first: the settings become ann's, at normal speed.
    settings.turnSeries(true, "ann");
    EXPECT_EQ(settings.listening(), (ClassicNoteListening{"ann", ClassicNoteSpeed::normal, true}));
}

}  // namespace
}  // namespace qel::testing
