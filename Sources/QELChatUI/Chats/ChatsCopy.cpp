/*
 * Turns the core's values into the Russian texts and the instants that the chat screens use.
 * connection() picks a line by the type held in the phase and hands halts and offline reasons to
 * two local helpers; deviceOff() gives the longer explanation, and date() converts stored
 * milliseconds. No state is kept, so a result depends on the argument alone.
 */
#include "QELChatUI/Chats/ChatsCopy.h"

#include <type_traits>
#include <variant>

namespace qel {

namespace {

std::string haltText(const HaltReason& halt) {
    switch (halt.kind()) {
    case HaltReason::Kind::unverifiedDeviceOff:
        return "Сервер сообщил об отключении устройства";
    case HaltReason::Kind::denied:
        return "Сервер отклонил вход";
    case HaltReason::Kind::update:
        return "Требуется обновление QEL";
    case HaltReason::Kind::forbidden:
        return "Сервер запретил подключение";
    case HaltReason::Kind::phraseOnly:
        return "Для входа нужна фраза восстановления";
    case HaltReason::Kind::listsDamaged:
        return "История списков серверов повреждена";
    case HaltReason::Kind::loginNotBuilt:
        return "Вход на сервер пока недоступен";
    case HaltReason::Kind::deviceKeyMissing:
        return "На устройстве нет ключа для входа";
    }
    // The switch has no default, so a compiler's switch warning can name a kind left without a
    // text; this line serves a value outside the named ones.
    return "Не подключено";
}

std::string offlineText(const OfflineReason& reason) {
    if (std::holds_alternative<OfflineReason::Waiting>(reason.value)) return "Ожидание повторного подключения";
    if (std::holds_alternative<OfflineReason::NoNetwork>(reason.value)) return "Нет сети";
    // Whatever is neither Waiting nor NoNetwork lands here, a newly added alternative included.
    return "Список серверов временно недоступен";
}

}  // namespace

std::string ChatsCopy::connection(const MessagingPhase& phase) {
    // The branches are chosen at compile time, so value.server is compiled for Online only; the
    // stated std::string return type lets literals and built strings share one visitor.
    return std::visit(
        [](const auto& value) -> std::string {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, OfflineReason>) {
                return offlineText(value);
            } else if constexpr (std::is_same_v<T, MessagingPhase::Online>) {
                return "Подключено к " + value.server;
            } else if constexpr (std::is_same_v<T, HaltReason>) {
                return haltText(value);
            } else if constexpr (std::is_same_v<T, MessagingPhase::NoAccount>) {
                return "Не подключено";
            } else if constexpr (std::is_same_v<T, MessagingPhase::Locked>) {
                return "QEL заблокирован";
            } else {
                // Phases not named above read as connecting, and a new one would too.
                return "Подключение\u2026";
            }
        },
        phase.value);
}

std::string ChatsCopy::deviceOff(DeviceOffReason reason) {
    switch (reason) {
    case DeviceOffReason::revoked:
        return "Сервер сообщил, что у устройства отозван доступ к учётной записи. "
               "Подтверждение отзыва пока не получено.";
    case DeviceOffReason::displaced:
        return "Сервер сообщил, что сеанс перешёл на другое устройство. "
               "Подтверждение смены устройства пока не получено.";
    case DeviceOffReason::denied:
        return "Сервер отклонил вход с ключом этого устройства. Причина отказа неизвестна.";
    }
    return {};
}

ChatsCopy::Instant ChatsCopy::date(std::int64_t milliseconds) {
    // The cast comes before the division, so the fraction stays: 1500 gives 1.5 s, and -250 gives
    // a quarter second before 1970.
    return Instant(std::chrono::duration<double>(static_cast<double>(milliseconds) / 1000.0));
}

}  // namespace qel
