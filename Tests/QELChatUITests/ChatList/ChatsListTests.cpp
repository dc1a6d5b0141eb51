#include "QELChatUI/ChatList/ClassicChatsList.h"
#include "QELLetters/DeveloperKeys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel {
namespace {

StoredChatPreview chat(std::string peer, std::optional<std::string> title = std::nullopt, bool pinned = false) {
    StoredChatPreview row;
    row.summary.peer = std::move(peer);
    row.summary.title = std::move(title);
    row.isPinned = pinned;
    return row;
}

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
        ClassicChatsList list;
        list.setRows(c.rows);
        list.setDeveloper(c.developer);
        list.setQuery(QString::fromUtf8(c.query));
        EXPECT_EQ(list.panel(), c.panel);
        EXPECT_EQ(list.showsLead(), c.lead);
        EXPECT_EQ(peers(list), c.shown);
        EXPECT_EQ(list.rowCount(), static_cast<int>(c.shown.size()));
    }
}

TEST(ChatsListTest, PanelTextsAndClearingTheSearch) {
    ClassicChatsList list;
    list.setRows({chat("bob")});
    list.setQuery(QStringLiteral("zz"));
    EXPECT_EQ(list.property("panel").toString(), QStringLiteral("chats-no-matches"));
    EXPECT_EQ(list.property("panelTitle").toString(), QStringLiteral("Ничего не найдено"));
    EXPECT_EQ(list.property("panelButton").toString(), QStringLiteral("Очистить поиск"));
    EXPECT_TRUE(list.showsClear());
    list.clearQuery();
    EXPECT_EQ(peers(list), std::vector<std::string>{"bob"});
    EXPECT_FALSE(list.showsClear());

    ClassicChatsList empty;
    EXPECT_EQ(empty.property("panel").toString(), QStringLiteral("chats-empty"));
    EXPECT_EQ(empty.property("panelTitle").toString(), QStringLiteral("Чатов пока нет"));
    EXPECT_EQ(empty.property("panelButton").toString(), QStringLiteral("Начать чат"));
}

TEST(ChatsListTest, PinMenuAndActions) {
    ClassicChatsList list;
    list.setRows({chat("bob", std::nullopt, true), chat("eve")});
    EXPECT_EQ(list.data(list.index(0), ClassicChatsList::PinLabelRole).toString(), QStringLiteral("Открепить"));
    EXPECT_EQ(list.data(list.index(1), ClassicChatsList::PinLabelRole).toString(), QStringLiteral("Закрепить"));
    EXPECT_FALSE(list.data(list.index(0), ClassicChatsList::LastRole).toBool());
    EXPECT_TRUE(list.data(list.index(1), ClassicChatsList::LastRole).toBool());
    EXPECT_EQ(list.data(list.index(1), ClassicChatsList::NameRole).toString(), QStringLiteral("@eve"));

    std::vector<std::pair<bool, QString>> pins;
    std::vector<QString> opened;
    int newChats = 0;
    QObject::connect(&list, &ClassicChatsList::pin, [&](bool p, const QString& l) { pins.emplace_back(p, l); });
    QObject::connect(&list, &ClassicChatsList::open, [&](const QString& l) { opened.push_back(l); });
    QObject::connect(&list, &ClassicChatsList::newChat, [&] { ++newChats; });
    list.pinRow(0);
    list.pinRow(1);
    list.openRow(1);
    list.startNewChat();  // offline: nothing
    list.setOnline(true);
    list.startNewChat();
    ASSERT_EQ(pins.size(), 2u);
    EXPECT_EQ(pins[0], std::make_pair(false, QStringLiteral("bob")));
    EXPECT_EQ(pins[1], std::make_pair(true, QStringLiteral("eve")));
    EXPECT_EQ(opened, std::vector<QString>{QStringLiteral("eve")});
    EXPECT_EQ(newChats, 1);
}

TEST(ChatsListTest, LeavingTheFrontDropsTheSearchFocusAndKeepsTheQuery) {
    ClassicChatsList list;
    list.setQuery(QStringLiteral("bo"));
    list.setSearchFocused(true);
    list.setVisible(false);
    EXPECT_FALSE(list.searchFocused());
    EXPECT_EQ(list.query(), QStringLiteral("bo"));
    list.setSearchFocused(true);
    list.setVisible(true);
    EXPECT_TRUE(list.searchFocused());
}

}  // namespace
}  // namespace qel
