#pragma once

#include "QELClassicMessaging/Groups/Documents/GroupRosterRefusal.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// The Russian texts of the group features: membership, invitations,
// receiving, sending and the groups screen. Logins are shown after "@",
// titles between « and ».
namespace ClassicGroupCopy {

inline constexpr std::string_view title = "Группы";
inline constexpr std::string_view busy = "Закончите звонок или общий холст, затем повторите";
inline constexpr std::string_view offline = "Нет связи с сервером — повторите, когда появится";
inline constexpr std::string_view failed = "Не удалось выполнить запрос — повторите позже";
inline constexpr std::string_view notMember = "Вы не участник этой группы";
inline constexpr std::string_view noKey = "Ключ текущей эпохи группы ещё не получен — повторите позже";
inline constexpr std::string_view noEpoch =
    "Новый ключ группы ещё не получен или не подтверждён — сообщение не отправлено; повторите позже";
inline constexpr std::string_view oldSeat =
    "Группа создана старой версией QEL. Попросите владельца создать её заново";
inline constexpr std::string_view ambiguous = "Приглашений в эту группу несколько — сверьте отпечатки и выберите одно";
inline constexpr std::string_view noInvitation = "Нет такого приглашения";
inline constexpr std::string_view invitationGone = "Приглашение больше не действует";
inline constexpr std::string_view rejected = "Отброшено письмо, не прошедшее проверку подлинности";
inline constexpr std::string_view crowded = "Очередь сообщений переполнена: отложенное письмо не сохранено";
inline constexpr std::string_view deleted = "Группа удалена";
inline constexpr std::string_view removed = "Вы больше не участник группы";
inline constexpr std::string_view notLeader = "отправителя нет среди ведущих подписанного состава";
inline constexpr std::string_view badKeys = "ключи отправителя не те, что в подписанном составе";
inline constexpr std::string_view noBinding = "нет привязки к подписанному составу";
inline constexpr std::string_view empty = "Пустое сообщение";
inline constexpr std::string_view tooLong = "Сообщение длиннее 4000 знаков";
inline constexpr std::string_view full = "Ящик адресата переполнен";
inline constexpr std::string_view tooLarge = "Сообщение слишком велико";
inline constexpr std::string_view fileTooBig = "Файл больше 32 МБ: через сервер не отправить";
inline constexpr std::string_view unsupported = "Сообщение не поддерживается этой версией";
inline constexpr std::string_view join = "Вступить";
inline constexpr std::string_view decline = "Отклонить";
inline constexpr std::string_view unvouched = "Ключи пригласившего не подтверждены";
inline constexpr std::string_view invitationWarning = "одно из приглашений может быть поддельным; сверьте отпечаток";

std::string renamed(std::string_view who, std::string_view groupTitle);
std::string notShown(std::string_view by, std::string_view groupTitle);
std::string rosterRefused(std::string_view groupTitle, std::string_view by, std::string_view why);
std::string keyRefused(std::string_view groupTitle, std::string_view by, std::string_view why);
std::string oldGroup(std::string_view by, std::string_view groupTitle);
std::string crowdedBy(std::string_view by, std::string_view groupTitle, std::int64_t count);
std::string crowdedInvites(std::string_view by, std::string_view groupTitle);
std::string evicted(std::string_view by, std::string_view groupTitle, std::string_view to);
// The card text; " (@by)" follows only when `by` is not empty.
std::string invited(std::string_view groupTitle, std::string_view by);
std::string foreignEpoch(std::string_view groupTitle, std::string_view by);
// The note of a server member event: "joined" and "left" only.
std::optional<std::string> note(std::string_view event, std::string_view who);
// The logins in ascending order, each after "@", joined by ", ".
std::string paused(std::vector<std::string> logins);
// The words for a refused roster.
std::string_view roster(GroupRosterRefusal::Code code) noexcept;
// The text of any error of a group action: a refusal's own text, the
// no-connection text for a disconnected mailbox, else the fallback.
std::string message(const std::exception& error);

}  // namespace ClassicGroupCopy

// The Russian texts of leading a group: refusals of leaders' actions, key
// warnings, role names and member counts.
namespace ClassicGroupLeadCopy {

inline constexpr std::string_view manage = "Это могут только владелец и администраторы группы";
inline constexpr std::string_view rolesOwner =
    "Назначать администраторов может только владелец — и только вступившим участникам";
inline constexpr std::string_view left = "Вы вышли из группы";
inline constexpr std::string_view removeSelf = "Чтобы выйти из группы, выберите «Выйти»";
inline constexpr std::string_view removeLeaders = "Владельца и администраторов удаляет только владелец";
inline constexpr std::string_view notInGroup = "Этого логина нет в группе";
inline constexpr std::string_view noLogin = "Такого логина нет";
inline constexpr std::string_view noTitle = "Введите название группы";
inline constexpr std::string_view tooMany = "В группе не больше 100 участников";
inline constexpr std::string_view badReply = "Некорректный ответ сервера";
inline constexpr std::string_view unknownMember = "Среди участников есть несуществующий логин";
inline constexpr std::string_view noRoom = "В группе или у приглашённого больше нет мест";
inline constexpr std::string_view ownerLeaves = "Владелец не может выйти из группы — её можно только удалить";
inline constexpr std::string_view ownerDeletes = "Удалить группу может только её владелец";
inline constexpr std::string_view rights =
    "Приглашает и исключает владелец или администратор; администраторов назначает только владелец.";
inline constexpr std::string_view unconfirmed =
    "Устав группы ещё не подтверждён владельцем — состав пока менять нельзя";
inline constexpr std::string_view titleTooLong = "Название — не больше 64 знаков";

// Why a key is withheld: "changed", "mismatch", or anything else.
std::string_view reason(std::string_view code) noexcept;
std::string withheld(std::vector<std::string> logins, std::string_view why);
std::string keyNotDelivered(std::string_view login, std::string_view why);
std::string notNamed(std::string_view login);
std::string rosterBehind(std::string_view groupTitle);
std::string epochMissing(std::int64_t epoch, std::string_view groupTitle);
// "владелец", "администратор", else "участник"; compared exactly.
std::string_view role(const std::optional<std::string>& role) noexcept;
// The count, a space and the plural word.
std::string members(std::int64_t count);

}  // namespace ClassicGroupLeadCopy

}  // namespace qel
