// The one-use audio arbiter's claims and the recording meter.
#include "QELChatUI/Audio/ClassicAudioUse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace qel::testing {
namespace {

using Use = ClassicAudioUse::Use;
using Cause = ClassicAudioUse::Cause;

// Checks which claims on the one shared audio use are granted, refused or displace the holder, and
// how the recording meter turns levels into a shown value. The arbiter tests work on a holder and
// its stop action: a displacing claim runs the old holder's stop with a cause, while an end lets
// go without running it. The first test walks holders, claims and the call flag as one table. The
// meter test feeds timed levels to a fresh meter per case, since each value depends on the step
// before.
TEST(AudioUse, ClaimTable) {
    const Use uses[] = {Use::trial, Use::recording, Use::dictation, Use::playing, Use::speaking};
    // Rows: the holder (none first); columns: the claim. 'y' granted, 'n'
    // refused, 'd' granted after displacing the holder.
    const char* table[] = {"yyyyy", "nnnnn", "nnnnn", "nnnnn", "ndddd", "ndddd"};
    for (int row = 0; row < 6; ++row) {
        for (int column = 0; column < 5; ++column) {
            for (const bool inCall : {false, true}) {
                const std::optional<Use> holder = row == 0 ? std::nullopt : std::optional<Use>(uses[row - 1]);
                SCOPED_TRACE(::testing::Message() << "row " << row << " claim " << column << " call " << inCall);
                ClassicAudioUse audio;
                std::vector<Cause> causes;
                if (holder) {
                    ASSERT_TRUE(audio.begin(*holder, [&](Cause cause) {
                        causes.push_back(cause);
                        return std::shared_ptr<ClassicTask>();
                    }));
                }
                // Set after the holder's own claim, because a claim made during a call is refused
                // and no holder could be put in place.
                audio.inCall = inCall;
                int newStops = 0;
                const bool granted = audio.begin(uses[column], [&](Cause) {
                    ++newStops;
                    return std::shared_ptr<ClassicTask>();
                });
                // A call turns the whole table to refusals, even the row with no holder. A refused
                // claim must also leave the holder in place and its stop uncalled.
                const char cell = inCall ? 'n' : table[row][column];
                EXPECT_EQ(granted, cell != 'n');
                EXPECT_EQ(causes, cell == 'd' ? std::vector<Cause>{Cause::other} : std::vector<Cause>{});
                EXPECT_EQ(audio.current, granted ? std::optional<Use>(uses[column]) : holder);
                EXPECT_EQ(newStops, 0);
                // The stop action in place is the granted claim's.
                if (granted) {
                    ASSERT_TRUE(audio.stop);
                    audio.stop(Cause::other);
                    EXPECT_EQ(newStops, 1);
                }
            }
        }
    }
}

TEST(AudioUse, AnEndFromInsideADisplacedStopReleasesNothingNew) {
    ClassicAudioUse audio;
    int calls = 0;
    ASSERT_TRUE(audio.begin(Use::playing, [&](Cause) {
        ++calls;
        audio.end(Use::playing);
        return std::shared_ptr<ClassicTask>();
    }));
    // Both claims are for the same use, so the end called from the old stop names the new claim's
    // use too. It must not leave the arbiter free once this claim is granted.
    ASSERT_TRUE(audio.begin(Use::playing, [](Cause) { return std::shared_ptr<ClassicTask>(); }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(audio.current, Use::playing);
    EXPECT_TRUE(audio.stop);
}

TEST(AudioUse, EndReleasesOnlyItsOwnUseAndNeverCallsTheStop) {
    struct Case {
        const char* name;
        std::optional<Use> holder;
        Use ended;
        bool released;
    };
    const Case cases[] = {
        {"own", Use::playing, Use::playing, true},
        {"other", Use::playing, Use::speaking, false},
        {"free", std::nullopt, Use::recording, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClassicAudioUse audio;
        int calls = 0;
        if (c.holder) {
            audio.begin(*c.holder, [&](Cause) {
                ++calls;
                return std::shared_ptr<ClassicTask>();
            });
        }
        audio.end(c.ended);
        EXPECT_EQ(calls, 0);
        EXPECT_EQ(audio.current, c.released ? std::nullopt : c.holder);
        // A use and its stop action come and go together: a leftover stop could later act for a
        // holder that has gone.
        EXPECT_EQ(static_cast<bool>(audio.stop), audio.current.has_value());
    }
}

TEST(NoteMeter, RisesAtOnceAndFallsAtMostOneScalePerThreeTenths) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Step {
        double level;
        double time;
        double value;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // The levels fit a 60 dB scale: 0.1 is -20 dB, so (60 - 20) / 60 gives 2/3, and 0.001 is -60
    // dB, which gives 0. From 1, silence 0.15 s later may fall by 0.15 / 0.3, to 0.5. A time that
    // runs backwards allows no fall, and a level that is not finite counts as silence.
    const Case cases[] = {
        {"firstTakesTheTarget", {{0.001, 5, 0}}},
        {"halfScale", {{0.1, 5, 2.0 / 3.0}}},
        {"overFullScale", {{2, 5, 1}}},
        {"silenceAfterFullScale", {{1, 5, 1}, {0, 5.15, 0.5}}},
        {"longSilence", {{1, 5, 1}, {0, 6, 0}}},
        {"timeBackwards", {{1, 5, 1}, {0, 4, 1}}},
        {"notANumber", {{1, 5, 1}, {nan, 5.3, 0}}},
        {"infinite", {{inf, 5, 0}}},
        {"rises", {{0.001, 5, 0}, {1, 5.01, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClassicNoteMeter meter;
        for (const Step& step : c.steps) {
            meter.show(step.level, step.time);
            EXPECT_NEAR(meter.value, step.value, 1e-9);
            // The time is taken over even when it goes back, from 5 to 4, so the next fall is
            // measured from the newest step.
            EXPECT_EQ(meter.at, step.time);
        }
    }
}

}  // namespace
}  // namespace qel::testing
