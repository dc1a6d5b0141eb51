// The root view keeps the screen awake while a LAN transfer runs and the
// scene is active: its own LAN desk over substitutes, the hold's system side
// recording what it is told.

#include "LanDeskFixture.h"
#include "QELChatUI/Root/ClassicClientView.h"
#include "QELChatUI/ScreenAwake/ClassicAwakeSystem.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qel::lantest {
namespace {

class RecordingAwake final : public ClassicAwakeSystem {
public:
    void apply(bool on) override { calls.push_back(on); }
    State state() const override { return State::released; }
    std::vector<bool> calls;
};

TEST_F(LanDeskTest, ATransferHoldsTheScreenThroughTheRootViewWhileTheSceneIsActive) {
    ClassicClientView view(place);
    auto system = std::make_shared<RecordingAwake>();
    view.setAwakeSystem(system);
    view.setApplicationState(Qt::ApplicationActive);
    view.setWindowVisibility(QWindow::Windowed);
    view.setWindowActive(true);
    view.componentComplete();
    ClassicLanDesk& d = *view.lan();
    d.setHost(QStringLiteral("192.168.1.20"));
    d.connect();
    settle();
    d.confirm();
    other.run(other.link->confirm());
    settle();
    EXPECT_TRUE(system->calls.empty()) << "a session without a transfer holds nothing";

    const auto path = place->folder.path() / "note.txt";
    test::writeText(path, "hello");
    d.offerFile(path);
    settle();
    ASSERT_TRUE(d.transfer().has_value());
    EXPECT_TRUE(view.holdsScreen());
    EXPECT_TRUE(view.awake()->held());
    EXPECT_EQ(system->calls, (std::vector<bool>{true}));

    // Out of the front the hold goes, and comes back with the scene.
    view.setWindowActive(false);
    EXPECT_FALSE(view.awake()->held());
    view.setWindowActive(true);
    EXPECT_TRUE(view.awake()->held());
    EXPECT_EQ(system->calls, (std::vector<bool>{true, false, true}));

    // The transfer's end lets the screen sleep.
    d.cancelFile();
    settle();
    EXPECT_FALSE(d.transfer().has_value());
    EXPECT_FALSE(view.awake()->held());
    EXPECT_EQ(system->calls, (std::vector<bool>{true, false, true, false}));

    d.disconnect();
    settle();
}

}  // namespace
}  // namespace qel::lantest
