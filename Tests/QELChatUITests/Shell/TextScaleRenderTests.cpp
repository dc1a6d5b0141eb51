// The user's text size as the screens draw it: a window's root names the
// size once and every item of the window reads it, live and per window;
// the attachment chooser, the voice-note strips' notice row and the unread
// badge drawn at the default size and at twice it, their glyphs measured in
// the grab.

#include "QELChatUI/Shell/ClassicTextScale.h"
#include "QELChatUI/Shell/ClassicTextSize.h"

#include "../Root/RootRender.h"
#include "InkBox.h"
#include "QtWait.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

namespace qel {
namespace {

class HandDesktop final : public ClassicDesktopTextScale {
public:
    void watch(std::function<void(double)> changed) override { said = std::move(changed); }
    std::function<void(double)> said;
};

struct Sized {
    Sized() {
        auto desktop = std::make_unique<HandDesktop>();
        hand = desktop.get();
        size = std::make_unique<ClassicTextSize>(nullptr, std::move(desktop));
    }
    HandDesktop* hand = nullptr;
    std::unique_ptr<ClassicTextSize> size;
};

// `body` inside a root that names the size for its window.
std::unique_ptr<QQuickView> drawn(const char* body, ClassicTextSize* size, QSize frame = QSize(390, 640)) {
    auto window = std::make_unique<QQuickView>();
    window->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    const QByteArray source = QByteArray(R"(
import QtQuick
import QEL.ChatUI
Rectangle {
    id: root
    required property ClassicTextSize size
    color: "white"
    ClassicTextScale.source: root.size
)") + body + "\n}\n";
    QQmlComponent component(window->engine());
    component.setData(source, QUrl(QStringLiteral("qrc:/tests/text-scale.qml")));
    QObject* root = component.createWithInitialProperties({{QStringLiteral("size"), QVariant::fromValue(size)}});
    EXPECT_NE(root, nullptr) << component.errorString().toStdString();
    if (root == nullptr) return nullptr;
    window->setContent(QUrl(), &component, root);
    window->setResizeMode(QQuickView::SizeRootObjectToView);
    window->resize(frame);
    window->show();
    test::drainEvents();
    return window;
}

// The glyphs of a text item as drawn.
QRect glyphsOf(QQuickView& window, QQuickItem* item) {
    EXPECT_NE(item, nullptr);
    if (item == nullptr) return {};
    const QImage grab = window.grabWindow();
    const QRect area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect();
    return test::inkBox(grab, area, item->property("color").value<QColor>());
}

QRect glyphsOf(QQuickView& window, const char* name) {
    return glyphsOf(window, testing::itemNamed(window, QString::fromUtf8(name)));
}

TEST(TextScale, EveryItemOfAWindowReadsTheSizeItsRootNames) {
    Sized s;
    auto window = drawn(R"(
    Text { objectName: "probe"; text: "Аа"; font.pixelSize: 10 * ClassicTextScale.scale }
)",
                        s.size.get());
    ASSERT_TRUE(window);
    QQuickItem* probe = testing::itemNamed(*window, QStringLiteral("probe"));
    ASSERT_NE(probe, nullptr);
    const auto pixels = [&] { return probe->property("font").value<QFont>().pixelSize(); };
    EXPECT_EQ(pixels(), 10) << "nothing said: the default size";
    s.hand->said(2.0);
    EXPECT_EQ(pixels(), 20);
    s.hand->said(1.5);
    EXPECT_EQ(pixels(), 15);

    // Moved to a window whose root names no size: the default again; back,
    // the size of the first window.
    QQuickView other;
    other.show();
    probe->setParentItem(other.contentItem());
    EXPECT_EQ(pixels(), 10);
    probe->setParentItem(window->rootObject());
    EXPECT_EQ(pixels(), 15);
}

// The chooser's rows are at least 52 points high times the text size, the
// panel holds five of them, and its title and rows are drawn that much
// larger.
TEST(TextScale, TheChooserGrowsWithTheTextSize) {
    Sized s;
    auto window = drawn(R"(
    ChatAttachmentChooserPanel { night: false }
)",
                        s.size.get(), QSize(390, 1100));
    ASSERT_TRUE(window);
    const auto measure = [&] {
        (void)window->grabWindow();
        test::drainEvents();
        struct Drawn {
            double row;
            double panel;
            QRect title;
            QRect choice;
        };
        QQuickItem* row = testing::itemNamed(*window, QStringLiteral("attachment-choice-0"));
        QQuickItem* panel = testing::itemNamed(*window, QStringLiteral("attachment-chooser-panel"));
        EXPECT_NE(row, nullptr);
        EXPECT_NE(panel, nullptr);
        return Drawn{row ? row->height() : 0, panel ? panel->height() : 0,
                     glyphsOf(*window, "attachment-chooser-title"),
                     glyphsOf(*window, row ? row->property("contentItem").value<QQuickItem*>() : nullptr)};
    };
    const auto regular = measure();
    EXPECT_EQ(regular.row, 52);
    EXPECT_EQ(regular.panel, 5 * 52 + 118);
    s.hand->said(2.0);
    const auto large = measure();
    EXPECT_EQ(large.row, 104);
    EXPECT_EQ(large.panel, 5 * 104 + 118);
    ASSERT_FALSE(regular.title.isEmpty());
    ASSERT_FALSE(regular.choice.isEmpty());
    EXPECT_NEAR(double(large.title.height()) / regular.title.height(), 2.0, 0.3);
    EXPECT_NEAR(double(large.choice.height()) / regular.choice.height(), 2.0, 0.3);
}

// Texts in the named text styles of the voice-note strips, the chat rows
// and the chat list's empty panel are drawn twice as large at twice the
// size.
TEST(TextScale, NamedTextStylesAreDrawnAtTheTextSize) {
    struct Case {
        const char* name;
        const char* body;
        const char* text;
    };
    const Case cases[] = {
        {"the strips' notice row", R"(ClassicNoteRow { width: 390; text: "Не сохранено" })", "note-row-text"},
        {"the unread badge",
         R"(ClassicChatBadge { objectName: "badge"; x: 20; y: 20; count: "42"; label: "42"; colors: ClassicTheme.day })",
         "badge-count"},
        {"the chat list's empty panel's headline",
         R"(ClassicChatsPanel { width: 700; list: null; noChats: false; colors: ClassicTheme.day })",
         "chats-no-matches-title"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sized s;
        auto window = drawn(c.body, s.size.get(), QSize(800, 640));
        ASSERT_TRUE(window);
        const QRect regular = glyphsOf(*window, c.text);
        s.hand->said(2.0);
        test::drainEvents();
        const QRect large = glyphsOf(*window, c.text);
        ASSERT_FALSE(regular.isEmpty());
        EXPECT_NEAR(double(large.height()) / regular.height(), 2.0, 0.3);
        EXPECT_NEAR(double(large.width()) / regular.width(), 2.0, 0.3);
    }
}

}  // namespace
}  // namespace qel
