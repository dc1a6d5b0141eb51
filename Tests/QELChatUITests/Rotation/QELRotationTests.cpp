/*
 * Checks how registered viewers decide which orientations a window may take and how the window's
 * orientation becomes a camera turn. The fixture ties a scripted scene to a rotation object: a
 * viewer that is enabled and has appeared adds a holder, the holders decide the mask, the mask
 * goes to the scene, and the scene's orientation is read back as the camera's. The scene's fields
 * are shared state that a test both sets and inspects. Two table tests at the end call static
 * orientation functions and need neither the scene nor a viewer.
 */
#include "QELChatUI/Rotation/QELRotation.h"
#include "QELChatUI/Rotation/QELTurnsModifier.h"
#include "QELChatUI/Rotation/ScreenRotationScene.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace qel {
namespace {

using Turn = ClassicCameraTurns::ClassicCameraTurn;
using O = QELInterfaceOrientation;

// A window on a device the test turns. The window follows the device when
// the mask allows it, and stands in portrait otherwise.
class FakeScene final : public QELRotationScene {
public:
    // With `window` false the scene has no orientation to give, whatever `shown` holds.
    std::optional<O> orientation() override { return window ? std::optional<O>(shown) : std::nullopt; }
    void supportedOrientationsChanged(QELOrientationMask mask) override {
        masks.push_back(mask);
        allowed = mask;
        // The new mask must be stored first, because follow() tests the device's position against
        // `allowed`.
        follow();
    }
    void requestPortrait() override {
        ++portraitRequests;
        // Only the window turns; `device` keeps its position, as when the user still holds the
        // phone sideways.
        shown = O::portrait;
    }
    // The user turns the device.
    void turn(O to) {
        // The device's position is set before the callback, so a mask sent in answer is judged
        // against the new position. `shown` is not touched here: it changes only if the rotation
        // answers with a mask or a portrait request.
        device = to;
        if (deviceTurned) deviceTurned();
    }

    bool window = true;
    O device = O::portrait;
    O shown = O::portrait;
    QELOrientationMask allowed = QELOrientation::portrait;
    // Each mask received, in order: back() is the latest one, and an empty list proves that the
    // scene was told nothing.
    std::vector<QELOrientationMask> masks;
    int portraitRequests = 0;

private:
    void follow() {
        const QELOrientation wanted = device == O::landscapeLeft    ? QELOrientation::landscapeLeft
                                      : device == O::landscapeRight ? QELOrientation::landscapeRight
                                      : device == O::portraitUpsideDown ? QELOrientation::portraitUpsideDown
                                                                        : QELOrientation::portrait;
        // A position the mask refuses leaves `shown` as it was. So with the device still sideways,
        // narrowing the mask to portrait does not turn a landscape window back; that takes
        // requestPortrait().
        if (allowed.testFlag(wanted)) shown = device;
    }
};

const QELOrientationMask portraitOnly = QELOrientation::portrait;
// Upside down is in neither mask, so follow() never shows it under these two.
const QELOrientationMask turning =
    QELOrientation::portrait | QELOrientation::landscapeLeft | QELOrientation::landscapeRight;

class QELRotationTest : public ::testing::Test {
protected:
    // Declared before `rotation`, whose initializer uses it.
    std::shared_ptr<FakeScene> scene = std::make_shared<FakeScene>();
    QELRotation rotation{scene};

    // The holder lasts as long as the returned modifier, so a test must keep the result in a
    // variable. Such locals are destroyed before the fixture's members, so a viewer leaves while
    // `rotation` still exists.
    std::unique_ptr<QELTurnsModifier> viewer(bool enabled) {
        auto modifier = std::make_unique<QELTurnsModifier>(rotation);
        modifier->setEnabled(enabled);
        modifier->appear();
        return modifier;
    }
};

TEST_F(QELRotationTest, WithoutHoldersALandscapeDeviceStaysInPortrait) {
    EXPECT_EQ(rotation.mask(), portraitOnly);
    scene->turn(O::landscapeRight);
    EXPECT_EQ(scene->shown, O::portrait);
    EXPECT_EQ(rotation.camera(), Turn::Portrait);
}

TEST_F(QELRotationTest, TwoViewersKeepLandscapeUntilBothAreGone) {
    auto first = viewer(true);
    auto second = viewer(true);
    EXPECT_EQ(rotation.holders().holders.size(), 2u);
    EXPECT_EQ(rotation.mask(), turning);
    first.reset();
    EXPECT_EQ(rotation.mask(), turning);
    // Looks at the last mask only, so it holds whether or not the scene is told again when the
    // first viewer leaves.
    EXPECT_EQ(scene->masks.back(), turning);
    second.reset();
    EXPECT_EQ(rotation.mask(), portraitOnly);
    EXPECT_EQ(scene->masks.back(), portraitOnly);
    EXPECT_TRUE(rotation.holders().holders.empty());
}

// The holders a viewer leaves after each step.
TEST_F(QELRotationTest, AViewerNeverLeavesAStaleHolder) {
    // Built by hand because viewer() enables before appearing, and here the modifier has to appear
    // first.
    auto modifier = std::make_unique<QELTurnsModifier>(rotation);
    modifier->appear();
    EXPECT_TRUE(rotation.holders().holders.empty()) << "shown while not enabled";

    // The modifier has already appeared, so enabling it is enough to register a holder.
    modifier->setEnabled(true);
    ASSERT_TRUE(modifier->hold());
    const QUuid firstHold = *modifier->hold();
    EXPECT_EQ(rotation.holders().holders, std::set<QUuid>{firstHold});

    modifier->appear();
    EXPECT_EQ(rotation.holders().holders, std::set<QUuid>{firstHold}) << "shown twice keeps one holder";

    modifier->setEnabled(false);
    EXPECT_TRUE(rotation.holders().holders.empty());
    EXPECT_FALSE(modifier->hold());

    modifier->setEnabled(true);
    ASSERT_TRUE(modifier->hold());
    EXPECT_NE(*modifier->hold(), firstHold) << "each enabling registers a new holder";
    EXPECT_EQ(rotation.holders().holders, std::set<QUuid>{*modifier->hold()});

    // Destroyed while still enabled and shown, so the holder must be dropped by the destruction
    // itself.
    modifier.reset();
    EXPECT_TRUE(rotation.holders().holders.empty());
}

TEST_F(QELRotationTest, ClosingTheLastViewerInLandscapeTurnsBackToPortrait) {
    auto shown = viewer(true);
    scene->turn(O::landscapeLeft);
    EXPECT_EQ(scene->shown, O::landscapeLeft);
    // The two names are opposite on purpose: an interface in landscape left goes with a camera
    // turned to landscape right.
    EXPECT_EQ(rotation.camera(), Turn::LandscapeRight);
    shown.reset();
    // The device is still in landscape left, so the portrait-only mask alone would leave the
    // window there; the explicit request is what turns it.
    EXPECT_EQ(scene->portraitRequests, 1);
    EXPECT_EQ(scene->shown, O::portrait);
    EXPECT_EQ(rotation.camera(), Turn::Portrait);
}

TEST_F(QELRotationTest, ATurnWhileAViewerIsShownIsPublishedOnce) {
    auto shown = viewer(true);
    int changes = 0;
    QObject::connect(&rotation, &QELRotation::cameraChanged, [&] { ++changes; });
    scene->turn(O::landscapeRight);
    // Both refreshes read the same landscape right again, and an unchanged camera value must not
    // be signalled a second time.
    rotation.refresh();  // the scene's size change that follows the turn
    rotation.refresh();
    EXPECT_EQ(rotation.camera(), Turn::LandscapeLeft);
    EXPECT_EQ(changes, 1);
}

TEST_F(QELRotationTest, CameraTurnsForEachInterfaceOrientation) {
    struct Case {
        O shown;
        Turn camera;
    };
    const Case cases[] = {
        {O::portrait, Turn::Portrait},
        {O::landscapeLeft, Turn::LandscapeRight},
        {O::landscapeRight, Turn::LandscapeLeft},
        {O::portraitUpsideDown, Turn::Portrait},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.shown));
        // Set directly, past the mask and the device, so that upside down can be tested too. It
        // comes after a landscape row, so its Portrait result is a real change from LandscapeLeft.
        scene->shown = c.shown;
        rotation.refresh();
        EXPECT_EQ(rotation.camera(), c.camera);
    }
}

TEST_F(QELRotationTest, WithoutAWindowApplyDoesNothing) {
    // Cleared before the viewer appears: the mask still follows the holders, but nothing is passed
    // to the scene.
    scene->window = false;
    auto shown = viewer(true);
    EXPECT_EQ(rotation.mask(), turning);
    EXPECT_TRUE(scene->masks.empty());
    EXPECT_EQ(rotation.camera(), Turn::Portrait);
}

// A screen's orientation measured from its natural one. A desktop screen
// (X11, Wayland, offscreen) names no native orientation: standing as it is,
// landscape or portrait, it is upright, so the content is never turned
// against it; a phone's screen is measured from its native portrait.
TEST(ScreenRotationScene, TheScreenAsItStandsIsUprightWithoutANativeOrientation) {
    struct Case {
        const char* name;
        Qt::ScreenOrientation native;
        Qt::ScreenOrientation primary;
        Qt::ScreenOrientation shown;
        O expected;
    };
    const Case cases[] = {
        {"a landscape monitor", Qt::PrimaryOrientation, Qt::LandscapeOrientation, Qt::LandscapeOrientation, O::portrait},
        {"a monitor turned to portrait", Qt::PrimaryOrientation, Qt::PortraitOrientation, Qt::PortraitOrientation,
         O::portrait},
        {"a phone upright", Qt::PortraitOrientation, Qt::PortraitOrientation, Qt::PortraitOrientation, O::portrait},
        {"a phone on its side", Qt::PortraitOrientation, Qt::LandscapeOrientation, Qt::LandscapeOrientation,
         O::landscapeRight},
        {"a phone the other way", Qt::PortraitOrientation, Qt::LandscapeOrientation,
         Qt::InvertedLandscapeOrientation, O::landscapeLeft},
        {"a native landscape tablet", Qt::LandscapeOrientation, Qt::LandscapeOrientation, Qt::LandscapeOrientation,
         O::portrait},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A named native orientation wins over the primary one. The phone on its side has native
        // portrait and primary landscape; measured from landscape it would come out as portrait,
        // as the tablet does, instead of landscapeRight.
        const Qt::ScreenOrientation natural = ScreenRotationScene::natural(c.native, c.primary);
        EXPECT_NE(natural, Qt::PrimaryOrientation);
        EXPECT_EQ(ScreenRotationScene::interfaceOrientation(natural, c.shown), c.expected);
    }
}

// What a window is told its content stands in: a desktop screen always gets
// the primary orientation, whatever the policy allows (Qt Quick turns its
// popups a quarter for a reported landscape); a phone follows the policy.
TEST(ScreenRotationScene, ADesktopScreenIsNeverToldItsContentIsTurned) {
    struct Case {
        const char* name;
        Qt::ScreenOrientation native;
        Qt::ScreenOrientation device;
        // Whether the policy lets the content follow the device. For the phone on its side, true
        // gives landscape and false gives its native portrait; for the landscape monitor both give
        // the primary orientation.
        bool allowed;
        Qt::ScreenOrientation expected;
    };
    const Case cases[] = {
        {"a landscape monitor, a viewer shown", Qt::PrimaryOrientation, Qt::LandscapeOrientation, true,
         Qt::PrimaryOrientation},
        {"a landscape monitor, nothing shown", Qt::PrimaryOrientation, Qt::LandscapeOrientation, false,
         Qt::PrimaryOrientation},
        {"a portrait monitor", Qt::PrimaryOrientation, Qt::PortraitOrientation, true, Qt::PrimaryOrientation},
        {"a phone on its side, a viewer shown", Qt::PortraitOrientation, Qt::LandscapeOrientation, true,
         Qt::LandscapeOrientation},
        {"a phone on its side, nothing shown", Qt::PortraitOrientation, Qt::LandscapeOrientation, false,
         Qt::PortraitOrientation},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScreenRotationScene::reported(c.native, c.device, c.allowed), c.expected);
    }
}

}  // namespace
}  // namespace qel
