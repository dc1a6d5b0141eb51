// End to end: the root view's My data page over a real client model,
// account and mailbox against a real qel-stand with two storage-node
// processes, on loopback TLS. A file sent in a chat shows as a tile in the
// device zone once the cloud is opened behind a new code, and its tile's
// menu copies it up: the tile moves to the zone of both places and the
// cloud lists one more copy.
#include "../EndToEnd/EndToEndSide.h"
#include "QELChatUI/Horizon/ClassicHorizonView.h"

#include <fstream>

namespace qel::testing {
namespace {

TEST(HorizonPageEndToEnd, AChatFileShowsAsATileAndGoesUpToTheCloud) {
    useWordList();
    LiveStand stand({"--test-mode", "--cloud-nodes", "2", "--cloud-node-wait", "1"});
    const std::string ann = "ann_mydata";
    const std::string ben = "ben_mydata";
    auto standUp = std::make_shared<std::atomic<bool>>(true);
    Side a(stand, ann, standUp);
    Side b(stand, ben, standUp);
    ASSERT_TRUE(a.ready);
    ASSERT_TRUE(b.ready);
    TempDir files;
    const std::filesystem::path sent = files.path() / "plan.pdf";
    {
        std::ofstream out(sent, std::ios::binary);
        out << "%PDF-1.4 a small plan";
    }

    ASSERT_TRUE(b.front());
    ASSERT_TRUE(b.signedIn());
    ASSERT_TRUE(a.front());
    ASSERT_TRUE(a.signedIn());
    onRuntime(*a.runtime, a.model->mailbox()->addContact(ben));
    onRuntime(*b.runtime, b.model->mailbox()->addContact(ann));
    ASSERT_EQ(a.model->mailbox()->cloudAccess(), ClassicCloudAccess::copyOnly);

    // Ann sends the file in her chat with Ben.
    a.view()->openConversation(QString::fromStdString(ben));
    ASSERT_TRUE(a.showing(QStringLiteral("conversation-screen")));
    ASSERT_TRUE(a.composerReady());
    ClassicConversationView* conversation = a.view()->conversation();
    ASSERT_NE(conversation, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return conversation->canAttach(); }, longWait));
    findNamed(*a.window, QStringLiteral("conversation-screen"))->setProperty("fileDialogs", false);
    conversation->importFile(sent);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto chats = a.model->chatPreviews();
            return !chats.empty() && chats.front().lastStatus && *chats.front().lastStatus != MessageStatus::queued;
        },
        longWait));

    // The My data page from the settings page.
    a.view()->open(ClassicClientPageKind::Kind::Cloud);
    ASSERT_TRUE(a.showing(QStringLiteral("horizon-screen")));
    ClassicHorizonView* screen = a.view()->horizon();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(a.view()->pageTitle(), QStringLiteral("Мои данные"));
    ASSERT_TRUE(a.showing(QStringLiteral("horizon-create")));
    EXPECT_EQ(textOf(*a.window, QStringLiteral("horizon-gate-title")), QStringLiteral("Откройте облако один раз"));

    // A new code, typed back in.
    click(*a.window, QStringLiteral("horizon-create"));
    ASSERT_TRUE(a.showing(QStringLiteral("horizon-offer")));
    const QString code = textOf(*a.window, QStringLiteral("horizon-offer-code"));
    ASSERT_TRUE(code.startsWith(QStringLiteral("QELC1-"))) << code.toStdString();
    itemNamed(*a.window, QStringLiteral("horizon-code"))->setProperty("text", code);
    test::drainEvents();
    click(*a.window, QStringLiteral("horizon-enter"));
    ASSERT_TRUE(a.showing(QStringLiteral("horizon-board")));

    // The sent file: one tile in the device zone.
    ASSERT_TRUE(a.textBecomes(QStringLiteral("horizon-zone-2-count"), QStringLiteral("1")))
        << textOf(*a.window, QStringLiteral("horizon-status")).toStdString();
    ASSERT_EQ(screen->desk()->things().size(), 1u);
    const HorizonThing tile = screen->desk()->things().front();
    EXPECT_EQ(tile.name, "plan.pdf");
    EXPECT_EQ(tile.person, ben);
    EXPECT_EQ(tile.place, HorizonPlace::phone);
    const QString tileName = QStringLiteral("horizon-tile-") + QString::fromStdString(tile.id);
    ASSERT_TRUE(a.showing(tileName));
    EXPECT_EQ(textOf(*a.window, tileName + QStringLiteral("-caption")), QStringLiteral("plan.pdf"));
    EXPECT_EQ(textOf(*a.window, QStringLiteral("horizon-zone-0-count")), QStringLiteral("0"));
    EXPECT_EQ(textOf(*a.window, QStringLiteral("horizon-zone-1-count")), QStringLiteral("0"));
    expectDrawn(*a.window, "e2e-horizon-device");

    // Its menu copies it up.
    QQuickItem* item = itemNamed(*a.window, tileName);
    const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mouseClick(a.window.get(), Qt::RightButton, Qt::NoModifier, at);
    test::drainEvents();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            QObject* menu = findNamed(*a.window, QStringLiteral("horizon-tile-menu"));
            return menu != nullptr && menu->property("opened").toBool();
        },
        longWait));
    EXPECT_EQ(textOf(*a.window, QStringLiteral("horizon-tile-menu-1")), QStringLiteral("Скопировать в облако"));
    click(*a.window, QStringLiteral("horizon-tile-menu-1"));
    ASSERT_TRUE(a.textBecomes(QStringLiteral("horizon-status"),
                              QStringLiteral("Копия в облаке. Оригинал остался на устройстве.")))
        << textOf(*a.window, QStringLiteral("horizon-status")).toStdString();
    ASSERT_TRUE(a.textBecomes(QStringLiteral("horizon-zone-1-count"), QStringLiteral("1")));
    EXPECT_EQ(textOf(*a.window, QStringLiteral("horizon-zone-2-count")), QStringLiteral("0"));
    ASSERT_EQ(screen->desk()->things().size(), 1u);
    const HorizonThing moved = screen->desk()->things().front();
    EXPECT_EQ(moved.place, HorizonPlace::both);
    ASSERT_TRUE(moved.copy.has_value());
    EXPECT_TRUE(moved.original);
    EXPECT_EQ(moved.person, ben);

    // The cloud lists the copy: "Обновить" walks the listing and keeps it.
    screen->choose(QStringLiteral("refresh"));
    ASSERT_TRUE(test::waitUntil([&] { return screen->desk()->idle(); }, longWait));
    test::drainEvents();
    ASSERT_EQ(screen->desk()->things().size(), 1u);
    EXPECT_EQ(screen->desk()->things().front().copy, moved.copy);
    EXPECT_EQ(screen->desk()->things().front().place, HorizonPlace::both);
    expectDrawn(*a.window, "e2e-horizon-both");

    // Leaving the page drops the screen.
    a.view()->back();
    ASSERT_TRUE(test::waitUntil([&] { return a.view()->horizon() == nullptr; }, longWait));
}

}  // namespace
}  // namespace qel::testing
