// The conversation screen inside the page transition, driven by a real
// finger: a swipe to the right over the transcript goes back to the chats,
// one that starts on a control of the transcript or outside it does not.

#include "../Transition/FakeSettleClock.h"
#include "FakeConversationMailbox.h"
#include "QELChatUI/Transition/ChatSwipeArea.h"
#include "QELChatUI/Transition/ConversationTransition.h"
#include "Records.h"

#include "QELChatUI/Conversation/ClassicConversationView.h"

#include <QPointingDevice>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest/qtesttouch.h>

#include <gtest/gtest.h>

#include <memory>

namespace qel::testing {
namespace {

// Root item and window are both 390 by 700. The view arrives through the required property, and
// the conversation component reads it back as `area.view`.
const char* const source = R"(
import QtQuick
import QEL.ChatUI

QELConversationTransition {
    id: area
    required property ClassicConversationView view
    width: 390; height: 700
    // qmllint disable unqualified
    home: Component {
        Rectangle { color: "#2a6f97" }
    }
    conversation: Component {
        ClassicConversationScreen { view: area.view; colors: ClassicTheme.day }
    }
    // qmllint enable unqualified
}
)";

// Depth-first walk of the visual children, so items that a list creates at run time are found too.
// A hidden item of that name is passed over and the search goes on below it; null means no visible
// match.
QQuickItem* named(QQuickItem* item, const QString& name) {
    if (item == nullptr) return nullptr;
    if (item->objectName() == name && item->isVisible()) return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = named(child, name)) return found;
    }
    return nullptr;
}

// Scene coordinates rounded to whole pixels, the form the touch calls below take.
QPoint centreOf(const QQuickItem& item) {
    return item.mapToScene(QPointF(item.width() / 2, item.height() / 2)).toPoint();
}

class ConversationSwipeBackTest : public ::testing::Test {
protected:
    ConversationSwipeBackTest() {
        // The reaction gives the first bubble a chip; its code point in hex ends the chip's object
        // name, `bubble-chip-1f44d`.
        StoredMessage liked = test::incoming(1, "первое");
        liked.content->reactions = std::vector<RecordReaction>{{"bob", {0x1F44D}, 10, "a"}};
        box->records = {liked, test::outgoing(2, "второе")};
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(source, QUrl(QStringLiteral("qrc:/tests/swipe-back.qml")));
        // ASSERT macros return from the function and don't compile in a constructor, so a failed
        // load is only recorded here. The early return below leaves `transition` null, and the
        // test's own first ASSERT stops it.
        EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
        transition.reset(qobject_cast<ConversationTransition*>(
            component.createWithInitialProperties({{QStringLiteral("view"), QVariant::fromValue(&view)}})));
        if (!transition) return;
        // Set before any page, so that settling moves only when the test advances this clock.
        transition->setClock(clock);
        window.resize(390, 700);
        // Gives the item a visual parent only; the unique_ptr still owns it.
        transition->setParentItem(window.contentItem());
        window.show();
        QObject::connect(transition.get(), &ConversationTransition::back, [this] { ++backs; });
        transition->setPage(ClassicClientPage::conversation(QStringLiteral("bob")));
        view.shown();
        test::drainEvents();
    }
    ~ConversationSwipeBackTest() override {
        // The view leaves first, then whatever it may still wait on is let go: the parked history
        // read, the sleep on the clock and the draft write. Draining in between lets those tasks
        // finish while the fakes and the view still exist.
        view.gone();
        test::drainEvents();
        box->releaseHistory();
        history->tick();
        box->writeDrafts();
        test::drainEvents();
        transition.reset();
    }
    // One finger from `from` 100 to the right, lifted there; the settle
    // runs to its end.
    void swipe(QPoint from) {
        // Created on the first swipe and shared by later ones.
        static QPointingDevice* const finger = QTest::createTouchDevice();
        // Each temporary sequence sends its event when it is destroyed at the semicolon, so the
        // window gets four separate events: press, move to 40, move to 100, release.
        QTest::touchEvent(&window, finger).press(0, from, &window);
        QTest::touchEvent(&window, finger).move(0, from + QPoint(40, 0), &window);
        QTest::touchEvent(&window, finger).move(0, from + QPoint(100, 0), &window);
        QTest::touchEvent(&window, finger).release(0, from + QPoint(100, 0), &window);
        test::drainEvents();
        // At most 40 steps of 0.016, that is 0.64 in all, so a settle that never ends fails the
        // test and does not hang it.
        for (int i = 0; i < 40 && transition->settling(); ++i) clock->advance(0.016);
    }
    QQuickItem* item(const char* name) { return named(window.contentItem(), QString::fromUtf8(name)); }

    // Order matters: the view is built from the box and `history`, and it is declared before the
    // engine, window and transition so that it outlives the QML that uses it. `history` times the
    // view's waits, `clock` the page's settle.
    std::shared_ptr<test::FakeConversationMailbox> box = std::make_shared<test::FakeConversationMailbox>();
    std::shared_ptr<test::FakeClock> history = std::make_shared<test::FakeClock>();
    ClassicConversationView view{box, "bob", history};
    std::shared_ptr<test::FakeSettleClock> clock = std::make_shared<test::FakeSettleClock>();
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<ConversationTransition> transition;
    int backs = 0;
};

TEST_F(ConversationSwipeBackTest, TheTranscriptAreaIsTheRegionWithoutItsControls) {
    ASSERT_NE(transition, nullptr);
    QQuickItem* area = item("conversation-transcript-area");
    QQuickItem* chip = item("bubble-chip-1f44d");
    QQuickItem* draft = item("conversation-draft");
    ASSERT_NE(area, nullptr);
    ASSERT_NE(chip, nullptr);
    ASSERT_NE(draft, nullptr);
    // Taken once, with the page at rest, in the transition's own coordinates; the bounds check and
    // the `admits` check below map their points into the same space.
    const ChatSwipeArea region = transition->collectRegion();
    ASSERT_TRUE(region.bounds.has_value()) << "the page marks its transcript";
    EXPECT_EQ(*region.bounds, area->mapRectToItem(transition.get(), area->boundingRect()));

    // Starting on the reaction chip or on the composer: the page stays.
    struct Case {
        const char* name;
        QPoint from;
    };
    const Case stays[] = {
        {"the reaction chip", centreOf(*chip)},
        {"the composer", centreOf(*draft)},
    };
    // These run before the successful swipe because `backs` is never reset: it must still be 0
    // after both, and 1 at the end.
    for (const Case& c : stays) {
        SCOPED_TRACE(c.name);
        swipe(c.from);
        EXPECT_EQ(backs, 0);
        EXPECT_DOUBLE_EQ(transition->offset(), 0);
    }

    // Anywhere else on the transcript, here its free ground: back to the chats.
    const QPoint ground = area->mapToScene(QPointF(area->width() / 2, area->height() - 30)).toPoint();
    // Proves that the chosen point is inside the area and clear of controls, so a missing `back`
    // below can only come from the gesture.
    ASSERT_TRUE(region.admits(transition->mapFromScene(QPointF(ground))));
    swipe(ground);
    EXPECT_EQ(backs, 1);
}

}  // namespace
}  // namespace qel::testing
