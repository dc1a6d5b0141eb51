// The plain page of cloud copies drawn offscreen at the user's default text
// size and at twice it: the header and its read-only line, the note on
// temporary copies, the four headlines, the new code, an archive's
// identifier and a restored message's caption and words are drawn with
// glyphs twice as large, inside the window and their own boxes' width,
// while the quota line (a label that takes its size from the app's
// controls, not from this page) keeps its size here.

#include "../Horizon/HorizonPlayFakes.h"
#include "../Root/RootRender.h"
#include "QELChatUI/Cloud/ClassicCloudPanel.h"
#include "TextScaleProbe.h"
#include "TextSizeRender.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qel {
namespace {

using namespace play_test;
using testing::itemNamed;
using testing::shows;

struct SizedPanel {
    std::shared_ptr<PlayCloud> cloud = std::make_shared<PlayCloud>();
    std::map<std::string, StoredChatPage> pages;
    std::unique_ptr<ClassicCloudPanel> panel;
    QQuickView window;
    std::unique_ptr<test::HandTextSize> hand;

    void show() {
        auto access = std::make_shared<CloudPanelAccess>();
        access->cloud = cloud;
        access->history = [this](std::string peer, std::optional<MessageCursor>) -> asio::awaitable<StoredChatPage> {
            co_return pages[peer];
        };
        ChatSummary chat;
        chat.peer = "alice";
        panel = std::make_unique<ClassicCloudPanel>(access, std::vector<ChatSummary>{chat}, nullptr);
        hand = std::make_unique<test::HandTextSize>(&window);
        window.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        window.setInitialProperties({{QStringLiteral("panel"), QVariant::fromValue(panel.get())},
                                     {QStringLiteral("fileDialogs"), false}});
        window.setResizeMode(QQuickView::SizeRootObjectToView);
        window.resize(390, 844);
        window.setSource(QUrl(QStringLiteral("qrc:/qt/qml/QEL/ChatUI/Qml/Cloud/ClassicCloudPanelView.qml")));
        ASSERT_EQ(window.status(), QQuickView::Ready)
            << (window.errors().isEmpty() ? std::string() : window.errors().first().toString().toStdString());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        settle();
    }
    ~SizedPanel() {
        window.setSource({});
        test::drainEvents();
    }
    void settle() {
        ASSERT_TRUE(test::waitUntil([&] { return !panel->running(); }));
        test::drainEvents();
    }
    // Says the text size and lets the page lay out and draw itself at it.
    void say(double scale) {
        hand->say(scale);
        static_cast<void>(window.grabWindow());
        test::drainEvents();
    }
};

// Each named text drawn at the default size and at twice it: `times` as
// large (twice, or once for a text that keeps its size), within the window
// and laid out whole inside its own box's width.
void expectDrawnLarger(SizedPanel& d, const std::vector<const char*>& names, double times) {
    for (const char* name : names) {
        SCOPED_TRACE(name);
        double ink[2] = {0, 0};
        for (int i = 0; i < 2; ++i) {
            const double scale = i == 0 ? 1.0 : 2.0;
            d.say(scale);
            QQuickItem* item = itemNamed(d.window, QString::fromUtf8(name));
            ASSERT_NE(item, nullptr);
            ASSERT_TRUE(shows(d.window, QString::fromUtf8(name)));
            test::scrollTo(item);
            ink[i] = test::drawnInk(d.window, item);
            const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            EXPECT_GE(box.left(), -0.5) << scale;
            EXPECT_LE(box.right(), d.window.width() + 0.5) << scale;
            EXPECT_GE(box.top(), -0.5) << scale;
            EXPECT_LE(box.bottom(), d.window.height() + 0.5) << scale;
            EXPECT_LE(item->property("contentWidth").toDouble(), item->width() + 0.5) << scale;
        }
        EXPECT_GT(ink[0], 0);
        EXPECT_NEAR(test::drawnSizeRatio(ink[0], ink[1]), times, 0.25) << ink[0] << " then " << ink[1];
        d.say(1.0);
    }
}

TEST(CloudPanelTextSize, TheStyledTextsFollowTheUsersTextSize) {
    {
        SCOPED_TRACE("a policy with the copy section, an archive and a new code");
        SizedPanel d;
        d.cloud->policy.temporarySeconds = 3600;
        d.cloud->put(selectionOf({fileOf("f1", "a.txt", 3)}), 1'700'000'000);
        d.show();
        d.panel->createCode();
        test::drainEvents();
        ASSERT_TRUE(shows(d.window, QStringLiteral("cloud-offered")));
        ASSERT_TRUE(shows(d.window, QStringLiteral("cloud-archive-0")));
        expectDrawnLarger(d,
                          {"cloud-header",        // footnote
                           "cloud-temporary",     // footnote
                           "cloud-offered-code",  // body, monospaced
                           "cloud-copy-title",    // headline
                           "cloud-list-title",    // headline
                           "cloud-archive-id-0"}, // caption
                          2.0);
        expectDrawnLarger(d, {"cloud-quota"}, 1.0);
    }
    {
        SCOPED_TRACE("a read-only cloud with a restored archive");
        SizedPanel d;
        CloudR1Selection s = selectionOf({fileOf("f1", "report.pdf", 4)});
        CloudR1Message m;
        m.chat = "account:alice";
        m.id = "0a";
        m.time = 1'700'000'000;
        m.direction = "in";
        m.text = "текст из архива";
        s.messages.push_back(m);
        d.cloud->put(s, 1'700'000'000);
        d.cloud->write = ClassicCloudAccess::readOnly;
        d.show();
        d.panel->setRecovery(QString::fromStdString(codeOf(secretBytes())));
        test::drainEvents();
        testing::click(d.window, QStringLiteral("cloud-restore"));
        d.settle();
        ASSERT_TRUE(shows(d.window, QStringLiteral("cloud-preview")));
        expectDrawnLarger(d,
                          {"cloud-read-only",           // footnote
                           "cloud-local-title",         // headline
                           "cloud-restored-title",      // headline
                           "cloud-message-caption-0",   // caption
                           "cloud-message-text-0"},     // body: its words
                          2.0);
    }
}

}  // namespace
}  // namespace qel
