#include "ShellFakes.h"

#include "QELChatUI/Shell/LogindBackgroundTime.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

TEST(BackgroundTime, HoldsASleepDelayNamedForTheClosing) {
    test::FakeInhibitor inhibitor;
    LogindBackgroundTime time(inhibitor);
    int expired = 0;
    std::optional<ChatBackgroundTime::Action> end = time.begin([&] { ++expired; });
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(inhibitor.asked, QStringList{QStringLiteral("QEL chat close")});
    EXPECT_EQ(inhibitor.held, 1);

    // The system is about to sleep: the closing is told, and the time stays
    // held until the closing ends it.
    inhibitor.sleep();
    EXPECT_EQ(expired, 1);
    EXPECT_EQ(inhibitor.held, 1);

    ChatBackgroundTime::Action copy = *end;
    copy();
    EXPECT_EQ(inhibitor.held, 0);
    // Ended through a copy, the original ends nothing more and no later
    // sleep reaches the closing.
    (*end)();
    inhibitor.sleep();
    EXPECT_EQ(expired, 1);
}

TEST(BackgroundTime, NoneWhenLogindRefuses) {
    test::FakeInhibitor inhibitor;
    inhibitor.refuse = true;
    LogindBackgroundTime time(inhibitor);
    bool expired = false;
    EXPECT_FALSE(time.begin([&] { expired = true; }).has_value());
    inhibitor.sleep();
    EXPECT_FALSE(expired);
}

TEST(BackgroundTime, LeaseEndsItOnce) {
    test::FakeInhibitor inhibitor;
    LogindBackgroundTime time(inhibitor);
    ClassicClosingLease lease;
    lease.end = time.begin([&] { lease.finish(); });
    ASSERT_EQ(inhibitor.held, 1);
    inhibitor.sleep();
    EXPECT_EQ(inhibitor.held, 0);
    lease.finish();
    EXPECT_EQ(inhibitor.held, 0);
}

}  // namespace
}  // namespace qel
