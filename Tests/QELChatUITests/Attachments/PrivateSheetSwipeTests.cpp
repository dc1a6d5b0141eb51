// A sheet lying over a page that a finger swipes back (the conversation
// under its drawing, canvas, camera and photo sheets): a finger drawn to the
// right on the sheet stays with the sheet, whatever the sheet holds, and
// never takes the page away while it is up. Once it has gone, the same
// finger does.

#include "QELChatUI/Root/ClassicClientPage.h"
#include "QELChatUI/Transition/ConversationTransition.h"

#include "FingerSwipe.h"
#include "QtWait.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

namespace qel {
namespace {

TEST(PrivateSheetSwipe, AFingerOnASheetNeverSwipesThePageUnderIt) {
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
import QEL.ChatUI

QELConversationTransition {
    id: area
    property bool open: true
    width: 430; height: 820
    // qmllint disable unqualified
    home: Component {
        Rectangle { color: "#2a6f97" }
    }
    conversation: Component {
        Item {
            // The page's content, where a swipe back may start.
            Rectangle { anchors.fill: parent; color: "#dde3ea"; ChatSwipeRegion.excluding: false }
            Loader {
                anchors.fill: parent
                active: area.open
                // A sheet whose content marks nothing of its own.
                sourceComponent: ChatPrivateSheet {
                    Rectangle { objectName: "sheet-content"; anchors.fill: parent; color: "#f8fafc" }
                }
            }
        }
    }
    // qmllint enable unqualified
}
)",
                      QUrl(QStringLiteral("qrc:/tests/private-sheet-swipe.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    // create() hands the object to the caller, and the cast gives null if the root is of another
    // type.
    std::unique_ptr<ConversationTransition> transition(qobject_cast<ConversationTransition*>(component.create()));
    ASSERT_NE(transition, nullptr);
    QQuickWindow window;
    window.resize(430, 820);
    // Sets only the visual parent; the unique_ptr still owns the item.
    transition->setParentItem(window.contentItem());
    window.show();
    int backs = 0;
    QObject::connect(transition.get(), &ConversationTransition::back, [&] { ++backs; });
    transition->setPage(ClassicClientPage::conversation(QStringLiteral("bob")));
    test::drainEvents();
    // Drawing a frame makes the scene settle its layout, so the swipe starts from real positions.
    static_cast<void>(window.grabWindow());
    // Searches the visual children depth first. It is a std::function because a plain lambda has
    // no name by which to call itself.
    const std::function<QQuickItem*(QQuickItem*)> content = [&](QQuickItem* at) -> QQuickItem* {
        if (at->objectName() == QStringLiteral("sheet-content")) return at;
        for (QQuickItem* child : at->childItems()) {
            if (QQuickItem* found = content(child)) return found;
        }
        return nullptr;
    };
    QQuickItem* sheet = content(window.contentItem());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->isVisible());

    test::swipeRightFrom(window, *sheet);
    test::drainEvents();
    // A page that goes back may do so only after an animation, so the zero is checked after a
    // pause and not right after the finger lifts.
    QTest::qWait(400);
    test::drainEvents();
    EXPECT_EQ(backs, 0) << "the page went back under its sheet";

    transition->setProperty("open", false);
    test::drainEvents();
    // Unloading the sheet may leave its items to a deferred deletion, which draining events
    // outside a running event loop need not carry out, so it is forced here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(content(window.contentItem()), nullptr);
    // The counterpart of the first swipe: it proves that this gesture does take the page back, so
    // the earlier zero is the sheet's doing.
    test::swipeRightFrom(window, *transition);
    // Exactly one also rules out a late signal from the first swipe.
    EXPECT_TRUE(test::waitUntil([&] { return backs == 1; }, std::chrono::seconds(5)));
    // The item goes before the window that shows it, which would otherwise be destroyed first as
    // the later local.
    transition.reset();
    test::drainEvents();
}

}  // namespace
}  // namespace qel
