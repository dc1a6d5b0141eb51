/*
 * Checks when a video resource may start and what stops it, using a scene that hands out permits
 * only while it is active. A permit admits one start. Revoking the scene runs the stop of what is
 * running and leaves the permits of that activation stale, even after the scene becomes active
 * again. The fixture's log records the callbacks in the order they ran, so a missing or repeated
 * stop shows up as a wrong list. The last test adds the panel, which issues permits per control
 * and cancels those still pending.
 */
#include "QELClassicAccount/Calls/Permits/ClassicVideoForeground.h"

#include <gtest/gtest.h>

#include <vector>

namespace qel {
namespace {

// One scene and a log of the starts and stops the permits ran.
class ForegroundTest : public ::testing::Test {
protected:
    std::shared_ptr<ClassicVideoForeground> scene = ClassicVideoForeground::make();
    std::vector<std::string> log;

    // The stop callback is passed before the start callback. Both hold the name by value because
    // the stop may run long after this call has returned.
    bool start(const ClassicVideoForeground::Permit& permit, ClassicVideoResourceID id, const std::string& name) {
        return permit.begin(
            id, [this, name] { log.push_back("stop " + name); }, [this, name] { log.push_back("start " + name); });
    }
};

TEST_F(ForegroundTest, NoPermitBeforeTheSceneIsActive) {
    EXPECT_FALSE(scene->permit().has_value());
    scene->becameActive();
    const auto permit = scene->permit();
    ASSERT_TRUE(permit.has_value());
    EXPECT_TRUE(permit->isCurrent());
    // The first activation has epoch 1, and the repeated call below must not raise it to 2.
    EXPECT_EQ(permit->epoch(), 1u);
    scene->becameActive();  // a second call while active changes nothing
    EXPECT_EQ(scene->permit()->epoch(), 1u);
}

TEST_F(ForegroundTest, RevokeStopsEverythingAndOldPermitsStayStale) {
    scene->becameActive();
    const auto camera = *scene->permit();
    const auto watch = *scene->permit();
    const auto unused = *scene->permit();
    EXPECT_TRUE(start(camera, 1, "camera"));
    EXPECT_TRUE(start(watch, 2, "watch"));
    EXPECT_EQ(scene->runningResources(), 2u);
    scene->revoke();
    // Stops ran in the order camera, watch, which is both the order of the starts and that of the
    // ids.
    EXPECT_EQ(log, (std::vector<std::string>{"start camera", "start watch", "stop camera", "stop watch"}));
    EXPECT_EQ(scene->runningResources(), 0u);
    scene->becameActive();
    // This permit was never used, yet it belongs to the first activation, so the second one
    // doesn't revive it.
    EXPECT_FALSE(unused.isCurrent());
    EXPECT_FALSE(start(unused, 3, "late"));
    EXPECT_FALSE(camera.forActiveResource().has_value());
    scene->revoke();
    EXPECT_EQ(log.size(), 4u);  // nothing ran twice
}

TEST_F(ForegroundTest, APermitStartsOneResourceOnce) {
    scene->becameActive();
    const auto permit = *scene->permit();
    // A copy shares its state with the original: once one is spent, the other can't start
    // anything, not even under the new id 8.
    const auto copy = permit;
    EXPECT_TRUE(start(permit, 7, "camera"));
    EXPECT_FALSE(start(copy, 8, "again"));
    const auto other = *scene->permit();
    // The permit is fresh, but id 7 is already running, so the start is refused and its callback
    // isn't logged.
    EXPECT_FALSE(start(other, 7, "same id"));
    EXPECT_TRUE(permit.isCurrent());  // admitted and of this activation
    EXPECT_EQ(log, std::vector<std::string>{"start camera"});
}

TEST_F(ForegroundTest, FinishForgetsTheStopAndEndsThePermit) {
    scene->becameActive();
    const auto permit = *scene->permit();
    start(permit, 4, "camera");
    permit.finish(5);  // another id: nothing
    EXPECT_EQ(scene->runningResources(), 1u);
    ASSERT_TRUE(permit.forActiveResource().has_value());
    permit.finish(4);
    EXPECT_EQ(scene->runningResources(), 0u);
    EXPECT_FALSE(permit.isCurrent());
    EXPECT_FALSE(permit.forActiveResource().has_value());
    // Finishing dropped the stored stop, so there is nothing left to run and the log keeps its one
    // entry.
    scene->revoke();
    EXPECT_EQ(log, std::vector<std::string>{"start camera"});
}

TEST_F(ForegroundTest, FinishAfterRevokeInTheSameEpochCancelsTheGesture) {
    scene->becameActive();
    const auto permit = *scene->permit();
    start(permit, 4, "camera");
    scene->revoke();
    // The stop already ran in revoke. Finishing now must not run it again, but still ends the
    // permit for good.
    permit.finish(4);
    scene->becameActive();
    EXPECT_FALSE(permit.isCurrent());
    EXPECT_EQ(log, (std::vector<std::string>{"start camera", "stop camera"}));
}

TEST_F(ForegroundTest, RestartingARunningResourceNeedsNoNewTap) {
    scene->becameActive();
    const auto permit = *scene->permit();
    start(permit, 9, "watch");
    // Has to be taken while 9 is running, since a finished permit gives no further one.
    const auto again = permit.forActiveResource();
    ASSERT_TRUE(again.has_value());
    permit.finish(9);
    // Finishing the old permit freed id 9, and the one derived from it is still unspent.
    EXPECT_TRUE(start(*again, 9, "watch again"));
    EXPECT_EQ(scene->runningResources(), 1u);
}

TEST_F(ForegroundTest, PanelGesturesCancelTheOlderPendingTapOfTheSameControl) {
    ClassicVideoPanelGestures panel;
    EXPECT_FALSE(panel.issue(ClassicVideoPanelGestures::Action::camera, *scene).has_value());
    scene->becameActive();
    const auto first = *panel.issue(ClassicVideoPanelGestures::Action::camera, *scene);
    const auto watch = *panel.issue(ClassicVideoPanelGestures::Action::watch, *scene);
    const auto second = *panel.issue(ClassicVideoPanelGestures::Action::camera, *scene);
    EXPECT_FALSE(first.isCurrent());
    EXPECT_TRUE(watch.isCurrent());
    EXPECT_TRUE(second.isCurrent());
    EXPECT_TRUE(start(second, 1, "camera"));
    // The second camera permit has been used by now, so this tap replaces nothing; the first was
    // cancelled because it was still pending.
    const auto third = *panel.issue(ClassicVideoPanelGestures::Action::camera, *scene);
    EXPECT_TRUE(second.isCurrent());  // admitted: a newer tap leaves it
    // Reaches the pending permits of both controls, third and watch, and spares the running
    // camera.
    panel.cancelPending();
    EXPECT_FALSE(third.isCurrent());
    EXPECT_FALSE(watch.isCurrent());
    EXPECT_TRUE(second.isCurrent());
}

}  // namespace
}  // namespace qel
