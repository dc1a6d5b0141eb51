/*
 * Builds the Russian sentences shown for group events and failures from fixed phrases and the
 * caller's logins, titles and numbers. Codes, roles and exceptions are mapped to wording here,
 * with a general text for values that have none of their own, except that `note` returns nothing
 * for an unknown event. The functions keep no state, and most go through `joined`, while lists of
 * logins pass through `loginList` first.
 */
#include "QELClassicMessaging/Groups/Vault/ClassicGroupCopy.h"

#include "QELClassicMessaging/Channels/ClassicChannelCopy.h"

#include "QELClassicMessaging/ClassicMailboxError.h"
#include "QELClassicMessaging/Groups/Vault/ClassicGroupRefusal.h"

#include <algorithm>

namespace qel {

namespace {

// Concatenates the parts.
std::string joined(std::initializer_list<std::string_view> parts) {
    // The parts are views and are read only during the call, so temporary strings made in the same
    // expression live long enough.
    std::string out;
    for (const std::string_view part : parts) out.append(part);
    return out;
}

// Takes its own copy to sort, so the caller's order is untouched: "b" and "a" give "@a, @b".
// Duplicates stay, and an empty list gives an empty text.
std::string loginList(std::vector<std::string> logins) {
    std::sort(logins.begin(), logins.end());
    std::string out;
    for (const std::string& login : logins) {
        // Each entry begins with "@", so `out` is empty only before the first one.
        if (!out.empty()) out.append(", ");
        out.append("@").append(login);
    }
    return out;
}

}  // namespace

namespace ClassicGroupCopy {

std::string renamed(std::string_view who, std::string_view groupTitle) {
    return joined({"@", who, " переименовал(а) группу: «", groupTitle, "»"});
}

std::string notShown(std::string_view by, std::string_view groupTitle) {
    return joined({"Сообщение @", by, " в группе «", groupTitle, "» не показано: его автора нет в подписанном составе"});
}

// `why` closes the sentence after a colon, so it should be a phrase without a capital, in the
// style of `notLeader` or `badKeys`.
std::string rosterRefused(std::string_view groupTitle, std::string_view by, std::string_view why) {
    return joined({"Состав группы «", groupTitle, "» от @", by, " отклонён: ", why});
}

std::string keyRefused(std::string_view groupTitle, std::string_view by, std::string_view why) {
    return joined({"Ключ группы «", groupTitle, "» от @", by, " отклонён: ", why});
}

std::string oldGroup(std::string_view by, std::string_view groupTitle) {
    return joined({"@", by, " приглашает в группу «", groupTitle,
                   "», созданную старой версией QEL. Попросите владельца создать её заново"});
}

// The noun after the number is fixed in the form Russian uses after 2, 3 and 4; `members` below
// picks its noun by the count instead.
std::string crowdedBy(std::string_view by, std::string_view groupTitle, std::int64_t count) {
    const std::string number = std::to_string(count);
    return joined({"Приглашение @", by, " в «", groupTitle, "» не сохранено: от @", by, " уже ждут ответа ", number,
                   " приглашения — ответьте на прежние"});
}

std::string crowdedInvites(std::string_view by, std::string_view groupTitle) {
    return joined({"Приглашение @", by, " в «", groupTitle,
                   "» не сохранено: слишком много приглашений ждут ответа — ответьте на прежние"});
}

std::string evicted(std::string_view by, std::string_view groupTitle, std::string_view to) {
    return joined({"Приглашение @", by, " в «", groupTitle, "» убрано: приглашений слишком много — место отдано @", to});
}

std::string invited(std::string_view groupTitle, std::string_view by) {
    std::string out = joined({"Вас пригласили в группу «", groupTitle, "»"});
    // An empty inviter would otherwise leave a bare " (@)" behind the title.
    if (!by.empty()) out.append(joined({" (@", by, ")"}));
    return out;
}

std::string foreignEpoch(std::string_view groupTitle, std::string_view by) {
    return joined({"Сервер объявил ключ группы «", groupTitle, "» от @", by, ", которого нет в составе — ключ отклонён"});
}

// Event names are compared exactly; nullopt tells the caller that the event has no note.
std::optional<std::string> note(std::string_view event, std::string_view who) {
    if (event == "joined") return joined({"@", who, " теперь в группе"});
    if (event == "left") return joined({"@", who, " вышел(а) из группы"});
    return std::nullopt;
}

std::string paused(std::vector<std::string> logins) {
    return joined({"Отправка в группу приостановлена: ключи ", loginList(std::move(logins)),
                   " в составе не совпадают со сверенными вами"});
}

// The views refer to string literals, so they stay valid without an owner.
std::string_view roster(GroupRosterRefusal::Code code) noexcept {
    using Code = GroupRosterRefusal::Code;
    // Without a default branch, compilers can warn when a new code has no wording. The return
    // after the switch covers a value outside the listed codes.
    switch (code) {
    case Code::format: return "Состав группы повреждён";
    case Code::owner: return "Владельца группы изменить нельзя";
    case Code::author: return "Состав группы подписал не владелец и не администратор группы";
    case Code::rights: return "Администратор меняет только рядовых участников; администраторов назначает владелец";
    case Code::gone: return "Состав подписал администратор, который вышел из группы";
    case Code::limit: return "В группе не больше 100 мест";
    case Code::charter: return "Два устава группы, не подтверждённых владельцем, сравнить нельзя";
    }
    return "Состав группы повреждён";
}

// Works on the dynamic type, so the error must arrive by reference to the original and not as a
// sliced std::exception. A GroupStoreError matches none of the casts, so `storage` and `locked`
// both give the general failure text.
std::string message(const std::exception& error) {
    if (const auto* refusal = dynamic_cast<const ClassicGroupRefusal*>(&error)) return refusal->message();
    if (const auto* refusal = dynamic_cast<const ClassicChannelRefusal*>(&error)) return refusal->message();
    if (const auto* mailbox = dynamic_cast<const ClassicMailboxError*>(&error)) {
        // Other mailbox codes drop through to the general text.
        if (mailbox->code() == ClassicMailboxError::Code::disconnected) return std::string(offline);
    }
    return std::string(failed);
}

}  // namespace ClassicGroupCopy

namespace ClassicGroupLeadCopy {

// The phrases begin in lower case so that they can follow the colon in `withheld` or
// `keyNotDelivered`.
std::string_view reason(std::string_view code) noexcept {
    if (code == "changed") return "ключи сменились — сверьте их";
    if (code == "mismatch") return "ключи в составе не совпадают со сверенными вами";
    return "ключи не подтверждены";
}

// Logins "b" and "a" with the reason for "changed" give "Ключ группы не отправлен @a, @b: ключи
// сменились — сверьте их".
std::string withheld(std::vector<std::string> logins, std::string_view why) {
    return joined({"Ключ группы не отправлен ", loginList(std::move(logins)), ": ", why});
}

std::string keyNotDelivered(std::string_view login, std::string_view why) {
    return joined({"Ключ группы не доставлен @", login, ": ", why});
}

std::string notNamed(std::string_view login) {
    return joined({"@", login, " нет в подписанном составе — сначала подтвердите ключи"});
}

std::string rosterBehind(std::string_view groupTitle) {
    return joined({"Состав группы «", groupTitle, "» отстал — ждём ведущего"});
}

std::string epochMissing(std::int64_t epoch, std::string_view groupTitle) {
    const std::string number = std::to_string(epoch);
    return joined({"Ключ эпохи ", number, " группы «", groupTitle, "» не получен — ждём ведущего"});
}

// An absent role and an unknown one both read as an ordinary member, so a new role needs its own
// line here.
std::string_view role(const std::optional<std::string>& role) noexcept {
    if (role && *role == "owner") return "владелец";
    if (role && *role == "admin") return "администратор";
    return "участник";
}

// Picks the Russian plural from the last digit, with 11 to 14 as exceptions: 1 and 21 take
// "участник", 3 and 22 "участника", 0, 5, 11 and 112 "участников".
std::string members(std::int64_t count) {
    const std::int64_t ones = count % 10;
    // Holds the last two digits: 112 gives 12, which blocks the "участника" branch although the
    // last digit is 2.
    const std::int64_t hundreds = count % 100;
    std::string_view word = "участников";
    if (ones == 1 && hundreds != 11) {
        word = "участник";
    } else if (ones >= 2 && ones <= 4 && (hundreds < 12 || hundreds > 14)) {
        word = "участника";
    }
    return std::to_string(count) + " " + std::string(word);
}

}  // namespace ClassicGroupLeadCopy

}  // namespace qel
