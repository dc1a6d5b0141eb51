// The channels page's QML in an offscreen window over a scripted mailbox:
// each state's items by name, their texts and enabled states, and grabs
// that are not blank.

#include "QELChatUI/Channels/ClassicChannelsView.h"

#include "EmojiPixels.h"
#include "../Root/RootRender.h"
#include "AccessibleTree.h"
#include "KeyboardReach.h"
#include "FakeChannelsMailbox.h"
#include "MarkupProbe.h"
#include "TextScaleProbe.h"
#include "UnreadTexts.h"
#include "QELClassicMessaging/Files/ClassicFileLimits.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>

#include <QPointer>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

namespace qel {
namespace {

using namespace qel::testing;
using test::FakeChannelsMailbox;
using test::feedOf;
using test::textPost;

QString u(const char* text) { return QString::fromUtf8(text); }

class ChannelsPage : public ::testing::Test {
protected:
    std::shared_ptr<FakeChannelsMailbox> box = std::make_shared<FakeChannelsMailbox>();
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    ClassicChannelsView channels{box, clock};
    QQuickView window;

    void SetUp() override {
        // Read as a screen reader running beforehand reads it.
        test::accessibilityOn();
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        ClassicChannelPost file;
        file.id = "f1";
        file.author = "olga";
        file.timeMS = 500;
        file.content = ClassicChannelPost::File{"plan.pdf", 1536};
        box->feeds["news"] = feedOf("news", "Новости", {textPost("a1", "olga", "<b>not bold</b>"), file});
        box->found["@news"] = ClassicChannelInfo{"news", "Новости", "О главном", std::string("olga"), 0, false};
        channels.setOnline(true);
        window.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        window.setInitialProperties({{QStringLiteral("channels"), QVariant::fromValue(&channels)}});
        window.setResizeMode(QQuickView::SizeRootObjectToView);
        window.resize(430, 820);
        window.setSource(QUrl(QStringLiteral("qrc:/qt/qml/QEL/ChatUI/Qml/Channels/ClassicChannelsPage.qml")));
        ASSERT_EQ(window.status(), QQuickView::Ready)
            << (window.errors().isEmpty() ? std::string() : window.errors().first().toString().toStdString());
        window.show();
        test::drainEvents();
    }
    // A grab polishes the layouts, so new rows have their places before a click.
    void layOut() {
        test::drainEvents();
        (void)window.grabWindow();
    }
    bool enabled(const char* name) {
        QQuickItem* item = itemNamed(window, QString::fromUtf8(name));
        return item != nullptr && item->isEnabled();
    }
};

TEST_F(ChannelsPage, TheListPageWithACard) {
    EXPECT_EQ(box->calls, (std::vector<std::string>{"sync", "subscriptions"}));
    EXPECT_TRUE(shows(window, QStringLiteral("channel-subscriptions-empty")));
    EXPECT_EQ(textOf(window, QStringLiteral("channel-subscriptions-empty")), u("Подписок пока нет"));
    EXPECT_EQ(findNamed(window, QStringLiteral("channel-name"))->property("placeholderText").toString(),
              u("@имя канала"));
    click(window, QStringLiteral("channel-find"));
    test::drainEvents();
    EXPECT_EQ(textOf(window, QStringLiteral("channel-status")), u("Введите @имя канала"));

    channels.setTyped(QStringLiteral("@news"));
    click(window, QStringLiteral("channel-find"));
    test::drainEvents();
    ASSERT_TRUE(shows(window, QStringLiteral("channel-card")));
    EXPECT_FALSE(shows(window, QStringLiteral("channel-status")));
    EXPECT_EQ(textOf(window, QStringLiteral("channel-card-title")), u("Новости · @news"));
    EXPECT_EQ(textOf(window, QStringLiteral("channel-card-about")), u("О главном"));
    EXPECT_EQ(textOf(window, QStringLiteral("channel-card-count")), u("Подписчиков: 0"));
    EXPECT_TRUE(shows(window, QStringLiteral("channel-subscribe")));
    EXPECT_FALSE(shows(window, QStringLiteral("channel-open")));
    EXPECT_EQ(textOf(window, QStringLiteral("channel-subscribe")), u("Подписаться"));
    expectDrawn(window, "channels-card");

    // Offline: finding and subscribing wait, the field stays usable.
    channels.setOnline(false);
    test::drainEvents();
    EXPECT_FALSE(enabled("channel-find"));
    EXPECT_FALSE(enabled("channel-subscribe"));
    EXPECT_TRUE(enabled("channel-name"));
}

TEST_F(ChannelsPage, AChannelPageReadOnlyThenWritable) {
    box->held.insert("feed");
    channels.open(QStringLiteral("news"));
    test::drainEvents();
    // While the first load runs: the name as title, the spinner, no posts line.
    EXPECT_EQ(textOf(window, QStringLiteral("channel-title")), u("news"));
    EXPECT_EQ(textOf(window, QStringLiteral("channel-handle")), u("@news"));
    EXPECT_TRUE(shows(window, QStringLiteral("channel-busy")));
    EXPECT_FALSE(shows(window, QStringLiteral("channel-no-posts")));
    EXPECT_FALSE(shows(window, QStringLiteral("channel-about")));
    EXPECT_TRUE(shows(window, QStringLiteral("channel-read-only")));
    EXPECT_EQ(textOf(window, QStringLiteral("channel-read-only")),
              u("Писать в канал могут только его владелец и администраторы"));
    EXPECT_FALSE(enabled("channel-refresh"));
    box->release("feed");
    test::drainEvents();
    EXPECT_EQ(textOf(window, QStringLiteral("channel-title")), u("Новости"));
    ASSERT_TRUE(shows(window, QStringLiteral("channel-post-a1")));
    QQuickItem* post = itemNamed(window, QStringLiteral("channel-post-a1"));
    EXPECT_EQ(findUnder(post, QStringLiteral("channel-post-text"))->property("text").toString(), u("<b>not bold</b>"));
    EXPECT_EQ(findUnder(post, QStringLiteral("channel-post-text"))->property("textFormat").toInt(),
              static_cast<int>(Qt::PlainText));
    EXPECT_EQ(findUnder(post, QStringLiteral("channel-post-author"))->property("text").toString(), u("@olga"));
    QQuickItem* filePost = itemNamed(window, QStringLiteral("channel-post-f1"));
    ASSERT_NE(filePost, nullptr);
    EXPECT_EQ(findUnder(filePost, QStringLiteral("channel-post-text"))->property("text").toString(),
              QString::fromStdString("plan.pdf · " + ClassicFileLimits::shown(1536)));
    EXPECT_EQ(findUnder(filePost, QStringLiteral("channel-post-time"))->property("text").toString(), u("01.01 00:00"));
    EXPECT_EQ(textOf(window, QStringLiteral("channel-refresh")), u("Обновить"));
    EXPECT_EQ(textOf(window, QStringLiteral("channel-unsubscribe")), u("Отписаться"));
    EXPECT_TRUE(enabled("channel-refresh"));
    expectDrawn(window, "channels-read-only");

    box->mayWrite = true;
    channels.refresh();
    test::drainEvents();
    ASSERT_TRUE(shows(window, QStringLiteral("channel-draft")));
    EXPECT_FALSE(shows(window, QStringLiteral("channel-read-only")));
    EXPECT_EQ(findNamed(window, QStringLiteral("channel-draft"))->property("placeholderText").toString(),
              u("Сообщение"));
    EXPECT_FALSE(enabled("channel-send"));
    channels.setDraft(QStringLiteral("Hello"));
    test::drainEvents();
    EXPECT_TRUE(enabled("channel-send"));
    click(window, QStringLiteral("channel-send"));
    test::drainEvents();
    EXPECT_TRUE(shows(window, QStringLiteral("channel-post-p2")));
    expectDrawn(window, "channels-writable");
}

// A channel of 1,000 posts makes only the posts on the screen: opened, it
// shows its newest post, and scrolled to the top its first one under the
// title; the posts in between are made as the page reaches them.
TEST_F(ChannelsPage, ALongChannelMakesOnlyThePostsOnTheScreen) {
    std::vector<ClassicChannelPost> posts;
    for (int i = 0; i < 1000; ++i) posts.push_back(textPost("p" + std::to_string(i), "olga", "запись " + std::to_string(i)));
    box->feeds["news"] = feedOf("news", "Новости", posts);
    const auto onScreen = [&](const char* name) { return wholeOnScreen(window, QString::fromUtf8(name)); };
    channels.open(QStringLiteral("news"));
    layOut();
    layOut();
    EXPECT_TRUE(onScreen("channel-post-p999")) << "the newest post is not on the screen";
    expectOnlyTheView(window, window.rootObject(), u("channel-post-p"), "posts off the screen were made");

    ASSERT_TRUE(QMetaObject::invokeMethod(window.rootObject(), "positionViewAtBeginning"));
    layOut();
    layOut();
    EXPECT_TRUE(onScreen("channel-title"));
    EXPECT_TRUE(onScreen("channel-post-p0")) << "the first post is not made at the top";
    EXPECT_EQ(itemNamed(window, QStringLiteral("channel-post-p999")), nullptr) << "the newest post stayed made";
    expectOnlyTheView(window, window.rootObject(), u("channel-post-p"), "posts off the screen were made");

    // The scroll bar dragged to the foot jumps there in one step, without
    // the page's follow of its end: only what the foot shows is made.
    QQuickItem* page = window.rootObject();
    page->setProperty("toEnd", false);
    ASSERT_TRUE(page->setProperty("contentY", page->property("originY").toReal() +
                                                  page->property("contentHeight").toReal() - page->height()));
    layOut();
    layOut();
    expectOnlyTheView(window, window.rootObject(), u("channel-post-p"), "the jump made the posts it passed");
    EXPECT_EQ(itemNamed(window, QStringLiteral("channel-post-p0")), nullptr) << "the first post stayed made";
}

// A channel ten times as long as the window, from the keyboard: its posts
// hold no control, so Tab goes from the head's last control past them to
// the composer and Backtab back, each brought into the view, and the
// posts in between are never made on the way.
TEST_F(ChannelsPage, TabAndBacktabCrossALongChannelBetweenItsHeadAndItsComposer) {
    std::vector<ClassicChannelPost> posts;
    for (int i = 0; i < 1000; ++i) posts.push_back(textPost("p" + std::to_string(i), "olga", "запись " + std::to_string(i)));
    box->feeds["news"] = feedOf("news", "Новости", posts);
    box->mayWrite = true;
    channels.open(QStringLiteral("news"));
    layOut();
    layOut();
    QQuickItem* page = window.rootObject();
    ASSERT_GT(page->property("contentHeight").toReal(), 10 * page->height()) << "the channel is not ten windows long";
    window.requestActivate();
    ASSERT_TRUE(test::waitUntil([&] { return window.isActive(); }));
    struct Way {
        const char* from;
        bool forward;
        const char* to;
    };
    for (const Way& way : {Way{"channel-unsubscribe", true, "channel-draft"}, Way{"channel-draft", false, "channel-unsubscribe"}}) {
        SCOPED_TRACE(way.from);
        QQuickItem* from = itemNamed(window, QString::fromUtf8(way.from));
        ASSERT_NE(from, nullptr);
        from->forceActiveFocus(Qt::TabFocusReason);
        layOut();
        const std::vector<test::TabStop> stops =
            test::pressTabs(window, way.forward, 1, {page}, [](const QQuickItem*) { return false; });
        ASSERT_EQ(stops.size(), 1u);
        EXPECT_EQ(stops.front().names.value(0).toStdString(), way.to);
        EXPECT_TRUE(stops.front().inView) << way.to << " has the keyboard outside the view";
        expectOnlyTheView(window, window.rootObject(), u("channel-post-p"), "the keys made the posts they passed");
    }
}

// Emoji are drawn from the colour emoji font in a post and in the message
// field while it is typed in; the post is read, and the field keeps its
// text, as written. The default font has outline glyphs of its own for
// these emoji, which drew them black.
TEST_F(ChannelsPage, EmojiAreDrawnInColourInPostsAndTheField) {
    const QString written = u("ну \U0001F600 \U0001F602 \u2764\uFE0F 12");
    box->feeds["news"].posts.push_back(textPost("e1", "olga", written.toStdString()));
    box->mayWrite = true;
    channels.open(QStringLiteral("news"));
    layOut();
    struct Case {
        const char* place;
        const char* parent;  // nullptr: anywhere on the page
        const char* name;
        bool typed;          // a field the text is typed into, else a shown text
    };
    for (const Case& c : {Case{"a post", "channel-post-e1", "channel-post-text", false},
                          Case{"the message field", nullptr, "channel-draft", true}}) {
        SCOPED_TRACE(c.place);
        QObject* parent = c.parent ? findNamed(window, QString::fromUtf8(c.parent)) : window.contentItem();
        ASSERT_NE(parent, nullptr);
        auto* item = qobject_cast<QQuickItem*>(findUnder(parent, QString::fromUtf8(c.name)));
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(item->isVisible());
        if (c.typed) {
            item->setProperty("text", written);
            layOut();
            EXPECT_EQ(item->property("text").toString(), written) << "the field's text was changed";
            EXPECT_EQ(QString::fromStdString(channels.draft()), written) << "the draft is not what was typed";
        } else {
            EXPECT_EQ(QQmlProperty(item, u("Accessible.name"), qmlContext(item)).read().toString(), written)
                << "the post is not read as written";
            EXPECT_NEAR(item->height(), item->property("contentHeight").toDouble(), 1.0)
                << "the post is not as tall as its lines";
        }
        EXPECT_GT(test::colouredEmojiPixels(window.grabWindow(), item), 20) << "the emoji are not in colour";
    }
    expectDrawn(window, "channels-emoji");
}

// A refresh that brings a new post changes the feed row by row: the posts
// that stay keep their items (and whatever a reader was doing on them).
TEST_F(ChannelsPage, ARefreshKeepsThePostsThatStay) {
    channels.open(QStringLiteral("news"));
    layOut();
    const QPointer<QQuickItem> first = qobject_cast<QQuickItem*>(findNamed(window, QStringLiteral("channel-post-a1")));
    ASSERT_FALSE(first.isNull());
    box->feeds["news"].posts.push_back(textPost("a9", "olga", "ещё"));
    channels.refresh();
    ASSERT_TRUE(test::waitUntil([&] { return findNamed(window, QStringLiteral("channel-post-a9")) != nullptr; }))
        << "the new post is not shown";
    layOut();
    EXPECT_FALSE(first.isNull()) << "the post's row was made anew";
    EXPECT_EQ(findNamed(window, QStringLiteral("channel-post-a1")), first.data());
}

TEST_F(ChannelsPage, ANewLastPostScrollsToTheEnd) {
    std::vector<ClassicChannelPost> many;
    for (int i = 0; i < 30; ++i) many.push_back(textPost("m" + std::to_string(i), "olga", "post " + std::to_string(i)));
    box->feeds["long"] = feedOf("long", "Длинный", many);
    box->subscriptions = {{"long", "Длинный"}};
    channels.reload();
    layOut();
    QObject* flick = window.rootObject();
    EXPECT_TRUE(flick->property("atYBeginning").toBool());
    channels.open(QStringLiteral("long"));
    layOut();
    layOut();
    const auto atEnd = [&] {
        (void)window.grabWindow();
        return flick->property("contentHeight").toReal() > flick->property("height").toReal() &&
               flick->property("atYEnd").toBool();
    };
    EXPECT_TRUE(test::waitUntil(atEnd, std::chrono::seconds(5)))
        << flick->property("contentY").toReal() << " of " << flick->property("contentHeight").toReal() << " in "
        << flick->property("height").toReal();
    // Back on the list page nothing scrolls by itself.
    flick->setProperty("contentY", flick->property("originY").toReal());
    channels.close();
    layOut();
    EXPECT_TRUE(flick->property("atYBeginning").toBool());
}

// Every text the page shows is read by a screen reader: the list with a
// found channel and its status line, and a channel's page with its posts;
// the page's headings read as headings.
TEST_F(ChannelsPage, EveryShownTextIsRead) {
    const auto heading = [&](const char* name) {
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(itemNamed(window, QString::fromUtf8(name)));
        return element != nullptr && test::reachable(window, element->object()) &&
               element->role() == QAccessible::Heading && !element->text(QAccessible::Name).isEmpty();
    };
    click(window, QStringLiteral("channel-find"));
    layOut();
    ASSERT_TRUE(shows(window, QStringLiteral("channel-status")));
    ASSERT_TRUE(shows(window, QStringLiteral("channel-subscriptions-empty")));
    EXPECT_EQ(test::unreadTexts(window), std::vector<std::string>{}) << "the list";
    EXPECT_TRUE(test::reachableNamed(window, u("Введите @имя канала")));
    EXPECT_TRUE(test::reachableNamed(window, u("Подписок пока нет")));

    channels.setTyped(QStringLiteral("@news"));
    click(window, QStringLiteral("channel-find"));
    layOut();
    ASSERT_TRUE(shows(window, QStringLiteral("channel-card")));
    EXPECT_EQ(test::unreadTexts(window), std::vector<std::string>{}) << "the found card";
    EXPECT_TRUE(heading("channel-card-title"));
    EXPECT_TRUE(test::reachableNamed(window, u("Подписчиков: 0")));

    channels.open(QStringLiteral("news"));
    layOut();
    ASSERT_TRUE(shows(window, QStringLiteral("channel-post-a1")));
    ASSERT_TRUE(shows(window, QStringLiteral("channel-read-only")));
    EXPECT_EQ(test::unreadTexts(window), std::vector<std::string>{}) << "the channel";
    EXPECT_TRUE(heading("channel-title"));
    EXPECT_TRUE(test::reachableNamed(window, u("<b>not bold</b>")));
    EXPECT_TRUE(test::reachableNamed(window, u("Писать в канал могут только его владелец и администраторы")));
}

TEST_F(ChannelsPage, TheLeaveConfirmation) {
    box->subscriptions = {{"news", "Новости"}};
    channels.reload();
    test::drainEvents();
    ASSERT_TRUE(shows(window, QStringLiteral("channel-row-news")));
    layOut();
    EXPECT_GT(itemNamed(window, QStringLiteral("channel-row-news"))->width(), 200);
    // The row reads as its channel's title; no button of the page is nameless.
    QAccessibleInterface* row =
        QAccessible::queryAccessibleInterface(itemNamed(window, QStringLiteral("channel-row-news")));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(test::reachable(window, row->object()));
    EXPECT_EQ(test::spokenName(row), QString::fromUtf8("Новости"));
    EXPECT_EQ(test::unnamedButtons(window), std::vector<std::string>{});
    click(window, QStringLiteral("channel-row-news"));
    test::drainEvents();
    ASSERT_EQ(channels.opened(), std::optional<std::string>("news"));
    click(window, QStringLiteral("channel-unsubscribe"));
    test::drainEvents();
    QObject* dialog = findNamed(window, QStringLiteral("channel-leave-dialog"));
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return dialog->property("opened").toBool(); }, std::chrono::seconds(5)));
    EXPECT_EQ(dialog->property("title").toString(), u("Отписаться от канала «Новости»?"));
    expectDrawn(window, "channels-leave");
    // While the question is open only it is read: the page is not.
    EXPECT_EQ(test::reachableUnder(window, window.rootObject()), 0);
    EXPECT_TRUE(test::reachable(window, itemNamed(window, QStringLiteral("channel-leave-cancel"))));
    ASSERT_TRUE(QMetaObject::invokeMethod(findNamed(window, QStringLiteral("channel-leave-cancel")), "clicked"));
    test::drainEvents();
    EXPECT_FALSE(channels.confirmLeave());
    EXPECT_EQ(channels.opened(), std::optional<std::string>("news"));
    EXPECT_TRUE(test::waitUntil([&] { return !dialog->property("visible").toBool(); }, std::chrono::seconds(5)));
    EXPECT_GT(test::reachableUnder(window, window.rootObject()), 0) << "the page is read again";

    channels.setConfirmLeave(true);
    ASSERT_TRUE(test::waitUntil([&] { return dialog->property("opened").toBool(); }, std::chrono::seconds(5)));
    ASSERT_TRUE(QMetaObject::invokeMethod(findNamed(window, QStringLiteral("channel-leave-confirm")), "clicked"));
    test::drainEvents();
    EXPECT_FALSE(channels.opened().has_value());
    EXPECT_TRUE(shows(window, QStringLiteral("channel-subscriptions-empty")));
    EXPECT_EQ(box->count("unsubscribe news"), 1);
}

// A channel's owner writes markup into its title, its description, a post
// and the author's name: the list row, the channel's page, the post and the
// leave question draw the characters as they are and fetch nothing.
TEST_F(ChannelsPage, MarkupFromTheOwnerIsDrawnAsText) {
    test::MarkupListener listener;
    for (const test::MarkupCase& c : test::markupCases()) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string("m") + std::to_string(&c - test::markupCases().data());
        const QString text = c.text(listener.url(QString::fromStdString("channel-" + name)));
        const std::string markup = text.toStdString();
        box->subscriptions = {{name, markup}};
        box->feeds[name] = feedOf(name, markup, {textPost("p1", markup, markup)});
        box->feeds[name].about = markup;
        channels.reload();
        test::drainEvents();
        ASSERT_TRUE(shows(window, QString::fromStdString("channel-row-" + name)));
        layOut();
        QQuickItem* row = itemNamed(window, QString::fromStdString("channel-row-" + name));
        test::expectDrawnPlain(qobject_cast<QQuickItem*>(findUnder(row, QStringLiteral("channel-row-title"))), text, "row");
        click(window, QString::fromStdString("channel-row-" + name));
        test::drainEvents();
        ASSERT_TRUE(shows(window, QStringLiteral("channel-post-p1")));
        layOut();
        test::expectDrawnPlain(itemNamed(window, QStringLiteral("channel-title")), text, "title");
        test::expectDrawnPlain(itemNamed(window, QStringLiteral("channel-about")), text, "about");
        QQuickItem* post = itemNamed(window, QStringLiteral("channel-post-p1"));
        test::expectDrawnPlain(qobject_cast<QQuickItem*>(findUnder(post, QStringLiteral("channel-post-text"))), text, "post");
        test::expectDrawnPlain(qobject_cast<QQuickItem*>(findUnder(post, QStringLiteral("channel-post-author"))), text,
                         "author");
        click(window, QStringLiteral("channel-unsubscribe"));
        QObject* dialog = findNamed(window, QStringLiteral("channel-leave-dialog"));
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return dialog->property("opened").toBool(); }, std::chrono::seconds(5)));
        layOut();
        test::expectDrawnPlain(itemNamed(window, QStringLiteral("channel-leave-question")), text, "leave question");
        channels.setConfirmLeave(false);
        ASSERT_TRUE(test::waitUntil([&] { return !dialog->property("visible").toBool(); }, std::chrono::seconds(5)));
        click(window, QStringLiteral("channel-back"));
        test::drainEvents();
    }
    test::expectNothingFetched(window.rootObject(), listener);
}

// Every text of the page is in a named text style (or the body style): at
// twice the user's text size each is drawn twice as large, on the list
// page, on the found card, in a subscription row and on a channel's page
// with its posts, and each still ends inside the column, the card and the
// rows growing with their lines.
TEST_F(ChannelsPage, TheTextsFollowTheUsersTextSize) {
    test::HandTextSize size(&window);
    box->feeds["news"].about = "О главном";
    box->feeds["quiet"] = feedOf("quiet", "Тишина");
    struct Stage {
        const char* name;
        std::function<void()> show;
        std::vector<const char*> texts;
    };
    const Stage stages[] = {
        {"the list page",
         [&] { click(window, QStringLiteral("channel-find")); },
         {"channel-search-title", "channel-search-hint", "channel-subscriptions-title", "channel-subscriptions-empty",
          "channel-status"}},
        {"the found card",
         [&] {
             channels.setTyped(QStringLiteral("@news"));
             click(window, QStringLiteral("channel-find"));
         },
         {"channel-card-title", "channel-card-about", "channel-card-count"}},
        {"a subscription row",
         [&] {
             box->subscriptions = {{"news", "Новости"}};
             channels.reload();
         },
         {"channel-row-title", "channel-row-handle"}},
        {"a channel's page",
         [&] { channels.open(QStringLiteral("news")); },
         {"channel-back-label", "channel-title", "channel-handle", "channel-about", "channel-post-author",
          "channel-post-time", "channel-post-text", "channel-read-only"}},
        {"a channel without posts",
         [&] {
             channels.close();
             layOut();
             channels.open(QStringLiteral("quiet"));
         },
         {"channel-no-posts"}},
    };
    for (const Stage& stage : stages) {
        SCOPED_TRACE(stage.name);
        size.say(1.0);
        layOut();
        stage.show();
        ASSERT_TRUE(test::waitUntil([&] { return !channels.busy(); }));
        layOut();
        for (const char* name : stage.texts) {
            SCOPED_TRACE(name);
            QQuickItem* text = itemNamed(window, QString::fromUtf8(name));
            ASSERT_NE(text, nullptr);
            ASSERT_TRUE(text->isVisible());
            size.say(1.0);
            const test::DrawnText regular = test::drawnText(window, text);
            size.say(2.0);
            const test::DrawnText large = test::drawnText(window, text);
            ASSERT_FALSE(regular.firstLine.isEmpty());
            ASSERT_FALSE(large.firstLine.isEmpty());
            EXPECT_NEAR(test::growth(regular, large), 2.0, 0.4);
            EXPECT_LE(large.firstLine.right(), window.width() - 20) << "cut at the column's edge";
        }
    }
    expectDrawn(window, "channels-text-size-twice");
}

}  // namespace
}  // namespace qel
