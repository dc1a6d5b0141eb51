// The transition's layers drawn offscreen halfway through a swipe.

#include "QELChatUI/Transition/ConversationTransition.h"

#include "FakeSettleClock.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPointingDevice>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest/qtesttouch.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace qel {
namespace {

// Drives a real swipe through an offscreen conversation transition and checks the pixels it
// leaves. The QML source gives home and conversation flat, distinct colours, so a sampled pixel
// tells which layer is on top. One test grabs the window three times, with the page covering,
// halfway across and back at home, and compares samples with the plain or darkened colours. The
// steps build on each other: the touch stays down while the halfway picture is taken, and only its
// release lets the fake clock finish the movement.
const char* const source = R"(
import QtQuick
import QEL.ChatUI

QELConversationTransition {
    width: 390; height: 800
    home: Component {
        Rectangle { objectName: "home-content"; color: "#2a6f97" }
    }
    conversation: Component {
        Rectangle { objectName: "page-content"; color: "#e9c46a"; ChatSwipeRegion.excluding: false }
    }
}
)";

// Does nothing unless QEL_SCREENSHOTS names a folder, so an ordinary run writes no files; an empty
// value counts as unset.
void keep(const QImage& image, const char* name) {
    const char* folder = std::getenv("QEL_SCREENSHOTS");
    if (folder == nullptr || *folder == '\0') return;
    QDir().mkpath(QString::fromLocal8Bit(folder));
    image.save(QDir(QString::fromLocal8Bit(folder)).filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
}

// Compares each channel separately and ignores alpha. With the default slack a red of 42 matches
// 45 but not 46, which leaves room for rounding in blending.
bool near(const QColor& a, const QColor& b, int slack = 3) {
    return std::abs(a.red() - b.red()) <= slack && std::abs(a.green() - b.green()) <= slack &&
           std::abs(a.blue() - b.blue()) <= slack;
}

// Gives the colour left when black of the given opacity is blended over an opaque base: each
// channel keeps 1 - black of its value.
QColor dimmed(const QColor& base, double black) {
    return QColor::fromRgbF(static_cast<float>(base.redF() * (1 - black)), static_cast<float>(base.greenF() * (1 - black)),
                            static_cast<float>(base.blueF() * (1 - black)));
}

TEST(TransitionRender, HalfwayThroughASwipeBothLayersShow) {
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData(source, QUrl(QStringLiteral("qrc:/tests/render.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    std::unique_ptr<ConversationTransition> transition(qobject_cast<ConversationTransition*>(component.create()));
    ASSERT_NE(transition, nullptr);
    auto clock = std::make_shared<test::FakeSettleClock>();
    transition->setClock(clock);
    QQuickWindow window;
    window.resize(390, 800);
    // This sets only the visual parent; the unique_ptr still owns the transition, and the window,
    // declared later, is destroyed first.
    transition->setParentItem(window.contentItem());
    window.show();
    int backs = 0;
    QObject::connect(transition.get(), &ConversationTransition::back, [&] { ++backs; });

    transition->setPage(ClassicClientPage::conversation(QStringLiteral("alice")));
    test::drainEvents();
    ASSERT_NE(transition->findChild<QQuickItem*>(QStringLiteral("page-content")), nullptr);
    const QImage covered = window.grabWindow();
    keep(covered, "transition-covered");
    EXPECT_TRUE(near(covered.pixelColor(200, 400), QColor("#e9c46a")));

    static QPointingDevice* const finger = QTest::createTouchDevice();
    QTest::touchEvent(&window, finger).press(0, QPoint(60, 400), &window);
    QTest::touchEvent(&window, finger).move(0, QPoint(100, 400), &window);
    QTest::touchEvent(&window, finger).move(0, QPoint(160, 400), &window);
    test::drainEvents();
    // The finger went from x 60 to 160, so the offset is the whole distance from the press, with
    // nothing held back for recognising the swipe.
    ASSERT_DOUBLE_EQ(transition->offset(), 100);
    QQuickItem* page = transition->findChild<QQuickItem*>(QStringLiteral("transition-page"));
    ASSERT_NE(page, nullptr);
    EXPECT_DOUBLE_EQ(page->x(), 100);
    const QImage halfway = window.grabWindow();
    keep(halfway, "transition-halfway");
    // The dimming fades as the page moves away: at 100 of 390 it is about 0.744 * 0.125 = 0.093,
    // which turns the home red of 42 into about 38.
    const double black = (1 - 100.0 / 390) * 32 / 255;
    EXPECT_TRUE(near(halfway.pixelColor(50, 400), dimmed(QColor("#2a6f97"), black)))
        << halfway.pixelColor(50, 400).name().toStdString();
    EXPECT_TRUE(near(halfway.pixelColor(300, 400), QColor("#e9c46a")));
    // The page is cut to the paper's shape: under a bump it loses (the
    // first one spans 10 to 30 points down, 5√3 deep from 15 to 25) the
    // dimmed home content shows; between the bumps the page does.
    for (const int y : {18, 20, 22}) {
        // x 103 lies 3 points inside the page's left edge at 100, shallower than the bump's depth
        // of about 8.7, so home shows there. Adding 30 reaches the same part of the next bump.
        SCOPED_TRACE(y);
        EXPECT_TRUE(near(halfway.pixelColor(103, y), dimmed(QColor("#2a6f97"), black), 6))
            << "under the bump: " << halfway.pixelColor(103, y).name().toStdString();
        EXPECT_TRUE(near(halfway.pixelColor(103, y + 30), dimmed(QColor("#2a6f97"), black), 6))
            << "under the next bump: " << halfway.pixelColor(103, y + 30).name().toStdString();
    }
    EXPECT_TRUE(near(halfway.pixelColor(103, 4), QColor("#e9c46a"), 6))
        << "between the bumps: " << halfway.pixelColor(103, 4).name().toStdString();
    // The lattice strip over the page's leading edge differs from both layers.
    bool lattice = false;
    // One pixel unlike both colours is enough, and the search stops at it. The slack of 8 is wider
    // than elsewhere so that a slightly blended layer colour isn't taken for the lattice.
    for (int x = 100; x < 127 && !lattice; ++x) {
        for (int y = 0; y < 120 && !lattice; ++y) {
            const QColor seen = halfway.pixelColor(x, y);
            lattice = !near(seen, QColor("#e9c46a"), 8) && !near(seen, dimmed(QColor("#2a6f97"), black), 8);
        }
    }
    EXPECT_TRUE(lattice);

    QTest::touchEvent(&window, finger).release(0, QPoint(160, 400), &window);
    // At most 40 steps of 0.016, or 0.64 in all, so a movement that never settles fails the checks
    // below instead of hanging the test.
    for (int i = 0; i < 40 && transition->settling(); ++i) clock->advance(0.016);
    EXPECT_EQ(backs, 1);
    transition->setPage(ClassicClientPage::of(ClassicClientPage::Kind::Home));
    test::drainEvents();
    const QImage home = window.grabWindow();
    keep(home, "transition-home");
    EXPECT_TRUE(near(home.pixelColor(200, 400), QColor("#2a6f97")));
    EXPECT_FALSE(page->isVisible());
}

}  // namespace
}  // namespace qel
