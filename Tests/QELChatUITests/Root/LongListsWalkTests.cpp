// The app's long lists from the keyboard, walked in the app's own window
// over a real session as the controls walk walks the group: each list grown
// to ten times the rows the window shows through the session, its desks or
// their substitutes, then every row holding a control reached by Tab from
// the stop before the list to the one after it and by Backtab back, each
// in the list's view as it is reached, and the screen's controls working
// as in a short list.

#include "../Horizon/HorizonPlayFakes.h"
#include "BluetoothScenes.h"
#include "CloudCopyScenes.h"
#include "ControlsWork.h"
#include "HomeScenes.h"
#include "LegibleStand.h"
#include "ScriptErrors.h"

#include "QELChatUI/Channels/ClassicChannelsView.h"
#include "QELChatUI/Cloud/ClassicCloudPanel.h"
#include "QELChatUI/Conversation/ClassicConversationView.h"
#include "QELChatUI/Mesh/ClassicMeshPanelModel.h"

#include <QAbstractItemModel>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace qel::testing {
namespace {

// The list view (or flickable) `name` lies in.
QQuickItem* scrollerOf(QQuickView& window, const QString& name, const char* kind = "QQuickListView") {
    QQuickItem* at = itemNamed(window, name);
    while (at != nullptr && !at->inherits(kind)) at = at->parentItem();
    return at;
}

// Every row's `role` of the list's model, in its order, after `prefix`,
// where `kindRole` (when given) is `kind`.
std::vector<std::string> rowNames(QQuickItem* list, const char* prefix, const char* role, const char* kindRole = nullptr,
                                  const char* kind = nullptr) {
    std::vector<std::string> out;
    auto* model = list->property("model").value<QAbstractItemModel*>();
    if (model == nullptr) return out;
    const QHash<int, QByteArray> roles = model->roleNames();
    const int wanted = roles.key(role, -1);
    const int kindKey = kindRole != nullptr ? roles.key(kindRole, -1) : -1;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (kindKey >= 0 && model->data(index, kindKey).toString() != QString::fromUtf8(kind)) continue;
        out.push_back(prefix + model->data(index, wanted).toString().toStdString());
    }
    return out;
}

// A text of `lines` lines, so that a row takes room.
QString linesOf(const QString& first, int lines) {
    QString text = first;
    for (int line = 1; line < lines; ++line) text += QStringLiteral("\nещё одна строка");
    return text;
}

// Alice signed in through the form in the app's window, its elements
// awake for a screen reader.
void signedIn(LegibleStand& f) {
    ASSERT_TRUE(f.ready);
    ASSERT_TRUE(f.active);
    f.model->becameActive();
    ASSERT_TRUE(f.showing("account-login"));
    ASSERT_NO_FATAL_FAILURE(f.signIn());
    test::accessibilityOn();
}

}  // namespace

// Alice's channel grown to ten times the posts the window shows, posted
// through the session: the posts hold no control, so Tab goes from the
// head's last control past them to the composer and Backtab back, each in
// the view.
TEST(WorkingControlsLongLists, ChannelPostsFromTheKeyboard) {
    const FailOnScriptErrors scriptErrors;
    LegibleStand f(false);
    ASSERT_NO_FATAL_FAILURE(signedIn(f));
    QQuickView& window = *f.window;
    ASSERT_NO_FATAL_FAILURE(f.openChannelChat());
    ClassicChannelsView* channels = f.view()->channels();
    QQuickItem* page = scrollerOf(window, QStringLiteral("channel-draft"));
    ASSERT_NE(page, nullptr);
    // As many posts as ten windows hold, by the height of a post made: the
    // list's own length is an estimate from the rows it has made.
    const auto post = [&](int n) {
        const QString text = linesOf(QStringLiteral("запись %1 длинного канала").arg(n), 8);
        channels->setDraft(text);
        ASSERT_TRUE(f.enabledSoon("channel-send"));
        click(window, QStringLiteral("channel-send"));
        ASSERT_TRUE(f.rowShows("channel-post-", "channel-post-text", text));
        test::drainEvents();
    };
    ASSERT_NO_FATAL_FAILURE(post(0));
    (void)window.grabWindow();
    QQuickItem* made = nullptr;
    for (QQuickItem* row : page->property("contentItem").value<QQuickItem*>()->childItems()) {
        if (row->objectName().startsWith(QStringLiteral("channel-post-")) && row->isVisible()) made = row;
    }
    ASSERT_NE(made, nullptr);
    ASSERT_GT(made->height(), 40);
    const int posts = static_cast<int>(11 * page->height() / made->height()) + 2;
    for (int n = 1; n < posts; ++n) ASSERT_NO_FATAL_FAILURE(post(n));
    (void)window.grabWindow();
    controlsWork(window, "channel-chat-long");
    longListRound(window, "channel-chat-long", page, QStringLiteral("channel-unsubscribe"),
                  QStringLiteral("channel-draft"), QStringLiteral("channel-post-"), {});
}

// The chat with Bob grown to ten times the bubbles the window shows, sent
// through the session: every bubble (a stop with its menu) from the stop
// before the transcript to the composer's first and back, in the records'
// order, each scrolled into the view as it is reached. Tab enters the
// transcript at the oldest record on show, not at the newest one the list
// opened at: the page on show is what the keys go through, and a longer
// chat's older records are read by «Предыдущие сообщения», the stop just
// before the transcript, never by Tab itself. The scrolls for the keys
// are the user's, so the list does not go back to its newest message as
// the rows it makes on the way are laid out.
TEST(WorkingControlsLongLists, ConversationTranscriptFromTheKeyboard) {
    struct Case {
        const char* name;
        int sent;
        bool older;  // the chat is longer than a page
        const char* from;
    };
    for (const Case& c : {Case{"one page", 40, false, "chat-more"}, Case{"older pages", 60, true, "conversation-older"}}) {
        SCOPED_TRACE(c.name);
        const FailOnScriptErrors scriptErrors;
        LegibleStand f(false);
        ASSERT_NO_FATAL_FAILURE(signedIn(f));
        QQuickView& window = *f.window;
        f.befriend("bob");
        for (int n = 0; n < c.sent; ++n) {
            onRuntime(*f.runtime, f.model->mailbox()->send(
                                      linesOf(QStringLiteral("сообщение %1").arg(n), 14).toStdString(), "bob",
                                      std::nullopt, std::nullopt));
        }
        f.view()->openConversation(QStringLiteral("bob"));
        ASSERT_TRUE(f.showing("conversation-draft"));
        // The newest page holds at most a page of records.
        const int shown = std::min(c.sent, 50);
        QQuickItem* transcript = nullptr;
        ASSERT_TRUE(test::waitUntil(
            [&] {
                transcript = itemNamed(window, QStringLiteral("conversation-transcript"));
                return transcript != nullptr &&
                       static_cast<int>(rowNames(transcript, "", "recordId", "kind", "bubble").size()) == shown &&
                       transcript->property("contentHeight").toReal() > 10 * transcript->height();
            },
            longWait))
            << "the transcript did not fill";
        ASSERT_EQ(shows(window, QStringLiteral("conversation-older")), c.older);
        (void)window.grabWindow();
        const std::vector<std::string> bubbles = rowNames(transcript, "bubble-", "recordId", "kind", "bubble");
        controlsWork(window, "conversation-long");
        longListRound(window, "conversation-long", transcript, QString::fromUtf8(c.from),
                      QStringLiteral("conversation-attach"), QStringLiteral("bubble-"), bubbles);
        // The keys left the list away from its tail: it stays there.
        EXPECT_FALSE(transcript->property("atYEnd").toBool()) << "the list went back to its newest message";
    }
}

// My data's rows to copy of a chat ten times as long as the window shows,
// read through the panel's history: every row from the chat's choice to
// the list's refresh and back.
TEST(WorkingControlsLongLists, CloudRowsFromTheKeyboard) {
    const FailOnScriptErrors scriptErrors;
    LegibleStand f(false);
    ASSERT_NO_FATAL_FAILURE(signedIn(f));
    QQuickView& window = *f.window;
    // The rows to copy: 200 of two lines, the chat's page through the
    // panel's reading of the history.
    StoredChatPage history;
    for (int i = 0; i < 200; ++i) {
        history.records.push_back(play_test::rowOf(static_cast<std::uint8_t>(i + 1), RecordDirection::incoming, "text",
                                                   "сообщение " + std::to_string(i) +
                                                       ": довольно длинное, чтобы занять в строке копии две строки"));
    }
    ASSERT_NO_FATAL_FAILURE(f.openCloudBoard());
    auto cloud = std::make_shared<play_test::PlayCloud>();
    ChatSummary bob;
    bob.peer = "bob";
    f.view()->horizon()->setPanelMaker([cloud, bob, history](ClassicHorizonView& owner) -> QObject* {
        auto access = std::make_shared<CloudPanelAccess>();
        access->cloud = cloud;
        access->history = [history](std::string, std::optional<MessageCursor>) -> asio::awaitable<StoredChatPage> {
            co_return history;
        };
        return new ClassicCloudPanel(access, std::vector<ChatSummary>{bob}, owner.clipboard(), &owner);
    });
    f.view()->horizon()->choose(QStringLiteral("legacy"));
    ASSERT_TRUE(f.showing("cloud-refresh"));
    auto* panel = qobject_cast<ClassicCloudPanel*>(f.view()->horizon()->panel());
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return !panel->running(); }, longWait));
    panel->chooseChat(1);
    ASSERT_TRUE(test::waitUntil([&] { return !panel->running() && itemNamed(window, QStringLiteral("cloud-row-0")); },
                                longWait));
    (void)window.grabWindow();
    QQuickItem* rows = scrollerOf(window, QStringLiteral("cloud-row-0"), "QQuickFlickable");
    ASSERT_NE(rows, nullptr);
    std::vector<std::string> names;
    for (int i = 0; i < 200; ++i) names.push_back("cloud-row-" + std::to_string(i));
    controlsWork(window, "cloud-rows-long");
    longListRound(window, "cloud-rows-long", rows, QStringLiteral("cloud-chat"), QStringLiteral("cloud-refresh"),
                  QStringLiteral("cloud-row-"), names);
}

// My data's board with its cloud zone grown to ten times the tiles its
// shelf shows across, each file added to the cloud through the board's
// desk: the shelf scrolls sideways, and every tile from the last people
// chip before the zone to the stop after it, and back, is reached in the
// shelf's order and in its view. The other zones are empty, so the zone
// ends the screen's stops and Tab from its last tile goes round to the
// page's back button. The shelf lets go of the tiles that leave its view
// while they are still on Qt's chain: Backtab from the first tile goes on
// to the chips, not to a tile let go of.
TEST(WorkingControlsLongLists, MyDataCloudZoneFromTheKeyboard) {
    const FailOnScriptErrors scriptErrors;
    LegibleStand f(false);
    ASSERT_NO_FATAL_FAILURE(signedIn(f));
    QQuickView& window = *f.window;
    ASSERT_NO_FATAL_FAILURE(f.openCloudBoard());
    ClassicHorizonDesk* desk = f.view()->horizon()->desk();
    ASSERT_NE(desk, nullptr);
    constexpr int files = 150;
    for (int n = 0; n < files; ++n) {
        desk->add(QByteArray("файл ") + QByteArray::number(n), QStringLiteral("файл-%1.txt").arg(n, 3, 10, QLatin1Char('0')));
    }
    const auto inCloud = [&] {
        return std::count_if(desk->things().begin(), desk->things().end(),
                             [](const HorizonThing& thing) { return thing.place == HorizonPlace::cloud; });
    };
    ASSERT_TRUE(test::waitUntil([&] { return desk->idle() && desk->jobsDone() && inCloud() == files; }, 4 * longWait))
        << inCloud() << " in the cloud; " << desk->property("status").toString().toStdString();
    test::drainEvents();
    (void)window.grabWindow();
    QQuickItem* shelf = itemNamed(window, QStringLiteral("horizon-zone-0-shelf"));
    ASSERT_NE(shelf, nullptr);
    // The tiles in the shelf's order.
    std::vector<std::string> tiles;
    for (const QVariant& row : shelf->property("model").value<QObject*>()->property("rows").toList()) {
        tiles.push_back("horizon-tile-" + row.toMap().value(QStringLiteral("id")).toString().toStdString());
    }
    ASSERT_EQ(tiles.size(), static_cast<std::size_t>(files));
    controlsWork(window, "cloud-zone-long");
    longListRound(window, "cloud-zone-long", shelf, QStringLiteral("horizon-chip-1"), QStringLiteral("page-back"),
                  QStringLiteral("horizon-tile-"), tiles);
}

// The home's chat list grown to ten times the rows the window shows, each
// a chat of its own with a draft kept in the session: every row from the
// home's tools to the transports and back.
TEST(WorkingControlsLongLists, HomeChatListFromTheKeyboard) {
    const FailOnScriptErrors scriptErrors;
    LegibleStand f(false);
    ASSERT_NO_FATAL_FAILURE(signedIn(f));
    QQuickView& window = *f.window;
    for (int n = 0; n < 120; ++n) {
        const std::string peer = "peer" + std::to_string(100 + n);
        (void)f.model->mailbox()->stageDraft("черновик " + std::to_string(n), peer);
        onRuntime(*f.runtime, f.model->mailbox()->flushDraftEdits(peer));
    }
    ASSERT_NO_FATAL_FAILURE(listReadAgain(f));
    QQuickItem* list = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            list = itemNamed(window, QStringLiteral("chats-list"));
            return list != nullptr && list->property("count").toInt() >= 120;
        },
        longWait));
    (void)window.grabWindow();
    std::vector<std::string> rows;
    for (const StoredChatPreview& preview : f.model->chatPreviews()) rows.push_back("chats-row-" + preview.summary.peer);
    controlsWork(window, "home-long");
    longListRound(window, "home-long", list, QStringLiteral("chats-new"), QStringLiteral("chats-lock"),
                  QStringLiteral("chats-row-"), rows);
}

// The LAN chat's transcript grown to ten times the entries the window
// shows, received files kept in the page's store, each with its two
// buttons: every entry from the chat's head to its composer and back.
TEST(WorkingControlsLongLists, LanTranscriptFromTheKeyboard) {
    const FailOnScriptErrors scriptErrors;
    LegibleStand f(false);
    ASSERT_NO_FATAL_FAILURE(signedIn(f));
    QQuickView& window = *f.window;
    {
        LanStore prefill(f.lanPlace->folder.path(), f.lanPlace->keychain, LanStore::service());
        const std::filesystem::path received = prefill.receivedFolder();
        prefill.update(f.lanOther.identity.legacyID(), [&](std::vector<LanRecord>& records) {
            for (int i = 0; i < 90; ++i) {
                LanRecord r;
                r.id = LanText::freshID();
                r.text = "отчёт-" + std::to_string(i) + ".txt";
                r.at = 10 + i;
                r.status = LanRecord::Status::received;
                test::writeText(received / r.text, "текст");
                r.file = LanFileInfo{r.text, 10, r.text};
                records.push_back(r);
            }
        });
    }
    ASSERT_NO_FATAL_FAILURE(f.openLanChat());
    QQuickItem* entries = itemNamed(window, QStringLiteral("lan-entries"));
    ASSERT_NE(entries, nullptr);
    QQuickItem* page = scrollerOf(window, QStringLiteral("lan-transcript"), "QQuickFlickable");
    ASSERT_NE(page, nullptr);
    (void)window.grabWindow();
    // The text sent first holds no button; the report and every file
    // after it hold two.
    std::vector<std::string> rows;
    const int count = entries->property("count").toInt();
    ASSERT_EQ(count, 92);
    for (int i = 1; i < count; ++i) rows.push_back("lan-entry-" + std::to_string(i));
    controlsWork(window, "lan-chat-long");
    longListRound(window, "lan-chat-long", page, QStringLiteral("lan-disconnect"), QStringLiteral("lan-attach"),
                  QStringLiteral("lan-entry-"), rows);
}

// The Bluetooth page's contacts grown to ten times the rows the window
// shows: every contact from the pairing's button to the page's end and
// back.
TEST(WorkingControlsLongLists, BluetoothContactsFromTheKeyboard) {
    const FailOnScriptErrors scriptErrors;
    LegibleStand f(false);
    ASSERT_NO_FATAL_FAILURE(signedIn(f));
    QQuickView& window = *f.window;
    ClassicMeshDeskView* mesh = f.model->meshDesk();
    ASSERT_NE(mesh, nullptr);
    f.view()->open(Kind::Bluetooth);
    ASSERT_TRUE(f.showing("mesh-enable"));
    mesh->setEnabled(true);
    ASSERT_TRUE(mesh->enabled()) << mesh->error().toStdString();
    ASSERT_TRUE(f.showing("mesh-running"));
    auto* panel = qobject_cast<ClassicMeshPanelModel*>(findNamed(window, QStringLiteral("mesh-panel-model")));
    ASSERT_NE(panel, nullptr);
    std::vector<MeshNodePeer> peers;
    std::vector<std::string> rows;
    for (int i = 0; i < 120; ++i) {
        peers.push_back({"peer" + std::to_string(1000 + i), "Контакт " + std::to_string(i)});
        rows.push_back("mesh-contact-" + peers.back().id);
    }
    panel->contacts()->set(peers);
    ASSERT_TRUE(f.showing("mesh-contact-peer1000"));
    (void)window.grabWindow();
    QQuickItem* page = scrollerOf(window, QStringLiteral("mesh-contact-peer1000"), "QQuickFlickable");
    ASSERT_NE(page, nullptr);
    controlsWork(window, "bluetooth-long");
    longListRound(window, "bluetooth-long", page, QStringLiteral("mesh-invite"), QStringLiteral("page-back"),
                  QStringLiteral("mesh-contact-"), rows);
    mesh->setEnabled(false);
}

}  // namespace qel::testing
