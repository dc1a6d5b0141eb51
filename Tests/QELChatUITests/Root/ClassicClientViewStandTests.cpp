// The root view drawn offscreen over a real client model, account and
// mailbox against a real qel-stand: the opening screen, the sign-in form,
// signing in to the home page, the locked screen, the sign-out confirmation
// and both protected-data screens, each checked by its texts, its items'
// states and a grab that is not blank; and the model or the view going
// first, also while the view's join of the mailbox is in flight.

#include "../Model/ModelTestSupport.h"
#include "AccessibleTree.h"
#include "InkBox.h"
#include "QELChatUI/Root/ClassicClientView.h"
#include "QELChatUI/Transition/ConversationTransition.h"
#include "RootFakes.h"
#include "RootRender.h"
#include "RootWindow.h"
#include "TextScaleProbe.h"
#include "TextSizeRender.h"
#include "UnreadTexts.h"

#include <QPointer>
#include <QPointingDevice>
#include <QQmlEngine>
#include <QWindow>

#include <gtest/gtest.h>

#include <asio/post.hpp>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qel::testing {
namespace {

using Kind = ClassicClientPage::Kind;
using ScreenCase = ClassicClientModel::ScreenCase;

// The host the address line names; the account itself connects to the stand.
const bool hostNamed = [] {
    ::setenv("QEL_CLASSIC_HOST", "qel.stand.test", 1);
    return true;
}();

constexpr auto longWait = std::chrono::seconds(60);

// A connect that fails as an unreachable server while `reachable` is false.
ClassicConnect gated(ClassicConnect connect, std::shared_ptr<std::atomic<bool>> reachable) {
    return [connect = std::move(connect), reachable]() -> asio::awaitable<ClassicLink> {
        if (!reachable->load()) throw ClassicAccountError(ClassicAccountError::Code::network);
        co_return co_await connect();
    };
}

struct RootStand {
    RootStand() {
        useWordList();
        ClassicClientModel::Setup setup;
        setup.runtime = runtime;
        setup.account = device.account;
        setup.protectedDataAvailable = [this] { return dataAvailable; };
        setup.restore = [account = device.account]() -> asio::awaitable<bool> {
            auto op = account->restore();
            co_return co_await std::move(op);
        };
        setup.deleteOffs = memoryDeleteOffs();
        setup.desks = std::make_shared<RecordingDesks>(std::make_shared<DeskLog>());
        // The poll's first pass runs at once; its 2 s sleeps never end, so
        // nothing of this model wakes up inside a later test.
        setup.clock = std::make_shared<FakeClientClock>();
        model = std::make_unique<ClassicClientModel>(std::move(setup));
        settings = std::make_unique<ChatSettings>(preference);
        appearance = std::make_unique<ClassicAppearance>(appearanceStore);
        clock = std::make_unique<ClassicThemeClock>(themeTime);

        window = rootWindow(model.get(), settings.get(), appearance.get(), clock.get());
        ready = window->status() == QQuickView::Ready;
        if (!ready) return;
        window->show();
        window->requestActivate();
        active = test::waitUntil([&] { return window->isActive() && view() && !view()->covered(); });
    }
    ~RootStand() {
        window.reset();
        // What the window's items left for deferred deletion goes now.
        test::drainEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A signed-in model is locked first, and left only once its closing
        // has let go of the mailbox, so that nothing of it runs on later.
        if (const std::weak_ptr<ClassicMailbox> mailbox = model ? model->mailbox() : nullptr; !mailbox.expired()) {
            model->lock();
            EXPECT_TRUE(test::waitUntil([&] { return mailbox.expired(); }, longWait));
        }
        model.reset();
        test::drainEvents();
        onRuntime(*runtime, device.account->lock());
        test::drainEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    ClassicClientView* view() const {
        QQuickItem* root = window->rootObject();
        return root ? root->property("view").value<ClassicClientView*>() : nullptr;
    }
    bool showing(const char* name, std::chrono::milliseconds limit = longWait) {
        return test::waitUntil([&] { return shows(*window, QString::fromUtf8(name)); }, limit);
    }
    QString text(const char* name) { return textOf(*window, QString::fromUtf8(name)); }
    void type(const char* field, const QString& value) {
        QObject* item = findNamed(*window, QString::fromUtf8(field));
        ASSERT_NE(item, nullptr) << field;
        item->setProperty("text", value);
    }
    bool enabled(const char* name) {
        QQuickItem* item = itemNamed(*window, QString::fromUtf8(name));
        return item != nullptr && item->isEnabled();
    }
    // A login registered on this device and locked: activation restores it.
    void saved(const std::string& login) {
        registerOn(*runtime, device, login);
        onRuntime(*runtime, device.account->lock());
    }

    std::shared_ptr<ClassicClientRuntime> runtime = std::make_shared<ClassicClientRuntime>();
    LiveStand stand;
    std::shared_ptr<SentOps> sent = std::make_shared<SentOps>();
    std::shared_ptr<std::atomic<bool>> reachable = std::make_shared<std::atomic<bool>>(true);
    ModelDevice device{*runtime, gated(stand.connect(runtime->executor(), sent), reachable)};
    bool dataAvailable = true;
    std::unique_ptr<ClassicClientModel> model;
    std::shared_ptr<MemoryLoginPreference> preference = std::make_shared<MemoryLoginPreference>();
    std::unique_ptr<ChatSettings> settings;
    std::shared_ptr<MemoryAppearance> appearanceStore = std::make_shared<MemoryAppearance>();
    std::unique_ptr<ClassicAppearance> appearance;
    std::shared_ptr<FakeThemeTime> themeTime = std::make_shared<FakeThemeTime>();
    std::unique_ptr<ClassicThemeClock> clock;
    std::unique_ptr<QQuickView> window;
    bool ready = false;
    bool active = false;
};

// The desktop's reduced motion reaches the swipe-back of the page area.
TEST(ClassicClientViewStand, ThePageAreaFollowsReducedMotion) {
    class HandDesktop final : public ClassicDesktopMotion {
    public:
        void watch(std::function<void(bool)> changed) override { said = std::move(changed); }
        std::function<void(bool)> said;
    };
    RootStand f;
    ASSERT_TRUE(f.ready);
    ASSERT_TRUE(f.active);
    f.model->becameActive();
    ASSERT_TRUE(f.showing("chats-page-area"));
    auto* area = qobject_cast<ConversationTransition*>(itemNamed(*f.window, QStringLiteral("chats-page-area")));
    ASSERT_NE(area, nullptr);
    auto desktop = std::make_unique<HandDesktop>();
    HandDesktop* hand = desktop.get();
    f.view()->setMotion(new ClassicReduceMotion(nullptr, std::move(desktop), f.view()));
    EXPECT_FALSE(area->reduced());
    hand->said(true);
    EXPECT_TRUE(area->reduced());
    hand->said(false);
    EXPECT_FALSE(area->reduced());
}

// The desktop's text size reaches the header, the home page and the chat
// list, each way and live: at an accessibility size the home title stands
// over the own login, the transports row stands in a column, the chat list's
// tools under its search field, and a conversation's header has no avatar
// and a title that is never cut.
TEST(ClassicClientViewStand, ThePagesFollowTheTextSize) {
    class HandDesktop final : public ClassicDesktopTextScale {
    public:
        void watch(std::function<void(double)> changed) override { said = std::move(changed); }
        std::function<void(double)> said;
    };
    RootStand f;
    ASSERT_TRUE(f.ready);
    ASSERT_TRUE(f.active);
    auto desktop = std::make_unique<HandDesktop>();
    HandDesktop* hand = desktop.get();
    f.view()->setTextSize(new ClassicTextSize(nullptr, std::move(desktop), f.view()));
    f.saved("dora");
    f.model->becameActive();
    ASSERT_TRUE(f.showing("chats-own-login"));
    ASSERT_TRUE(test::waitUntil([&] { return f.model->online(); }, longWait));
    ASSERT_TRUE(f.showing("chats-lan"));
    const auto box = [&](const char* name) {
        QQuickItem* item = itemNamed(*f.window, QString::fromUtf8(name));
        return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
    };
    const auto expectHome = [&](bool large) {
        SCOPED_TRACE(large ? "accessibility size" : "regular size");
        // Drawn first: the layouts settle as the window is drawn.
        expectDrawn(*f.window, large ? "home-accessibility-size" : "home-regular-size");
        EXPECT_EQ(f.view()->accessibilitySize(), large);
        const QRectF title = box("chats-title");
        const QRectF login = box("chats-own-login");
        ASSERT_FALSE(title.isEmpty());
        ASSERT_FALSE(login.isEmpty());
        if (large) {
            EXPECT_NEAR(login.top(), title.bottom() + 4, 0.5);
            EXPECT_NEAR(login.left(), title.left(), 0.5);
        } else {
            EXPECT_NEAR(login.left(), title.right() + 7, 0.5);
            // On the title's first baseline.
            QQuickItem* heading = itemNamed(*f.window, QStringLiteral("chats-title"));
            QQuickItem* own = itemNamed(*f.window, QStringLiteral("chats-own-login"));
            EXPECT_NEAR(heading->mapToScene(QPointF(0, heading->baselineOffset())).y(),
                        own->mapToScene(QPointF(0, own->baselineOffset())).y(), 0.5);
        }
        // The transports row (this account has LAN alone there) is told
        // to stand its buttons in a column.
        QQuickItem* transports = itemNamed(*f.window, QStringLiteral("chats-transports"));
        ASSERT_NE(transports, nullptr);
        EXPECT_EQ(transports->property("stacked").toBool(), large);
        // The chat list's tools: beside the field, or under it.
        const QRectF field = box("chats-search-field");
        const QRectF tools = box("chats-tools");
        EXPECT_EQ(tools.top() >= field.bottom(), large);
    };
    expectHome(false);
    hand->said(1.8);
    expectHome(true);
    hand->said(1.0);
    expectHome(false);

    // A conversation: the avatar only at the regular size, the title cut
    // at two lines only there.
    f.view()->openConversation(QStringLiteral("erin"));
    ASSERT_TRUE(f.showing("chat-title"));
    // The composer's text, drawn at the size the root view gives its window.
    ASSERT_TRUE(f.showing("conversation-draft"));
    f.type("conversation-draft", QStringLiteral("Широкий"));
    std::vector<int> draftHeights;
    for (const bool large : {false, true}) {
        SCOPED_TRACE(large ? "accessibility size" : "regular size");
        hand->said(large ? 2.0 : 1.0);
        expectDrawn(*f.window, large ? "conversation-accessibility-size" : "conversation-regular-size");
        {
            QQuickItem* draft = itemNamed(*f.window, QStringLiteral("conversation-draft"));
            ASSERT_NE(draft, nullptr);
            const QImage grab = f.window->grabWindow();
            const QRect area = draft->mapRectToScene(QRectF(0, 0, draft->width(), draft->height())).toAlignedRect();
            draftHeights.push_back(test::inkBox(grab, area, draft->property("color").value<QColor>()).height());
        }
        EXPECT_EQ(shows(*f.window, QStringLiteral("chat-avatar")), !large);
        QQuickItem* title = itemNamed(*f.window, QStringLiteral("chat-title"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->property("maximumLineCount").toInt() > 2, large);
        EXPECT_EQ(title->property("elide").toInt() == Qt::ElideNone, large);
    }
    ASSERT_EQ(draftHeights.size(), 2u);
    ASSERT_GT(draftHeights[0], 0);
    EXPECT_NEAR(double(draftHeights[1]) / draftHeights[0], 2.0, 0.3) << "the composer's text at twice the size";
}

// The home side's texts in named text styles are drawn twice as large at
// twice the user's text size, and end inside the window: the reconnect
// notice (body) and its sign-out button (footnote), then, signed in, the
// connection line (subheadline) and a failed pin's error (footnote).
TEST(ClassicClientViewStand, TheHomeTextsFollowTheTextSize) {
    // Made first, so that it outlives the view that reads it.
    test::HandTextSize size;
    RootStand f;
    ASSERT_TRUE(f.ready);
    ASSERT_TRUE(f.active);
    f.view()->setTextSize(size.size());
    // A text, or the label a button draws.
    const auto text = [&](const char* name) {
        QQuickItem* item = itemNamed(*f.window, QString::fromUtf8(name));
        if (item != nullptr && item->inherits("QQuickAbstractButton"))
            item = item->property("contentItem").value<QQuickItem*>();
        return item;
    };
    struct Stage {
        const char* name;
        std::function<void()> show;
        std::vector<const char*> texts;
    };
    const Stage stages[] = {
        {"the reconnect notice",
         [&] {
             f.saved("alice");
             f.reachable->store(false);
             f.model->becameActive();
             ASSERT_TRUE(f.showing("chats-reconnect"));
         },
         {"chats-reconnect-notice", "chats-reconnect-sign-out"}},
        {"the signed-in home page",
         [&] {
             f.reachable->store(true);
             f.view()->retry();
             ASSERT_TRUE(f.showing("chats-connection-text"));
             ASSERT_TRUE(test::waitUntil([&] { return f.model->online(); }, longWait));
             f.view()->setPinned(true, QStringLiteral("1x"));
             ASSERT_TRUE(f.showing("chats-pin-error"));
         },
         {"chats-connection-text", "chats-pin-error"}},
    };
    for (const Stage& stage : stages) {
        SCOPED_TRACE(stage.name);
        size.say(1.0);
        stage.show();
        for (const char* name : stage.texts) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(f.showing(name));
            size.say(1.0);
            const test::DrawnText regular = test::drawnText(*f.window, text(name));
            size.say(2.0);
            const test::DrawnText large = test::drawnText(*f.window, text(name));
            ASSERT_FALSE(regular.firstLine.isEmpty());
            ASSERT_FALSE(large.firstLine.isEmpty());
            EXPECT_NEAR(test::growth(regular, large), 2.0, 0.4);
            EXPECT_LE(large.firstLine.right(), f.window->width() - 14) << "cut at the window's edge";
        }
    }
    expectDrawn(*f.window, "home-text-size-twice");
}

// The glyphs of the first line of a text item as drawn: a longer text wraps
// at a larger size, so its whole box would grow by more than the size.
QRect firstLineGlyphs(QQuickView& window, const char* name) {
    QQuickItem* item = itemNamed(window, QString::fromUtf8(name));
    EXPECT_NE(item, nullptr) << name;
    if (item == nullptr) return {};
    const QImage grab = window.grabWindow();
    const QColor ink = item->property("color").value<QColor>();
    const QRect area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect();
    const QRect all = test::inkBox(grab, area, ink);
    if (all.isEmpty()) return all;
    int bottom = all.top();
    while (bottom < all.bottom() && !test::inkBox(grab, QRect(all.left(), bottom + 1, all.width(), 1), ink).isEmpty())
        ++bottom;
    return test::inkBox(grab, QRect(all.left(), all.top(), all.width(), bottom - all.top() + 1), ink);
}

// The settings page's texts in named text styles (the look's note, the own
// login, the fingerprint with its title and hint, a failed save's message
// and the build label) are drawn twice as large at twice the user's size.
TEST(ClassicClientViewStand, TheSettingsTextsFollowTheTextSize) {
    class HandDesktop final : public ClassicDesktopTextScale {
    public:
        void watch(std::function<void(double)> changed) override { said = std::move(changed); }
        std::function<void(double)> said;
    };
    RootStand f;
    ASSERT_TRUE(f.ready);
    ASSERT_TRUE(f.active);
    auto desktop = std::make_unique<HandDesktop>();
    HandDesktop* hand = desktop.get();
    f.view()->setTextSize(new ClassicTextSize(nullptr, std::move(desktop), f.view()));
    f.saved("dora");
    f.model->becameActive();
    ASSERT_TRUE(f.showing("chats-own-login"));
    f.view()->open(Kind::Settings);
    ASSERT_TRUE(f.showing("account-fingerprint"));
    f.preference->fail = true;
    click(*f.window, QStringLiteral("chats-show-login"));
    ASSERT_TRUE(f.showing("settings-error"));
    // Every text the page shows is read by a screen reader.
    EXPECT_EQ(test::unreadTexts(*f.window), std::vector<std::string>{}) << "settings";

    const char* const texts[] = {"appearance-note", "account-own-login", "account-fingerprint-title",
                                 "account-fingerprint", "account-fingerprint-hint", "settings-error", "build-label"};
    for (const char* name : texts) {
        SCOPED_TRACE(name);
        QQuickItem* item = itemNamed(*f.window, QString::fromUtf8(name));
        ASSERT_NE(item, nullptr);
        std::vector<QRect> drawn;
        for (const double size : {1.0, 2.0}) {
            hand->said(size);
            test::drainEvents();
            // The page scrolled so that the text stands in the window.
            QQuickItem* page = itemNamed(*f.window, QStringLiteral("settings-page"));
            ASSERT_NE(page, nullptr);
            auto* flick = page->property("contentItem").value<QQuickItem*>();
            ASSERT_NE(flick, nullptr);
            flick->setProperty("contentY", 0);
            (void)f.window->grabWindow();
            test::drainEvents();
            const double top = item->mapToItem(flick->property("contentItem").value<QQuickItem*>(), QPointF(0, 0)).y();
            flick->setProperty("contentY", std::max(0.0, top - 40));
            test::drainEvents();
            drawn.push_back(firstLineGlyphs(*f.window, name));
        }
        ASSERT_FALSE(drawn[0].isEmpty());
        ASSERT_FALSE(drawn[1].isEmpty());
        EXPECT_NEAR(double(drawn[1].height()) / drawn[0].height(), 2.0, 0.3);
    }
}

// The header's texts in named text styles (the titles in the title-2
// style, the own login in the subheadline, the own connection in the
// footnote) are drawn twice as large at twice the user's size, and stay in
// the window clear of the header's tools.
TEST(ClassicClientViewStand, TheHeaderFollowsTheTextSize) {
    class HandDesktop final : public ClassicDesktopTextScale {
    public:
        void watch(std::function<void(double)> changed) override { said = std::move(changed); }
        std::function<void(double)> said;
    };
    RootStand f;
    ASSERT_TRUE(f.ready);
    ASSERT_TRUE(f.active);
    auto desktop = std::make_unique<HandDesktop>();
    HandDesktop* hand = desktop.get();
    f.view()->setTextSize(new ClassicTextSize(nullptr, std::move(desktop), f.view()));
    f.saved("dora");
    f.model->becameActive();
    ASSERT_TRUE(f.showing("chats-own-login"));

    struct Case {
        const char* page;
        std::function<void()> open;
        std::vector<const char*> texts;
        const char* tool;
    };
    const Case cases[] = {
        {"home", [] {}, {"chats-title", "chats-own-login"}, "chats-lock"},
        {"conversation", [&] { f.view()->openConversation(QStringLiteral("erin")); },
         {"chat-title", "chat-own-connection"}, "chat-call"},
        {"settings", [&] { f.view()->open(Kind::Settings); }, {"page-title"}, "page-back"},
    };
    const auto box = [&](const char* name) {
        QQuickItem* item = itemNamed(*f.window, QString::fromUtf8(name));
        return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        hand->said(1.0);
        c.open();
        for (const char* name : c.texts) ASSERT_TRUE(f.showing(name)) << name;
        std::map<std::string, std::vector<double>> drawn;
        for (const double size : {1.0, 2.0}) {
            hand->said(size);
            expectDrawn(*f.window, std::string("header-") + c.page + (size > 1 ? "-large" : ""));
            for (const char* name : c.texts) {
                drawn[name].push_back(test::drawnInk(*f.window, itemNamed(*f.window, QString::fromUtf8(name))));
            }
        }
        const QRectF tool = box(c.tool);
        ASSERT_FALSE(tool.isEmpty());
        for (const char* name : c.texts) {
            SCOPED_TRACE(name);
            const std::vector<double>& ink = drawn[name];
            ASSERT_GT(ink[0], 0);
            EXPECT_NEAR(test::drawnSizeRatio(ink[0], ink[1]), 2.0, 0.2);
            // At twice the size: inside the window and clear of the tool.
            const QRectF text = box(name);
            EXPECT_GE(text.left(), 0);
            EXPECT_LE(text.right(), f.window->width());
            EXPECT_FALSE(text.intersects(tool)) << "the text runs under the tool";
            QQuickItem* item = itemNamed(*f.window, QString::fromUtf8(name));
            EXPECT_LE(item->property("contentWidth").toReal(), item->width() + 0.5) << "the text runs past its box";
            EXPECT_FALSE(item->property("truncated").toBool()) << "cut at an accessibility size";
        }
    }
}

TEST(ClassicClientViewStand, OpeningThenTheSignInFormThenTheHomePage) {
    RootStand f;
    ASSERT_TRUE(f.ready);
    ASSERT_TRUE(f.active);

    // Nothing asked the model yet: it is opening.
    ASSERT_TRUE(f.showing("chats-opening"));
    EXPECT_EQ(f.text("chats-opening"), QStringLiteral("Входим в QEL…"));
    EXPECT_TRUE(shows(*f.window, QStringLiteral("chats-opening-progress")));
    EXPECT_FALSE(shows(*f.window, QStringLiteral("chats-privacy-cover")));
    expectDrawn(*f.window, "opening");
    // Every text shown is read out.
    EXPECT_EQ(test::unreadTexts(*f.window), std::vector<std::string>{}) << "opening";

    // Activation with nothing saved: the sign-in form, its host line, the
    // header's settings and lock tools.
    f.model->becameActive();
    const bool formShown = f.showing("account-login", std::chrono::seconds(10));
    if (!formShown) {
        std::cerr << "screen " << static_cast<int>(f.model->screenCase()) << " home " << static_cast<int>(f.view()->home())
                  << " content " << static_cast<int>(f.view()->content()) << " found "
                  << (findNamed(*f.window, QStringLiteral("account-login")) != nullptr) << std::endl;
        QQuickItem* it = itemNamed(*f.window, QStringLiteral("account-login"));
        for (QQuickItem* p = it; p; p = p->parentItem())
            std::cerr << "  " << p->metaObject()->className() << " " << p->objectName().toStdString() << " visible " << p->isVisible() << " op " << p->opacity() << " " << p->width() << "x" << p->height() << std::endl;
    }
    ASSERT_TRUE(formShown);
    EXPECT_EQ(f.text("account-title"), QStringLiteral("Вход в QEL"));
    EXPECT_EQ(f.text("account-host"), QStringLiteral("qel.stand.test:7443"));
    EXPECT_EQ(f.text("chats-title"), QStringLiteral("Чаты"));
    EXPECT_TRUE(shows(*f.window, QStringLiteral("chats-settings")));
    EXPECT_TRUE(shows(*f.window, QStringLiteral("chats-lock")));
    EXPECT_FALSE(f.enabled("account-submit"));
    EXPECT_FALSE(shows(*f.window, QStringLiteral("account-message")));
    expectDrawn(*f.window, "sign-in");

    // A login the rule refuses: the complaint, and the password stays.
    f.type("account-login", QStringLiteral("1x"));
    f.type("account-password", QString::fromUtf8(modelPassword));
    EXPECT_TRUE(f.enabled("account-submit"));
    click(*f.window, QStringLiteral("account-submit"));
    ASSERT_TRUE(f.showing("account-message"));
    EXPECT_EQ(f.text("account-message"), QStringLiteral("Введите логин QEL."));
    EXPECT_EQ(f.text("account-password"), QString::fromUtf8(modelPassword));
    EXPECT_EQ(f.model->screenCase(), ScreenCase::SignIn);
    expectDrawn(*f.window, "sign-in-refused");

    // The settings page from the header, and back: a fresh, empty form.
    click(*f.window, QStringLiteral("chats-settings"));
    ASSERT_TRUE(f.showing("build-label"));
    EXPECT_EQ(f.text("page-title"), QStringLiteral("Настройки"));
    EXPECT_TRUE(shows(*f.window, QStringLiteral("lan-open")));
    EXPECT_TRUE(shows(*f.window, QStringLiteral("chats-diagnostics")));
    EXPECT_EQ(findNamed(*f.window, QStringLiteral("channels-open")), nullptr);
    EXPECT_TRUE(shows(*f.window, QStringLiteral("appearance-note")));
    EXPECT_FALSE(shows(*f.window, QStringLiteral("account-own-login")));
    EXPECT_EQ(f.text("appearance-mode"), QStringLiteral("День / ночь  ▾"));
    expectDrawn(*f.window, "settings-before-sign-in");

    // The dark look from the picker: stored, drawn, and the note about the
    // hours goes.
    click(*f.window, QStringLiteral("appearance-mode"));
    ASSERT_TRUE(f.showing("appearance-dark"));
    click(*f.window, QStringLiteral("appearance-dark"));
    ASSERT_TRUE(test::waitUntil([&] { return f.view()->dark(); }));
    EXPECT_EQ(f.appearanceStore->text, QStringLiteral("dark"));
    EXPECT_FALSE(shows(*f.window, QStringLiteral("appearance-note")));
    EXPECT_EQ(colourAt(*f.window, QPoint(f.window->width() / 2, f.window->height() - 10)).rgb(),
              ClassicPalette(true).page().rgb());
    expectDrawn(*f.window, "settings-dark");
    click(*f.window, QStringLiteral("page-back"));
    ASSERT_TRUE(f.showing("account-login"));
    EXPECT_TRUE(f.text("account-login").isEmpty());
    EXPECT_TRUE(f.text("account-password").isEmpty());

    // Registration's page, and back again.
    click(*f.window, QStringLiteral("account-create"));
    ASSERT_TRUE(f.showing("page-title"));
    EXPECT_EQ(f.text("page-title"), QStringLiteral("Новая учётная запись"));
    EXPECT_TRUE(f.showing("register-page"));
    click(*f.window, QStringLiteral("page-back"));
    ASSERT_TRUE(f.showing("account-login"));

    // Sign in as a login made on another device.
    {
        ModelDevice other(*f.runtime, f.stand.connect(f.runtime->executor(), f.sent));
        registerOn(*f.runtime, other, "alice");
        onRuntime(*f.runtime, other.account->lock());
    }
    const int areaBefore = f.view()->pageArea();
    f.type("account-login", QStringLiteral(" @Alice "));
    f.type("account-password", QString::fromUtf8(modelPassword));
    click(*f.window, QStringLiteral("account-submit"));
    ASSERT_TRUE(f.showing("chats-connection-text"));
    ASSERT_TRUE(test::waitUntil([&] { return f.text("chats-connection-text") == QStringLiteral("Вы в сети · через сервер QEL"); }, longWait));
    EXPECT_EQ(f.model->login(), QStringLiteral("alice"));
    EXPECT_EQ(f.text("chats-title"), QStringLiteral("Чаты"));
    EXPECT_EQ(f.text("chats-own-login"), QStringLiteral("@alice"));
    ASSERT_TRUE(shows(*f.window, QStringLiteral("chats-lan")));
    EXPECT_EQ(f.text("chats-lan"), QStringLiteral("LAN"));
    EXPECT_FALSE(shows(*f.window, QStringLiteral("chats-connection-retry")));
    // Signed in, the header's settings tool gives way to the chat list's.
    EXPECT_FALSE(shows(*f.window, QStringLiteral("chats-settings")));
    EXPECT_TRUE(shows(*f.window, QStringLiteral("chats-lock")));
    EXPECT_GT(f.view()->pageArea(), areaBefore);
    expectDrawn(*f.window, "home");
    EXPECT_EQ(test::unreadTexts(*f.window), std::vector<std::string>{}) << "home";
    EXPECT_TRUE(test::reachableNamed(*f.window, QStringLiteral("@alice")));

    // A pin the mailbox refuses shows its error under the notices; the next
    // attempt clears it at once.
    f.view()->setPinned(true, QStringLiteral("1x"));
    ASSERT_TRUE(f.showing("chats-pin-error"));
    EXPECT_EQ(f.text("chats-pin-error"), QStringLiteral("Не удалось сохранить закрепление чата."));
    EXPECT_TRUE(test::reachableNamed(*f.window, QStringLiteral("Не удалось сохранить закрепление чата.")));
    f.view()->setPinned(false, QStringLiteral("1x"));
    EXPECT_TRUE(f.view()->pinError().isEmpty());
    ASSERT_TRUE(f.showing("chats-pin-error"));

    // The transports row's LAN page goes back home.
    click(*f.window, QStringLiteral("chats-lan"));
    ASSERT_TRUE(f.showing("page-title"));
    EXPECT_EQ(f.text("page-title"), QStringLiteral("Локальная сеть (LAN)"));
    click(*f.window, QStringLiteral("page-back"));
    ASSERT_TRUE(f.showing("chats-connection-text"));
    EXPECT_TRUE(f.view()->page().isHome());
}

// A restore that cannot reach the server ends on the reconnect screen with
// the saved login's mesh owner attached: "Bluetooth рядом" leads there to
// the Bluetooth page, as it does from the settings page.
// Whether the switch named `name` is drawn on: the part of its track that
// its knob leaves free on the left shows the accent (the off track is grey
// there, under the knob).
bool drawnOn(QQuickView& window, const QString& name) {
    QTest::qWait(400);  // the knob's move
    QQuickItem* control = itemNamed(window, name);
    EXPECT_NE(control, nullptr) << name.toStdString();
    auto* indicator = control ? control->property("indicator").value<QQuickItem*>() : nullptr;
    EXPECT_NE(indicator, nullptr) << name.toStdString();
    if (indicator == nullptr) return false;
    const QRectF track = indicator->mapRectToScene(QRectF(0, 0, indicator->width(), indicator->height()));
    const QColor seen = window.grabWindow().pixelColor(QPointF(track.left() + track.width() * 0.15, track.center().y()).toPoint());
    const QColor accent = ClassicPalette(false).accent();
    return std::abs(seen.red() - accent.red()) + std::abs(seen.green() - accent.green()) +
               std::abs(seen.blue() - accent.blue()) < 40;
}

// How many pixels inside the check box of the menu item named `name` stand
// out from the box's own ground: a drawn tick.
int tickPixels(QQuickView& window, const QString& name) {
    QQuickItem* item = itemNamed(window, name);
    EXPECT_NE(item, nullptr) << name.toStdString();
    auto* indicator = item ? item->property("indicator").value<QQuickItem*>() : nullptr;
    EXPECT_NE(indicator, nullptr) << name.toStdString();
    if (indicator == nullptr) return 0;
    const QRect box = indicator->mapRectToScene(QRectF(0, 0, indicator->width(), indicator->height()))
                          .toAlignedRect()
                          .adjusted(5, 5, -5, -5);
    const QImage image = window.grabWindow();
    std::map<int, int> greys;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) ++greys[qGray(image.pixel(x, y))];
    }
    int ground = 0;
    int most = -1;
    for (const auto& [grey, count] : greys) {
        if (count > most) {
            most = count;
            ground = grey;
        }
    }
    int standing = 0;
    for (const auto& [grey, count] : greys) standing += std::abs(grey - ground) > 60 ? count : 0;
    return standing;
}

// The settings page's switch and looks show what is stored: a save that
// fails leaves the switch where the stored value is, and choosing the look
// already chosen keeps its tick.
TEST(ClassicClientViewStand, TheSettingsControlsShowWhatIsStored) {
    RootStand f;
    ASSERT_TRUE(f.ready);
    ASSERT_TRUE(f.active);
    f.model->becameActive();
    ASSERT_TRUE(f.showing("account-login"));
    click(*f.window, QStringLiteral("chats-settings"));
    ASSERT_TRUE(f.showing("chats-show-login"));
    const auto switchOn = [&] { return drawnOn(*f.window, QStringLiteral("chats-show-login")); };
    struct Step {
        const char* name;
        bool fails;
        bool shown;
        bool error;
    };
    const std::vector<Step> steps = {
        {"a failed save leaves it off", true, false, true},
        {"a save that works turns it on", false, true, false},
        {"a failed save leaves it on", true, true, true},
        {"a save that works turns it off", false, false, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        f.preference->fail = step.fails;
        click(*f.window, QStringLiteral("chats-show-login"));
        test::drainEvents();
        EXPECT_EQ(switchOn(), step.shown);
        EXPECT_EQ(f.preference->on, step.shown);
        EXPECT_EQ(shows(*f.window, QStringLiteral("settings-error")), step.error);
        if (step.error) {
            EXPECT_EQ(f.text("settings-error"), QStringLiteral("Не удалось сохранить настройку."));
        }
    }

    // The looks' menu: choosing the ticked look again keeps it ticked, and
    // another look moves the tick.
    struct Choice {
        const char* item;
        const char* ticked;
    };
    const std::vector<Choice> choices = {
        {"appearance-automatic", "appearance-automatic"},
        {"appearance-light", "appearance-light"},
        {"appearance-light", "appearance-light"},
        {"appearance-automatic", "appearance-automatic"},
    };
    for (const Choice& choice : choices) {
        SCOPED_TRACE(std::string(choice.item) + " then " + choice.ticked);
        click(*f.window, QStringLiteral("appearance-mode"));
        ASSERT_TRUE(f.showing(choice.item));
        test::drainEvents();
        click(*f.window, QString::fromUtf8(choice.item));
        test::drainEvents();
        click(*f.window, QStringLiteral("appearance-mode"));
        ASSERT_TRUE(f.showing(choice.item));
        test::drainEvents();
        QTest::qWait(300);  // the menu's opening
        for (const char* look : {"appearance-automatic", "appearance-light", "appearance-dark"}) {
            SCOPED_TRACE(look);
            const int tick = tickPixels(*f.window, QString::fromUtf8(look));
            if (std::string(look) == choice.ticked) {
                EXPECT_GT(tick, 12) << "no tick drawn";
            } else {
                EXPECT_LT(tick, 4) << "a tick drawn";
            }
        }
        QTest::keyClick(f.window.get(), Qt::Key_Escape);
        ASSERT_TRUE(test::waitUntil([&] { return !shows(*f.window, QString::fromUtf8(choice.item)); }));
    }
}

// The LAN page can be swiped back: a finger drawn to the right from the
// page's free space takes the user home.
TEST(ClassicClientViewStand, TheLanPageIsSwipedBackByAFinger) {
    RootStand f;
    ASSERT_TRUE(f.ready);
    ASSERT_TRUE(f.active);
    f.saved("dora");
    f.model->becameActive();
    ASSERT_TRUE(f.showing("chats-connection-text"));
    ASSERT_TRUE(test::waitUntil([&] { return f.model->online(); }, longWait));
    auto* area = qobject_cast<ConversationTransition*>(itemNamed(*f.window, QStringLiteral("chats-page-area")));
    ASSERT_NE(area, nullptr);
    static QPointingDevice* const finger = QTest::createTouchDevice();
    const struct {
        Kind kind;
        const char* screen;
    } pages[] = {{Kind::Lan, "lan-screen"}};
    for (const auto& page : pages) {
        SCOPED_TRACE(page.screen);
        f.view()->open(page.kind);
        ASSERT_TRUE(f.showing(page.screen));
        test::drainEvents();
        expectDrawn(*f.window, std::string("swipe-") + page.screen);
        // A point of the page's free space, from the bottom up: inside the
        // swipe region and outside what it excludes; without a region, the
        // middle of the page's foot.
        QQuickItem* screen = itemNamed(*f.window, QString::fromUtf8(page.screen));
        ASSERT_NE(screen, nullptr);
        const QRectF frame = screen->mapRectToScene(screen->boundingRect());
        const ChatSwipeArea region = area->collectRegion();
        QPointF from(frame.center().x(), frame.bottom() - 20);
        for (double y = frame.bottom() - 20; y > frame.top() + 20; y -= 10) {
            const QPointF at(frame.left() + 40, y);
            if (region.admits(area->mapFromScene(at))) {
                from = at;
                break;
            }
        }
        const QPoint start = from.toPoint();
        QTest::touchEvent(f.window.get(), finger).press(0, start, f.window.get());
        for (int dx = 20; dx <= 160; dx += 20) {
            QTest::touchEvent(f.window.get(), finger).move(0, start + QPoint(dx, 0), f.window.get());
            test::drainEvents();
        }
        QTest::touchEvent(f.window.get(), finger).release(0, start + QPoint(160, 0), f.window.get());
        EXPECT_TRUE(test::waitUntil([&] { return f.view()->page().isHome(); }, std::chrono::seconds(5)))
            << "the swipe from (" << start.x() << ", " << start.y() << ") did not go home";
        if (!f.view()->page().isHome()) f.view()->back();
        ASSERT_TRUE(test::waitUntil([&] { return f.view()->page().isHome(); }));
    }
}

TEST(ClassicClientViewStand, WithoutTheServerTheSavedMeshOwnerLeadsToBluetooth) {
    RootStand f;
    ASSERT_TRUE(f.ready);
    ASSERT_TRUE(f.active);
    // The button of one side of the page area: the home side's reconnect
    // notice or the detail side's settings page.
    const auto mesh = [&](const char* side) {
        return qobject_cast<QQuickItem*>(
            findUnder(findNamed(*f.window, QString::fromUtf8(side)), QStringLiteral("mesh-open")));
    };
    const auto drawn = [](QQuickItem* item) { return item != nullptr && item->isVisible() && item->opacity() > 0; };
    const auto press = [&](QQuickItem* item) {
        ASSERT_NE(item, nullptr);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(f.window.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    };
    f.saved("alice");
    f.reachable->store(false);
    f.model->becameActive();
    ASSERT_TRUE(f.showing("chats-reconnect"));
    EXPECT_EQ(f.model->screenCase(), ScreenCase::Reconnect);
    ASSERT_TRUE(test::waitUntil([&] { return drawn(mesh("chats-home-side")); }))
        << "no way to the mesh without the server";
    EXPECT_EQ(mesh("chats-home-side")->property("text").toString(), QStringLiteral("Bluetooth рядом"));
    EXPECT_TRUE(shows(*f.window, QStringLiteral("chats-reconnect-sign-out")));
    {
        // Its label has no style of its own: the body text, as the notice's.
        QQuickItem* label = nullptr;
        for (QQuickItem* text : mesh("chats-home-side")->findChildren<QQuickItem*>()) {
            if (text->inherits("QQuickText") && text->property("text").toString() == QStringLiteral("Bluetooth рядом"))
                label = text;
        }
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->property("font").value<QFont>().pixelSize(),
                  itemNamed(*f.window, QStringLiteral("chats-reconnect-notice"))->property("font").value<QFont>().pixelSize());
    }
    expectDrawn(*f.window, "reconnect-mesh");
    press(mesh("chats-home-side"));
    ASSERT_TRUE(test::waitUntil([&] { return f.view()->page() == ClassicClientPage::of(Kind::Bluetooth); }));
    EXPECT_EQ(f.text("page-title"), QStringLiteral("Bluetooth рядом"));
    click(*f.window, QStringLiteral("page-back"));
    ASSERT_TRUE(test::waitUntil([&] { return f.view()->page().isHome(); }));

    // The settings page offers it as well.
    f.view()->open(Kind::Settings);
    ASSERT_TRUE(f.showing("build-label"));
    ASSERT_TRUE(test::waitUntil([&] { return drawn(mesh("chats-detail-side")); }));
    EXPECT_EQ(mesh("chats-detail-side")->property("text").toString(), QStringLiteral("Bluetooth рядом"));
    expectDrawn(*f.window, "settings-mesh");
    press(mesh("chats-detail-side"));
    ASSERT_TRUE(test::waitUntil([&] { return f.view()->page() == ClassicClientPage::of(Kind::Bluetooth); }));
    f.view()->back();

    // Back online: the retry signs in, with the session's owner attached.
    f.reachable->store(true);
    f.view()->retry();
    ASSERT_TRUE(f.showing("chats-connection-text"));
    ASSERT_TRUE(f.showing("chats-bluetooth"));
    EXPECT_EQ(f.text("chats-bluetooth"), QStringLiteral("Bluetooth"));
    f.view()->open(Kind::Settings);
    ASSERT_TRUE(f.showing("build-label"));
    EXPECT_TRUE(test::waitUntil([&] { return drawn(mesh("chats-detail-side")); }));
}

TEST(ClassicClientViewStand, LockedScreenAndTheSignOutConfirmation) {
    RootStand f;
    ASSERT_TRUE(f.ready);
    ASSERT_TRUE(f.active);
    f.saved("bob");
    f.model->becameActive();
    ASSERT_TRUE(f.showing("chats-connection-text"));

    click(*f.window, QStringLiteral("chats-lock"));
    ASSERT_TRUE(f.showing("chats-locked"));
    EXPECT_EQ(f.text("chats-locked-title"), QStringLiteral("QEL заблокирован"));
    EXPECT_EQ(f.text("chats-unlock"), QStringLiteral("Разблокировать"));
    EXPECT_FALSE(shows(*f.window, QStringLiteral("chats-connection-text")));
    expectDrawn(*f.window, "locked");
    EXPECT_EQ(test::unreadTexts(*f.window), std::vector<std::string>{}) << "locked";

    // "Выйти из учётной записи", then "Отмена": still locked.
    QObject* confirmation = findNamed(*f.window, QStringLiteral("chats-sign-out-confirmation"));
    ASSERT_NE(confirmation, nullptr);
    EXPECT_FALSE(confirmation->property("visible").toBool());
    click(*f.window, QStringLiteral("chats-locked-sign-out"));
    ASSERT_TRUE(test::waitUntil([&] { return confirmation->property("opened").toBool(); }));
    EXPECT_EQ(confirmation->property("title").toString(), QStringLiteral("Выйти из учётной записи?"));
    EXPECT_EQ(f.text("chats-sign-out-confirm"), QStringLiteral("Выйти"));
    EXPECT_EQ(f.text("chats-sign-out-cancel"), QStringLiteral("Отмена"));
    expectDrawn(*f.window, "sign-out-confirmation");
    // While the confirmation is open only it is read: the locked screen is not.
    QQuickItem* locked = itemNamed(*f.window, QStringLiteral("chats-locked"));
    EXPECT_EQ(test::reachableUnder(*f.window, locked), 0);
    EXPECT_TRUE(test::reachable(*f.window, itemNamed(*f.window, QStringLiteral("chats-sign-out-cancel"))));
    click(*f.window, QStringLiteral("chats-sign-out-cancel"));
    ASSERT_TRUE(test::waitUntil([&] { return !confirmation->property("visible").toBool(); }));
    EXPECT_GT(test::reachableUnder(*f.window, locked), 0) << "the locked screen is read again";
    EXPECT_FALSE(f.view()->confirmExit());
    EXPECT_EQ(f.model->screenCase(), ScreenCase::Locked);

    // A confirmation left open closes by itself when unlocking moves the screen.
    click(*f.window, QStringLiteral("chats-locked-sign-out"));
    ASSERT_TRUE(test::waitUntil([&] { return confirmation->property("opened").toBool(); }));
    f.view()->unlock();
    ASSERT_TRUE(f.showing("chats-connection-text"));
    EXPECT_FALSE(f.view()->confirmExit());
    ASSERT_TRUE(test::waitUntil([&] { return !confirmation->property("visible").toBool(); }));

    // Another window in front: the cover lies over the page, and goes when
    // this window is in front again.
    QWindow other;
    other.resize(50, 50);
    other.show();
    other.requestActivate();
    ASSERT_TRUE(f.showing("chats-privacy-cover"));
    EXPECT_EQ(f.text("chats-privacy-cover-text"), QStringLiteral("QEL"));
    EXPECT_EQ(colourAt(*f.window, QPoint(10, 10)).rgb(), QColor::fromRgbF(0.07f, 0.14f, 0.23f).rgb());
    expectDrawn(*f.window, "privacy-cover");
    // Nothing of the page under the cover is read.
    QQuickItem* layer = itemNamed(*f.window, QStringLiteral("chats-call-layer"));
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(test::reachableUnder(*f.window, layer), 0);
    other.hide();
    f.window->requestActivate();
    ASSERT_TRUE(test::waitUntil([&] { return !shows(*f.window, QStringLiteral("chats-privacy-cover")); }));
    EXPECT_TRUE(shows(*f.window, QStringLiteral("chats-connection-text")));
    EXPECT_GT(test::reachableUnder(*f.window, layer), 0);

    // Sign-out from the settings page.
    f.view()->open(Kind::Settings);
    ASSERT_TRUE(f.showing("account-sign-out"));
    // The page is what is read: the home page under it is not there, and the
    // page's heading says its title.
    EXPECT_EQ(test::reachableUnder(*f.window, itemNamed(*f.window, QStringLiteral("chats-home-side"))), 0);
    EXPECT_TRUE(test::reachable(*f.window, itemNamed(*f.window, QStringLiteral("account-sign-out"))));
    {
        QQuickItem* heading = itemNamed(*f.window, QStringLiteral("page-title"));
        ASSERT_NE(heading, nullptr);
        ASSERT_TRUE(test::reachable(*f.window, heading));
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(heading);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->role(), QAccessible::Heading);
        EXPECT_EQ(element->text(QAccessible::Name), f.view()->pageTitle());
        EXPECT_FALSE(element->text(QAccessible::Name).isEmpty());
    }
    EXPECT_EQ(f.text("account-own-login"), QStringLiteral("@bob"));
    EXPECT_EQ(f.text("account-fingerprint"), f.model->fingerprint());
    EXPECT_TRUE(shows(*f.window, QStringLiteral("channels-open")));
    // The page's free space is where a swipe-back may start; its controls are not.
    auto* area = qobject_cast<ConversationTransition*>(itemNamed(*f.window, QStringLiteral("chats-page-area")));
    ASSERT_NE(area, nullptr);
    const ChatSwipeArea region = area->collectRegion();
    ASSERT_TRUE(region.bounds.has_value());
    for (const char* control : {"chats-show-login", "appearance-mode", "lan-open", "account-sign-out"}) {
        SCOPED_TRACE(control);
        QQuickItem* item = itemNamed(*f.window, QString::fromUtf8(control));
        ASSERT_NE(item, nullptr);
        EXPECT_FALSE(region.admits(item->mapToItem(area, QPointF(item->width() / 2, item->height() / 2))));
    }
    // Beside the own login: free space of the page (its foot may lie below the window).
    QQuickItem* label = itemNamed(*f.window, QStringLiteral("account-own-login"));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(region.admits(label->mapToItem(area, QPointF(label->width() + 30, label->height() / 2))));
    click(*f.window, QStringLiteral("account-sign-out"));
    ASSERT_TRUE(test::waitUntil([&] { return confirmation->property("opened").toBool(); }));
    click(*f.window, QStringLiteral("chats-sign-out-confirm"));
    ASSERT_TRUE(f.showing("account-login"));
    EXPECT_EQ(f.model->screenCase(), ScreenCase::SignIn);
    EXPECT_TRUE(f.view()->page().isHome());
    EXPECT_GE(f.sent->count("logout"), 1u);
    expectDrawn(*f.window, "signed-out");
}

TEST(ClassicClientViewStand, BothProtectedDataScreens) {
    RootStand f;
    ASSERT_TRUE(f.ready);
    ASSERT_TRUE(f.active);
    f.saved("carol");

    // The device's protected data cannot be read: the waiting variant.
    f.dataAvailable = false;
    f.model->becameActive();
    ASSERT_TRUE(f.showing("chats-protected-title"));
    EXPECT_EQ(f.text("chats-protected-title"), QStringLiteral("Ожидаем доступа к защищённым данным"));
    EXPECT_EQ(f.text("chats-protected-detail"),
              QStringLiteral("Разблокируйте устройство. QEL попробует открыть чаты снова."));
    EXPECT_EQ(f.text("account-retry-storage"), QStringLiteral("Попробовать снова"));
    expectDrawn(*f.window, "protected-data");
    EXPECT_EQ(test::unreadTexts(*f.window), std::vector<std::string>{}) << "protected data";

    // Readable again, but the saved login's record is damaged: the storage
    // trouble variant with the account's text.
    {
        std::ofstream damage(f.device.dir.path() / "root" / "current", std::ios::binary | std::ios::trunc);
        damage << "not a login record";
    }
    f.dataAvailable = true;
    click(*f.window, QStringLiteral("account-retry-storage"));
    ASSERT_TRUE(test::waitUntil([&] { return f.model->screenCase() == ScreenCase::StorageRecovery; }, longWait));
    ASSERT_TRUE(f.showing("chats-protected-title"));
    EXPECT_EQ(f.text("chats-protected-title"), f.model->notice());
    EXPECT_EQ(f.text("chats-protected-title"), QStringLiteral("Не удалось открыть защищённые данные на устройстве."));
    EXPECT_EQ(f.text("chats-protected-detail"), QStringLiteral("Если ошибка повторяется, сообщите разработчику QEL."));
    EXPECT_TRUE(shows(*f.window, QStringLiteral("account-retry-storage")));
    expectDrawn(*f.window, "storage-trouble");
    EXPECT_EQ(test::unreadTexts(*f.window), std::vector<std::string>{}) << "storage trouble";
}

// The conversation's attach button asks the client view, which lays the
// chooser over everything; a row hands the choice to the conversation.
TEST(ClassicClientViewStand, TheChooserOverTheConversation) {
    RootStand f;
    ASSERT_TRUE(f.ready);
    ASSERT_TRUE(f.active);
    f.saved("dora");
    f.model->becameActive();
    ASSERT_TRUE(f.showing("chats-connection-text"));
    ASSERT_TRUE(test::waitUntil([&] { return f.model->online(); }, longWait));
    f.view()->openConversation(QStringLiteral("erin"));
    ASSERT_TRUE(f.showing("conversation-attach"));
    ASSERT_TRUE(test::waitUntil([&] { return f.enabled("conversation-attach"); }, longWait));
    EXPECT_FALSE(shows(*f.window, QStringLiteral("attachment-chooser")));

    click(*f.window, QStringLiteral("conversation-attach"));
    ASSERT_TRUE(f.showing("attachment-chooser", std::chrono::seconds(5)));
    EXPECT_EQ(f.view()->attachmentMenuPeer(), QStringLiteral("erin"));
    EXPECT_EQ(f.text("attachment-chooser-title"), QStringLiteral("Добавить вложение"));
    const char* rows[] = {"Выбрать файл", "Выбрать фото", "Сфотографировать", "Холст для рисования",
                          "Совместный холст"};
    for (int n = 0; n < 5; ++n) {
        SCOPED_TRACE(n);
        const QString name = QStringLiteral("attachment-choice-%1").arg(n);
        ASSERT_TRUE(shows(*f.window, name));
        EXPECT_EQ(textOf(*f.window, name), QString::fromUtf8(rows[n]));
    }
    EXPECT_FALSE(findNamed(*f.window, QStringLiteral("attachment-choice-5")));
    EXPECT_EQ(f.text("attachment-chooser-cancel"), QStringLiteral("ОТМЕНА"));
    expectDrawn(*f.window, "root-chooser");
    // Only the chooser is read: nothing of the conversation under it.
    QQuickItem* layer = itemNamed(*f.window, QStringLiteral("chats-call-layer"));
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(test::reachableUnder(*f.window, layer), 0);
    EXPECT_TRUE(test::reachable(*f.window, itemNamed(*f.window, QStringLiteral("attachment-choice-0"))));
    {
        QAccessibleInterface* title =
            QAccessible::queryAccessibleInterface(itemNamed(*f.window, QStringLiteral("attachment-chooser-title")));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->role(), QAccessible::Heading);
        EXPECT_EQ(title->text(QAccessible::Name), QStringLiteral("Добавить вложение"));
    }

    // "ОТМЕНА" closes it and the conversation is asked for nothing.
    click(*f.window, QStringLiteral("attachment-chooser-cancel"));
    ASSERT_TRUE(test::waitUntil([&] { return !shows(*f.window, QStringLiteral("attachment-chooser")); }));
    EXPECT_TRUE(test::reachable(*f.window, itemNamed(*f.window, QStringLiteral("conversation-attach"))));
    ASSERT_NE(f.view()->conversation(), nullptr);
    EXPECT_FALSE(f.view()->conversation()->fileRequest());
    EXPECT_FALSE(f.view()->attachmentRequest());

    // A row: the chooser goes and the conversation carries the choice out.
    // The dialogs are the test's own to answer.
    QObject* screen = findNamed(*f.window, QStringLiteral("conversation-screen"));
    ASSERT_NE(screen, nullptr);
    screen->setProperty("fileDialogs", false);
    // A fresh panel lays its rows out when it is first drawn: the clicks
    // come after a grab.
    click(*f.window, QStringLiteral("conversation-attach"));
    ASSERT_TRUE(f.showing("attachment-chooser", std::chrono::seconds(5)));
    expectDrawn(*f.window, "root-chooser-again");
    click(*f.window, QStringLiteral("attachment-choice-3"));
    ASSERT_TRUE(test::waitUntil([&] { return !shows(*f.window, QStringLiteral("attachment-chooser")); }));
    ASSERT_TRUE(f.view()->attachmentRequest());
    EXPECT_EQ(f.view()->attachmentRequest()->action, ChatAttachmentChoice::canvas);
    EXPECT_EQ(f.view()->conversation()->property("sheet").toString(), QStringLiteral("drawing"));
    // The drawing sheet covers the conversation; with nothing drawn it
    // closes at once.
    ASSERT_TRUE(f.showing("drawing-sheet", std::chrono::seconds(5)));
    click(*f.window, QStringLiteral("drawing-close"));
    ASSERT_TRUE(test::waitUntil([&] { return !shows(*f.window, QStringLiteral("drawing-sheet")); }));
    click(*f.window, QStringLiteral("conversation-attach"));
    ASSERT_TRUE(f.showing("attachment-chooser", std::chrono::seconds(5)));
    expectDrawn(*f.window, "root-chooser-file");
    click(*f.window, QStringLiteral("attachment-choice-0"));
    ASSERT_TRUE(test::waitUntil([&] { return f.view()->conversation()->fileRequest().has_value(); }));

    // Another page closes an open chooser.
    click(*f.window, QStringLiteral("conversation-attach"));
    ASSERT_TRUE(f.showing("attachment-chooser", std::chrono::seconds(5)));
    f.view()->back();
    ASSERT_TRUE(test::waitUntil([&] { return !shows(*f.window, QStringLiteral("attachment-chooser")); }));
    EXPECT_FALSE(f.view()->attachmentRequest());
}

// A choice is carried out once: the conversation built anew over a new
// mailbox join, on the same page, opens no sheet by itself.
TEST(ClassicClientViewStand, AChoiceIsNotCarriedOutAgainByARebuiltConversation) {
    RootStand f;
    ASSERT_TRUE(f.ready);
    ASSERT_TRUE(f.active);
    f.saved("dora");
    f.model->becameActive();
    ASSERT_TRUE(f.showing("chats-connection-text"));
    ASSERT_TRUE(test::waitUntil([&] { return f.model->online(); }, longWait));
    f.view()->openConversation(QStringLiteral("erin"));
    ASSERT_TRUE(f.showing("conversation-attach"));
    ASSERT_TRUE(test::waitUntil([&] { return f.enabled("conversation-attach"); }, longWait));
    click(*f.window, QStringLiteral("conversation-attach"));
    ASSERT_TRUE(f.showing("attachment-chooser", std::chrono::seconds(5)));
    expectDrawn(*f.window, "root-chooser-once");
    click(*f.window, QStringLiteral("attachment-choice-3"));
    ASSERT_TRUE(f.showing("drawing-sheet", std::chrono::seconds(5)));
    click(*f.window, QStringLiteral("drawing-close"));
    ASSERT_TRUE(test::waitUntil([&] { return !shows(*f.window, QStringLiteral("drawing-sheet")); }));

    // The desk goes with its mailbox's join and a new one is built for the
    // same chat.
    const QPointer<ClassicConversationView> first(f.view()->conversation());
    f.view()->setClient(nullptr);
    f.view()->setClient(f.model.get());
    ASSERT_TRUE(test::waitUntil(
        [&] { return f.view()->conversation() != nullptr && f.view()->conversation() != first.data(); }, longWait));
    ASSERT_TRUE(f.showing("conversation-attach"));
    test::drainEvents();
    EXPECT_EQ(f.view()->conversation()->property("sheet").toString(), QString());
    EXPECT_FALSE(shows(*f.window, QStringLiteral("drawing-sheet")));
    EXPECT_FALSE(shows(*f.window, QStringLiteral("attachment-chooser")));
    expectDrawn(*f.window, "root-rebuilt-conversation");

    // A new choice on the new desk is carried out.
    ASSERT_TRUE(test::waitUntil([&] { return f.enabled("conversation-attach"); }, longWait));
    click(*f.window, QStringLiteral("conversation-attach"));
    ASSERT_TRUE(f.showing("attachment-chooser", std::chrono::seconds(5)));
    expectDrawn(*f.window, "root-chooser-after-rebuild");
    click(*f.window, QStringLiteral("attachment-choice-3"));
    ASSERT_TRUE(f.showing("drawing-sheet", std::chrono::seconds(5)));
}

// The chat's header as drawn: the call tool, then the "Ещё" menu, both on
// the header's row, side by side without overlapping, in that order from
// the left, each with its icon drawn where it stands.
TEST(ClassicClientViewStand, TheChatHeaderDrawsTheCallToolBeforeTheMenu) {
    RootStand f;
    ASSERT_TRUE(f.ready);
    ASSERT_TRUE(f.active);
    f.saved("dora");
    f.model->becameActive();
    ASSERT_TRUE(f.showing("chats-connection-text"));
    f.view()->openConversation(QStringLiteral("erin"));
    ASSERT_TRUE(f.showing("chat-call"));
    ASSERT_TRUE(f.showing("chat-more"));
    test::drainEvents();
    const QImage grab = f.window->grabWindow();
    expectDrawn(*f.window, "root-chat-header");
    QQuickItem* call = itemNamed(*f.window, QStringLiteral("chat-call"));
    QQuickItem* more = itemNamed(*f.window, QStringLiteral("chat-more"));
    ASSERT_NE(call, nullptr);
    ASSERT_NE(more, nullptr);
    const QRectF callBox = call->mapRectToScene(QRectF(0, 0, call->width(), call->height()));
    const QRectF moreBox = more->mapRectToScene(QRectF(0, 0, more->width(), more->height()));
    EXPECT_LE(callBox.right(), moreBox.left() + 0.5) << "the call tool stands left of the menu";
    EXPECT_LT(std::abs(callBox.center().y() - moreBox.center().y()), 2.0) << "on one row";
    EXPECT_TRUE(QRectF(0, 0, f.window->width(), f.window->height()).contains(moreBox)) << "inside the window";
    // Each is drawn where it stands: more than one colour in its box.
    const double scale = grab.width() / static_cast<double>(f.window->width());
    for (const QRectF& box : {callBox, moreBox}) {
        const QRect pixels = QRectF(box.x() * scale, box.y() * scale, box.width() * scale, box.height() * scale)
                                 .toAlignedRect()
                                 .intersected(grab.rect());
        std::set<QRgb> colours;
        for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
            for (int x = pixels.left(); x <= pixels.right(); ++x) colours.insert(grab.pixel(x, y));
        }
        EXPECT_GT(colours.size(), 2u) << "an icon is drawn at " << box.x();
    }
}

TEST(ClassicClientViewStand, AViewOutlivingItsModelLetsGoOfTheMailbox) {
    RootStand f;
    ASSERT_TRUE(f.ready);
    ASSERT_TRUE(f.active);
    f.saved("frank");
    f.model->becameActive();
    ASSERT_TRUE(f.showing("chats-connection-text"));
    ClassicClientView* view = f.view();
    ASSERT_NE(view, nullptr);
    view->openConversation(QStringLiteral("grace"));
    ASSERT_TRUE(test::waitUntil([&] { return view->conversation() != nullptr; }, longWait));
    const QPointer<ClassicConversationView> desk(view->conversation());
    const std::weak_ptr<ClassicMailbox> mailbox = f.model->mailbox();

    // The desk goes with the model, and its tasks with it.
    f.model.reset();
    EXPECT_EQ(view->client(), nullptr);
    EXPECT_EQ(view->conversation(), nullptr);
    test::drainEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(desk.isNull());
    EXPECT_TRUE(test::waitUntil([&] { return mailbox.expired(); }, longWait));
    EXPECT_EQ(view->conversation(), nullptr);
}

// Holds the runtime's thread until opened (at the latest when it goes), so
// that whatever hops to an actor waits there.
class RuntimeGate {
public:
    explicit RuntimeGate(ClassicClientRuntime& runtime) {
        std::promise<void> holding;
        std::future<void> held = holding.get_future();
        asio::post(runtime.executor(), [opened = opened_, holding = std::move(holding)]() mutable {
            holding.set_value();
            opened.wait();
        });
        held.wait();
    }
    ~RuntimeGate() { open(); }
    RuntimeGate(const RuntimeGate&) = delete;
    RuntimeGate& operator=(const RuntimeGate&) = delete;

    void open() {
        if (open_) return;
        open_ = true;
        gate_.set_value();
    }

private:
    std::promise<void> gate_;
    std::shared_future<void> opened_ = gate_.get_future().share();
    bool open_ = false;
};

// Which goes first while the root view's join of the mailbox to the
// session's store waits on the account.
enum class First { Model, View };

class ClassicClientViewStandJoin : public ::testing::TestWithParam<First> {};

TEST_P(ClassicClientViewStandJoin, AJoinInFlightNeverRunsPastTheModel) {
    RootStand f;
    ASSERT_TRUE(f.ready);
    ASSERT_TRUE(f.active);
    f.saved("dave");
    f.model->becameActive();
    ASSERT_TRUE(f.showing("chats-connection-text"));
    ClassicClientView* view = f.view();
    ASSERT_NE(view, nullptr);

    // Every finished join passes the wrap; on the conversation page it
    // builds the desk.
    auto joins = std::make_shared<int>(0);
    view->setBoxWrap([joins](std::shared_ptr<ConversationMailbox> box) {
        ++*joins;
        return box;
    });
    view->setClient(nullptr);
    view->setClient(f.model.get());
    view->openConversation(QStringLiteral("erin"));
    ASSERT_TRUE(test::waitUntil([&] { return view->conversation() != nullptr; }, longWait));
    ASSERT_EQ(*joins, 1);

    // The desk goes, and a new join starts and waits on the held account.
    const QPointer<ClassicConversationView> desk(view->conversation());
    view->setClient(nullptr);
    ASSERT_EQ(view->conversation(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(desk.isNull());
    test::drainEvents();
    const std::weak_ptr<ClassicMailbox> mailbox = f.model->mailbox();
    ASSERT_FALSE(mailbox.expired());
    auto gate = std::make_unique<RuntimeGate>(*f.runtime);
    view->setClient(f.model.get());
    test::drainEvents();
    ASSERT_EQ(*joins, 1);

    if (GetParam() == First::View) {
        const QPointer<ClassicClientView> watched(view);
        f.window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(watched.isNull());
        gate->open();
        test::drainEvents();
        f.model.reset();
    } else {
        // The account answers while the model goes: the answer is dropped,
        // not run later over a view whose model is gone.
        gate->open();
        f.model.reset();
        test::drainEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(view->client(), nullptr);
        EXPECT_EQ(view->conversation(), nullptr);
    }
    gate.reset();
    // Nothing of the view holds the mailbox any more, and the join never
    // finished.
    EXPECT_TRUE(test::waitUntil([&] { return mailbox.expired(); }, longWait));
    EXPECT_EQ(*joins, 1);
}

// A pin that fails after its session was replaced shows no error: not on
// the locked screen it fails under, nor on the home page of the session
// opened after it.
TEST(ClassicClientViewStand, APinFailingAfterItsSessionWentShowsNoError) {
    RootStand f;
    ASSERT_TRUE(f.ready);
    ASSERT_TRUE(f.active);
    f.saved("alice");
    f.model->becameActive();
    ASSERT_TRUE(f.showing("chats-connection-text"));
    ASSERT_TRUE(test::waitUntil([&] { return f.model->online(); }, longWait));
    ClassicClientView* view = f.view();
    ASSERT_NE(view, nullptr);

    // The pin waits on the held account while the session is locked away.
    auto gate = std::make_unique<RuntimeGate>(*f.runtime);
    view->setPinned(true, QStringLiteral("1x"));
    f.model->lock();
    gate->open();
    EXPECT_FALSE(test::waitUntil([&] { return !view->pinError().isEmpty(); }, std::chrono::milliseconds(1500)))
        << "the failure of the old session's pin shows";
    gate.reset();
    f.model->unlock();
    ASSERT_TRUE(f.showing("chats-connection-text"));
    EXPECT_TRUE(view->pinError().isEmpty());

    // The same pin in the session it was made in still says it failed.
    view->setPinned(true, QStringLiteral("1x"));
    EXPECT_TRUE(test::waitUntil([&] { return !view->pinError().isEmpty(); }, longWait));
}

INSTANTIATE_TEST_SUITE_P(Order, ClassicClientViewStandJoin, ::testing::Values(First::Model, First::View),
                         [](const ::testing::TestParamInfo<First>& order) {
                             return order.param == First::Model ? std::string("ModelFirst") : std::string("ViewFirst");
                         });

}  // namespace
}  // namespace qel::testing
