#pragma once

// My data's plain list of copies over a cloud that takes copies only, with
// Bob's chat among the chats to copy: the panel's chat drop-down lists it,
// and chosen, it shows his chat's rows.

#include "../Horizon/HorizonPlayFakes.h"
#include "LegibleStand.h"

#include "QELChatUI/Cloud/ClassicCloudPanel.h"

namespace qel::testing {

// Opens My data, then its plain list of copies over `cloud`, with Bob's
// chat among the chats to copy; `panel` is the list's, its first reading
// done.
inline void openCloudPanelOver(LegibleStand& f, std::shared_ptr<play_test::PlayCloud> cloud,
                               ClassicCloudPanel*& panel) {
    ASSERT_NO_FATAL_FAILURE(f.openCloudBoard());
    ChatSummary bob;
    bob.peer = "bob";
    f.view()->horizon()->setPanelMaker([cloud, bob](ClassicHorizonView& owner) -> QObject* {
        auto access = std::make_shared<CloudPanelAccess>();
        access->cloud = cloud;
        // Bob's chat holds two letters: chosen, they are its rows to copy.
        access->history = [](std::string, std::optional<MessageCursor>) -> asio::awaitable<StoredChatPage> {
            StoredChatPage page;
            page.records.push_back(play_test::rowOf(1, RecordDirection::incoming, "text", "Встречаемся в шесть"));
            page.records.push_back(play_test::rowOf(2, RecordDirection::outgoing, "text", "Договорились"));
            co_return page;
        };
        return new ClassicCloudPanel(access, std::vector<ChatSummary>{bob}, owner.clipboard(), &owner);
    });
    f.view()->horizon()->choose(QStringLiteral("legacy"));
    ASSERT_TRUE(f.showing("cloud-refresh"));
    panel = qobject_cast<ClassicCloudPanel*>(f.view()->horizon()->panel());
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return !panel->running(); }, longWait));
}

// Opens My data, then its plain list of copies; `panel` is the list's.
inline void openCloudCopies(LegibleStand& f, ClassicCloudPanel*& panel) {
    auto cloud = std::make_shared<play_test::PlayCloud>();
    cloud->write = ClassicCloudAccess::copyOnly;
    ASSERT_NO_FATAL_FAILURE(openCloudPanelOver(f, cloud, panel));
    ASSERT_TRUE(f.enabledSoon("cloud-chat"));
}

// Chooses Bob's chat in the panel's drop-down, its two rows shown, the
// first chosen to copy.
inline void bobsRowsToCopy(LegibleStand& f, ClassicCloudPanel* panel) {
    panel->chooseChat(1);
    ASSERT_TRUE(test::waitUntil([&] { return !panel->running() && shows(*f.window, QStringLiteral("cloud-row-1")); },
                                longWait))
        << "Bob's rows did not come";
    panel->toggleRow(0);
    ASSERT_TRUE(test::waitUntil([&] { return panel->chosenRows().size() == 1; }, longWait)) << "the row was not chosen";
}

// Opens the panel's chat drop-down as a tap on it does.
inline void openChatList(LegibleStand& f) {
    click(*f.window, QStringLiteral("cloud-chat"));
    QObject* list = findNamed(*f.window, QStringLiteral("cloud-chat"))->property("popup").value<QObject*>();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return list->property("opened").toBool(); }, longWait)) << "the list did not open";
}

}  // namespace qel::testing
