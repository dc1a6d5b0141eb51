// The own camera's quality ladder: strikes, the climb after clean reports,
// the processor's ceiling and the device's profiles.

#include "QELClassicMessaging/Calls/ClassicVideoQuality.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qel {
namespace {

using P = ClassicVideoProfile;

// A report with no trouble in it: 100 received, none lost, 10 ms to assemble, and 30 pictures
// decoded of 30 sent.
std::optional<std::string> clean(ClassicVideoQuality& ladder, double now) {
    return ladder.report(100, 0, 10, 30, 30, now);
}

TEST(VideoQuality, NetworkTroubleNeedsTwoReportsInARow) {
    ClassicVideoQuality ladder;
    // Three lost beside 100 received is over the limit and gives one strike. The second strike in
    // a row moves standard to low and names the reason.
    EXPECT_EQ(ladder.report(100, 3, 10, 30, 30, 1), std::nullopt);
    EXPECT_EQ(ladder.current, P::standard);
    EXPECT_EQ(ladder.report(100, 3, 10, 30, 30, 2), "network");
    EXPECT_EQ(ladder.current, P::low);
    EXPECT_EQ(ladder.ceiling, P::high) << "a network step leaves the ceiling";

    ClassicVideoQuality broken;
    EXPECT_EQ(broken.report(100, 3, 10, 30, 30, 1), std::nullopt);
    EXPECT_EQ(clean(broken, 2), std::nullopt);
    // Bad, clean, bad: the third report is again a first strike, so the profile stays.
    EXPECT_EQ(broken.report(100, 3, 10, 30, 30, 3), std::nullopt) << "a clean report in between restarts the count";
    EXPECT_EQ(broken.current, P::standard);

    // Exactly 2 % is not loss enough.
    ClassicVideoQuality edge;
    EXPECT_EQ(edge.report(100, 2, 10, 30, 30, 1), std::nullopt);
    EXPECT_EQ(edge.report(100, 2, 10, 30, 30, 2), std::nullopt);
    EXPECT_EQ(edge.networkStrikes, 0);
}

TEST(VideoQuality, AssemblyTimeAboveOneHundredFiftyIsTrouble) {
    // The limit is exclusive: 150 ms passes and 151 ms is a strike. Each row has a new ladder, so
    // strikes cannot add up between rows.
    for (const auto& [assemble, strikes] : std::vector<std::pair<double, int>>{{150, 0}, {151, 1}}) {
        SCOPED_TRACE(assemble);
        ClassicVideoQuality ladder;
        ladder.report(100, 0, assemble, 30, 30, 1);
        EXPECT_EQ(ladder.networkStrikes, strikes);
    }
}

TEST(VideoQuality, AtTheBottomTroubleResetsButAnswersNothing) {
    ClassicVideoQuality ladder;
    ladder.current = P::low;
    EXPECT_EQ(ladder.report(10, 5, 0, 30, 30, 1), std::nullopt);
    // The second strike completes the count, which returns to zero even though there is no lower
    // step to take.
    EXPECT_EQ(ladder.report(10, 5, 0, 30, 30, 2), std::nullopt);
    EXPECT_EQ(ladder.current, P::low);
    EXPECT_EQ(ladder.networkStrikes, 0);
}

TEST(VideoQuality, ViewerThatFallsBehindLowersTheCeiling) {
    struct Row {
        double decoded;
        double sent;
        int strikes;
    };
    // The limit is 21 pictures for 30 sent, or 70 percent. It is still 21 for 60 sent, where 70
    // percent would be 42, so the sent rate counts as at most 30. With nothing sent there is no
    // strike.
    for (const Row& row : std::vector<Row>{{20, 30, 1}, {21, 30, 0}, {0, 0, 0}, {20, 60, 1}, {21, 60, 0}}) {
        SCOPED_TRACE(testing::Message() << row.decoded << " of " << row.sent);
        ClassicVideoQuality ladder;
        ladder.report(100, 0, 10, row.decoded, row.sent, 1);
        EXPECT_EQ(ladder.viewerStrikes, row.strikes);
    }

    ClassicVideoQuality ladder;
    ladder.current = P::high;
    EXPECT_EQ(ladder.report(100, 0, 10, 20, 30, 1), std::nullopt);
    EXPECT_EQ(ladder.report(100, 0, 10, 20, 30, 2), "cpu");
    EXPECT_EQ(ladder.current, P::standard);
    // Unlike a network step, this one lowers the ceiling too. The clean reports that follow span
    // 27 seconds, more than a climb needs, and still do not move the profile.
    EXPECT_EQ(ladder.ceiling, P::standard);
    EXPECT_EQ(clean(ladder, 3), std::nullopt);
    EXPECT_EQ(clean(ladder, 30), std::nullopt) << "the ceiling holds the climb";
    EXPECT_EQ(ladder.current, P::standard);
}

TEST(VideoQuality, FifteenCleanSecondsClimbOneStep) {
    ClassicVideoQuality ladder;
    EXPECT_EQ(clean(ladder, 100), std::nullopt);
    EXPECT_EQ(ladder.cleanSince, 100);
    EXPECT_EQ(clean(ladder, 114.9), std::nullopt);
    // Counted from the first clean report at 100: 114.9 is just short, and 115 is exactly fifteen
    // seconds and climbs. A climb gives the reason "network" as well.
    EXPECT_EQ(clean(ladder, 115), "network");
    EXPECT_EQ(ladder.current, P::high);
    EXPECT_EQ(ladder.cleanSince, 115) << "a climb starts the next count";
    EXPECT_EQ(clean(ladder, 200), std::nullopt) << "already at the ceiling";
    // Nothing received and nothing lost tells nothing.
    ClassicVideoQuality idle;
    // The 500 ms and the zero decoded pictures would each be trouble in a report with traffic.
    // Here the report is passed over, giving neither a strike nor a start for the clean count.
    EXPECT_EQ(idle.report(0, 0, 500, 0, 30, 1), std::nullopt);
    EXPECT_EQ(idle.cleanSince, std::nullopt);
    EXPECT_EQ(idle.networkStrikes, 0);
}

TEST(VideoQuality, EncoderLoadStepsDownAfterThreeSeconds) {
    ClassicVideoQuality exact;
    // The limit is exclusive too: a load of exactly 0.8 does not start the slow count.
    EXPECT_EQ(exact.encoder(0.8, 0), std::nullopt);
    EXPECT_EQ(exact.slowSince, std::nullopt);

    ClassicVideoQuality ladder;
    EXPECT_EQ(ladder.encoder(0.81, 10), std::nullopt);
    EXPECT_EQ(ladder.encoder(0.81, 12.9), std::nullopt);
    EXPECT_EQ(ladder.current, P::standard);
    // Slow since 10, so 12.9 is too early and 13 is exactly three seconds. The ceiling drops along
    // with the profile.
    EXPECT_EQ(ladder.encoder(0.81, 13), "cpu");
    EXPECT_EQ(ladder.current, P::low);
    EXPECT_EQ(ladder.ceiling, P::low);

    ClassicVideoQuality interrupted;
    interrupted.encoder(0.9, 0);
    // Clears the start time, so the load at 3 begins a new count although three seconds have
    // passed since the first.
    interrupted.encoder(0.5, 2);
    EXPECT_EQ(interrupted.encoder(0.9, 3), std::nullopt) << "a light moment restarts the count";
}

TEST(VideoQuality, SupportedProfilesNarrowTheSteps) {
    ClassicVideoQuality two;
    // Given from high to low, kept from low to high. The ceiling started at high, which is not in
    // the list, so it moves to the top of what is.
    two.useSupported({P::standard, P::low});
    EXPECT_EQ(two.steps, (std::vector<P>{P::low, P::standard}));
    EXPECT_EQ(two.ceiling, P::standard);
    EXPECT_EQ(two.current, P::standard);

    ClassicVideoQuality one;
    one.useSupported({P::low});
    EXPECT_EQ(one.current, P::low);
    EXPECT_EQ(one.ceiling, P::low);

    ClassicVideoQuality capped;
    capped.current = P::high;
    capped.ceiling = P::standard;
    capped.useSupported({P::low, P::high});
    // The ceiling moves up here, from standard to high, because the replacement is the top step
    // and not the nearest lower one.
    EXPECT_EQ(capped.ceiling, P::high) << "a ceiling the device lacks becomes its top";
    EXPECT_EQ(capped.current, P::high);

    ClassicVideoQuality none;
    none.useSupported({});
    EXPECT_TRUE(none.steps.empty());
    EXPECT_EQ(none.current, P::standard);
    // Nine lost beside ten received would step down after two reports; with an empty list the
    // profile has nowhere to go and stays as it was.
    EXPECT_EQ(none.report(10, 9, 0, 0, 0, 1), std::nullopt);
    EXPECT_EQ(none.report(10, 9, 0, 0, 0, 2), std::nullopt) << "no steps, no move";
}

}  // namespace
}  // namespace qel
