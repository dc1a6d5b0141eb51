#pragma once

#include <string_view>

// The texts the outbox shows for a queued row that cannot leave.
namespace qel::ClassicSendingCopy {

inline constexpr std::string_view keyChanged = "Ключ собеседника изменился. Письмо осталось в очереди.";
inline constexpr std::string_view keyTrouble =
    "Письмо осталось в очереди. Не удалось подтвердить его данные или ключ получателя.";
inline constexpr std::string_view journalWipe =
    "Прежний текст изменённого или удалённого сообщения ещё в журнале базы; он будет стёрт при следующей записи.";

}  // namespace qel::ClassicSendingCopy
