// The pointer help of the header buttons drawn offscreen: it shows while the
// pointer rests on an enabled button and goes when the pointer leaves, when
// the button or the page around it is disabled, and when a page slides over
// the home page (which stays drawn under it, only disabled).

#include "QELChatUI/Root/ClassicClientPage.h"
#include "QELChatUI/Transition/ConversationTransition.h"

#include "HandTextSize.h"
#include "QtWait.h"
#include "TextScaleProbe.h"

#include <QFont>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace qel {
namespace {

using namespace std::chrono_literals;

const char* const scene = R"(
import QtQuick
import QEL.ChatUI

QELConversationTransition {
    width: 400; height: 300
    home: Component {
        Item {
            objectName: "home-page"
            Row {
                x: 40; y: 40; spacing: 60
                ClassicTool { objectName: "tool"; name: "Настройки"; icon.name: "gearshape" }
                ChatsIconButton { objectName: "icon"; title: "Заблокировать QEL"; glyph: "⚙"; accent: "#005E78" }
            }
        }
    }
    conversation: Component {
        Rectangle { color: "#f3f6f9" }
    }
}
)";

// The help popup the window's popup layer shows reading `text`, if any.
QObject* shownHelp(QQuickWindow& window, const QString& text) {
    for (QQuickItem* layer : window.contentItem()->childItems()) {
        if (!layer->inherits("QQuickOverlay")) continue;
        for (QQuickItem* item : layer->childItems()) {
            if (!item->isVisible() || item->opacity() <= 0) continue;
            for (QObject* owner = item; owner != nullptr; owner = owner->parent()) {
                if (owner->inherits("QQuickToolTip") && owner->property("text").toString() == text) return owner;
            }
        }
    }
    return nullptr;
}

// Whether the window's popup layer shows a help popup reading `text`.
bool helpShows(QQuickWindow& window, const QString& text) { return shownHelp(window, text) != nullptr; }

enum class Way { pointerLeaves, buttonDisabled, pageDisabled, pageSlidOver };

TEST(ToolTipRender, GoneOnceThePointerTheButtonOrItsPageIs) {
    struct Button {
        const char* name;
        const char* help;
    };
    const Button buttons[] = {{"tool", "Настройки"}, {"icon", "Заблокировать QEL"}};
    struct Case {
        const char* name;
        Way way;
    };
    const Case cases[] = {
        {"the pointer leaves", Way::pointerLeaves},
        {"the button is disabled", Way::buttonDisabled},
        {"its page is disabled", Way::pageDisabled},
        {"a page slides over the home", Way::pageSlidOver},
    };
    for (const Button& b : buttons) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << b.name << ": " << c.name);
            QQmlEngine engine;
            engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
            QQmlComponent component(&engine);
            component.setData(scene, QUrl(QStringLiteral("qrc:/tests/tooltips.qml")));
            ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
            std::unique_ptr<ConversationTransition> transition(qobject_cast<ConversationTransition*>(component.create()));
            ASSERT_NE(transition, nullptr);
            QQuickWindow window;
            window.resize(400, 300);
            transition->setParentItem(window.contentItem());
            window.show();
            test::drainEvents();
            auto* button = transition->findChild<QQuickItem*>(QString::fromLatin1(b.name));
            ASSERT_NE(button, nullptr);
            const QString help = QString::fromUtf8(b.help);

            const QPoint on = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
            QTest::mouseMove(&window, on - QPoint(4, 0));
            QTest::mouseMove(&window, on);
            ASSERT_TRUE(test::waitUntil([&] { return helpShows(window, help); }, 3s))
                << "no help while the pointer rests on the button";

            switch (c.way) {
            case Way::pointerLeaves: QTest::mouseMove(&window, QPoint(380, 280)); break;
            case Way::buttonDisabled: button->setEnabled(false); break;
            case Way::pageDisabled: {
                auto* page = transition->findChild<QQuickItem*>(QStringLiteral("home-page"));
                ASSERT_NE(page, nullptr);
                page->setEnabled(false);
                break;
            }
            case Way::pageSlidOver:
                transition->setPage(ClassicClientPage::conversation(QStringLiteral("alice")));
                break;
            }
            EXPECT_TRUE(test::waitUntil([&] { return !helpShows(window, help); }, 3s)) << "the help stays";
            // A pointer resting where it is brings no help back.
            if (c.way != Way::pointerLeaves) QTest::mouseMove(&window, on + QPoint(1, 0));
            test::waitUntil([] { return false; }, 800ms);
            EXPECT_FALSE(helpShows(window, help)) << "the help came back";
        }
    }
}

// The header's scene in a window of its own, the pointer resting on the
// button `name` until its help `words` shows.
struct HoveredHelp {
    QQmlEngine engine;
    std::unique_ptr<ConversationTransition> transition;
    QQuickWindow window;
    std::unique_ptr<test::HandTextSize> hand;
    QObject* help = nullptr;

    void open(const char* name, const QString& words) {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(scene, QUrl(QStringLiteral("qrc:/tests/tooltips.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        transition.reset(qobject_cast<ConversationTransition*>(component.create()));
        ASSERT_NE(transition, nullptr);
        window.resize(400, 300);
        hand = std::make_unique<test::HandTextSize>(&window);
        transition->setParentItem(window.contentItem());
        window.show();
        test::drainEvents();
        auto* button = transition->findChild<QQuickItem*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr);
        const QPoint on = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
        QTest::mouseMove(&window, on - QPoint(4, 0));
        QTest::mouseMove(&window, on);
        ASSERT_TRUE(test::waitUntil([&] { return (help = shownHelp(window, words)) != nullptr; }, 3s));
    }
};

// A tool's help is in the footnote size at the user's text size, whatever
// the size the help popups of the style are drawn in.
TEST(ToolTipRender, AToolsHelpFollowsTheTextSize) {
    HoveredHelp hovered;
    ASSERT_NO_FATAL_FAILURE(hovered.open("tool", QStringLiteral("Настройки")));
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        hovered.hand->say(scale);
        EXPECT_EQ(hovered.help->property("font").value<QFont>().pixelSize(), qRound(13 * scale));
    }
}

// Each header button's help is drawn in the footnote size at the user's
// text size, the home's lock button's as the tool's: its glyphs twice as
// large at twice the size.
TEST(ToolTipRender, EachButtonsHelpIsDrawnAtTheTextSize) {
    struct Button {
        const char* name;
        const char* help;
    };
    const Button buttons[] = {{"tool", "Настройки"}, {"icon", "Заблокировать QEL"}};
    for (const Button& b : buttons) {
        SCOPED_TRACE(b.name);
        HoveredHelp hovered;
        ASSERT_NO_FATAL_FAILURE(hovered.open(b.name, QString::fromUtf8(b.help)));
        auto* text = hovered.help->property("contentItem").value<QQuickItem*>();
        ASSERT_NE(text, nullptr);
        hovered.hand->say(1.0);
        const test::DrawnText regular = test::drawnText(hovered.window, text);
        hovered.hand->say(2.0);
        ASSERT_TRUE(helpShows(hovered.window, QString::fromUtf8(b.help))) << "the help went at the larger size";
        const test::DrawnText large = test::drawnText(hovered.window, text);
        ASSERT_FALSE(regular.firstLine.isEmpty()) << "no help drawn at the regular size";
        ASSERT_FALSE(large.firstLine.isEmpty()) << "no help drawn at twice the size";
        EXPECT_NEAR(double(large.firstLine.height()) / regular.firstLine.height(), 2.0, 0.3)
            << "glyphs " << regular.firstLine.height() << " px high, then " << large.firstLine.height() << " px";
    }
}

}  // namespace
}  // namespace qel
