#pragma once

#include "QELChatStore/ChatStoreRecords.h"
#include "QELClassicMessaging/Contacts/ClassicDeveloper.h"
#include "QELLetters/DeveloperKeys.h"

#include <optional>
#include <string_view>
#include <vector>

namespace qel {

// What the developer row at the head of the chat list shows: the state of
// the developer contact's keys and its chat, when there is one.
struct ClassicDeveloperLead {
    ClassicDeveloperState state = ClassicDeveloperState::unknown;
    std::optional<StoredChatPreview> chat;
};

namespace ClassicChatOrder {

struct Arranged {
    std::optional<ClassicDeveloperLead> lead;
    std::vector<StoredChatPreview> rest;
};

// Lifts the developer contact's chat out of the chats as the mailbox hands
// them over (pinned first, then newest first); never sorts. Without a
// developer state there is no lead and the chats stay as they are;
// otherwise the lead is present, carries the first chat whose peer is the
// developer login exactly, and every chat with that peer leaves `rest`.
Arranged arranged(const std::vector<StoredChatPreview>& rows, std::optional<ClassicDeveloperState> developer,
                  std::string_view developerLogin = DeveloperKeys::login);

}  // namespace ClassicChatOrder

}  // namespace qel
