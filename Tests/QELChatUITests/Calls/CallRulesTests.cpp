// The call screens' rules without drawing: the audio arbiter and the
// recording meter, the duration text, the ring signal and the ring's
// start and stop, the slider's choice and colours, and the way between the
// call and the peer's chat.

#include "QELChatUI/Audio/ClassicAudioUse.h"
#include "QELChatUI/Calls/ClassicCallChatNavigation.h"
#include "QELChatUI/Calls/ClassicCallFullScreen.h"
#include "QELChatUI/Calls/ClassicCallVideoCopy.h"
#include "QELChatUI/Calls/ClassicCallSliderRule.h"
#include "QELChatUI/Calls/ClassicForegroundRing.h"
#include "QELChatUI/Calls/ClassicVoiceLook.h"
#include "QELChatUI/Model/ClassicTask.h"

#include "CallFakes.h"
#include "FakeClientClock.h"
#include "QtWait.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace qel {
namespace {

using Use = ClassicAudioUse::Use;
using Cause = ClassicAudioUse::Cause;

// --- The arbiter -----------------------------------------------------------

struct ArbiterCell {
    // Empty stands for an arbiter nobody holds, which the trace message prints as -1.
    std::optional<Use> holder;
    bool inCall;
    Use asked;
    bool granted;
    // True where the old holder's stop action must run, once and with Cause::other. In this table
    // it goes only with a grant, since a refusal leaves the holder undisturbed.
    bool displaces;
};

// Builds the cells from four rules, 40 in all: 5 with nobody holding, 15 with a holder that never
// yields, 10 with a holder that yields, and 10 during a call. A new Use has to be added to the
// list here and to the holder group whose rule it follows.
std::vector<ArbiterCell> arbiterTable() {
    const std::vector<Use> all{Use::trial, Use::recording, Use::dictation, Use::playing, Use::speaking};
    std::vector<ArbiterCell> cells;
    for (Use asked : all) cells.push_back({std::nullopt, false, asked, true, false});
    // These three holders refuse every claim, even a second one for the use they already have.
    for (Use holder : {Use::trial, Use::recording, Use::dictation}) {
        for (Use asked : all) cells.push_back({holder, false, asked, false, false});
    }
    // Playback and speech give way to everything but a trial. That includes their own kind:
    // playing asked over playing is granted and stops the earlier playback.
    for (Use holder : {Use::playing, Use::speaking}) {
        for (Use asked : all) {
            const bool trial = asked == Use::trial;
            cells.push_back({holder, false, asked, !trial, !trial});
        }
    }
    // During a call every claim is refused, whether the arbiter is free or held, and a holder that
    // would otherwise yield is not stopped by the refused claim.
    for (std::optional<Use> holder : {std::optional<Use>(), std::optional(Use::playing)}) {
        for (Use asked : all) cells.push_back({holder, true, asked, false, false});
    }
    return cells;
}

TEST(AudioUse, EveryCellOfTheTable) {
    for (const ArbiterCell& cell : arbiterTable()) {
        SCOPED_TRACE(::testing::Message() << "holder " << (cell.holder ? static_cast<int>(*cell.holder) : -1)
                                          << " inCall " << cell.inCall << " asked " << static_cast<int>(cell.asked));
        ClassicAudioUse audio;
        std::vector<Cause> stops;
        if (cell.holder) {
            // The first claim is made while inCall is still false. With the flag set beforehand it
            // would be refused and the held cells could not be set up.
            ASSERT_TRUE(audio.begin(*cell.holder, [&](Cause c) {
                stops.push_back(c);
                // The old holder lets go from inside its stop action: the new
                // claim must survive it.
                audio.end(*cell.holder);
                // A null task tells the arbiter that stopping leaves no job to wait for.
                return std::shared_ptr<ClassicTask>();
            }));
        }
        audio.inCall = cell.inCall;
        bool newStopCalled = false;
        const bool granted = audio.begin(cell.asked, [&](Cause) {
            newStopCalled = true;
            return std::shared_ptr<ClassicTask>();
        });
        EXPECT_EQ(granted, cell.granted);
        // Comparing the whole list catches a wrong cause, a stop called twice and a stop called on
        // a refused claim.
        EXPECT_EQ(stops, cell.displaces ? std::vector<Cause>{Cause::other} : std::vector<Cause>{});
        EXPECT_FALSE(newStopCalled);
        if (granted) {
            EXPECT_EQ(audio.current, cell.asked);
            // The hardest cell is playing over playing. The old holder's end() names the same use
            // as the new claim, so comparing uses alone cannot tell them apart, yet the new use
            // and its stop action must both be in place afterwards.
            EXPECT_TRUE(static_cast<bool>(audio.stop));
        } else {
            EXPECT_EQ(audio.current, cell.holder);
        }
    }
}

// Covers the two ways a claim goes without a new one displacing it: the holder's own end(), which
// doesn't run the stop action, and accountClosed(), which does so for dictation but passes over a
// trial.
TEST(AudioUse, EndAndAccountClosed) {
    ClassicAudioUse audio;
    int stops = 0;
    auto counting = [&](Cause) {
        ++stops;
        return std::shared_ptr<ClassicTask>();
    };
    // Ending a use that nobody holds changes nothing, so callers may end without checking first.
    audio.end(Use::playing);
    EXPECT_FALSE(audio.current);
    ASSERT_TRUE(audio.begin(Use::playing, counting));
    // A late end() from a use that is not the holder must not release somebody else's claim.
    audio.end(Use::speaking);
    EXPECT_EQ(audio.current, Use::playing);
    audio.end(Use::playing);
    EXPECT_FALSE(audio.current);
    EXPECT_FALSE(static_cast<bool>(audio.stop));
    EXPECT_EQ(stops, 0);

    ASSERT_TRUE(audio.begin(Use::trial, counting));
    // A trial outlives the closing of the account: it keeps its claim, its stop action is not run,
    // and null says there is nothing to wait for.
    EXPECT_EQ(audio.accountClosed(), nullptr);
    EXPECT_EQ(audio.current, Use::trial);
    EXPECT_EQ(stops, 0);
    audio.end(Use::trial);

    const std::shared_ptr<ClassicTask> job = ClassicTask::pending();
    std::vector<Cause> causes;
    ASSERT_TRUE(audio.begin(Use::dictation, [&](Cause c) {
        causes.push_back(c);
        return job;
    }));
    // The very task the stop action returned is handed on, so the caller can wait for the
    // dictation to wind down. The claim is already gone by then, although the job is still
    // pending.
    EXPECT_EQ(audio.accountClosed(), job);
    EXPECT_EQ(causes, std::vector<Cause>{Cause::account});
    EXPECT_FALSE(audio.current);
    EXPECT_FALSE(static_cast<bool>(audio.stop));
    EXPECT_EQ(audio.accountClosed(), nullptr);
}

// Runs ClassicAudioUse::settle in a task of its own against a hand-driven clock, so each test
// decides whether the job or the time limit comes first.
class Settle : public ::testing::Test {
protected:
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    bool returned = false;
    std::shared_ptr<ClassicTask> waiter;

    void settle(std::shared_ptr<ClassicTask> job) {
        waiter = ClassicTask::spawn([this, job]() -> asio::awaitable<void> {
            // The limit is in nanoseconds, so this is 0.3 s of the fake clock. No real time has to
            // pass.
            auto waiting = ClassicAudioUse::settle(job, 300'000'000, clock);
            co_await std::move(waiting);
            returned = true;
        });
        // Lets the new task run up to its wait. Without this the tests would look at the clock's
        // requests before settle had made one.
        test::drainEvents();
    }
    void TearDown() override {
        // The task writes to the fixture through this, so it is cancelled, woken by the tick and
        // drained while the fixture still exists.
        if (waiter) waiter->cancel();
        clock->tick();
        test::drainEvents();
    }
};

TEST_F(Settle, AJobThatEndsFirst) {
    const std::shared_ptr<ClassicTask> job = ClassicTask::pending();
    settle(job);
    EXPECT_FALSE(returned);
    EXPECT_EQ(clock->requested, std::vector<std::uint64_t>{300'000'000});
    job->finish();
    test::drainEvents();
    EXPECT_TRUE(returned);
    // A job that ended by itself is not cancelled afterwards, which would misreport its result.
    EXPECT_FALSE(job->cancelled());
}

TEST_F(Settle, AJobThatNeverEnds) {
    const std::shared_ptr<ClassicTask> job = ClassicTask::pending();
    settle(job);
    EXPECT_FALSE(returned);
    clock->tick();
    test::drainEvents();
    EXPECT_TRUE(returned);
    // Running out of time does more than give up waiting: the job itself is cancelled.
    EXPECT_TRUE(job->cancelled());
}

// Each row feeds level and time pairs, in seconds, to a fresh meter and checks the last value. The
// rows fit a scale where 60 dB fill the range: 0.001 is -60 dBFS and reads 0, and 10 to the power
// -1.5 is -30 dBFS and reads 0.5. The fall is limited to the whole range in 0.3 s, so 0.15 s of
// silence takes 1.0 down to 0.5, while a rise shows at once.
TEST(NoteMeter, RisesAtOnceFallsByTheRate) {
    struct Row {
        const char* name;
        std::vector<std::pair<double, double>> readings;
        double value;
    };
    const std::vector<Row> rows{
        {"first reading taken as is", {{0.001, 5}}, 0.0},
        {"full scale", {{1, 5}}, 1.0},
        {"above full scale", {{2, 5}}, 1.0},
        {"-30 dBFS", {{std::pow(10.0, -1.5), 5}}, 0.5},
        {"silence 0.15 s after full scale", {{1, 5}, {0, 5.15}}, 0.5},
        {"silence long after", {{1, 5}, {0, 6}}, 0.0},
        {"a time before the last counts as none", {{1, 5}, {0, 4}}, 1.0},
        {"NaN", {{std::numeric_limits<double>::quiet_NaN(), 1}}, 0.0},
        {"infinite", {{std::numeric_limits<double>::infinity(), 1}}, 0.0},
        {"negative", {{-1, 1}}, 0.0},
        {"rising after falling", {{0.001, 1}, {1, 1.01}}, 1.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ClassicNoteMeter meter;
        for (auto [level, time] : row.readings) meter.show(level, time);
        EXPECT_NEAR(meter.value, row.value, 1e-9);
        // The time is taken over from every reading, even one that steps back or has an unusable
        // level. After the times 5 and 4 the meter stands at 4, and the next fall is measured from
        // there.
        EXPECT_EQ(meter.at, row.readings.back().second);
    }
}

// --- Look ------------------------------------------------------------------

TEST(VoiceLook, DurationsAndColours) {
    struct Row {
        double from, to;
        const char* text;
    };
    // Times are in milliseconds and part seconds are dropped: 59,900 ms reads 00:59. There is no
    // hours field, so 3,726,000 - 1,000 = 3,725,000 ms is 3,725 s, or 62 minutes and 5 seconds. An
    // end before the start reads as zero, and minutes widen past two digits when needed.
    for (const Row& row : std::vector<Row>{{0, 59'900, "00:59"},
                                           {1000, 3'726'000, "62:05"},
                                           {5000, 4000, "00:00"},
                                           {0, 0, "00:00"},
                                           {0, 6'000'000'000, "100000:00"}}) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(ClassicVoiceLook::duration(row.from, row.to), row.text);
    }
    EXPECT_EQ(ClassicVoiceLook::red(), QColor(201, 55, 63));
    EXPECT_EQ(ClassicVoiceLook::green(), QColor(43, 143, 82));
}

// --- The ring --------------------------------------------------------------

Bytes referenceRingtone() {
    // Builds the expected ring independently of the code under test: a 44-byte WAV header, then
    // two seconds of 16-bit mono at 8,000 samples a second.
    Bytes out;
    // Writes the low n bytes of v, lowest first, as WAV requires whatever the byte order of the
    // machine.
    auto le = [&](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
    };
    auto text = [&](const char* t) { out.insert(out.end(), t, t + 4); };
    // The RIFF size leaves out its own tag and size field: 32,044 - 8 = 32,036. The format chunk
    // is 16 bytes long and declares PCM with one channel.
    text("RIFF"); le(32036, 4); text("WAVE"); text("fmt "); le(16, 4); le(1, 2); le(1, 2);
    // The byte rate follows from the rest: 8,000 samples times 2 bytes is 16,000 a second, so two
    // seconds give the 32,000 data bytes.
    le(8000, 4); le(16000, 4); le(2, 2); le(16, 2); text("data"); le(32000, 4);
    const double pi = 3.141592653589793;
    for (int i = 0; i < 16000; ++i) {
        const double t = i / 8000.0;
        // Time within the current burst. The bursts run from 0 to 0.4 s and from 0.5 to 0.9 s.
        // Between them h is negative and after the second it is 0.4 or more, so the envelope stays
        // 0 in both gaps.
        const double h = t < 0.4 ? t : t - 0.5;
        double e = 0;
        if (h >= 0 && h < 0.4) {
            e = 1;
            // Ramps up over the first 1/65 s, about 15 ms, and the next step mirrors it at the
            // end, so the burst does not click. At h = 0.01 the envelope is 0.65.
            if (65 * h < e) e = 65 * h;
            if (65 * (0.4 - h) < e) e = 65 * (0.4 - h);
            if (e < 0) e = 0;
        }
        const double v = (std::sin(2 * pi * 440 * t) + std::sin(2 * pi * 550 * t)) * 4800 * e;
        // Truncation goes toward zero. Rounding to nearest would change many samples by one and
        // break the byte comparison.
        le(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::trunc(v))), 2);
    }
    return out;
}

// Reads sample i after the 44-byte header. The cast to 16 bits restores the sign: bytes FF FF give
// 65,535, which becomes -1. There is no bounds check, so the size has to be asserted first.
std::int16_t sampleAt(const Bytes& wav, int i) {
    return static_cast<std::int16_t>(wav[44 + 2 * i] | (wav[45 + 2 * i] << 8));
}

TEST(ForegroundRing, TheSignalByteForByte) {
    const Bytes& wav = ClassicForegroundRing::ringtone();
    ASSERT_EQ(wav.size(), 32044u);
    const Bytes reference = referenceRingtone();
    ASSERT_EQ(reference.size(), 32044u);
    EXPECT_TRUE(wav == reference);
    EXPECT_EQ(std::memcmp(wav.data(), "RIFF", 4), 0);
    EXPECT_EQ(sampleAt(wav, 0), 0);
    int loudest = 0;
    for (int i = 0; i < 16000; ++i) {
        const double t = i / 8000.0;
        // The pause between the bursts and the tail must be exact silence, not merely quiet.
        if ((t >= 0.4 && t < 0.5) || t >= 0.9) {
            ASSERT_EQ(sampleAt(wav, i), 0) << "sample " << i;
        }
        loudest = std::max(loudest, std::abs(static_cast<int>(sampleAt(wav, i))));
    }
    // Two sines of 4,800 each can reach 9,600 at most, well inside 16 bits. The lower bound shows
    // that they do add up and that the envelope opens fully.
    EXPECT_LE(loudest, 9600);
    EXPECT_GT(loudest, 8000);
    // The same address both times: the signal is built once and shared, not made anew for each
    // ring.
    EXPECT_EQ(&wav, &ClassicForegroundRing::ringtone());
}

// A ring on fake sound, vibration, audio system and clock. The ring is declared last because its
// initialiser uses the members above it, which are set up in declaration order.
class Ring : public ::testing::Test {
protected:
    std::shared_ptr<test::RingLog> log = std::make_shared<test::RingLog>();
    std::shared_ptr<test::CountingVibration> vibration = std::make_shared<test::CountingVibration>();
    std::shared_ptr<test::FakeAudioSystem> system = std::make_shared<test::FakeAudioSystem>();
    ClassicAudioSession session{system};
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    std::unique_ptr<ClassicForegroundRing> ring = std::make_unique<ClassicForegroundRing>(
        std::make_shared<test::FakeRingSound>(log), vibration, session, clock);

    void TearDown() override {
        // The ring goes first. The tick then wakes a pulse wait that may still be pending, and the
        // second drain lets it finish before the fakes are destroyed.
        ring.reset();
        test::drainEvents();
        clock->tick();
        test::drainEvents();
    }
};

TEST_F(Ring, StartTwiceIsOneRingPulsingEveryTwoSeconds) {
    ring->start();
    ring->start();
    test::drainEvents();
    EXPECT_EQ(log->made, 1);
    EXPECT_EQ(log->played, 1);
    EXPECT_DOUBLE_EQ(log->volume, 0.55);
    EXPECT_EQ(vibration->pulses, 1);
    EXPECT_EQ(session.category(), ClassicAudioSession::Category::ambient);
    EXPECT_TRUE(session.active());
    // One request after two starts shows that a single pulse loop is running. The wait is two
    // seconds in nanoseconds.
    EXPECT_EQ(clock->requested, std::vector<std::uint64_t>{2'000'000'000});
    clock->tick();
    test::drainEvents();
    EXPECT_EQ(vibration->pulses, 2);
    clock->tick();
    test::drainEvents();
    EXPECT_EQ(vibration->pulses, 3);

    ring->stop();
    test::drainEvents();
    EXPECT_FALSE(ring->ringing());
    EXPECT_EQ(log->stopped, 1);
    EXPECT_FALSE(session.active());
    EXPECT_EQ(system->steps.back(), "deactivate notify");
    // A tick after stop() must not bring another pulse, even though a wait had been pending when
    // the ring stopped.
    clock->tick();
    test::drainEvents();
    EXPECT_EQ(vibration->pulses, 3);
}

TEST_F(Ring, StopWithoutStartLeavesTheSessionAlone) {
    ring->stop();
    EXPECT_TRUE(system->steps.empty());
    EXPECT_EQ(log->stopped, 0);
}

// A call may take the audio session while the ring is still on. The ring must then stop without
// deactivating the session, or it would cut the call's sound.
TEST_F(Ring, ASessionTakenMeanwhileIsLeftAsItIs) {
    ring->start();
    session.setCategory(ClassicAudioSession::Category::playAndRecord, ClassicAudioSession::Mode::voiceChat, 0);
    // Counted after the category change, so that any further step could only come from stop().
    const std::size_t before = system->steps.size();
    ring->stop();
    EXPECT_EQ(system->steps.size(), before);
    EXPECT_TRUE(session.active());
}

// Sound and vibration are independent: a refusal at any of the three steps toward sound leaves the
// ring ringing and pulsing, with only sounding() false.
TEST_F(Ring, WithoutSoundItStillVibratesAndStops) {
    struct Row {
        const char* name;
        bool refuseCategory, refuseActive, refusePlay;
    };
    for (const Row& row : std::vector<Row>{{"category refused", true, false, false},
                                           {"activation refused", false, true, false},
                                           {"output refused", false, false, true}}) {
        SCOPED_TRACE(row.name);
        // Every flag is written for every row, because the fakes are shared and the last row's
        // refusal would otherwise carry over.
        system->refuseCategory = row.refuseCategory;
        system->refuseActive = row.refuseActive;
        log->refuse = row.refusePlay;
        const int pulses = vibration->pulses;
        ring->start();
        EXPECT_TRUE(ring->ringing());
        EXPECT_FALSE(ring->sounding());
        // Checked without draining events first, so the first pulse has to come from within
        // start() itself.
        EXPECT_EQ(vibration->pulses, pulses + 1);
        ring->stop();
        test::drainEvents();
        EXPECT_FALSE(ring->ringing());
    }
}

// --- The slider ------------------------------------------------------------

TEST(CallSlider, ReleaseChoosesPastSevenTenths) {
    struct Row {
        double width;
        double share;  // of the travel
        int choice;    // 1 accept, -1 decline, 0 none
    };
    for (const Row& row : std::vector<Row>{{400, 0.7, 1},
                                           {400, 0.69, 0},
                                           {400, -0.7, -1},
                                           {400, -0.69, 0},
                                           {400, 3, 1},
                                           {400, 0, 0},
                                           {333, 0.7, 1},
                                           {333, -0.7, -1}}) {
        SCOPED_TRACE(::testing::Message() << row.width << " " << row.share);
        ClassicCallSliderRule rule;
        rule.setTrackWidth(row.width);
        int accepted = 0, declined = 0;
        QObject::connect(&rule, &ClassicCallSliderRule::accepted, [&] { ++accepted; });
        QObject::connect(&rule, &ClassicCallSliderRule::declined, [&] { ++declined; });
        // Turning a share into a distance and back can land a hair off 0.7 in floating point. The
        // rule still has to choose there, which is why the limit is tried at two widths and on
        // both sides.
        const double translation = row.share * 0.37 * row.width;
        rule.move(translation);
        EXPECT_TRUE(rule.tracking());
        // Progress stops at the ends: a drag of three travels reads 1 and still accepts on
        // release.
        EXPECT_NEAR(rule.progress(), std::clamp(row.share, -1.0, 1.0), 1e-9);
        rule.release(translation);
        EXPECT_EQ(accepted, row.choice == 1 ? 1 : 0);
        EXPECT_EQ(declined, row.choice == -1 ? 1 : 0);
        EXPECT_FALSE(rule.tracking());
        EXPECT_EQ(rule.dragging(), 0);
    }
}

TEST(CallSlider, TravelFloorTapsAndColours) {
    ClassicCallSliderRule rule;
    // A width of 2 would give a travel of 0.74, but it is held to at least 1, so 0.5 reads as 0.5.
    // The same floor avoids dividing by zero at width 0. At width 10 the travel is 3.7 and 1.85 is
    // half of it.
    rule.setTrackWidth(2);
    EXPECT_DOUBLE_EQ(rule.progressOf(0.5), 0.5);
    rule.setTrackWidth(0);
    EXPECT_DOUBLE_EQ(rule.progressOf(0.8), 0.8);
    rule.setTrackWidth(10);
    EXPECT_DOUBLE_EQ(rule.progressOf(1.85), 0.5);

    int accepted = 0, declined = 0;
    QObject::connect(&rule, &ClassicCallSliderRule::accepted, [&] { ++accepted; });
    QObject::connect(&rule, &ClassicCallSliderRule::declined, [&] { ++declined; });
    rule.tapAccept();
    rule.tapDecline();
    // A drag that goes nowhere chooses nothing, so both counts stay at the one from the taps.
    rule.move(0);
    rule.release(0);
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(declined, 1);

    // At rest the middle is the neutral tone; the ends lean 60% to their sides.
    EXPECT_EQ(ClassicCallSliderRule::photonColor(0.5, true, 0), QColor::fromRgb(0x005E78));
    EXPECT_EQ(ClassicCallSliderRule::photonColor(0.5, false, 0), QColor::fromRgb(0x87E6F5));
    // mix(0x005E78, 0x11643D, 0.6) per channel.
    EXPECT_EQ(ClassicCallSliderRule::photonColor(1, true, 0), QColor(10, 98, 85));
    // Full lean to accept: 0.75 of the way to green.
    EXPECT_EQ(ClassicCallSliderRule::photonColor(0.5, true, 1), QColor(13, 99, 76));
    // A negative lean goes to the decline side: red rises from 135 to 225 while green and blue
    // fall.
    EXPECT_EQ(ClassicCallSliderRule::photonColor(0.5, false, -1), QColor(225, 161, 165));

    const QVariantList line = ClassicCallSliderRule::wavePoints(400, 64, 0, 0, false);
    // The line runs from 114 to 286, which is 86 to either side of the middle of 400, and its ends
    // rest at half the height. The last point is compared with a tolerance because its position is
    // computed in floating point.
    ASSERT_EQ(line.size(), 65);
    EXPECT_EQ(line.first().toPointF(), QPointF(114, 32));
    EXPECT_NEAR(line.last().toPointF().x(), 286, 1e-9);
    EXPECT_NEAR(line.last().toPointF().y(), 32, 1e-6);
}

// The wave's clock: a second of rest after the slider comes on screen, then
// the seconds since; still (reduced motion, an inactive scene) it reads 0
// and picks up the time since the start again when it moves on.
TEST(CallSlider, TheWaveClock) {
    ClassicCallSliderRule rule;
    rule.setEpoch(100'000);
    EXPECT_EQ(rule.time(), 0);
    // Only 600 ms after the epoch, still inside the second of rest, so the clock holds at 0 and
    // does not go negative.
    rule.tick(100'600);
    EXPECT_EQ(rule.time(), 0);
    // 3,500 ms since the epoch less the 1,000 of rest gives 2.5 s.
    rule.tick(103'500);
    EXPECT_DOUBLE_EQ(rule.time(), 2.5);
    rule.setStill(true);
    EXPECT_EQ(rule.time(), 0);
    rule.tick(105'000);
    EXPECT_EQ(rule.time(), 0);
    rule.setStill(false);
    // The tick that arrived while still was remembered: 105,000 - 100,000 - 1,000 is 4 s, with no
    // new tick needed.
    EXPECT_DOUBLE_EQ(rule.time(), 4);
    EXPECT_EQ(rule.frameInterval(), 50);
}

// The photon eases back to the centre after every drag, unless motion is
// reduced; the finger takes it again at once.
TEST(CallSlider, TheWayBack) {
    struct Row {
        const char* name;
        bool reduced;
        double translation;
        bool cancelled;
        bool returning;
    };
    // With a travel of 148, a drag of 60 falls short of the choice and 150 goes past it; both ease
    // back. A drag of 0 leaves the photon at the centre, so there is nothing to return from.
    for (const Row& row : std::vector<Row>{{"released short", false, 60, false, true},
                                           {"released past the choice", false, 150, false, true},
                                           {"cancelled", false, -80, true, true},
                                           {"touched without moving", false, 0, false, false},
                                           {"reduced motion", true, 60, false, false},
                                           {"reduced motion, cancelled", true, -80, true, false}}) {
        SCOPED_TRACE(row.name);
        ClassicCallSliderRule rule;
        rule.setTrackWidth(400);
        rule.setReduced(row.reduced);
        rule.move(row.translation);
        EXPECT_FALSE(rule.returning());
        if (row.cancelled) {
            rule.cancel();
        } else {
            rule.release(row.translation);
        }
        EXPECT_EQ(rule.returning(), row.returning);
        // The drag reads 0 at once, even while the photon is still on its way back; the return is
        // a separate state.
        EXPECT_EQ(rule.dragging(), 0);
        EXPECT_FALSE(rule.tracking());
        rule.move(10);
        EXPECT_FALSE(rule.returning());
    }
    EXPECT_EQ(ClassicCallSliderRule::returnMS, 220);
}

// --- Navigation ------------------------------------------------------------

ClassicCallChatTarget target(std::uint8_t call, std::string peer = "bob", std::uint8_t session = 7) {
    return *ClassicCallChatTarget::make(test::callID(session), test::callID(call), std::move(peer));
}

TEST(CallChatNavigation, Targets) {
    EXPECT_FALSE(ClassicCallChatTarget::make(std::nullopt, test::callID(1), "bob"));
    // The peer name must already be in its final form. Capitals, spaces around it and a single
    // letter are refused, not corrected.
    EXPECT_FALSE(ClassicCallChatTarget::make(test::callID(7), test::callID(1), "Bob"));
    EXPECT_FALSE(ClassicCallChatTarget::make(test::callID(7), test::callID(1), " bob"));
    EXPECT_FALSE(ClassicCallChatTarget::make(test::callID(7), test::callID(1), "b"));
    EXPECT_TRUE(ClassicCallChatTarget::make(test::callID(7), test::callID(1), "bob"));
    // Two targets are equal only if call, peer and session all match, so the same call number
    // under another session is a different target.
    EXPECT_EQ(target(1), target(1));
    EXPECT_NE(target(1), target(2));
    EXPECT_NE(target(1), target(1, "ann"));
    EXPECT_NE(target(1), target(1, "bob", 8));
}

// Each step takes the target it was made for and the current one, and acts only if they agree. A
// tap that arrives after the call has changed therefore does nothing.
TEST(CallChatNavigation, Steps) {
    ClassicCallChatNavigation nav;
    EXPECT_FALSE(nav.isInChat(std::nullopt));
    EXPECT_EQ(nav.openChat(target(1), std::nullopt), std::nullopt);
    EXPECT_FALSE(nav.inChat);
    EXPECT_EQ(nav.openChat(target(1), target(2)), std::nullopt);
    EXPECT_FALSE(nav.inChat);
    EXPECT_EQ(nav.openChat(target(1), target(1)), std::optional<std::string>("bob"));
    EXPECT_TRUE(nav.isInChat(target(1)));
    EXPECT_FALSE(nav.isInChat(target(2)));

    nav.returnToCall(target(1), std::nullopt);
    EXPECT_TRUE(nav.isInChat(target(1)));
    // Here the two arguments agree with each other but not with the chat that is open, so the way
    // back is still refused.
    nav.returnToCall(target(2), target(2));
    EXPECT_TRUE(nav.isInChat(target(1)));
    nav.synchronize(target(1));
    EXPECT_TRUE(nav.isInChat(target(1)));
    nav.returnToCall(target(1), target(1));
    EXPECT_FALSE(nav.inChat);

    nav.synchronize(std::nullopt);
    EXPECT_FALSE(nav.inChat);
    // Asserted because the check after synchronize would pass without meaning if the chat had
    // never opened.
    ASSERT_TRUE(nav.openChat(target(1), target(1)));
    // Another call has become current, so the chat state of the old one is dropped; the call
    // ending altogether does the same.
    nav.synchronize(target(2));
    EXPECT_FALSE(nav.inChat);
    ASSERT_TRUE(nav.openChat(target(1), target(1)));
    nav.synchronize(std::nullopt);
    EXPECT_FALSE(nav.inChat);
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

// --- Full-screen video -----------------------------------------------------

TEST(CallFullScreen, GesturesAndTheHideRule) {
    using Full = ClassicCallFullScreen;
    const Full closed;
    const Full open = closed.opened();
    // The values are: open, controls shown, turned over, and a counter that touches move on. The
    // counter lets a hide timer tell whether it belongs to the latest touch.
    EXPECT_EQ(open, (Full{true, true, false, 1}));
    EXPECT_EQ(open.tapped(), (Full{true, false, false, 2}));
    EXPECT_EQ(open.tapped().tapped(), (Full{true, true, false, 3}));
    EXPECT_EQ(closed.tapped(), closed);
    EXPECT_EQ(open.tapped().touched(), (Full{true, true, false, 3}));
    EXPECT_EQ(open.turnedOver(), (Full{true, true, true, 3}));
    EXPECT_EQ(open.turnedOver().closed(), (Full{false, true, false, 3}));
    // Closing clears the turn but keeps the counter, so opening again goes on from 3 to 4. A timer
    // from before the closing then carries an old number and cannot hide the new controls.
    EXPECT_EQ(open.turnedOver().closed().opened(), (Full{true, true, false, 4}));

    struct Drag {
        double dx, dy;
        bool closes;
    };
    // Closing takes at least 80 downward and a mostly vertical path. For 80 down the sideways
    // limit lies between 53 and 53.4, about two thirds of the way down. An upward drag never
    // closes, however long.
    for (const Drag& d : std::vector<Drag>{{0, 80, true},
                                           {0, 79.9, false},
                                           {53, 80, true},
                                           {53.4, 80, false},
                                           {-53, 80, true},
                                           {0, -200, false},
                                           {200, 100, false}}) {
        SCOPED_TRACE(::testing::Message() << d.dx << ", " << d.dy);
        EXPECT_EQ(open.dragged(d.dx, d.dy).isOpen, !d.closes);
    }

    // The timer of the last touch hides; an older one, a screen reader or a
    // closed view does not.
    const Full touchedAgain = open.tapped().tapped();
    EXPECT_EQ(touchedAgain.hideAfter(1, false), touchedAgain);
    // Hiding leaves the counter at 3, since it is not a touch.
    EXPECT_EQ(touchedAgain.hideAfter(3, false), (Full{true, false, false, 3}));
    EXPECT_EQ(touchedAgain.hideAfter(3, true), touchedAgain);
    // The number matches here, as a closed view starts at 0, so it is being closed that makes the
    // timer do nothing.
    EXPECT_EQ(closed.hideAfter(0, false), closed);
}

TEST(CallVideoCopy, TheReturnStrip) {
    EXPECT_EQ(ClassicCallVideoCopy::strip(std::nullopt), "Вернуться к звонку");
    ClassicVideoSnapshot video;
    // A snapshot with nothing switched on reads the same as no video at all.
    EXPECT_EQ(ClassicCallVideoCopy::strip(video), "Вернуться к звонку");
    video.sending = true;
    EXPECT_EQ(ClassicCallVideoCopy::strip(video), "Вернуться к звонку · камера включена");
    video.offered = true;
    EXPECT_EQ(ClassicCallVideoCopy::strip(video), "Вернуться к звонку · камера включена · собеседник включил камеру");
    // The snapshot keeps its earlier flags, so the offer still stands. Once it is being watched,
    // the strip no longer announces it.
    video.watching = true;
    EXPECT_EQ(ClassicCallVideoCopy::strip(video), "Вернуться к звонку · камера включена");
}

}  // namespace
}  // namespace qel
