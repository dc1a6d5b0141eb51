/*
 * Follows capture protection from the probe for a capture-proof surface up to the drawn warnings.
 * A ChatCaptureMonitor probes a secure field once for its status and passes on recording and
 * screenshot signals, which the tests raise through a fake. Each ChatCaptureProtected combines
 * that shared state with its own role, protection and call cover to decide on lines, blur and
 * notice. The last tests load a QML fixture on the shared monitor and check the same decisions in
 * items and pixels. Signals given to a monitor have to be taken back before the fake is destroyed,
 * and queued changes show only after drainEvents().
 */
#include "ShellFakes.h"

#include "QtWait.h"

#include "QELChatUI/Shell/ChatCaptureBlur.h"
#include "QELChatUI/Shell/ChatCaptureMonitor.h"
#include "QELChatUI/Shell/ChatCaptureProtected.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

#include "TestPaths.h"
#include "UnreadTexts.h"

namespace qel {
namespace {

using test::drainEvents;

// A container is known by "CanvasView" or "LayoutCanvas" appearing anywhere in its class name,
// with case respected. The result is the position in the list, and no match gives nullopt rather
// than an index such as -1.
TEST(CaptureProbe, ClassNameTest) {
    struct Case {
        const char* name;
        QStringList names;
        std::optional<qsizetype> index;
    };
    for (const Case& c : std::vector<Case>{
             {"none", {}, std::nullopt},
             {"neither name", {QStringLiteral("QQuickTextInput"), QStringLiteral("QQuickRectangle")}, std::nullopt},
             {"CanvasView", {QStringLiteral("Label"), QStringLiteral("_UITextCanvasView")}, 1},
             {"LayoutCanvas", {QStringLiteral("_UITextLayoutCanvas")}, 0},
             {"the first match wins", {QStringLiteral("xLayoutCanvas"), QStringLiteral("yCanvasView")}, 0},
             {"case matters", {QStringLiteral("canvasview"), QStringLiteral("LAYOUTCANVAS")}, std::nullopt},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChatCaptureShieldCheck::containerIndex(c.names), c.index);
    }
}

// Q_OBJECT gives the class its own name in the meta-object. Without it className() would report
// the base QObject, and nothing would tell the canvas from the plain view beside it.
class CanvasView final : public QObject {
    Q_OBJECT
};

// A secure field whose canvas appears only once it is laid out.
class LateCanvasField final : public ChatSecureField {
public:
    // The plain view comes first, so a pick that simply took the first entry would be caught. The
    // pointers refer to members of the field and stay valid only as long as it lives.
    QList<QObject*> subviews() override {
        QList<QObject*> views{&plain};
        if (laidOut) views.append(&canvas);
        return views;
    }
    void layOut() override { laidOut = true; }
    QObject plain;
    CanvasView canvas;
    bool laidOut = false;
};

// Covers the three ways a probe can go: no surface at all, a surface that exists only after
// layout, and a surface that is found but proves unusable once a view wants to use it.
TEST(CaptureMonitor, ProbesThePasswordField) {
    // Qt Quick's password field has no capture-proof surface.
    QuickPasswordField quick;
    ChatCaptureMonitor desktop(quick);
    EXPECT_EQ(desktop.status(), ChatCaptureShieldStatus::Unavailable);
    EXPECT_FALSE(desktop.captured());

    // A surface found by the second pick.
    LateCanvasField field;
    ChatCaptureMonitor monitor(field);
    // Before layout the field offers only the plain view, so the monitor must have laid it out and
    // looked again by the end of its constructor.
    EXPECT_TRUE(field.laidOut);
    EXPECT_EQ(monitor.status(), ChatCaptureShieldStatus::Shielded);
    EXPECT_EQ(ChatCaptureShieldProbe::pick(field.subviews()), &field.canvas);

    // The first protected view finds no such surface in its container and
    // turns the monitor unavailable for good, after its set-up.
    ChatCaptureProtected view(monitor);
    // The view still reads Shielded here because the downgrade waits in the event queue. Checking
    // the status both before and after drainEvents() holds it to that order.
    EXPECT_EQ(view.status(), ChatCaptureShieldStatus::Shielded);
    EXPECT_FALSE(view.showsUnavailableLine());
    drainEvents();
    EXPECT_EQ(monitor.status(), ChatCaptureShieldStatus::Unavailable);
    EXPECT_TRUE(view.showsUnavailableLine());
    // The field still offers its canvas, yet a new view must not bring the Shielded status back.
    ChatCaptureProtected later(monitor);
    drainEvents();
    EXPECT_EQ(monitor.status(), ChatCaptureShieldStatus::Unavailable);
}

// Each row sets one combination of role, protection, call cover and recording. The blur follows
// protection and recording in both roles, whereas the text lines and the notice belong to
// protected content only. An unprotected view reports Open even though the monitor itself is
// Unavailable.
TEST(CaptureProtected, StatusLinesAndNotice) {
    QuickPasswordField quick;
    ChatCaptureMonitor monitor(quick);
    test::FakeCaptureSignals signals;
    monitor.useSignals(&signals);
    struct Case {
        const char* name;
        bool isProtected;
        int role;
        bool coveredByCall;
        bool recording;
        int status;
        bool unavailableLine, recordingLine, blurred, noticeAfterScreenshot;
    };
    const int content = ChatCaptureRole::Content;
    const int preview = ChatCaptureRole::Preview;
    const int unavailable = ChatCaptureShieldStatus::Unavailable;
    const int open = ChatCaptureShieldStatus::Open;
    for (const Case& c : std::vector<Case>{
             {"content", true, content, false, false, unavailable, true, false, false, true},
             {"content while recorded", true, content, false, true, unavailable, true, true, true, true},
             {"content under the call face", true, content, true, false, unavailable, true, false, false, false},
             {"preview", true, preview, false, false, unavailable, false, false, false, false},
             {"preview while recorded", true, preview, false, true, unavailable, false, false, true, false},
             {"not protected", false, content, false, true, open, false, false, false, false},
         }) {
        SCOPED_TRACE(c.name);
        // Set before the view exists, so a view created in the middle of a recording has to pick
        // up the running state and not just later changes.
        signals.setRecording(c.recording);
        // A new view for every row keeps a notice or a setting of one row from reaching the next.
        ChatCaptureProtected view(monitor);
        view.setRole(c.role);
        view.setCoveredByCall(c.coveredByCall);
        view.setProtected(c.isProtected);
        EXPECT_EQ(view.status(), c.status);
        EXPECT_EQ(view.showsUnavailableLine(), c.unavailableLine);
        EXPECT_EQ(view.showsRecordingLine(), c.recordingLine);
        EXPECT_EQ(view.blurred(), c.blurred);
        // Interaction depends on the role alone: the unprotected content row expects it too, and
        // neither a recording nor the call cover takes it away.
        EXPECT_EQ(view.interactive(), c.role == content);
        signals.screenshot();
        EXPECT_EQ(view.noticeShown(), c.noticeAfterScreenshot);
        // Also called in rows where no notice was shown, where it must change nothing.
        view.dismissNotice();
        EXPECT_FALSE(view.noticeShown());
    }
    // The last row leaves the recording on, and the view below has to start without it.
    signals.setRecording(false);

    // Recording that starts and stops while shown.
    ChatCaptureProtected view(monitor);
    // Nothing is set on this view, so the checks that follow also fix the defaults: a new view
    // acts as protected content.
    EXPECT_FALSE(view.blurred());
    signals.setRecording(true);
    EXPECT_TRUE(view.blurred());
    EXPECT_TRUE(view.showsRecordingLine());
    signals.setRecording(false);
    EXPECT_FALSE(view.blurred());
    // The fake is declared after the monitor and is therefore destroyed first, so the monitor must
    // let go of it here.
    monitor.useSignals(nullptr);
}

// The call cover speaks for every protected view at once, those that set
// nothing themselves too, and lets them go when the face has gone.
TEST(CaptureProtected, TheCallCoverSpeaksForEveryView) {
    QuickPasswordField quick;
    ChatCaptureMonitor monitor(quick);
    test::FakeCaptureSignals signals;
    monitor.useSignals(&signals);
    ChatCaptureProtected first(monitor);
    ChatCaptureProtected second(monitor);
    int changes = 0;
    // Only the second view is watched. One change of the cover must reach it as exactly one
    // signal, although nothing was called on the view itself.
    QObject::connect(&second, &ChatCaptureProtected::changed, [&] { ++changes; });

    ChatCallCover::shared().setCovered(true);
    EXPECT_TRUE(first.coveredByCall());
    EXPECT_TRUE(second.coveredByCall());
    EXPECT_EQ(changes, 1) << "the views tell their drawings";
    signals.screenshot();
    EXPECT_FALSE(first.noticeShown());
    EXPECT_FALSE(second.noticeShown());

    // The cover is shared by the whole process. Left on, it would suppress the notices in later
    // tests as well.
    ChatCallCover::shared().setCovered(false);
    EXPECT_FALSE(first.coveredByCall());
    // A new screenshot is needed, since the one taken under the cover left no notice behind.
    signals.screenshot();
    EXPECT_TRUE(first.noticeShown());
    EXPECT_TRUE(second.noticeShown());
    monitor.useSignals(nullptr);
}

// The image is white with a black line one pixel wide at x = 40. With radius 24, x = 46 is close
// enough to be darkened, while x = 5 lies 35 pixels away and must stay pure white. Radius 0 has to
// return the image unchanged.
TEST(CaptureBlur, SpreadsSharpEdges) {
    QImage image(80, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    for (int y = 0; y < 40; ++y) image.setPixelColor(40, y, Qt::black);
    const QImage blurred = ChatCaptureBlur::blur(image, 24);
    // The line is washed out, its darkness spread over several pixels.
    EXPECT_GT(qGray(blurred.pixel(40, 20)), 200);
    EXPECT_LT(qGray(blurred.pixel(46, 20)), 255);
    EXPECT_EQ(qGray(blurred.pixel(5, 20)), 255);
    EXPECT_EQ(ChatCaptureBlur::blur(image, 0), image);
}

// The wrapper drawn with a sharp black-on-white content.
class CaptureView : public testing::Test {
protected:
    // The fixture's views listen to the shared monitor, so the fake signals go there and are in
    // place before the QML is loaded. The root follows the window here, which fixes the scene at
    // 320 by 240. Events are drained last so that changes queued during the set-up are done before
    // a test begins.
    CaptureView() {
        ChatCaptureMonitor::shared().useSignals(&signals);
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(320, 240);
        view.setSource(
            QUrl::fromLocalFile(QString::fromUtf8(QEL_SHELL_FIXTURES) + QStringLiteral("/ProtectedContent.qml")));
        view.show();
        drainEvents();
    }
    // The shared monitor outlives each test. This body runs before the members are destroyed, so
    // the monitor lets go of the fake while it still exists.
    ~CaptureView() override { ChatCaptureMonitor::shared().useSignals(nullptr); }

    QQuickItem* item(const char* name) { return view.rootObject()->findChild<QQuickItem*>(name); }
    QImage grab(const char* name) {
        QImage image = view.grabWindow();
        test::keepScreenshot(image, QString::fromLatin1(name));
        return image;
    }
    // The darkest pixel of the content's middle row.
    int darkest(const QImage& image) {
        // The slot's place in the scene is used directly as image pixels, which holds at one image
        // pixel per unit. The result runs from 0 for black to 255 for white: a sharp black line
        // gives a value near 0, and a washed-out one stays well above it.
        QQuickItem* slot = item("capture-slot");
        const QPointF origin = slot->mapToScene(QPointF(0, 0));
        int darkest = 255;
        const int y = static_cast<int>(origin.y() + slot->height() / 2);
        for (int x = static_cast<int>(origin.x()); x < origin.x() + slot->width(); ++x)
            darkest = std::min(darkest, qGray(image.pixel(x, y)));
        return darkest;
    }

    test::FakeCaptureSignals signals;
    QQuickView view;
};

TEST_F(CaptureView, WarnsThatNothingIsHidden) {
    // Checked first because item() goes through the root object, which is null if the fixture
    // failed to load.
    ASSERT_EQ(view.status(), QQuickView::Ready);
    QQuickItem* line = item("capture-unavailable");
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(item("capture-unavailable-text")->property("text").toString(),
              QStringLiteral("Защита от снимков экрана на этой версии системы не работает"));
    EXPECT_FALSE(item("capture-recording")->isVisible());
    EXPECT_FALSE(item("capture-notice")->isVisible());
    // The warning is read out by its words, and nothing shown is left unread.
    EXPECT_TRUE(test::reachableNamed(view, QStringLiteral("Защита от снимков экрана на этой версии системы не работает")));
    EXPECT_EQ(test::unreadTexts(view), std::vector<std::string>{});
    const QImage image = grab("capture-unavailable");
    EXPECT_TRUE(test::notBlank(image));
    EXPECT_LT(darkest(image), 40) << "the content is shown sharp";
}

TEST_F(CaptureView, RecordingBlursAndVeilsTheContent) {
    signals.setRecording(true);
    drainEvents();
    EXPECT_TRUE(item("capture-recording")->isVisible());
    EXPECT_EQ(item("capture-recording-text")->property("text").toString(),
              QStringLiteral("Идёт запись экрана — переписка скрыта"));
    EXPECT_TRUE(item("capture-veil")->isVisible());
    auto* blur = qobject_cast<ChatCaptureBlur*>(item("capture-blur"));
    // A plain item with the right object name is not enough, as the radius and the state are read
    // from the blur's own type.
    ASSERT_NE(blur, nullptr);
    EXPECT_EQ(blur->radius(), 24);
    EXPECT_TRUE(blur->active());
    // The blurred image comes out of rendering, so each round draws a frame with grabWindow() and
    // then lets queued work run. The limit of 20 rounds makes a blur that never gets ready fail at
    // the assertion below instead of hanging.
    for (int round = 0; round < 20 && !blur->ready(); ++round) {
        view.grabWindow();
        drainEvents();
    }
    ASSERT_TRUE(blur->ready());
    const QImage image = grab("capture-recording");
    EXPECT_GT(darkest(image), 120) << "no sharp black line is left";

    signals.setRecording(false);
    drainEvents();
    EXPECT_FALSE(item("capture-recording")->isVisible());
    EXPECT_FALSE(item("capture-veil")->isVisible());
    // Uses the same limit as the unrecorded case, so the content must be back at full sharpness
    // and not merely less blurred.
    EXPECT_LT(darkest(grab("capture-after-recording")), 40);
}

TEST_F(CaptureView, ScreenshotNoticeUntilClosed) {
    signals.screenshot();
    drainEvents();
    QQuickItem* notice = item("capture-notice");
    ASSERT_TRUE(notice->isVisible());
    EXPECT_EQ(item("capture-notice-text")->property("text").toString(),
              QStringLiteral("Снимок экрана сделан. В этом чате собеседник не разрешал снимки."));
    EXPECT_TRUE(test::reachableNamed(view, QStringLiteral("Снимок экрана сделан. В этом чате собеседник не разрешал снимки.")));
    EXPECT_EQ(test::unreadTexts(view), std::vector<std::string>{});
    grab("capture-notice");
    QQuickItem* close = item("capture-notice-close");
    // The click is sent to the window, so the button's middle is converted from its own
    // coordinates to those of the scene. It then passes through normal event delivery and has to
    // reach the button as a user's click would.
    const QPointF centre = close->mapToScene(QPointF(close->width() / 2, close->height() / 2));
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    drainEvents();
    EXPECT_FALSE(notice->isVisible());

    // Under the call face no notice shows.
    view.rootObject()->setProperty("coveredByCall", true);
    // The first notice is already closed, so one visible after this could only come from the new
    // screenshot.
    signals.screenshot();
    drainEvents();
    EXPECT_FALSE(notice->isVisible());
}

}  // namespace
}  // namespace qel

#include "CaptureTests.moc"
