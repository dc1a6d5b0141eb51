// Groups through the screens: two people with real accounts, mailboxes and
// client models against one real qel-stand over loopback TLS, each with the
// root view's QML offscreen. Alice, a confirmed contact of Bob, creates
// "Проект" with him on the groups page; Bob sees the invitation card,
// joins, and each one's post shows in both open-group screens, where every
// text (the authors' names on their cards above all) reads in both looks.

#include "../EndToEnd/EndToEndSide.h"
#include "../Root/ContrastProbe.h"

#include <set>
#include <string>

namespace qel::testing {
namespace {

QString u(const char* text) { return QString::fromUtf8(text); }

// The record card whose text is `text`, or null.
QQuickItem* recordUnder(QQuickItem* item, const QString& text) {
    if (item == nullptr) return nullptr;
    for (QQuickItem* child : item->childItems()) {
        if (child->objectName().startsWith(QStringLiteral("group-record-")) && child->isVisible()) {
            QObject* shown = findUnder(child, QStringLiteral("group-record-text"));
            if (shown != nullptr && shown->property("text").toString() == text) return child;
        }
        if (QQuickItem* found = recordUnder(child, text)) return found;
    }
    return nullptr;
}

bool recordShows(Side& side, const QString& text) {
    return test::waitUntil([&] { return recordUnder(side.window->contentItem(), text) != nullptr; }, longWait);
}

// From the chat list to the groups page, through the settings page.
bool openGroups(Side& side) {
    side.view()->open(ClassicClientPageKind::Kind::Settings);
    if (!side.showing(QStringLiteral("groups-open"))) return false;
    click(*side.window, QStringLiteral("groups-open"));
    return side.showing(QStringLiteral("group-list-title"));
}

bool post(Side& side, const QString& text) {
    if (!side.showing(QStringLiteral("group-draft"))) return false;
    side.view()->groups()->setDraft(text);
    test::drainEvents();
    if (!test::waitUntil([&] { return itemNamed(*side.window, QStringLiteral("group-send"))->isEnabled(); }, longWait)) {
        return false;
    }
    click(*side.window, QStringLiteral("group-send"));
    return true;
}

std::string fingerprintOf(Side& side) {
    return onRuntime(*side.runtime, side.device.account->session()).fingerprint;
}

TEST(GroupsEndToEnd, ACreatedGroupIsJoinedAndPostsReachBothScreens) {
    useWordList();
    LiveStand stand;
    const std::string alice = "alice_gr";
    const std::string bob = "bob_gr";
    auto standUp = std::make_shared<std::atomic<bool>>(true);
    Side a(stand, alice, standUp);
    Side b(stand, bob, standUp);
    ASSERT_TRUE(a.ready);
    ASSERT_TRUE(b.ready);
    ASSERT_TRUE(a.front());
    ASSERT_TRUE(a.signedIn());
    ASSERT_TRUE(b.front());
    ASSERT_TRUE(b.signedIn());

    // Confirmed contacts both ways: only those get the group's key.
    onRuntime(*a.runtime, a.model->mailbox()->addContact(bob));
    onRuntime(*b.runtime, b.model->mailbox()->addContact(alice));
    onRuntime(*a.runtime, a.model->mailbox()->confirm(bob, fingerprintOf(b)));
    onRuntime(*b.runtime, b.model->mailbox()->confirm(alice, fingerprintOf(a)));

    // Alice makes the group on her page and finds herself in it.
    ASSERT_TRUE(a.front());
    ASSERT_TRUE(openGroups(a));
    ASSERT_TRUE(a.showing(QStringLiteral("group-list-empty")));
    EXPECT_EQ(textOf(*a.window, QStringLiteral("group-list-empty")),
              u("Групп пока нет. Приглашения в группы появятся здесь."));
    ASSERT_TRUE(test::waitUntil([&] { return itemNamed(*a.window, QStringLiteral("group-new"))->isEnabled(); }, longWait));
    click(*a.window, QStringLiteral("group-new"));
    ASSERT_TRUE(a.showing(QStringLiteral("group-form")));
    a.view()->groups()->setNewTitle(u("Проект"));
    a.view()->groups()->setNewLogins(QString::fromStdString(bob));
    test::drainEvents();
    (void)a.window->grabWindow();
    click(*a.window, QStringLiteral("group-create"));
    ASSERT_TRUE(a.textBecomes(QStringLiteral("group-title"), u("Проект")));
    ASSERT_TRUE(a.showing(QStringLiteral("group-draft")));
    EXPECT_FALSE(a.view()->groups()->status().has_value()) << *a.view()->groups()->status();
    expectDrawn(*a.window, "groups-e2e-created");

    // Bob's page shows the invitation card; he joins.
    ASSERT_TRUE(b.front());
    ASSERT_TRUE(openGroups(b));
    ASSERT_TRUE(b.showing(QStringLiteral("group-invitations")));
    QObject* headline = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            headline = findNamed(*b.window, QStringLiteral("group-invitation-headline"));
            return headline != nullptr;
        },
        longWait));
    EXPECT_EQ(headline->property("text").toString(), u("Вас пригласили в группу «Проект» (@alice_gr)"));
    expectDrawn(*b.window, "groups-e2e-invited");
    QObject* join = findNamed(*b.window, QStringLiteral("group-join"));
    ASSERT_NE(join, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return qobject_cast<QQuickItem*>(join)->isEnabled(); }, longWait));
    ASSERT_TRUE(QMetaObject::invokeMethod(join, "clicked"));
    ASSERT_TRUE(b.textBecomes(QStringLiteral("group-title"), u("Проект")));
    ASSERT_TRUE(b.showing(QStringLiteral("group-draft")));
    EXPECT_FALSE(shows(*b.window, QStringLiteral("group-invitations")));

    // Alice posts: the post shows on her screen and on Bob's.
    ASSERT_TRUE(a.front());
    ASSERT_TRUE(post(a, u("Привет всем")));
    ASSERT_TRUE(recordShows(a, u("Привет всем")));
    ASSERT_TRUE(b.front());
    ASSERT_TRUE(recordShows(b, u("Привет всем")));
    QQuickItem* arrived = recordUnder(b.window->contentItem(), u("Привет всем"));
    ASSERT_NE(arrived, nullptr);
    EXPECT_EQ(findUnder(arrived, QStringLiteral("group-record-author"))->property("text").toString(), u("@alice_gr"));

    // Bob answers: his post reaches Alice's open group.
    ASSERT_TRUE(post(b, u("И тебе привет")));
    ASSERT_TRUE(recordShows(b, u("И тебе привет")));
    ASSERT_TRUE(a.front());
    ASSERT_TRUE(recordShows(a, u("И тебе привет")));
    expectDrawn(*a.window, "groups-e2e-posts");

    // Alice's open group in both looks: her own name on her own card, Bob's
    // on his, and every other text and button, read from their glyphs.
    for (const char* look : {"light", "dark"}) {
        SCOPED_TRACE(look);
        a.appearance->setText(QString::fromUtf8(look));
        test::drainEvents();
        ASSERT_EQ(a.view()->dark(), std::string(look) == "dark");
        (void)a.window->grabWindow();
        test::drainEvents();
        expectDrawn(*a.window, std::string("groups-e2e-posts-") + look);
        const QImage grab = a.window->grabWindow();
        std::set<std::string> authors;
        for (const TextReading& r : readTexts(*a.window, grab)) {
            if (r.name == "group-record-author") authors.insert(r.text);
            EXPECT_GE(r.glyph, 4.5) << r.name << " \"" << r.text << "\" on " << r.ground.name().toStdString();
        }
        EXPECT_TRUE(authors.count("@" + alice)) << "the user's own name was read";
        EXPECT_TRUE(authors.count("@" + bob)) << "the other's name was read";
        for (const ButtonReading& r : readButtons(*a.window, grab)) {
            EXPECT_GE(r.legibility(), 4.5) << r.name << " \"" << r.text << "\": " << r.ink.name().toStdString() << " on "
                                           << r.ground.name().toStdString();
        }
    }
}

}  // namespace
}  // namespace qel::testing
