// The home screen drawn offscreen for each of its screens: the privacy
// cover, the locked screen, each device-off reason, rows, the empty list,
// the settings page with and without the host's error, and diagnostics.
#include "QELChatUI/Chats/ChatsHomeView.h"

#include "AccessibleTree.h"
#include "LiveChatsCore.h"
#include "MarkupProbe.h"
#include "QtWait.h"
#include "TextScaleProbe.h"
#include "UnreadTexts.h"
#include "../Root/ContrastProbe.h"

#include <QAccessible>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace qel {
namespace {

QQuickItem* findItem(QQuickItem* item, const QString& name) {
    if (item == nullptr) return nullptr;
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findItem(child, name)) return found;
    }
    return nullptr;
}

void findAll(QQuickItem* item, const QString& name, std::vector<QQuickItem*>& out) {
    if (item == nullptr) return;
    if (item->objectName() == name) out.push_back(item);
    for (QQuickItem* child : item->childItems()) findAll(child, name, out);
}

// Whether the item and all its parents are visible.
bool shown(QQuickItem* item) { return item != nullptr && item->isVisible(); }

ChatsSnapshot at(MessagingPhase phase) {
    ChatsSnapshot s;
    s.phase = std::move(phase);
    s.revision = 1;
    return s;
}

class ChatsHomeRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = std::make_unique<QQuickView>();
        window_->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        diagnostics_ = std::make_unique<QQmlComponent>(window_->engine());
        diagnostics_->setData("import QtQuick\nText { objectName: \"host-diagnostics\"; text: \"Отчёт хоста\" }",
                              QUrl());
        window_->setInitialProperties({{QStringLiteral("view"), QVariant::fromValue(&view_)},
                                       {QStringLiteral("diagnostics"), QVariant::fromValue(diagnostics_.get())}});
        window_->setResizeMode(QQuickView::SizeRootObjectToView);
        window_->resize(420, 820);
        window_->setSource(QUrl(QStringLiteral("qrc:/qt/qml/QEL/ChatUI/Qml/Home/ChatsHome.qml")));
        ASSERT_EQ(window_->status(), QQuickView::Ready)
            << (window_->errors().isEmpty() ? std::string() : window_->errors().first().toString().toStdString());
        window_->show();
        test::drainEvents();
    }
    void TearDown() override {
        window_.reset();
        test::drainEvents();
    }

    QQuickItem* item(const char* name) { return findItem(window_->rootObject(), QString::fromUtf8(name)); }
    QString text(const char* name) {
        QQuickItem* found = item(name);
        return found ? found->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
    }
    // The screens other than `one` are hidden.
    void onlyScreen(const char* one) {
        for (const char* screen : {"chats-device-off", "chats-privacy-cover", "chats-locked", "chats-interface"}) {
            EXPECT_EQ(shown(item(screen)), std::string(screen) == one) << screen;
        }
    }
    void check(const std::string& name) {
        test::drainEvents();
        const QImage image = window_->grabWindow();
        ASSERT_FALSE(image.isNull()) << name;
        std::set<QRgb> colours;
        for (int y = 0; y < image.height() && colours.size() < 16; y += 3) {
            for (int x = 0; x < image.width() && colours.size() < 16; x += 3) colours.insert(image.pixel(x, y));
        }
        EXPECT_GE(colours.size(), 2u) << name << ": the grab is blank";
        if (const char* folder = std::getenv("QEL_SCREENSHOTS"); folder != nullptr && *folder != '\0') {
            QDir().mkpath(QString::fromLocal8Bit(folder));
            image.save(QDir(QString::fromLocal8Bit(folder)).filePath(QString::fromStdString("home-" + name + ".png")));
        }
    }
    void click(const char* name) {
        QQuickItem* found = item(name);
        ASSERT_NE(found, nullptr) << name;
        const QPoint point = found->mapToScene(QPointF(found->width() / 2, found->height() / 2)).toPoint();
        QTest::mouseClick(window_.get(), Qt::LeftButton, Qt::NoModifier, point);
        test::drainEvents();
    }

    ChatsHomeView view_;
    std::unique_ptr<QQuickView> window_;
    std::unique_ptr<QQmlComponent> diagnostics_;
};

TEST_F(ChatsHomeRenderTest, ThePrivacyCoverCoversEvenAHaltAndALock) {
    view_.setSnapshot(at(MessagingPhase::halted(HaltReason::unverifiedDeviceOff(DeviceOffReason::revoked))));
    view_.setAccessLocked(true);
    view_.setScenePhase(1);
    test::drainEvents();
    onlyScreen("chats-privacy-cover");
    check("privacy-cover");
}

TEST_F(ChatsHomeRenderTest, TheLockedScreenAsksTheHostToUnlock) {
    int unlocks = 0;
    view_.setUnlock([&unlocks] { ++unlocks; });
    view_.setSnapshot(at(MessagingPhase::online("s1")));
    view_.setAccessLocked(true);
    test::drainEvents();
    onlyScreen("chats-locked");
    EXPECT_EQ(text("chats-unlock"), "Разблокировать");
    std::vector<QQuickItem*> titles;
    findAll(item("chats-locked"), QStringLiteral("chats-message-title"), titles);
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(titles[0]->property("text").toString(), "QEL заблокирован");
    check("locked");
    click("chats-unlock");
    EXPECT_EQ(unlocks, 1);
}

TEST_F(ChatsHomeRenderTest, EachDeviceOffReasonHasItsTitleTextAndOneRetry) {
    struct Case {
        const char* name;
        MessagingPhase phase;
        const char* title;
        DeviceOffReason reason;
    };
    const Case cases[] = {
        {"revoked", MessagingPhase::halted(HaltReason::unverifiedDeviceOff(DeviceOffReason::revoked)),
         "Сервер сообщил об отключении устройства", DeviceOffReason::revoked},
        {"displaced", MessagingPhase::halted(HaltReason::unverifiedDeviceOff(DeviceOffReason::displaced)),
         "Сервер сообщил об отключении устройства", DeviceOffReason::displaced},
        {"denied", MessagingPhase::halted(HaltReason::of(HaltReason::Kind::denied)), "Вход не выполнен",
         DeviceOffReason::denied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view_.setSnapshot(at(c.phase));
        test::drainEvents();
        onlyScreen("chats-device-off");
        std::vector<QQuickItem*> titles;
        findAll(item("chats-device-off"), QStringLiteral("chats-message-title"), titles);
        ASSERT_EQ(titles.size(), 1u);
        EXPECT_EQ(titles[0]->property("text").toString(), QString::fromUtf8(c.title));
        EXPECT_EQ(text("chats-device-off-text"), view_.deviceOffText());
        EXPECT_FALSE(view_.deviceOffText().isEmpty());
        EXPECT_EQ(text("chats-retry-connection"), "Повторить вход");
        check(std::string("device-off-") + c.name);
    }
    // Over a real model on a core whose server refuses every login: two
    // taps on the device-off screen the model publishes retry once, and the
    // button waits for the retry to end.
    test::LiveChatsCore live([](test::CoreHarness& h) {
        for (const char* id : {"s1", "s2", "s3"}) h.opener->servers[id].logins = std::vector<std::string>(8, "update");
    });
    auto state = ChatsState::make(live.h.core);
    view_.setState(state);
    live.activate();
    ASSERT_TRUE(test::waitUntil([&] { return live.dialled() == 1 &&
               view_.snapshot().phase == MessagingPhase::halted(HaltReason::of(HaltReason::Kind::update)); }));
    ChatsSnapshot off = state->value();
    off.revision += 1000;
    off.phase = cases[0].phase;
    ASSERT_TRUE(state->offer(off));
    test::drainEvents();
    onlyScreen("chats-device-off");
    {
        // The second tap comes while the first retry waits for the core.
        const auto held = live.hold();
        click("chats-retry-connection");
        click("chats-retry-connection");
        EXPECT_TRUE(view_.retrying());
        EXPECT_FALSE(item("chats-retry-connection")->isEnabled());
    }
    ASSERT_TRUE(test::waitUntil([&] { return !view_.retrying(); }));
    ASSERT_TRUE(test::waitUntil([&] { return live.dialled() >= 2; }));
    test::drainEvents();
    EXPECT_EQ(live.dialled(), 2u);
    EXPECT_TRUE(item("chats-retry-connection")->isEnabled());
    view_.setState(nullptr);
}

TEST_F(ChatsHomeRenderTest, RowsShowTheirLinesUnderTheStatusBlock) {
    ChatsSnapshot s = at(MessagingPhase::online("s1"));
    s.notice = "Часы устройства отстают";
    s.guessingAttempts = 2;
    s.skipped = 1;
    s.chats = {
        ChatsRow{"anna", "Анна", ChatPreview::ofText("До встречи"), 1700000000000, 2, ChatKeyState::changed, true},
        ChatsRow{"boris", {}, ChatPreview::attachment(), {}, 0, ChatKeyState::normal, false},
    };
    view_.setSnapshot(s);
    test::drainEvents();
    onlyScreen("chats-interface");
    EXPECT_EQ(text("chats-page-title"), "Чаты");
    EXPECT_EQ(text("chats-connection"), view_.connection());
    EXPECT_EQ(text("chats-notice"), "Часы устройства отстают");
    EXPECT_EQ(text("chats-guessing"), "Попытки подбора пароля: 2");
    EXPECT_EQ(text("chats-skipped"), "Пропущено неподдерживаемых писем: 1");
    EXPECT_TRUE(shown(item("chats-list")));
    EXPECT_FALSE(shown(item("chats-empty")));
    EXPECT_TRUE(shown(item("chats-lock")));
    EXPECT_TRUE(shown(item("chats-settings")));
    EXPECT_FALSE(shown(item("chats-back")));

    // Lays the list out and fills it.
    check("rows");
    QQuickItem* anna = item("chats-row-anna");
    QQuickItem* boris = item("chats-row-boris");
    ASSERT_NE(anna, nullptr);
    ASSERT_NE(boris, nullptr);
    EXPECT_EQ(findItem(anna, "chats-row-name")->property("text").toString(), "Анна");
    EXPECT_EQ(findItem(anna, "chats-row-login")->property("text").toString(), "@anna");
    EXPECT_TRUE(shown(findItem(anna, "chats-row-time")));
    EXPECT_EQ(findItem(anna, "chats-row-preview")->property("text").toString(), "До встречи");
    EXPECT_EQ(findItem(anna, "chats-row-unread")->property("text").toString(), "Новых сообщений: 2");
    EXPECT_TRUE(shown(findItem(anna, "chats-row-key")));
    EXPECT_TRUE(shown(findItem(anna, "chats-row-queued")));
    EXPECT_EQ(findItem(boris, "chats-row-name")->property("text").toString(), "@boris");
    EXPECT_FALSE(shown(findItem(boris, "chats-row-login")));
    EXPECT_FALSE(shown(findItem(boris, "chats-row-time")));
    EXPECT_EQ(findItem(boris, "chats-row-preview")->property("text").toString(), "Вложение");
    EXPECT_FALSE(shown(findItem(boris, "chats-row-unread")));
    EXPECT_FALSE(shown(findItem(boris, "chats-row-key")));
    EXPECT_FALSE(shown(findItem(boris, "chats-row-queued")));

    // Read out as one element: every line shown, the time and both warnings too.
    const QString time = findItem(anna, "chats-row-time")->property("text").toString();
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(anna);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->text(QAccessible::Name),
              QStringLiteral("Анна, ") + time +
                  QStringLiteral(", @anna, До встречи, Новых сообщений: 2, Ключи собеседника изменились, "
                                 "Есть неотправленные сообщения"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(boris)->text(QAccessible::Name), QStringLiteral("@boris, Вложение"));
}

// Peers name their chats and write in markup: each row's name and preview
// draw the characters as they are and fetch nothing.
TEST_F(ChatsHomeRenderTest, MarkupInNamesAndPreviewsIsDrawnAsText) {
    test::MarkupListener listener;
    const auto& cases = test::markupCases();
    std::vector<QString> texts;
    ChatsSnapshot s = at(MessagingPhase::online("s1"));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        texts.push_back(cases[i].text(listener.url(QStringLiteral("home-%1").arg(i))));
        const std::string t = texts.back().toStdString();
        s.chats.push_back(ChatsRow{"p" + std::to_string(i), t, ChatPreview::ofText(t), 1700000000000, 0,
                                   ChatKeyState::normal, false});
    }
    view_.setSnapshot(s);
    check("markup-rows");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        QQuickItem* row = item(("chats-row-p" + std::to_string(i)).c_str());
        ASSERT_NE(row, nullptr);
        test::expectDrawnPlain(findItem(row, "chats-row-name"), texts[i], "name");
        test::expectDrawnPlain(findItem(row, "chats-row-preview"), texts[i], "preview");
    }
    test::expectNothingFetched(window_->rootObject(), listener);
}

// A new snapshot changes the list row by row: a row that changes below the
// view, one that comes and one that goes leave the list where the reader
// scrolled it, with the rows in view where they stood.
TEST_F(ChatsHomeRenderTest, ANewSnapshotKeepsTheScroll) {
    ChatsSnapshot s = at(MessagingPhase::online("s1"));
    for (int i = 0; i < 40; ++i) {
        s.chats.push_back(ChatsRow{"u" + std::to_string(100 + i), {}, ChatPreview::ofText("строка " + std::to_string(i)),
                                   1700000000000 - i * 60'000LL, 0, ChatKeyState::normal, false});
    }
    view_.setSnapshot(s);
    check("rows-before-a-snapshot");
    QQuickItem* list = item("chats-list");
    ASSERT_NE(list, nullptr);
    list->setProperty("contentY", 1000);
    test::drainEvents();
    ASSERT_EQ(list->property("contentY").toDouble(), 1000);
    // A row in the middle of the list's area.
    QQuickItem* inView = nullptr;
    const double middle = list->mapToScene(QPointF(0, list->height() / 2)).y();
    for (QQuickItem* row : list->property("contentItem").value<QQuickItem*>()->childItems()) {
        const double y = row->mapToScene(QPointF(0, 0)).y();
        if (row->isVisible() && row->objectName().startsWith(QStringLiteral("chats-row-")) && y <= middle &&
            y + row->height() > middle)
            inView = row;
    }
    ASSERT_NE(inView, nullptr);
    const QString login = inView->objectName();
    const double top = inView->mapToScene(QPointF(0, 0)).y();

    s.revision = 2;
    s.chats[39].unread = 3;
    s.chats[39].preview = ChatPreview::ofText("новое");
    s.chats.erase(s.chats.begin() + 37);
    s.chats.push_back(ChatsRow{"newcomer", {}, ChatPreview::ofText("привет"), 1600000000000, 1, ChatKeyState::normal, false});
    view_.setSnapshot(s);
    test::drainEvents();
    check("rows-after-a-snapshot");
    EXPECT_EQ(list->property("contentY").toDouble(), 1000);
    QQuickItem* after = item(login.toUtf8().constData());
    ASSERT_NE(after, nullptr) << login.toStdString();
    EXPECT_NEAR(after->mapToScene(QPointF(0, 0)).y(), top, 0.5);
}

TEST_F(ChatsHomeRenderTest, AnEmptyListShowsItsMessage) {
    view_.setSnapshot(at(MessagingPhase::connecting()));
    test::drainEvents();
    EXPECT_FALSE(shown(item("chats-list")));
    EXPECT_TRUE(shown(item("chats-empty")));
    EXPECT_FALSE(shown(item("chats-notice")));
    EXPECT_FALSE(shown(item("chats-guessing")));
    EXPECT_FALSE(shown(item("chats-skipped")));
    std::vector<QQuickItem*> titles;
    findAll(item("chats-empty"), QStringLiteral("chats-message-title"), titles);
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(titles[0]->property("text").toString(), "Переписка появится в следующей версии");
    check("empty");
}

TEST_F(ChatsHomeRenderTest, SettingsAndDiagnosticsAreReachedAndLeftByTheHeader) {
    view_.setSnapshot(at(MessagingPhase::online("s1")));
    test::drainEvents();
    click("chats-settings");
    EXPECT_EQ(view_.page(), "settings");
    EXPECT_EQ(text("chats-page-title"), "Настройки");
    EXPECT_TRUE(shown(item("chats-back")));
    EXPECT_EQ(item("chats-back")->property("title").toString(), "Назад к чатам");
    EXPECT_FALSE(shown(item("chats-lock")));
    EXPECT_FALSE(shown(item("chats-settings")));
    EXPECT_EQ(text("chats-show-login"), "Показывать логин в уведомлении");
    EXPECT_EQ(text("chats-show-login-footnote"),
              "Логин из ответа сервера может быть виден на заблокированном экране.");
    EXPECT_FALSE(shown(item("chats-settings-error")));
    check("settings");

    click("chats-show-login");
    EXPECT_TRUE(view_.showLogin());
    view_.setSettingsError(QStringLiteral("Настройку не удалось сохранить"));
    test::drainEvents();
    EXPECT_TRUE(shown(item("chats-settings-error")));
    EXPECT_EQ(text("chats-settings-error"), "Настройку не удалось сохранить");
    check("settings-error");

    click("chats-diagnostics");
    EXPECT_EQ(view_.page(), "diagnostics");
    EXPECT_EQ(text("chats-page-title"), "Проверка");
    EXPECT_EQ(item("chats-back")->property("title").toString(), "Назад в настройки");
    EXPECT_EQ(text("host-diagnostics"), "Отчёт хоста");
    check("diagnostics");

    // The cover hides the page and gives it back.
    view_.setScenePhase(1);
    test::drainEvents();
    onlyScreen("chats-privacy-cover");
    view_.setScenePhase(0);
    test::drainEvents();
    EXPECT_TRUE(shown(item("host-diagnostics")));
    click("chats-back");
    click("chats-back");
    EXPECT_EQ(view_.page(), "chats");
}

// Every text each screen of the home shows is read by a screen reader: the
// device-off screen, the privacy cover, the locked screen, the list with its
// status lines and the settings page with its error.
TEST_F(ChatsHomeRenderTest, EveryShownTextIsRead) {
    test::accessibilityOn();
    const auto expectRead = [&](const char* screen, const QString& spoken) {
        SCOPED_TRACE(screen);
        test::drainEvents();
        (void)window_->grabWindow();
        EXPECT_EQ(test::unreadTexts(*window_), std::vector<std::string>{});
        EXPECT_TRUE(test::reachableNamed(*window_, spoken)) << spoken.toStdString();
    };
    view_.setSnapshot(at(MessagingPhase::halted(HaltReason::unverifiedDeviceOff(DeviceOffReason::revoked))));
    test::drainEvents();
    onlyScreen("chats-device-off");
    expectRead("device off", view_.deviceOffText());

    view_.setScenePhase(1);
    test::drainEvents();
    onlyScreen("chats-privacy-cover");
    expectRead("privacy cover", QStringLiteral("QEL"));
    view_.setScenePhase(0);

    ChatsSnapshot s = at(MessagingPhase::online("s1"));
    s.notice = "Часы устройства отстают";
    s.guessingAttempts = 2;
    s.skipped = 1;
    s.chats = {ChatsRow{"anna", "Анна", ChatPreview::ofText("До встречи"), 1700000000000, 2, ChatKeyState::normal,
                        false}};
    view_.setSnapshot(s);
    test::drainEvents();
    onlyScreen("chats-interface");
    expectRead("list", QStringLiteral("Часы устройства отстают"));
    EXPECT_TRUE(test::reachableNamed(*window_, view_.connection()));
    EXPECT_TRUE(test::reachableNamed(*window_, QStringLiteral("Попытки подбора пароля: 2")));
    EXPECT_TRUE(test::reachableNamed(*window_, QStringLiteral("Пропущено неподдерживаемых писем: 1")));

    click("chats-settings");
    view_.setSettingsError(QStringLiteral("Настройку не удалось сохранить"));
    expectRead("settings", QStringLiteral("Настройку не удалось сохранить"));
    EXPECT_TRUE(test::reachableNamed(
        *window_, QStringLiteral("Логин из ответа сервера может быть виден на заблокированном экране.")));
    click("chats-back");

    view_.setAccessLocked(true);
    test::drainEvents();
    onlyScreen("chats-locked");
    expectRead("locked", QStringLiteral("QEL заблокирован"));
}

// In both looks every text of the chats home, the settings page with its
// error and a device-off screen, reads at 4.5:1 from its glyphs on the
// view's surface.
TEST_F(ChatsHomeRenderTest, ItsTextsReadInBothLooks) {
    const auto expectLegible = [&](const char* screen, std::initializer_list<const char*> names) {
        SCOPED_TRACE(screen);
        test::drainEvents();
        static_cast<void>(window_->grabWindow());
        const std::vector<qel::testing::TextReading> texts = qel::testing::readTexts(*window_, window_->grabWindow());
        for (const char* name : names) {
            EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const auto& r) { return r.name == name; }))
                << name << " was not read";
        }
        for (const auto& r : texts) {
            EXPECT_GE(r.glyph, 4.5) << r.name << " \"" << r.text << "\" on " << r.ground.name().toStdString();
        }
    };
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        view_.setDark(dark);
        view_.setSnapshot(at(MessagingPhase::online("s1")));
        click("chats-settings");
        view_.setSettingsError(QStringLiteral("Настройку не удалось сохранить"));
        expectLegible("settings", {"chats-page-title", "chats-show-login-footnote", "chats-settings-error"});
        click("chats-back");
        view_.setSettingsError(QString());
        view_.setSnapshot(at(MessagingPhase::halted(HaltReason::unverifiedDeviceOff(DeviceOffReason::revoked))));
        expectLegible("device off", {"chats-device-off-text"});
    }
}

// The rows' texts in the look's colours: the name, the preview, the counts
// and the warnings in its text colour, the time and the login in its
// secondary one, each at least 4.5:1 on the ground, light and dark.
TEST_F(ChatsHomeRenderTest, RowsReadInBothLooks) {
    ChatsSnapshot s = at(MessagingPhase::online("s1"));
    s.chats = {
        ChatsRow{"anna", "Анна", ChatPreview::ofText("До встречи"), 1700000000000, 2, ChatKeyState::changed, true},
    };
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        view_.setDark(dark);
        view_.setSnapshot(s);
        check(dark ? "rows-dark" : "rows-light");
        const std::vector<qel::testing::TextReading> texts = qel::testing::readTexts(*window_, window_->grabWindow());
        for (const char* name : {"chats-row-name", "chats-row-time", "chats-row-login", "chats-row-preview",
                                 "chats-row-unread", "chats-row-key", "chats-row-queued"}) {
            const auto reading =
                std::find_if(texts.begin(), texts.end(), [&](const auto& r) { return r.name == name; });
            ASSERT_NE(reading, texts.end()) << name << " was not read";
            EXPECT_GE(reading->glyph, 4.5) << name << " \"" << reading->text << "\" on "
                                           << reading->ground.name().toStdString();
        }
    }
}

// Switched on, assistive technologies reach each row as one element whose
// name says every line the row draws (a line's leading mark aside); the
// walk of the window meets no element inside a row.
TEST_F(ChatsHomeRenderTest, EachRowIsOneElement) {
    struct Active {
        Active() { test::accessibilityOn(); }
        ~Active() { QAccessible::setActive(false); }
    } active;
    // The rows are made while the technologies listen.
    ChatsSnapshot s = at(MessagingPhase::online("s1"));
    s.chats = {
        ChatsRow{"anna", "Анна", ChatPreview::ofText("До встречи"), 1700000000000, 2, ChatKeyState::changed, true},
        ChatsRow{"boris", {}, ChatPreview::attachment(), {}, 0, ChatKeyState::normal, false},
    };
    view_.setSnapshot(s);
    check("rows-spoken");
    const std::vector<QString> rows = {QStringLiteral("chats-row-anna"), QStringLiteral("chats-row-boris")};
    const std::vector<QAccessibleInterface*> shownNow = test::shownElements(*window_);
    for (const QString& name : rows) {
        SCOPED_TRACE(name.toStdString());
        QQuickItem* row = item(name.toUtf8().constData());
        ASSERT_NE(row, nullptr);
        const auto element = std::find_if(shownNow.begin(), shownNow.end(),
                                          [&](QAccessibleInterface* e) { return e->object() == row; });
        ASSERT_NE(element, shownNow.end()) << "the walk does not reach the row";
        const QString spoken = (*element)->text(QAccessible::Name);
        // Every line drawn in the row is said in its name.
        std::vector<QQuickItem*> lines;
        const auto drawnTexts = [&](QQuickItem* at, auto&& self) -> void {
            if (!at->isVisible()) return;
            if (at->inherits("QQuickText") && !at->property("text").toString().isEmpty()) lines.push_back(at);
            for (QQuickItem* child : at->childItems()) self(child, self);
        };
        drawnTexts(row, drawnTexts);
        ASSERT_GE(lines.size(), 2u) << "the row draws fewer lines than it holds";
        for (QQuickItem* line : lines) {
            QString said = line->property("text").toString();
            // A line's leading mark ("⚷ ", "◷ ") is drawn, not said.
            while (!said.isEmpty() && !said.front().isLetterOrNumber() && said.front() != u'@') said.remove(0, 1);
            EXPECT_TRUE(spoken.contains(said)) << line->objectName().toStdString() << " \"" << said.toStdString()
                                               << "\" is not in \"" << spoken.toStdString() << "\"";
        }
    }
    // No element of the walk lies inside a row.
    for (QAccessibleInterface* element : test::accessibleElements(*window_)) {
        auto* at = qobject_cast<QQuickItem*>(element->object());
        if (at == nullptr) continue;
        for (QQuickItem* up = at->parentItem(); up != nullptr; up = up->parentItem()) {
            if (std::find(rows.begin(), rows.end(), up->objectName()) == rows.end()) continue;
            ADD_FAILURE() << up->objectName().toStdString() << " holds the element "
                          << (at->objectName().isEmpty() ? at->metaObject()->className() : at->objectName().toStdString());
            break;
        }
    }
}

// The texts in named text styles are drawn twice as large at twice the
// user's text size: the page title and the cover's mark (large title), the
// settings page's footnotes and its diagnostics entry (body), the
// device-off text (body), the status block's connection line (subheadline)
// and notices (footnote), and a row's name (headline), preview (body) and
// caption lines. At that size they still end inside the page's margins:
// the status block and the rows grow with their lines, and the title keeps
// clear of the header's buttons.
// The settings switch's label is drawn by the stock control: in the body
// font at the user's text size, as the texts around it, and whole at twice
// the size: it wraps inside the page's margins rather than being cut.
TEST_F(ChatsHomeRenderTest, TheLoginSwitchsLabelFollowsTheUsersTextSize) {
    test::HandTextSize size(window_.get());
    view_.setSnapshot(at(MessagingPhase::online("s1")));
    test::drainEvents();
    click("chats-settings");
    QQuickItem* toggle = item("chats-show-login");
    ASSERT_NE(toggle, nullptr);
    QQuickItem* label = toggle->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(label, nullptr);
    ASSERT_EQ(label->property("text").toString(), QStringLiteral("Показывать логин в уведомлении"));
    // Drawn, in the body font at each size, never cut, and ending inside
    // the page's margin.
    QRect regular;
    for (const int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        size.say(scale);
        const test::DrawnText drawn = test::drawnText(*window_, label);
        ASSERT_FALSE(drawn.firstLine.isEmpty());
        EXPECT_EQ(label->property("font").value<QFont>().pixelSize(), 17 * scale);
        EXPECT_FALSE(label->property("truncated").toBool()) << "the label is cut";
        const QRectF box = label->mapRectToScene(QRectF(0, 0, label->width(), label->height()));
        EXPECT_LE(box.left() + label->property("contentWidth").toDouble(), window_->width() - 20 + 1)
            << "the label runs past the page's margin";
        if (scale == 1) regular = drawn.firstLine;
        else EXPECT_GE(drawn.firstLine.height(), 1.4 * regular.height()) << "its glyphs did not grow";
    }
}

TEST_F(ChatsHomeRenderTest, TheTextsFollowTheUsersTextSize) {
    test::HandTextSize size(window_.get());
    ChatsSnapshot s = at(MessagingPhase::online("s1"));
    s.notice = "Часы устройства отстают";
    s.guessingAttempts = 2;
    s.skipped = 1;
    s.chats = {
        ChatsRow{"anna", "Анна", ChatPreview::ofText("До встречи"), 1700000000000, 2, ChatKeyState::changed, true},
    };
    view_.setSnapshot(s);
    view_.setSettingsError(QStringLiteral("Настройку не удалось сохранить"));
    test::drainEvents();

    enum class Where { list, settings, cover, deviceOff };
    struct Case {
        const char* name;
        Where where;
    };
    const Case cases[] = {
        {"chats-page-title", Where::list},
        {"chats-connection", Where::list},
        {"chats-notice", Where::list},
        {"chats-guessing", Where::list},
        {"chats-skipped", Where::list},
        {"chats-row-name", Where::list},
        {"chats-row-time", Where::list},
        {"chats-row-login", Where::list},
        {"chats-row-preview", Where::list},
        {"chats-row-unread", Where::list},
        {"chats-row-key", Where::list},
        {"chats-row-queued", Where::list},
        {"chats-show-login-footnote", Where::settings},
        {"chats-settings-error", Where::settings},
        {"chats-diagnostics-label", Where::settings},
        {"chats-privacy-cover-title", Where::cover},
        {"chats-device-off-text", Where::deviceOff},
    };
    const ChatsSnapshot deviceOff =
        at(MessagingPhase::halted(HaltReason::unverifiedDeviceOff(DeviceOffReason::revoked)));
    const auto show = [&](Where where) {
        view_.setSnapshot(where == Where::deviceOff ? deviceOff : s);
        view_.setScenePhase(where == Where::cover ? 1 : 0);
        test::drainEvents();
        if (where == Where::settings && view_.page() != "settings") click("chats-settings");
        if (where == Where::list && view_.page() != "chats") click("chats-back");
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show(c.where);
        size.say(1.0);
        const test::DrawnText regular = test::drawnText(*window_, item(c.name));
        size.say(2.0);
        const test::DrawnText large = test::drawnText(*window_, item(c.name));
        ASSERT_FALSE(regular.firstLine.isEmpty());
        ASSERT_FALSE(large.firstLine.isEmpty());
        EXPECT_NEAR(test::growth(regular, large), 2.0, 0.4);
        EXPECT_LE(large.firstLine.right(), window_->width() - 16) << "cut at the page's edge";
    }

    // The row grows with its lines, and the title keeps clear of the lock
    // button.
    show(Where::list);
    // (The list's rows come back as the page slides in, later on a loaded
    // machine.)
    test::waitUntil([&] { return item("chats-row-anna") != nullptr; });
    QQuickItem* row = item("chats-row-anna");
    QQuickItem* lock = item("chats-lock");
    ASSERT_NE(row, nullptr);
    ASSERT_NE(lock, nullptr);
    // The layouts settle as the window is drawn.
    size.say(1.0);
    (void)window_->grabWindow();
    const double regularRow = row->height();
    size.say(2.0);
    (void)window_->grabWindow();
    EXPECT_GT(row->height(), 1.4 * regularRow);
    const QRect title = test::drawnText(*window_, item("chats-page-title")).firstLine;
    EXPECT_LT(title.right(), lock->mapToScene(QPointF(0, 0)).x());
    check("text-size-twice");
}

// At three times the text size in a short window, the device-off screen and
// the settings page scroll to their ends: the last control is whole in the
// window, the settings page's 20 below it. The device-off symbol is drawn,
// not read.
TEST_F(ChatsHomeRenderTest, LongPagesScrollToTheirEndWhole) {
    test::accessibilityOn();
    test::HandTextSize size(window_.get());
    window_->resize(420, 360);
    size.say(3.0);
    struct Case {
        const char* name;
        const char* page;
        const char* last;
        double below;
    };
    const Case cases[] = {
        {"device off", "chats-device-off", "chats-retry-connection", 0},
        {"settings", "chats-settings-page", "chats-diagnostics", 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.page) == "chats-device-off") {
            view_.setSnapshot(at(MessagingPhase::halted(HaltReason::unverifiedDeviceOff(DeviceOffReason::revoked))));
            test::drainEvents();
            EXPECT_TRUE(test::reachableNamed(*window_, view_.deviceOffText()));
            EXPECT_FALSE(test::reachableNamed(*window_, QStringLiteral("⚠"))) << "the symbol is read";
        } else {
            view_.setSnapshot(at(MessagingPhase::online("s1")));
            view_.setSettingsError(QStringLiteral("Настройку не удалось сохранить"));
            test::drainEvents();
            click("chats-settings");
        }
        // The layouts settle as the window is drawn.
        (void)window_->grabWindow();
        QQuickItem* page = item(c.page);
        ASSERT_TRUE(shown(page));
        auto* flick = page->property("contentItem").value<QQuickItem*>();
        ASSERT_NE(flick, nullptr);
        const double content = flick->property("contentHeight").toDouble();
        ASSERT_GT(content, flick->height()) << "the page fits: nothing to scroll";
        flick->setProperty("contentY", content - flick->height());
        test::drainEvents();
        ASSERT_NEAR(flick->property("contentY").toDouble(), content - flick->height(), 1) << "the page did not scroll";
        QQuickItem* last = item(c.last);
        ASSERT_TRUE(shown(last));
        const QRectF box = last->mapRectToItem(flick, QRectF(0, 0, last->width(), last->height()));
        EXPECT_GE(box.top(), 0);
        EXPECT_LE(box.bottom(), flick->height() - c.below + 1) << "the end of the page is out of reach";
    }
}

}  // namespace
}  // namespace qel
