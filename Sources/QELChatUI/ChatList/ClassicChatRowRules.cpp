/*
 * Turns a stored chat's fields into the texts and marks of its row, keeping no state between
 * calls. `preview` works out the draft line itself, while `statusMark` is told by its caller
 * whether there is one, so that flag has to come from `draftLine` on the same draft for the two to
 * agree. The developer row's functions take a lead or a key state instead of a row.
 */
#include "QELChatUI/ChatList/ClassicChatRowRules.h"

#include "QELChatUI/ChatList/Detail/ChatText.h"
#include "QELChatUI/Conversation/ClassicMessageCopy.h"

namespace qel::ClassicChatRowRules {

std::string name(const StoredChatPreview& row) {
    if (row.summary.title) return detail::wellFormed(*row.summary.title);
    return "@" + row.summary.peer;
}

std::string avatarName(const StoredChatPreview& row) {
    if (row.summary.title) return detail::wellFormed(*row.summary.title);
    return row.summary.peer;
}

std::optional<std::string> draftLine(const std::optional<std::string>& draft) {
    if (!draft) return std::nullopt;
    for (const icu::UnicodeString& line : detail::lines(detail::unicodeOf(*draft))) {
        // A draft of two spaces, a line break and " Hi " gives "Hi": the first line trims to
        // nothing and is skipped.
        const icu::UnicodeString trimmed = detail::trimmed(line);
        if (trimmed.isEmpty()) continue;
        // Counting graphemes, not code units, keeps an emoji or an accented letter whole at the
        // cut.
        return detail::utf8Of(detail::firstGraphemes(trimmed, draftGraphemes));
    }
    return std::nullopt;
}

std::optional<StatusMark> statusMark(const std::optional<MessageStatus>& status, bool hasDraftLine) {
    if (hasDraftLine || !status) return std::nullopt;
    switch (*status) {
    case MessageStatus::queued: return StatusMark{StatusMark::Look::clock, "", "В очереди"};
    case MessageStatus::sent: return StatusMark{StatusMark::Look::sent, "✓", "Принято сервером"};
    case MessageStatus::delivered: return StatusMark{StatusMark::Look::delivered, "✓✓", "Доставлено"};
    case MessageStatus::failed: return StatusMark{StatusMark::Look::failed, "", "Не отправлено"};
    case MessageStatus::received: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<Preview> preview(const StoredChatPreview& row) {
    // Tested before `at`, so a chat without records still shows its key warning, and likewise its
    // draft.
    if (row.summary.keyState == ChatKeyState::changed) return Preview{Preview::Kind::keyWarning, std::string(keysChanged)};
    if (std::optional<std::string> line = draftLine(row.draft)) return Preview{Preview::Kind::draft, std::move(*line)};
    // An unset `at` means there is no last record, so `kind` and `text` are not read.
    if (!row.at) return std::nullopt;
    return Preview{Preview::Kind::content, ClassicMessageCopy::content(row.kind, row.text), row.summary.unread >= 1};
}

std::optional<std::string> badge(std::int64_t unread) {
    if (unread < 1) return std::nullopt;
    // 99 is still shown as "99"; 100 becomes "99+".
    if (unread > 99) return "99+";
    return std::to_string(unread);
}

std::string badgeLabel(std::int64_t unread) { return "Новых сообщений: " + std::to_string(unread); }

KeyLine developerKeyLine(ClassicDeveloperState state) {
    switch (state) {
    case ClassicDeveloperState::yes:
        return {std::string(ClassicDeveloper::title) + " · " + std::string(ClassicDeveloper::write), false};
    case ClassicDeveloperState::unknown: return {std::string(ClassicDeveloper::note(state)), false};
    case ClassicDeveloperState::mismatch: return {std::string(ClassicDeveloper::note(state)), true};
    }
    return {std::string(ClassicDeveloper::note(state)), false};
}

std::optional<std::string> developerPreview(const ClassicDeveloperLead& lead) {
    // A lead can have a chat that holds no record yet; both cases give no preview.
    if (!lead.chat || !lead.chat->at) return std::nullopt;
    return ClassicMessageCopy::content(lead.chat->kind, lead.chat->text);
}

std::int64_t developerUnread(const ClassicDeveloperLead& lead) { return lead.chat ? lead.chat->summary.unread : 0; }

}  // namespace qel::ClassicChatRowRules
