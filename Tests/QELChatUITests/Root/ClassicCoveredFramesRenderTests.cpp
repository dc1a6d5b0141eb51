// The root view drawn offscreen behind its privacy cover, in a window that
// was never in front (a desktop that does not focus a new window): nothing
// beneath the cover may move, or the window draws a frame after frame that
// nobody sees. Frames are counted against a window in front that draws one
// after another, so a stretch is so many of its frames, not a time.
// Coming to the front shows what is current beneath.

#include "../Model/ModelTestSupport.h"
#include "QELChatUI/Root/ClassicClientView.h"
#include "RootFakes.h"
#include "RootRender.h"
#include "RootWindow.h"

#include <QQuickWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace qel::testing {
namespace {

using ScreenCase = ClassicClientModel::ScreenCase;

constexpr auto longWait = std::chrono::seconds(60);

// A window that draws without end: each frame asks for the next.
struct FrontWindow {
    FrontWindow() {
        window.resize(60, 60);
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [this] {
            ++frames;
            window.update();
        });
    }
    QQuickWindow window;
    int frames = 0;
};

struct CoveredRoot {
    CoveredRoot() {
        ClassicClientModel::Setup setup;
        setup.runtime = runtime;
        setup.account = device.account;
        setup.protectedDataAvailable = [] { return true; };
        setup.restore = held.function();
        setup.deleteOffs = memoryDeleteOffs();
        setup.clock = std::make_shared<FakeClientClock>();
        setup.desks = std::make_shared<RecordingDesks>(std::make_shared<DeskLog>());
        model = std::make_unique<ClassicClientModel>(std::move(setup));
        settings = std::make_unique<ChatSettings>(preference);
        appearance = std::make_unique<ClassicAppearance>(appearanceStore);
        clock = std::make_unique<ClassicThemeClock>(themeTime);

        // Another window is in front; this one is shown without taking it.
        front.window.show();
        front.window.requestActivate();
        window = rootWindow(model.get(), settings.get(), appearance.get(), clock.get());
        ready = window->status() == QQuickView::Ready;
        if (!ready) return;
        QObject::connect(window.get(), &QQuickWindow::frameSwapped, window.get(), [this] { ++frames; });
        // The offscreen platform focuses every window it shows but a tool
        // tip: the view is shown as one, then made an ordinary window.
        window->setFlags(Qt::ToolTip);
        window->show();
        shown = test::waitUntil([&] { return window->isExposed() && front.window.isActive() && frames > 0; }, longWait);
        window->setFlags(Qt::Window);
    }
    ~CoveredRoot() {
        window.reset();
        test::drainEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        held.releaseAll();
        test::drainEvents();
        model.reset();
        test::drainEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    ClassicClientView* view() const {
        QQuickItem* root = window->rootObject();
        return root ? root->property("view").value<ClassicClientView*>() : nullptr;
    }
    // The frames this window draws while the front window draws `stretch`.
    int framesOver(int stretch) {
        const int before = frames;
        const int until = front.frames + stretch;
        front.window.update();
        EXPECT_TRUE(test::waitUntil([&] { return front.frames >= until; }, longWait)) << "the front window stopped";
        return frames - before;
    }
    // Runs until a whole stretch passes without a frame of this window.
    bool settles() {
        for (int i = 0; i < 50; ++i) {
            if (framesOver(20) == 0) return true;
        }
        return false;
    }
    // The front goes to this window, as when it is clicked.
    void bringToFront() { window->requestActivate(); }
    void sendToBack() { front.window.requestActivate(); }
    bool covered() { return shows(*window, QStringLiteral("chats-privacy-cover")); }

    std::shared_ptr<ClassicClientRuntime> runtime = std::make_shared<ClassicClientRuntime>();
    ModelDevice device{*runtime, countingConnect(std::make_shared<int>(0))};
    HeldRestore held;
    std::unique_ptr<ClassicClientModel> model;
    std::shared_ptr<MemoryLoginPreference> preference = std::make_shared<MemoryLoginPreference>();
    std::unique_ptr<ChatSettings> settings;
    std::shared_ptr<MemoryAppearance> appearanceStore = std::make_shared<MemoryAppearance>();
    std::unique_ptr<ClassicAppearance> appearance;
    std::shared_ptr<FakeThemeTime> themeTime = std::make_shared<FakeThemeTime>();
    std::unique_ptr<ClassicThemeClock> clock;
    FrontWindow front;
    std::unique_ptr<QQuickView> window;
    int frames = 0;
    bool ready = false;
    bool shown = false;
};

TEST(ClassicCoveredFrames, ACoveredWindowDrawsNothingNewAndShowsWhatIsCurrentOnceInFront) {
    CoveredRoot f;
    ASSERT_TRUE(f.ready);
    ASSERT_TRUE(f.shown);
    ASSERT_NE(f.view(), nullptr);
    const QColor cover = QColor::fromRgbF(0.07f, 0.14f, 0.23f);

    // Never in front: the opening screen lies under the cover, its
    // indicator standing still.
    EXPECT_FALSE(f.window->isActive());
    EXPECT_TRUE(f.view()->covered());
    ASSERT_TRUE(f.covered());
    EXPECT_EQ(f.view()->content(), ClassicClientView::Content::Opening);
    EXPECT_EQ(colourAt(*f.window, QPoint(10, 10)).rgb(), cover.rgb());
    ASSERT_TRUE(f.settles()) << "the covered window that was never in front keeps drawing";
    EXPECT_EQ(f.framesOver(200), 0);

    // In front: the opening screen shows, and its indicator turns again.
    f.bringToFront();
    ASSERT_TRUE(test::waitUntil([&] { return f.window->isActive() && !f.covered(); }, longWait));
    EXPECT_TRUE(shows(*f.window, QStringLiteral("chats-opening")));
    EXPECT_TRUE(shows(*f.window, QStringLiteral("chats-opening-progress")));
    EXPECT_NE(colourAt(*f.window, QPoint(10, 10)).rgb(), cover.rgb());
    EXPECT_GT(f.framesOver(20), 0) << "the indicator does not turn in front";

    // Covered after being in front: still again.
    f.sendToBack();
    ASSERT_TRUE(test::waitUntil([&] { return !f.window->isActive() && f.covered(); }, longWait));
    ASSERT_TRUE(f.settles()) << "the window covered after being in front keeps drawing";

    // The screen changes under the cover: the change is drawn once, and
    // the window is still again; in front, the new screen shows, not the
    // one the cover was laid over.
    f.model->becameActive();
    ASSERT_TRUE(test::waitUntil([&] { return f.held.waiting(); }, longWait));
    f.held.answer(false);
    ASSERT_TRUE(test::waitUntil([&] { return f.model->screenCase() == ScreenCase::SignIn; }, longWait));
    EXPECT_TRUE(f.covered());
    ASSERT_TRUE(f.settles()) << "the covered sign-in form keeps drawing";
    EXPECT_EQ(f.framesOver(200), 0);
    f.bringToFront();
    ASSERT_TRUE(test::waitUntil([&] { return f.window->isActive() && !f.covered(); }, longWait));
    EXPECT_TRUE(shows(*f.window, QStringLiteral("account-login")));
    EXPECT_FALSE(shows(*f.window, QStringLiteral("chats-opening")));
    expectDrawn(*f.window, "covered-then-sign-in");
}

}  // namespace
}  // namespace qel::testing
