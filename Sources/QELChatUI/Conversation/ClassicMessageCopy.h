#pragma once

#include "QELChatStore/ChatStoreValues.h"
#include "QELLetters/DeveloperKeys.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>

// The message texts several screens share. Pure functions, no state.
namespace qel::ClassicMessageCopy {

inline constexpr std::string_view keyChanged = "Ключ собеседника изменился. Сверьте отпечаток с собеседником.";
inline constexpr std::string_view unknownContact = "Проверенный контакт не найден.";
inline constexpr std::string_view unreadable = "Не удалось открыть сообщение";
inline constexpr std::string_view attachment = "Вложение";
inline constexpr std::string_view voiceNote = "Голосовое";
inline constexpr std::string_view unsupported = "Тип сообщения пока не поддерживается";

// The text for a thrown error, by its type and case only (a message the
// error carries is not used): the developer-key mismatch of the trust
// rules gives the developer warning naming `developerLogin`, the mailbox's
// keyChanged and unknownContact give their texts, anything else (a null
// pointer too) the fallback.
std::string error(const std::exception_ptr& error, std::string_view fallback,
                  std::string_view developerLogin = DeveloperKeys::login);

// The text shown for a record body: `kind` is the content kind, `text` its
// text or, for a file, its file name. Kinds and the voice-note name form
// ("Голосовое-…" ending ".wav") compare exactly. A text that is not
// well-formed UTF-8 comes back repaired.
std::string content(const std::optional<std::string>& kind, const std::optional<std::string>& text);

// The words of a message status; a failed one by its failure reason.
std::string status(MessageStatus status, const std::optional<std::string>& failure);

// A typed login: white space and line breaks trimmed from both ends, one
// leading "@" dropped, then the account login rule; none when it refuses.
std::optional<std::string> login(std::string_view typed);

}  // namespace qel::ClassicMessageCopy
