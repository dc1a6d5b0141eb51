// The editing surface drawn offscreen over a real draft and touched with
// synthesized fingers: crop drags, strokes and label gestures each record
// at most one step when the finger lifts, a tap opens a label, and a
// gesture is dropped when the draft changes under it.
#include "PhotoHeldWork.h"

#include "QELChatUI/Photo/ChatPhotoDraft.h"
#include "QELChatUI/Photo/ChatPhotoSurface.h"
#include "QELChatUI/Shell/ClassicPalette.h"

#include "QtWait.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace qel::testing {
namespace {

// A 400 × 300 photo in a window whose room (inset by the 18-point margin)
// is exactly as large: one view point per pixel, photo point = view − 18.
constexpr int side = 18;
const QColor photoColour(200, 120, 40);

ChatPickedPhoto picked() {
    QImage pixels(400, 300, QImage::Format_RGBX8888);
    pixels.fill(photoColour);
    return ChatPickedPhoto{ChatAttachmentDraft{QStringLiteral("Фото.jpg"), QByteArray("jpeg"), QStringLiteral("image"),
                                               std::nullopt},
                           pixels};
}

QPoint view(double x, double y) { return QPoint(static_cast<int>(x) + side, static_cast<int>(y) + side); }

class PhotoSurface : public ::testing::Test {
protected:
    std::shared_ptr<PhotoHeldWork> work = std::make_shared<PhotoHeldWork>();
    ChatPhotoDraft draft{picked(), work};
    QQuickView window;
    QPointingDevice* device = QTest::createTouchDevice();
    ChatPhotoPaper* paper = nullptr;

    void SetUp() override {
        draft.edit();
        work->drain();
        ASSERT_TRUE(draft.editing());
        window.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        window.setInitialProperties({{QStringLiteral("draft"), QVariant::fromValue(&draft)},
                                     {QStringLiteral("colors"), QVariant::fromValue(ClassicPalette(false))}});
        window.setResizeMode(QQuickView::SizeRootObjectToView);
        window.setFlags(Qt::FramelessWindowHint);
        window.resize(400 + 2 * side, 300 + 2 * side);
        window.setSource(QUrl(QStringLiteral("qrc:/qt/qml/QEL/ChatUI/Qml/Photo/ChatPhotoSurface.qml")));
        ASSERT_EQ(window.status(), QQuickView::Ready)
            << (window.errors().isEmpty() ? std::string() : window.errors().first().toString().toStdString());
        window.show();
        test::drainEvents();
        paper = window.rootObject()->findChild<ChatPhotoPaper*>(QStringLiteral("photo-surface"));
        ASSERT_NE(paper, nullptr);
        ASSERT_TRUE(paper->pane().has_value());
        ASSERT_DOUBLE_EQ(paper->pane()->scale, 1);
    }

    // Touch moves reach items with the next frame.
    void frame() {
        bool swapped = false;
        const auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] { swapped = true; });
        window.update();
        test::waitUntil([&] { return swapped; }, std::chrono::seconds(2));
        QObject::disconnect(connection);
        test::drainEvents();
    }
    void press(QPoint at, int finger = 0) {
        QTest::touchEvent(&window, device).press(finger, at);
        frame();
    }
    void move(QPoint to, int finger = 0) {
        QTest::touchEvent(&window, device).move(finger, to);
        frame();
    }
    void release(QPoint at, int finger = 0) {
        QTest::touchEvent(&window, device).release(finger, at);
        frame();
    }
    void drag(QPoint from, QPoint to) {
        press(from);
        move((from + to) / 2);
        move(to);
        release(to);
    }
    std::size_t steps() const { return draft.history().past.size(); }
    QColor pixel(QPoint at) {
        const QImage shot = window.grabWindow();
        return shot.pixelColor(at * shot.devicePixelRatio());
    }
};

void expectRect(const std::optional<QRectF>& got, const QRectF& want) {
    ASSERT_TRUE(got.has_value());
    EXPECT_NEAR(got->x(), want.x(), 1e-6);
    EXPECT_NEAR(got->y(), want.y(), 1e-6);
    EXPECT_NEAR(got->width(), want.width(), 1e-6);
    EXPECT_NEAR(got->height(), want.height(), 1e-6);
}

TEST_F(PhotoSurface, ACropDragRecordsOneStepWhenTheFingerLifts) {
    draft.setSection(0);
    // The top-left handle, dragged by (100, 50): nothing is recorded while
    // the finger moves, the frame sheet follows it.
    press(view(0, 0));
    move(view(50, 25));
    move(view(100, 50));
    EXPECT_EQ(steps(), 0u);
    ASSERT_TRUE(paper->frameSheet()->crop().has_value());
    EXPECT_DOUBLE_EQ(paper->frameSheet()->crop()->rect.x(), 100);
    release(view(100, 50));
    EXPECT_EQ(steps(), 1u);
    expectRect(draft.history().current.crop, QRectF(100, 50, 300, 250));
    EXPECT_TRUE(paper->frameSheet()->isVisible());
    // Outside the crop the photo is shaded; inside it is not.
    EXPECT_LT(pixel(view(50, 25)).red(), photoColour.red() * 0.6);
    EXPECT_NEAR(pixel(view(250, 200)).red(), photoColour.red(), 3);

    // Touching inside the frame and lifting without moving records nothing.
    press(view(250, 175));
    release(view(250, 175));
    EXPECT_EQ(steps(), 1u);

    // Moving the whole frame records exactly one more step.
    drag(view(250, 175), view(200, 175));
    EXPECT_EQ(steps(), 2u);
    expectRect(draft.history().current.crop, QRectF(50, 50, 300, 250));

    // Far from the handles and outside the frame: no drag at all.
    drag(view(10, 10), view(30, 200));
    EXPECT_EQ(steps(), 2u);
}

TEST_F(PhotoSurface, AStrokeRecordsOneStepAndIgnoresASecondFinger) {
    draft.setSection(3);
    draft.setPenInk(ChatPhotoInk::black);
    press(view(50, 50));
    move(view(100, 80));
    // A second finger is not followed, and lifting it does not end the stroke.
    QTest::touchEvent(&window, device).stationary(0).press(1, view(300, 250));
    frame();
    QTest::touchEvent(&window, device).stationary(0).move(1, view(320, 260));
    frame();
    QTest::touchEvent(&window, device).stationary(0).release(1, view(320, 260));
    frame();
    EXPECT_TRUE(paper->inkSheet()->live().has_value());
    move(view(150, 120));
    EXPECT_EQ(steps(), 0u);
    release(view(150, 120));

    ASSERT_EQ(steps(), 1u);
    const auto& strokes = draft.history().current.strokes;
    ASSERT_EQ(strokes.size(), 1u);
    const ChatPhotoStroke& stroke = strokes[0];
    EXPECT_EQ(stroke.ink, ChatPhotoInk::black);
    EXPECT_EQ(stroke.points.front(), QPointF(50, 50));
    EXPECT_EQ(stroke.points.back(), QPointF(150, 120));
    for (QPointF p : stroke.points) EXPECT_LT(p.x(), 200) << "the second finger's point was taken";
    EXPECT_FALSE(paper->inkSheet()->live().has_value());
    // Drawn in the ink over the photo.
    EXPECT_LT(pixel(view(100, 81)).red(), 60);

    // A new stroke draws only itself; an undo draws all strokes again.
    const long long drawn = paper->inkSheet()->drawnStrokes();
    drag(view(50, 200), view(200, 250));
    EXPECT_EQ(steps(), 2u);
    EXPECT_EQ(paper->inkSheet()->drawnStrokes(), drawn + 1);
    draft.undo();
    EXPECT_EQ(paper->inkSheet()->drawnStrokes(), drawn + 2);
}

TEST_F(PhotoSurface, ATapOpensALabelAndADragMovesItInOneStep) {
    draft.setSection(2);
    draft.newLabel();
    draft.typed(QStringLiteral("Привет"));
    draft.written();
    ASSERT_EQ(draft.history().current.labels.size(), 1u);
    const ChatPhotoLabel label = draft.history().current.labels[0];
    const std::size_t before = steps();

    // Lifting within the slop is a tap.
    press(view(label.center.x(), label.center.y()));
    move(view(label.center.x() + 5, label.center.y()));
    release(view(label.center.x() + 5, label.center.y()));
    ASSERT_TRUE(draft.writing().has_value());
    EXPECT_EQ(draft.writing()->id, label.id);
    EXPECT_EQ(steps(), before);

    // While a label is written, touches change nothing.
    drag(view(label.center.x(), label.center.y()), view(label.center.x() + 60, label.center.y()));
    EXPECT_EQ(steps(), before);
    draft.cancelWriting();
    ASSERT_FALSE(draft.writing().has_value());

    // A drag moves it and records one step on lift.
    drag(view(label.center.x(), label.center.y()), view(label.center.x() + 60, label.center.y() + 20));
    EXPECT_EQ(steps(), before + 1);
    const ChatPhotoLabel moved = draft.history().current.labels[0];
    EXPECT_NEAR(moved.center.x(), label.center.x() + 60, 1);
    EXPECT_NEAR(moved.center.y(), label.center.y() + 20, 1);
    EXPECT_FALSE(draft.writing().has_value());

    // A touch away from every label starts nothing.
    drag(view(5, 5), view(100, 100));
    EXPECT_EQ(steps(), before + 1);
}

TEST_F(PhotoSurface, TwoFingersOnALabelThenOneKeepsItWithoutAJump) {
    draft.setSection(2);
    draft.newLabel();
    draft.typed(QStringLiteral("Два"));
    draft.written();
    const ChatPhotoLabel label = draft.history().current.labels[0];
    const std::size_t before = steps();
    const QPoint c = view(label.center.x(), label.center.y());

    QTest::touchEvent(&window, device).press(0, c + QPoint(-20, 0)).press(1, c + QPoint(20, 0));
    frame();
    // Apart to twice the span: scaled 2 and not moved.
    QTest::touchEvent(&window, device).move(0, c + QPoint(-40, 0)).move(1, c + QPoint(40, 0));
    frame();
    ASSERT_TRUE(paper->grip().has_value());
    EXPECT_NEAR(paper->grip()->label.scale, 2, 1e-6);
    // One finger lifts: the other carries on from where the label is.
    QTest::touchEvent(&window, device).stationary(0).release(1, c + QPoint(40, 0));
    frame();
    ASSERT_TRUE(paper->grip().has_value());
    EXPECT_NEAR(paper->grip()->label.center.x(), label.center.x(), 1e-6);
    move(c + QPoint(-10, 30));
    EXPECT_NEAR(paper->grip()->label.center.x(), label.center.x() + 30, 1e-6);
    EXPECT_NEAR(paper->grip()->label.center.y(), label.center.y() + 30, 1e-6);
    EXPECT_NEAR(paper->grip()->label.scale, 2, 1e-6);
    release(c + QPoint(-10, 30));
    EXPECT_EQ(steps(), before + 1);
    EXPECT_NEAR(draft.history().current.labels[0].scale, 2, 1e-6);
}

TEST_F(PhotoSurface, DropsAGestureWhenTheDraftChangesUnderIt) {
    draft.setSection(3);
    press(view(50, 50));
    move(view(100, 80));
    ASSERT_TRUE(paper->inkSheet()->live().has_value());
    draft.rotate();  // the state changes behind the surface's back
    EXPECT_FALSE(paper->inkSheet()->live().has_value());
    const std::size_t after = steps();
    move(view(150, 120));
    release(view(150, 120));
    EXPECT_EQ(steps(), after);
    EXPECT_TRUE(draft.history().current.strokes.isEmpty());

    // In the colour section touches do nothing.
    draft.setSection(1);
    drag(view(50, 50), view(200, 200));
    EXPECT_EQ(steps(), after);
}

TEST_F(PhotoSurface, ShowsThePhotoCroppedOutsideTheCropSection) {
    draft.setSection(0);
    drag(view(0, 0), view(200, 150));  // crop to (200, 150, 200, 150)
    ASSERT_EQ(steps(), 1u);
    draft.setSection(1);
    test::drainEvents();
    EXPECT_FALSE(paper->frameSheet()->isVisible());
    // The crop fills the room: 2 view points per pixel, centred.
    ASSERT_TRUE(paper->pane().has_value());
    EXPECT_DOUBLE_EQ(paper->pane()->scale, 2);
    EXPECT_EQ(paper->clipItem()->size(), QSizeF(400, 300));
    EXPECT_NEAR(pixel(view(10, 10)).red(), photoColour.red(), 3);
}

TEST_F(PhotoSurface, DoesNothingBeforeItHasRoomForThePhoto) {
    // A second surface no larger than twice the margin, over the first.
    QQuickView small;
    small.setFlags(Qt::FramelessWindowHint);
    small.resize(2 * side, 2 * side);
    ChatPhotoPaper tiny(small.contentItem());
    tiny.setSize(QSizeF(2 * side, 2 * side));
    tiny.setDraft(&draft);
    small.show();
    test::drainEvents();
    EXPECT_FALSE(tiny.pane().has_value());
    draft.setSection(3);
    QTest::touchEvent(&small, device).press(0, QPoint(side, side));
    QTest::touchEvent(&small, device).move(0, QPoint(side + 5, side + 5));
    QTest::touchEvent(&small, device).release(0, QPoint(side + 5, side + 5));
    test::drainEvents();
    EXPECT_EQ(steps(), 0u);
    EXPECT_FALSE(tiny.pen().current.has_value());
}

}  // namespace
}  // namespace qel::testing
