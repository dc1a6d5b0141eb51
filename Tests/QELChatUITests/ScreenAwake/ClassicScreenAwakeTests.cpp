/*
 * Drives the hold through scripted steps against a recording system and checks the exact on and
 * off calls that reach it. The recorder is shared with the test, so its list can still be read
 * after the object under test is gone. The second test makes the same wishes through the Qt
 * property and counts the change signals next to the calls.
 */
#include "QELChatUI/ScreenAwake/ClassicScreenAwake.h"

#include <QVariant>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qel {
namespace {

class RecordingAwake final : public ClassicAwakeSystem {
public:
    void apply(bool on) override { calls.push_back(on); }
    // Stays released even after apply(true), so the expectations rest on the recorded calls alone.
    State state() const override { return State::released; }
    std::vector<bool> calls;
};

TEST(ClassicScreenAwake, TellsTheSystemOnlyWhenTheHoldChanges) {
    enum Step { hold, release, destroy };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<bool> applied;
    };
    const Case cases[] = {
        {"holding twice", {hold, hold}, {true}},
        {"releasing twice", {hold, release, release}, {true, false}},
        {"releasing a hold never taken", {release, destroy}, {}},
        {"going away while holding", {hold, destroy}, {true, false}},
        {"going away after a release", {hold, release, destroy}, {true, false}},
        {"holding again", {hold, release, hold}, {true, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto system = std::make_shared<RecordingAwake>();
        auto awake = std::make_unique<ClassicScreenAwake>(system);
        for (Step step : c.steps) {
            if (step == hold) awake->hold(true);
            if (step == release) awake->release();
            // Leaves the pointer null, so this has to be the last step of a case.
            if (step == destroy) awake.reset();
        }
        EXPECT_EQ(system->calls, c.applied);
    }
}

TEST(ClassicScreenAwake, HeldFollowsTheWishAndSignalsChanges) {
    auto system = std::make_shared<RecordingAwake>();
    ClassicScreenAwake awake(system);
    int changes = 0;
    QObject::connect(&awake, &ClassicScreenAwake::heldChanged, [&] { ++changes; });
    awake.setProperty("held", QVariant(true));
    awake.setProperty("held", QVariant(true));
    EXPECT_TRUE(awake.held());
    awake.setProperty("held", QVariant(false));
    EXPECT_FALSE(awake.held());
    // Three writes, two changes: the second true repeats the first and signals nothing.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(system->calls, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace qel
