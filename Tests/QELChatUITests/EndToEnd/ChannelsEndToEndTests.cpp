// Channels through the screens: two people with real accounts, mailboxes
// and client models against one real qel-stand, each with the root view's
// QML offscreen. Ann owns a channel the stand's test operations made; she
// finds it on the channels page, subscribes and posts; Ben finds it,
// subscribes, reads her posts (the later one pushed), may not write, and
// leaves after the confirmation.

#include "EndToEndSide.h"

namespace qel::testing {
namespace {

QString u(const char* text) { return QString::fromUtf8(text); }

// The post row whose text is `text`, or null.
QQuickItem* postUnder(QQuickItem* item, const QString& text) {
    if (item == nullptr) return nullptr;
    for (QQuickItem* child : item->childItems()) {
        if (child->objectName().startsWith(QStringLiteral("channel-post-")) && child->isVisible()) {
            QObject* shown = findUnder(child, QStringLiteral("channel-post-text"));
            if (shown != nullptr && shown->property("text").toString() == text) return child;
        }
        if (QQuickItem* found = postUnder(child, text)) return found;
    }
    return nullptr;
}

bool postShows(Side& side, const QString& text) {
    return test::waitUntil([&] { return postUnder(side.window->contentItem(), text) != nullptr; }, longWait);
}

// From the chat list to the channels page, through the settings page.
bool openChannels(Side& side) {
    side.view()->open(ClassicClientPageKind::Kind::Settings);
    if (!side.showing(QStringLiteral("channels-open"))) return false;
    click(*side.window, QStringLiteral("channels-open"));
    return side.showing(QStringLiteral("channel-name"));
}

// Finds a channel by the name typed into the search field.
bool findChannel(Side& side, const QString& typed) {
    QObject* field = findNamed(*side.window, QStringLiteral("channel-name"));
    if (field == nullptr) return false;
    side.view()->channels()->setTyped(typed);
    test::drainEvents();
    if (!test::waitUntil([&] { return itemNamed(*side.window, QStringLiteral("channel-find"))->isEnabled(); }, longWait)) {
        return false;
    }
    click(*side.window, QStringLiteral("channel-find"));
    return side.showing(QStringLiteral("channel-card"));
}

void makeChannel(const LiveStand& stand, const std::string& owner) {
    asio::io_context io;
    const ClassicLink link = stand.probe(io);
    const ProbeAnswer made = ask(io, link, "test_channel",
                                 {{"name", CanonicalValue(std::string("news"))},
                                  {"owner", CanonicalValue(owner)},
                                  {"title", CanonicalValue(std::string("Новости"))},
                                  {"about", CanonicalValue(std::string("Всё подряд"))}});
    link.channel->close();
    io.restart();
    io.run_for(std::chrono::seconds(5));
    ASSERT_TRUE(made.reply) << made.refused;
}

TEST(ChannelsEndToEnd, OwnerPostsAndAReaderFollows) {
    useWordList();
    LiveStand stand;
    const std::string ann = "ann_ch";
    const std::string ben = "ben_ch";
    auto standUp = std::make_shared<std::atomic<bool>>(true);
    Side a(stand, ann, standUp);
    Side b(stand, ben, standUp);
    ASSERT_TRUE(a.ready);
    ASSERT_TRUE(b.ready);
    makeChannel(stand, ann);

    // Ann finds her channel, subscribes and posts.
    ASSERT_TRUE(a.front());
    ASSERT_TRUE(a.signedIn());
    ASSERT_TRUE(openChannels(a));
    EXPECT_EQ(textOf(*a.window, QStringLiteral("channel-subscriptions-empty")), u("Подписок пока нет"));
    ASSERT_TRUE(findChannel(a, QStringLiteral(" @News ")));
    EXPECT_EQ(textOf(*a.window, QStringLiteral("channel-card-title")), u("Новости · @news"));
    EXPECT_EQ(textOf(*a.window, QStringLiteral("channel-card-about")), u("Всё подряд"));
    EXPECT_EQ(textOf(*a.window, QStringLiteral("channel-card-count")), u("Подписчиков: 0"));
    expectDrawn(*a.window, "channels-card");
    click(*a.window, QStringLiteral("channel-subscribe"));
    ASSERT_TRUE(a.textBecomes(QStringLiteral("channel-title"), u("Новости")));
    ASSERT_TRUE(a.showing(QStringLiteral("channel-draft")));
    ASSERT_TRUE(a.showing(QStringLiteral("channel-no-posts")));
    a.view()->channels()->setDraft(QStringLiteral("Первая запись"));
    test::drainEvents();
    click(*a.window, QStringLiteral("channel-send"));
    ASSERT_TRUE(postShows(a, QStringLiteral("Первая запись")));
    EXPECT_TRUE(a.view()->channels()->draft().empty());
    expectDrawn(*a.window, "channels-owner");

    // Ben finds it with one subscriber, subscribes and reads Ann's post; he
    // may not write.
    ASSERT_TRUE(b.front());
    ASSERT_TRUE(b.signedIn());
    ASSERT_TRUE(openChannels(b));
    ASSERT_TRUE(findChannel(b, QStringLiteral("@news")));
    EXPECT_EQ(textOf(*b.window, QStringLiteral("channel-card-count")), u("Подписчиков: 1"));
    click(*b.window, QStringLiteral("channel-subscribe"));
    ASSERT_TRUE(postShows(b, QStringLiteral("Первая запись")));
    ASSERT_TRUE(b.showing(QStringLiteral("channel-read-only")));
    EXPECT_EQ(textOf(*b.window, QStringLiteral("channel-read-only")),
              u("Писать в канал могут только его владелец и администраторы"));
    EXPECT_FALSE(shows(*b.window, QStringLiteral("channel-draft")));

    // Ann's next post reaches Ben's open page by itself.
    ASSERT_TRUE(a.front());
    a.view()->channels()->setDraft(QStringLiteral("Вторая запись"));
    test::drainEvents();
    click(*a.window, QStringLiteral("channel-send"));
    ASSERT_TRUE(postShows(a, QStringLiteral("Вторая запись")));
    ASSERT_TRUE(b.front());
    ASSERT_TRUE(postShows(b, QStringLiteral("Вторая запись")));
    expectDrawn(*b.window, "channels-reader");

    // Ben leaves after the confirmation: back to an empty list.
    click(*b.window, QStringLiteral("channel-unsubscribe"));
    QObject* dialog = findNamed(*b.window, QStringLiteral("channel-leave-dialog"));
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return dialog->property("opened").toBool(); }, longWait));
    EXPECT_EQ(dialog->property("title").toString(), u("Отписаться от канала «Новости»?"));
    ASSERT_TRUE(QMetaObject::invokeMethod(findNamed(*b.window, QStringLiteral("channel-leave-confirm")), "clicked"));
    ASSERT_TRUE(b.showing(QStringLiteral("channel-subscriptions-empty")));
    EXPECT_FALSE(b.view()->channels()->opened().has_value());
}

}  // namespace
}  // namespace qel::testing
