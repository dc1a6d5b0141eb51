// The cloud code's clipboard expiry, on a fake clipboard and a fake clock:
// the board's copy and the panel's selected text are both withdrawn after
// 120 s, and only while the clipboard still holds the code.
#include "QELChatUI/Horizon/HorizonCodeClipboard.h"
#include "FakeChatClipboard.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace qel {
namespace {

using FakeClipboard = testing::FakeChatClipboard;

// Milliseconds that move only when told; the one pending run fires once
// its deadline has passed.
struct FakeClock {
    std::int64_t now = 0;
    std::optional<std::int64_t> deadline;
    std::function<void()> run;

    void advance(std::int64_t ms) {
        now += ms;
        if (deadline && *deadline <= now) {
            deadline.reset();
            auto r = std::move(run);
            r();
        }
    }
};

class FakeTimer final : public ChatClipboardTimer {
public:
    explicit FakeTimer(FakeClock& clock) : clock_(clock) {}
    void start(std::chrono::milliseconds delay, std::function<void()> run) override {
        clock_.deadline = clock_.now + delay.count();
        clock_.run = std::move(run);
    }
    void cancel() override {
        clock_.deadline.reset();
        clock_.run = nullptr;
    }

private:
    FakeClock& clock_;
};

struct Fixture {
    FakeClock clock;
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    HorizonCodeClipboard code{clipboard, std::make_unique<FakeTimer>(clock)};
};

const std::string theCode = "ABCD-EFGH-JKLM-NPQR";

TEST(HorizonCodeClipboard, BoardCopyExpiresAfter120Seconds) {
    Fixture f;
    f.code.copy(theCode);
    EXPECT_EQ(f.clipboard->contents, theCode);
    EXPECT_TRUE(f.clipboard->secret);
    f.clock.advance(119'999);
    EXPECT_EQ(f.clipboard->contents, theCode);
    f.clock.advance(1);
    EXPECT_EQ(f.clipboard->contents, std::nullopt);
    EXPECT_EQ(f.clipboard->clears, 1);
    EXPECT_EQ(f.code.expiring(), std::nullopt);
}

TEST(HorizonCodeClipboard, SomethingCopiedSinceStays) {
    Fixture f;
    f.code.copy(theCode);
    f.clock.advance(60'000);
    f.clipboard->copyElsewhere("shopping list");
    f.clock.advance(60'000);
    EXPECT_EQ(f.clipboard->contents, std::string("shopping list"));
    EXPECT_EQ(f.clipboard->clears, 0);
}

TEST(HorizonCodeClipboard, PanelCodeCopiedBySelectionExpires) {
    Fixture f;
    f.code.watch(theCode);
    f.code.changed();  // an unrelated change: nothing starts
    EXPECT_EQ(f.code.expiring(), std::nullopt);
    f.clock.advance(500'000);

    f.clipboard->copyElsewhere(theCode);  // the user selected and copied the shown code
    f.code.changed();
    EXPECT_EQ(f.code.expiring(), theCode);
    f.clock.advance(119'000);
    EXPECT_EQ(f.clipboard->contents, theCode);
    f.clock.advance(1'000);
    EXPECT_EQ(f.clipboard->contents, std::nullopt);
}

TEST(HorizonCodeClipboard, CopyingAgainRestartsTheExpiry) {
    Fixture f;
    f.code.watch(theCode);
    f.clipboard->copyElsewhere(theCode);
    f.code.changed();
    f.clock.advance(100'000);
    f.clipboard->copyElsewhere(theCode);
    f.code.changed();
    f.clock.advance(100'000);
    EXPECT_EQ(f.clipboard->contents, theCode);  // 100 s after the second copy
    f.clock.advance(20'000);
    EXPECT_EQ(f.clipboard->contents, std::nullopt);
}

TEST(HorizonCodeClipboard, WatchingAnAlreadyCopiedCodeAndHidingIt) {
    Fixture f;
    f.clipboard->copyElsewhere(theCode);
    f.code.watch(theCode);  // already there when the code is shown
    EXPECT_EQ(f.code.expiring(), theCode);
    f.code.watch(std::nullopt);  // hidden: the running expiry still withdraws it
    f.clock.advance(120'000);
    EXPECT_EQ(f.clipboard->contents, std::nullopt);

    // Hidden codes are not watched any more.
    f.clipboard->copyElsewhere(theCode);
    f.code.changed();
    EXPECT_EQ(f.code.expiring(), std::nullopt);
    f.clock.advance(1'000'000);
    EXPECT_EQ(f.clipboard->contents, theCode);
}

// On X11 and Wayland a mouse selection fills the primary selection, which
// a middle click pastes anywhere: the expiry empties it too while it still
// holds the shown code or a piece of it.
TEST(HorizonCodeClipboard, PrimarySelectionOfTheCodeExpiresToo) {
    const struct {
        const char* name;
        std::string selected;
        bool expires;
    } cases[] = {
        {"the whole code", theCode, true},
        {"a piece of it", theCode.substr(5, 9), true},
        {"some other text", "shopping list", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.code.watch(theCode);
        f.clipboard->selection = c.selected;
        f.code.changed();
        EXPECT_EQ(f.code.expiring().has_value(), c.expires);
        f.clock.advance(120'000);
        EXPECT_EQ(f.clipboard->selection.has_value(), !c.expires);
        EXPECT_EQ(f.clipboard->selectionClears, c.expires ? 1 : 0);
        EXPECT_EQ(f.clipboard->clears, 0) << "the clipboard held no code";
    }
}

TEST(HorizonCodeClipboard, ExpiryLeavesAPrimarySelectionMadeSince) {
    Fixture f;
    f.code.watch(theCode);
    f.clipboard->selection = theCode;
    f.code.changed();
    f.code.copy(theCode);  // the button's copy as well
    f.clock.advance(60'000);
    f.clipboard->selection = "shopping list";
    f.code.changed();  // the clipboard still holds the code: its expiry starts again
    f.clock.advance(120'000);
    EXPECT_EQ(f.clipboard->contents, std::nullopt);
    EXPECT_EQ(f.clipboard->selection, std::string("shopping list"));
    EXPECT_EQ(f.clipboard->selectionClears, 0);
}

}  // namespace
}  // namespace qel
