/*
 * Drives ClassicChatsList the way a view would: rows, developer state and query go in through
 * setters, and results are read back through model roles, named properties and signals. The list
 * filters the rows, lifts the developer's chat out of them into a lead, and picks a panel when
 * there is nothing to show. Row times depend on a clock, a place and the host's zone, which the
 * tests replace so that they don't depend on the machine. Times are worked out when rows are set
 * or refreshTimes is called, not when a role is read.
 */
#include "QELChatUI/ChatList/ClassicChatsList.h"
#include "QELLetters/DeveloperKeys.h"

#include "HostZone.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qel {
namespace {

// Makes a row without a time, which the list treats as a chat with no records. Tests that need a
// record add at, kind and text themselves.
StoredChatPreview chat(std::string peer, std::optional<std::string> title = std::nullopt, bool pinned = false) {
    StoredChatPreview row;
    row.summary.peer = std::move(peer);
    row.summary.title = std::move(title);
    row.isPinned = pinned;
    return row;
}

// Reads the rows left after the search and after the lead is taken out, so the developer's chat is
// missing here while it is the lead.
std::vector<std::string> peers(const ClassicChatsList& list) {
    std::vector<std::string> out;
    for (const auto& row : list.shownRows()) out.push_back(row.summary.peer);
    return out;
}

TEST(ChatsListTest, PanelsFollowTheChatsTheDeveloperRowAndTheSearch) {
    using Panel = ClassicChatsList::Panel;
    struct Case {
        const char* name;
        std::vector<StoredChatPreview> rows;
        std::optional<ClassicDeveloperState> developer;
        const char* query;
        Panel panel;
        bool lead;
        std::vector<std::string> shown;
    };
    const std::string dev(DeveloperKeys::login);
    // An empty list and an empty result are different panels. With no rows and no developer state
    // the panel is noChats even if "zz" is typed, but with a developer state the same query hides
    // that row and the panel is noMatches. A developer row on its own does not count as a chat, so
    // noChats is shown along with it.
    const Case cases[] = {
        {"nothing at all", {}, std::nullopt, "", Panel::noChats, false, {}},
        {"nothing, a query typed", {}, std::nullopt, "zz", Panel::noChats, false, {}},
        {"developer row alone", {}, ClassicDeveloperState::yes, "", Panel::noChats, true, {}},
        {"developer hidden by the search", {}, ClassicDeveloperState::yes, "zz", Panel::noMatches, false, {}},
        {"no match", {chat("bob")}, ClassicDeveloperState::unknown, "zz", Panel::noMatches, false, {}},
        {"spaces only", {chat("bob"), chat("eve")}, std::nullopt, "   ", Panel::none, false, {"bob", "eve"}},
        {"at sign", {chat("bob"), chat("eve")}, ClassicDeveloperState::yes, "@", Panel::none, true, {"bob", "eve"}},
        {"by title", {chat("bob", "Роберт"), chat("eve")}, std::nullopt, "РОБ", Panel::none, false, {"bob"}},
        {"developer chat lifted", {chat(dev), chat("bob")}, ClassicDeveloperState::yes, "", Panel::none, true, {"bob"}},
        {"developer chat as a row", {chat(dev), chat("bob")}, std::nullopt, "", Panel::none, false, {dev, "bob"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new list for each case, so no query or developer state is carried over from the one
        // before.
        ClassicChatsList list;
        list.setRows(c.rows);
        list.setDeveloper(c.developer);
        list.setQuery(QString::fromUtf8(c.query));
        EXPECT_EQ(list.panel(), c.panel);
        EXPECT_EQ(list.showsLead(), c.lead);
        EXPECT_EQ(peers(list), c.shown);
        // The lead is not a row of the model: the "at sign" case shows a lead and two chats, and
        // the count is 2.
        EXPECT_EQ(list.rowCount(), static_cast<int>(c.shown.size()));
    }
}

TEST(ChatsListTest, PanelTextsAndClearingTheSearch) {
    ClassicChatsList list;
    list.setRows({chat("bob")});
    list.setQuery(QStringLiteral("zz"));
    // The properties are read by name. A name that does not exist gives an empty string, so
    // renaming a property fails here and not at compile time.
    EXPECT_EQ(list.property("panel").toString(), QStringLiteral("chats-no-matches"));
    EXPECT_EQ(list.property("panelTitle").toString(), QStringLiteral("Ничего не найдено"));
    EXPECT_EQ(list.property("panelButton").toString(), QStringLiteral("Очистить поиск"));
    EXPECT_TRUE(list.showsClear());
    // Clearing the query is enough to bring the row back; the rows are not set again.
    list.clearQuery();
    EXPECT_EQ(peers(list), std::vector<std::string>{"bob"});
    EXPECT_FALSE(list.showsClear());

    // Nothing has been set on this list, so these are the texts a new one starts with.
    ClassicChatsList empty;
    EXPECT_EQ(empty.property("panel").toString(), QStringLiteral("chats-empty"));
    EXPECT_EQ(empty.property("panelTitle").toString(), QStringLiteral("Чатов пока нет"));
    EXPECT_EQ(empty.property("panelButton").toString(), QStringLiteral("Начать чат"));
}

TEST(ChatsListTest, PinMenuAndActions) {
    ClassicChatsList list;
    list.setRows({chat("bob", std::nullopt, true), chat("eve")});
    // The label names what the action will do, not the present state: the pinned chat offers to
    // unpin.
    EXPECT_EQ(list.data(list.index(0), ClassicChatsList::PinLabelRole).toString(), QStringLiteral("Открепить"));
    EXPECT_EQ(list.data(list.index(1), ClassicChatsList::PinLabelRole).toString(), QStringLiteral("Закрепить"));
    EXPECT_FALSE(list.data(list.index(0), ClassicChatsList::LastRole).toBool());
    EXPECT_TRUE(list.data(list.index(1), ClassicChatsList::LastRole).toBool());
    EXPECT_EQ(list.data(list.index(1), ClassicChatsList::NameRole).toString(), QStringLiteral("@eve"));

    std::vector<std::pair<bool, QString>> pins;
    std::vector<QString> opened;
    int newChats = 0;
    // Connected without a receiver object, so each lambda runs directly inside the emit and the
    // results are there as soon as the call on the list returns.
    QObject::connect(&list, &ClassicChatsList::pin, [&](bool p, const QString& l) { pins.emplace_back(p, l); });
    QObject::connect(&list, &ClassicChatsList::open, [&](const QString& l) { opened.push_back(l); });
    QObject::connect(&list, &ClassicChatsList::newChat, [&] { ++newChats; });
    // The signal carries the wanted state, the opposite of the row's own: pinned bob sends false
    // and unpinned eve sends true. The list does not have to change its rows for this.
    list.pinRow(0);
    list.pinRow(1);
    list.openRow(1);
    list.startNewChat();  // offline: nothing
    list.setOnline(true);
    list.startNewChat();
    // An ASSERT, because the next lines index both entries.
    ASSERT_EQ(pins.size(), 2u);
    EXPECT_EQ(pins[0], std::make_pair(false, QStringLiteral("bob")));
    EXPECT_EQ(pins[1], std::make_pair(true, QStringLiteral("eve")));
    EXPECT_EQ(opened, std::vector<QString>{QStringLiteral("eve")});
    // Two calls but one signal: the call made before setOnline(true) emitted nothing.
    EXPECT_EQ(newChats, 1);
}

// 2024-03-04 at the given UTC time, in milliseconds since 1970.
constexpr std::int64_t march4(int hours, int minutes) {
    // For 09:05 this is 1,709,510,400 + 32,400 + 300 seconds, or 1,709,543,100,000 ms. The LL
    // literals keep the arithmetic in 64 bits, which a value of this size needs.
    return (1'709'510'400LL + hours * 3600LL + minutes * 60LL) * 1000;
}

TEST(ChatsListTest, RowsCarryWhatTheRowDraws) {
    struct Case {
        const char* name;
        StoredChatPreview row;
        const char* time;
        const char* previewKind;
        const char* preview;
        bool emphasised;
        const char* statusLook;
        const char* statusText;
        const char* statusLabel;
        const char* badge;
        const char* badgeLabel;
    };
    // Builds a row from only the parts that vary. Kind and text are filled in only when a time is
    // given, so passing nullopt makes a chat with no record at all.
    auto with = [](std::int64_t unread, std::optional<std::int64_t> at, std::optional<MessageStatus> status,
                   std::optional<std::string> draft = std::nullopt, ChatKeyState keys = ChatKeyState::normal) {
        StoredChatPreview row = chat("bob");
        row.summary.unread = unread;
        row.summary.keyState = keys;
        row.at = at;
        if (at) {
            row.kind = "text";
            row.text = "привет";
        }
        row.lastStatus = status;
        row.draft = std::move(draft);
        return row;
    };
    // Times are read at 18:00 UTC on 4 March. Taking 86,400,000 ms from 09:05 gives the same time
    // a day earlier, so that row shows 03.03.2024 and not 09:05. In the last case the key warning
    // replaces the draft's text, yet the status stays hidden because the draft is still there.
    const Case cases[] = {
        {"no record", with(0, std::nullopt, std::nullopt), "", "", "", false, "", "", "", "", "Новых сообщений: 0"},
        {"sent today", with(0, march4(9, 5), MessageStatus::sent), "09:05", "content", "привет", false, "sent", "✓",
         "Принято сервером", "", "Новых сообщений: 0"},
        {"delivered yesterday", with(0, march4(9, 5) - 86'400'000, MessageStatus::delivered), "03.03.2024", "content",
         "привет", false, "delivered", "✓✓", "Доставлено", "", "Новых сообщений: 0"},
        {"queued", with(0, march4(9, 5), MessageStatus::queued), "09:05", "content", "привет", false, "clock", "",
         "В очереди", "", "Новых сообщений: 0"},
        {"failed", with(0, march4(9, 5), MessageStatus::failed), "09:05", "content", "привет", false, "failed", "",
         "Не отправлено", "", "Новых сообщений: 0"},
        {"received, unread", with(3, march4(9, 5), MessageStatus::received), "09:05", "content", "привет", true, "", "",
         "", "3", "Новых сообщений: 3"},
        {"many unread", with(100, march4(9, 5), MessageStatus::received), "09:05", "content", "привет", true, "", "", "",
         "99+", "Новых сообщений: 100"},
        {"draft hides the status", with(0, march4(9, 5), MessageStatus::sent, "\n  \n  later  \nmore"), "09:05", "draft",
         "later", false, "", "", "", "", "Новых сообщений: 0"},
        {"blank draft counts as none", with(0, march4(9, 5), MessageStatus::sent, " \r\n\u2028 "), "09:05", "content",
         "привет", false, "sent", "✓", "Принято сервером", "", "Новых сообщений: 0"},
        {"changed keys over the draft", with(0, march4(9, 5), MessageStatus::sent, "draft", ChatKeyState::changed),
         "09:05", "keyWarning", "Ключи изменились", false, "", "", "", "", "Новых сообщений: 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClassicChatsList list;
        // The clock and the place are set before the rows, since setRows already works out the
        // times. A fixed place also keeps the host's zone out of this test.
        list.setNow([] { return march4(18, 0); });
        list.setPlace({"ru_RU", "UTC"});
        list.setRows({c.row});
        const QModelIndex at = list.index(0);
        // A role with nothing to show reads as an empty string here, which is why the table uses
        // "" for absent values.
        auto text = [&](int role) { return list.data(at, role).toString().toStdString(); };
        EXPECT_EQ(text(ClassicChatsList::TimeRole), c.time);
        EXPECT_EQ(text(ClassicChatsList::PreviewKindRole), c.previewKind);
        EXPECT_EQ(text(ClassicChatsList::PreviewRole), c.preview);
        EXPECT_EQ(list.data(at, ClassicChatsList::PreviewEmphasisedRole).toBool(), c.emphasised);
        // Bold follows the unread count alone, so it is worked out from the row and has no column
        // in the table.
        EXPECT_EQ(list.data(at, ClassicChatsList::BoldRole).toBool(), c.row.summary.unread >= 1);
        EXPECT_EQ(text(ClassicChatsList::StatusLookRole), c.statusLook);
        EXPECT_EQ(text(ClassicChatsList::StatusTextRole), c.statusText);
        EXPECT_EQ(text(ClassicChatsList::StatusLabelRole), c.statusLabel);
        EXPECT_EQ(text(ClassicChatsList::BadgeRole), c.badge);
        EXPECT_EQ(text(ClassicChatsList::BadgeLabelRole), c.badgeLabel);
    }
}

// A row's time is read in the user's zone of the moment: after a change of
// zone while the list is up, the next round of the chats reads the same row
// in the new zone, and which of the time and the date it shows is decided
// anew.
TEST(ChatsListTest, ARowsTimeFollowsAChangeOfZone) {
    test::HostZone host("Asia/Tokyo");
    ClassicChatsList list;
    // The clock stands still at 16:00 UTC for the whole test, so each change in the shown text
    // comes from the zone.
    list.setNow([] { return march4(16, 0); });
    StoredChatPreview row = chat("bob");
    row.at = march4(14, 0);
    row.kind = "text";
    row.text = "привет";
    list.setRows({row});
    auto time = [&] { return list.data(list.index(0), ClassicChatsList::TimeRole).toString().toStdString(); };
    // 23:00 in Tokyo, read at 01:00 of the next day there.
    EXPECT_EQ(time(), "04.03.2024");
    // New York is five hours behind UTC on this date: the record is at 09:00 and now is 11:00 of
    // the same day, so the row goes from a date back to a time. Changing the zone is not enough;
    // refreshTimes makes the list read it.
    host.set("America/New_York");
    list.refreshTimes();
    EXPECT_EQ(time(), "09:00");
    // Three hours ahead of UTC, the record is at 17:00 and now is 19:00, still one day.
    host.set("Europe/Moscow");
    list.refreshTimes();
    EXPECT_EQ(time(), "17:00");
}

// Chats that stay the same still show their times for the day and the zone
// of now: each round of the chats reads them again past midnight or after a
// change of zone, and only then.
TEST(ChatsListTest, EachRoundReadsTheTimesAgainOnANewDayOrZone) {
    test::HostZone host("Europe/Moscow");
    ClassicChatsList list;
    std::int64_t now = march4(16, 0);
    // The lambda holds now by reference, so assigning to the variable moves the list's clock
    // without another setNow.
    list.setNow([&] { return now; });
    StoredChatPreview row = chat("bob");
    row.at = march4(14, 0);
    row.kind = "text";
    row.text = "привет";
    list.setRows({row});
    // Attached after the rows are set and cleared at every step, so it counts only what
    // refreshTimes emits.
    QSignalSpy reread(&list, &QAbstractItemModel::dataChanged);
    auto time = [&] { return list.data(list.index(0), ClassicChatsList::TimeRole).toString().toStdString(); };
    struct Step {
        const char* what;
        const char* zone;
        std::int64_t now;
        bool reread;
        const char* time;
    };
    // The steps build on each other and their order matters. In Moscow 20:00 UTC is 23:00, still
    // the record's day, but 22:00 UTC is 01:00 of the next, so the time turns into a date. The
    // third step stays in that new day and must be silent. In New York 23:00 UTC is 18:00 on the
    // 4th again, which brings the time back.
    const Step steps[] = {
        {"later the same day", "Europe/Moscow", march4(20, 0), false, "17:00"},
        {"past midnight", "Europe/Moscow", march4(22, 0), true, "04.03.2024"},
        {"the same new day", "Europe/Moscow", march4(23, 0), false, "04.03.2024"},
        {"another zone", "America/New_York", march4(23, 0), true, "09:00"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        host.set(step.zone);
        now = step.now;
        reread.clear();
        list.refreshTimes();
        // The ASSERT protects the lookup below, which would have no entry to read if no signal had
        // come.
        ASSERT_EQ(reread.size(), step.reread ? 1 : 0);
        if (step.reread) {
            // The third argument of dataChanged is the list of changed roles. The spoken text must
            // be named next to the time because it contains it.
            const QList<int> roles = reread.at(0).at(2).value<QList<int>>();
            EXPECT_TRUE(roles.contains(ClassicChatsList::TimeRole));
            EXPECT_TRUE(roles.contains(ClassicChatsList::SpokenRole));
        }
        EXPECT_EQ(time(), step.time);
    }
}

// The user's zone is read once per pass over the rows (a new set of rows, a
// round of the chats), and never for a drawn row: every row's time and
// spoken text, a time of today or a date, come from the pass's reading.
TEST(ChatsListTest, TheZoneIsReadOncePerPass) {
    test::HostZone host("Europe/Moscow");
    // Shared between the test and the list, so the test can reset and read the counter while the
    // list uses the reader.
    const auto reader = std::make_shared<test::CountedHostZone>();
    ClassicChatsList list;
    list.setNow([] { return march4(16, 0); });
    // Installed before the rows, so that the pass made by setRows is counted too.
    list.setHostZone(reader);
    std::vector<StoredChatPreview> rows;
    for (const char* peer : {"bob", "eve", "dana"}) rows.push_back(chat(peer));
    // Bob's record is from today, eve's is 24 hours older and dana has none, so one pass covers a
    // time, a date and an empty cell.
    rows[0].at = march4(14, 0);
    rows[1].at = march4(14, 0) - 86'400'000;
    // Finds a row by its peer, so the checks don't depend on the order of the rows. An unknown
    // peer gives an invalid index.
    const auto rowOf = [&list](const char* peer) {
        for (int row = 0; row < list.rowCount(); ++row) {
            if (list.data(list.index(row), ClassicChatsList::PeerRole).toString() == QLatin1String(peer)) {
                return list.index(row);
            }
        }
        return QModelIndex();
    };
    // Asks for both texts that depend on the zone. The values are dropped because only the number
    // of zone reads matters here.
    const auto drawAll = [&list] {
        for (int row = 0; row < list.rowCount(); ++row) {
            (void)list.data(list.index(row), ClassicChatsList::TimeRole);
            (void)list.data(list.index(row), ClassicChatsList::SpokenRole);
        }
    };
    // The reads are counted per step, not added up. A pass over three rows costs one read and not
    // three, and a round on the same day also costs one, since the list must read the zone to
    // learn that it has not changed. The steps run in order: the last ones expect the New York
    // times left by the round before them.
    const struct {
        const char* what;
        std::function<void()> pass;
        int reads;
    } passes[] = {
        {"the rows set", [&] { list.setRows(rows); }, 1},
        {"every row drawn", drawAll, 0},
        {"a round of the chats, the same day", [&] { list.refreshTimes(); }, 1},
        {"a round of the chats, another zone",
         [&] {
             // The zone changes inside the step, so the single read that follows has to pick up
             // the new one.
             host.set("America/New_York");
             list.refreshTimes();
         },
         1},
        {"every row drawn again", drawAll, 0},
        {"a time of today drawn", [&] { EXPECT_EQ(list.data(rowOf("bob"), ClassicChatsList::TimeRole).toString().toStdString(), "09:00"); }, 0},
        {"a date drawn", [&] { EXPECT_EQ(list.data(rowOf("eve"), ClassicChatsList::TimeRole).toString().toStdString(), "03.03.2024"); }, 0},
        {"a row read aloud", [&] {
             EXPECT_TRUE(list.data(rowOf("bob"), ClassicChatsList::SpokenRole).toString().contains("09:00"));
         }, 0},
    };
    // The rows' times after the last round: 14:00 UTC on the 4th and the
    // 3rd, in New York.
    for (const auto& pass : passes) {
        SCOPED_TRACE(pass.what);
        // Reset just before the step, which leaves out reads made by earlier ones.
        reader->reads = 0;
        pass.pass();
        EXPECT_EQ(reader->reads, pass.reads);
    }
}

TEST(ChatsListTest, TheDeveloperRowByKeyState) {
    struct Case {
        const char* name;
        ClassicDeveloperState state;
        std::int64_t unread;
        bool chatted;
        bool checked;
        const char* keyLine;
        bool warning;
        const char* preview;
        const char* badge;
    };
    // The key state and the chat are independent: a mismatch gives a warning line, yet the preview
    // and the badge are still shown. Only the matching state sets the check mark, and 120 unread
    // messages are capped to "99+" in the badge.
    const Case cases[] = {
        {"keys match, no chat", ClassicDeveloperState::yes, 0, false, true,
         "Разработчик QEL · Напишите разработчику", false, "", ""},
        {"checking, a chat with news", ClassicDeveloperState::unknown, 120, true, false,
         "разработчик QEL — ключ проверяется при открытии", false, "привет", "99+"},
        {"mismatch", ClassicDeveloperState::mismatch, 2, true, false,
         "ключ разработчика не совпадает — проверьте обновление", true, "привет", "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClassicChatsList list;
        std::vector<StoredChatPreview> rows;
        // Without a chat the list gets no rows at all, and the lead comes from the developer state
        // alone, with an empty preview and badge.
        if (c.chatted) {
            StoredChatPreview dev = chat(std::string(DeveloperKeys::login));
            dev.summary.unread = c.unread;
            dev.at = march4(9, 0);
            dev.kind = "text";
            dev.text = "привет";
            rows.push_back(dev);
        }
        list.setRows(rows);
        // The state turns the developer's chat set above into the lead. The properties below
        // describe that lead, since it has no model index.
        list.setDeveloper(c.state);
        EXPECT_EQ(list.property("leadName").toString(), QStringLiteral("@") + QString::fromUtf8(DeveloperKeys::login.data()));
        EXPECT_EQ(list.property("leadChecked").toBool(), c.checked);
        EXPECT_EQ(list.property("leadBold").toBool(), c.unread >= 1);
        EXPECT_EQ(list.property("leadKeyLine").toString().toStdString(), c.keyLine);
        EXPECT_EQ(list.property("leadKeyWarning").toBool(), c.warning);
        EXPECT_EQ(list.property("leadPreview").toString().toStdString(), c.preview);
        EXPECT_EQ(list.property("leadBadge").toString().toStdString(), c.badge);
        // The label is compared only when there is something unread, and it keeps the exact
        // number: 120 where the badge says "99+".
        if (c.unread > 0) {
            EXPECT_EQ(list.property("leadBadgeLabel").toString().toStdString(),
                      "Новых сообщений: " + std::to_string(c.unread));
        }
    }
}

TEST(ChatsListTest, LeavingTheFrontDropsTheSearchFocusAndKeepsTheQuery) {
    ClassicChatsList list;
    list.setQuery(QStringLiteral("bo"));
    list.setSearchFocused(true);
    // Hiding the list clears the focus but leaves the query, so the search is still in effect on
    // return.
    list.setVisible(false);
    EXPECT_FALSE(list.searchFocused());
    EXPECT_EQ(list.query(), QStringLiteral("bo"));
    // Focus given while the list is hidden must survive the next line: only leaving the front
    // drops it, not coming back.
    list.setSearchFocused(true);
    list.setVisible(true);
    EXPECT_TRUE(list.searchFocused());
}

}  // namespace
}  // namespace qel
