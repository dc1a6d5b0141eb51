// The user's text size as the screens draw it: a window's root names the
// size once and every item of the window reads it, live and per window;
// the attachment chooser, the voice-note strips' notice row, the unread
// badge, the capture lines, the locked and waiting screens, the chat row's
// marks and the privacy covers drawn at the default size and at twice it,
// their glyphs measured in the grab.

#include "QELChatUI/Shell/ChatPrivacyCover.h"
#include "QELChatUI/Shell/ClassicTextScale.h"
#include "QELChatUI/Shell/ClassicTextSize.h"

#include "../Root/RootRender.h"
#include "InkBox.h"
#include "QtWait.h"
#include "TextScaleProbe.h"
#include "TextSizeRender.h"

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
import QtQuick.Controls
import QEL.ChatUI
Rectangle {
    id: root
    required property ClassicTextSize size
    color: "white"
    ClassicTextScale.source: root.size
)") + body + "\n}\n";
    QQmlComponent component(window->engine());
    component.setData(source, QUrl(QStringLiteral("qrc:/tests/text-scale.qml")));
    // A component that did not compile is not created (Qt would crash).
    if (!component.isReady()) {
        ADD_FAILURE() << component.errorString().toStdString();
        return nullptr;
    }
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

// A popup is no item: it reads the window of the item it stands on, and
// follows it when it is moved onto an item of another window.
TEST(TextScale, APopupReadsTheSizeOfTheItemItStandsOn) {
    Sized s;
    auto window = drawn(R"(
    Popup { objectName: "probe"; font.pixelSize: 10 * ClassicTextScale.scale }
)",
                        s.size.get());
    ASSERT_TRUE(window);
    QObject* probe = window->rootObject()->findChild<QObject*>(QStringLiteral("probe"));
    ASSERT_NE(probe, nullptr);
    const auto pixels = [&] { return probe->property("font").value<QFont>().pixelSize(); };
    EXPECT_EQ(pixels(), 10);
    s.hand->said(2.0);
    EXPECT_EQ(pixels(), 20);

    QQuickView other;
    other.show();
    probe->setProperty("parent", QVariant::fromValue(other.contentItem()));
    EXPECT_EQ(pixels(), 10);
    probe->setProperty("parent", QVariant::fromValue(window->rootObject()));
    EXPECT_EQ(pixels(), 20);
}

// The chooser's rows are at least 52 points high times the text size, the
// panel holds five of them, and its title's lines and its rows are drawn
// that much larger.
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
        // The title's first line: at the larger size its words wrap.
        QQuickItem* title = testing::itemNamed(*window, QStringLiteral("attachment-chooser-title"));
        EXPECT_NE(title, nullptr);
        const QRect titleLine =
            title ? test::firstLineInk(window->grabWindow(),
                                       title->mapRectToScene(QRectF(0, 0, title->width(), title->height())).toAlignedRect(),
                                       title->property("color").value<QColor>())
                  : QRect();
        return Drawn{row ? row->height() : 0, panel ? panel->height() : 0, titleLine,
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

// The text a case measures: the named item itself, a control's label, or
// the first text inside the named item.
enum class Pick { Self, Label, FirstText };

QQuickItem* firstText(QQuickItem* item) {
    if (item == nullptr) return nullptr;
    if (item->inherits("QQuickText")) return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = firstText(child)) return found;
    }
    return nullptr;
}

QQuickItem* picked(QQuickView& window, const char* name, Pick pick) {
    QQuickItem* item = testing::itemNamed(window, QString::fromUtf8(name));
    switch (pick) {
    case Pick::Self: return item;
    case Pick::Label: return item ? item->property("contentItem").value<QQuickItem*>() : nullptr;
    case Pick::FirstText: return firstText(item);
    }
    return nullptr;
}

// The screens' texts in named text styles, and the marks set in them, each
// drawn twice as large at twice the size. Where a text is shown only in a
// state a bare screen cannot reach (a notice after a screenshot, a refusal
// from the server), the case shows the item with a text of its own.
TEST(TextScale, TheScreensStyledTextsAndMarksAreDrawnAtTheTextSize) {
    struct Case {
        const char* name;
        const char* body;
        const char* item;
        Pick pick = Pick::Self;
        std::function<void(QQuickView&)> reach = {};
    };
    const auto shown = [](const char* name, const char* text) {
        return [name, text](QQuickView& window) {
            QQuickItem* item = testing::itemNamed(window, QString::fromUtf8(name));
            ASSERT_NE(item, nullptr) << name;
            if (text != nullptr) item->setProperty("text", QString::fromUtf8(text));
            item->setVisible(true);
        };
    };
    const char* chatRow = R"(ClassicChatRow {
        width: 390; index: 0; peer: "erin"; name: "Эрин"; pinned: true; pinLabel: "Открепить"; last: true
        avatarName: "Эрин"; bold: false; time: "12:30"; previewKind: "keyWarning"; preview: "Ключи изменились"
        previewEmphasised: false; statusLook: "clock"; statusText: ""; statusLabel: "В очереди"; badge: ""
        badgeLabel: ""; spoken: "Эрин"; colors: ClassicTheme.day
    })";
    const Case cases[] = {
        {"a capture warning line",
         R"(ChatCaptureLine { objectName: "line"; width: 390; text: "Снимки экрана этого чата не запрещены" })",
         "line-text"},
        {"the capture notice",
         R"(ChatCaptureProtected { width: 390; height: 300; Item { width: 390; height: 200 } })", "capture-notice-text",
         Pick::Self, shown("capture-notice", nullptr)},
        {"the locked screen's title",
         R"(ClassicLockedScreen { anchors.fill: parent; colors: ClassicTheme.day; view: ClassicClientViewModel {} })",
         "chats-locked-title"},
        {"the locked screen's sign-out button",
         R"(ClassicLockedScreen { anchors.fill: parent; colors: ClassicTheme.day; view: ClassicClientViewModel {} })",
         "chats-locked-sign-out", Pick::Label},
        {"the locked screen's lock",
         R"(ClassicLockedScreen { anchors.fill: parent; colors: ClassicTheme.day; view: ClassicClientViewModel {} })",
         "chats-locked-lock"},
        {"the protected-data screen's lock",
         R"(ClassicProtectedDataScreen { anchors.fill: parent; colors: ClassicTheme.day; view: ClassicClientViewModel {} })",
         "chats-protected-lock"},
        {"the protected-data screen's headline",
         R"(ClassicProtectedDataScreen { anchors.fill: parent; colors: ClassicTheme.day; view: ClassicClientViewModel {} })",
         "chats-protected-title", Pick::Self, shown("chats-protected-title", "Данные устройства ещё закрыты")},
        {"the protected-data screen's detail",
         R"(ClassicProtectedDataScreen { anchors.fill: parent; colors: ClassicTheme.day; view: ClassicClientViewModel {} })",
         "chats-protected-detail", Pick::Self, shown("chats-protected-detail", "Разблокируйте устройство")},
        {"a transport button's title",
         R"(ClassicTransportButton { x: 10; y: 10; title: "Сеть"; symbol: "wifi"; colors: ClassicTheme.day })",
         "transport-title"},
        {"the registration page's message line",
         R"(ClassicRegistrationPage { anchors.fill: parent })", "register-message", Pick::Self,
         shown("register-message", "Пароли не совпадают")},
        {"the chat row's pin", chatRow, "chats-row-pin"},
        {"the chat row's status mark", chatRow, "chats-row-status-icon"},
        {"the chat row's key mark", chatRow, "chats-row-key"},
        {"the developer row's pin", R"(ClassicDeveloperRow { width: 390; list: null; colors: ClassicTheme.day })",
         "chats-developer-pin"},
        {"the private sheet's cover", R"(ChatPrivateSheet { anchors.fill: parent; active: false })",
         "private-sheet-cover", Pick::FirstText},
        {"the home message screen's title",
         R"(ChatsMessageScreen { anchors.fill: parent; title: "Вход не выполнен"; glyph: "!"; accent: "#005E78" })",
         "chats-message-title"},
        {"the home message screen's action",
         R"(ChatsActionButton { objectName: "action"; x: 10; y: 10; text: "Повторить вход"; accent: "#005E78"; dark: false })",
         "action", Pick::Label},
        {"the opening screen's label", R"(ClassicOpeningScreen { anchors.fill: parent; colors: ClassicTheme.day })",
         "chats-opening"},
        {"the call slider's prompt", R"(ClassicCallSlider { y: 100; width: 390; colors: ClassicTheme.day })",
         "call-slider-prompt"},
        {"the call slider's hints", R"(ClassicCallSlider { y: 100; width: 390; colors: ClassicTheme.day })",
         "call-slider-hints", Pick::FirstText},
        {"the shared screen's waiting line",
         R"(ClassicCallScreenViewerView { anchors.fill: parent; screen: null })", "call-screen-waiting", Pick::Self,
         shown("call-screen-waiting", nullptr)},
        {"the full-screen video's waiting line",
         R"(ClassicCallFullVideoView { anchors.fill: parent; video: null })", "call-full-waiting", Pick::Self,
         shown("call-full-waiting", "Ждём видео собеседника…")},
        {"the video panel's waiting line",
         R"(ClassicCallVideoPanelView { width: 390; height: 400; panel: null })", "call-video-waiting", Pick::Self,
         shown("call-video-waiting", "Ждём видео собеседника…")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sized s;
        auto window = drawn(c.body, s.size.get(), QSize(800, 820));
        ASSERT_TRUE(window);
        if (c.reach) c.reach(*window);
        QQuickItem* text = picked(*window, c.item, c.pick);
        ASSERT_NE(text, nullptr) << c.item;
        if (text->inherits("QQuickText")) {
            const test::DrawnText regular = test::drawnText(*window, text);
            s.hand->said(2.0);
            const test::DrawnText large = test::drawnText(*window, text);
            ASSERT_FALSE(regular.firstLine.isEmpty());
            EXPECT_NEAR(test::growth(regular, large), 2.0, 0.3)
                << regular.firstLine.width() << "x" << regular.firstLine.height() << " then "
                << large.firstLine.width() << "x" << large.firstLine.height();
        } else {
            // A mark: its ink grows with the square of its size.
            const double regular = test::drawnInk(*window, text);
            s.hand->said(2.0);
            const double large = test::drawnInk(*window, text);
            ASSERT_GT(regular, 0);
            EXPECT_NEAR(test::drawnSizeRatio(regular, large), 2.0, 0.3) << regular << " then " << large;
        }
    }
}

// The cover over a window that is not in front draws its "QEL" at the
// window's text size, and again when the size changes while it covers.
TEST(TextScale, ThePrivacyCoverFollowsTheWindowsTextSize) {
    QQuickView window;
    window.resize(390, 640);
    window.show();
    test::HandTextSize hand(&window);
    ChatPrivacyCover cover(window.contentItem());
    const auto glyphs = [&] {
        test::drainEvents();
        return test::inkBox(window.grabWindow(), QRect(0, 0, 390, 640), Qt::white);
    };
    const QRect regular = glyphs();
    hand.say(2.0);
    const QRect large = glyphs();
    ASSERT_FALSE(regular.isEmpty());
    EXPECT_NEAR(double(large.width()) / regular.width(), 2.0, 0.3);
    EXPECT_NEAR(double(large.height()) / regular.height(), 2.0, 0.3);
}

}  // namespace
}  // namespace qel
