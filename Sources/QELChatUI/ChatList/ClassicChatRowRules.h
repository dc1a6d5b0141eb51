#pragma once

#include "QELChatStore/ChatStoreRecords.h"
#include "QELChatUI/ChatList/ClassicChatOrder.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What a chat row and the developer row show, worked out from their inputs
// alone; the rows draw these and nothing else.
namespace qel::ClassicChatRowRules {

inline constexpr std::int32_t draftGraphemes = 160;
inline constexpr std::string_view draftLead = "Черновик ";
inline constexpr std::string_view keysChanged = "Ключи изменились";
inline constexpr std::string_view pinnedLabel = "Закреплён";
// The developer row's "✓", read out.
inline constexpr std::string_view developerMatch = "Ключ разработчика совпадает";

// The title, or "@" and the login when the chat has none.
std::string name(const StoredChatPreview& row);
// The avatar's name: the title, or the bare login.
std::string avatarName(const StoredChatPreview& row);

// The draft line: the first line of the draft (split at every line break)
// that is not blank, trimmed, cut to its first 160 user-perceived
// characters. None without a draft or when every line is blank; the row
// then behaves as if it had no draft.
std::optional<std::string> draftLine(const std::optional<std::string>& draft);

// The status mark of the last record: none while the row has a draft line,
// for a received record and without a record.
struct StatusMark {
    enum class Look { clock, sent, delivered, failed };
    Look look;
    std::string_view text;   // "✓" and "✓✓"; empty for the two icons
    std::string_view label;  // the accessibility label
};
std::optional<StatusMark> statusMark(const std::optional<MessageStatus>& status, bool hasDraftLine);

// The second line: the key warning first, then the draft line, then the
// last record's content; none for a chat without records.
struct Preview {
    enum class Kind { keyWarning, draft, content };
    Kind kind;
    std::string text;         // for a draft the line alone, drawn after draftLead
    bool emphasised = false;  // content of a chat with unread messages
};
std::optional<Preview> preview(const StoredChatPreview& row);

// The unread badge: none below 1, the count up to 99, "99+" above; its
// accessibility label always carries the exact count.
std::optional<std::string> badge(std::int64_t unread);
std::string badgeLabel(std::int64_t unread);

// The developer row's key line, by the developer contact's key state.
struct KeyLine {
    std::string text;
    bool warning = false;
};
KeyLine developerKeyLine(ClassicDeveloperState state);
// Its preview: the content of its chat's last record, when there is one.
std::optional<std::string> developerPreview(const ClassicDeveloperLead& lead);
// Its unread count, 0 without a chat.
std::int64_t developerUnread(const ClassicDeveloperLead& lead);

}  // namespace qel::ClassicChatRowRules
