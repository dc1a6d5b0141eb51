#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace qel {

// A refusal of deleting a message or of changing a chat's delete consent,
// with the text to show unchanged.
class ClassicDeleteRefusal : public std::exception {
public:
    explicit ClassicDeleteRefusal(std::string message) : message_(std::move(message)) {}
    explicit ClassicDeleteRefusal(std::string_view message) : message_(message) {}
    explicit ClassicDeleteRefusal(const char* message) : message_(message) {}
    const std::string& message() const noexcept { return message_; }
    const char* what() const noexcept override;
    friend bool operator==(const ClassicDeleteRefusal& a, const ClassicDeleteRefusal& b) {
        return a.message_ == b.message_;
    }

private:
    std::string message_;
};

// The Russian texts of deletion and of the delete consent; the delete
// controls show them as well.
namespace ClassicDeleteCopy {

// The consent switch.
inline constexpr std::string_view consentLabel = "Разрешить удаление сообщений в этом чате";
// No direct chat with that login.
inline constexpr std::string_view directOnly = "Удалять сообщения можно только в личных чатах";
// The peer is not an accepted, unblocked contact.
inline constexpr std::string_view notFriend = "Удалять можно только в переписке с контактом";
// The peer has not announced delete letters.
inline constexpr std::string_view oldPeer = "Собеседник на старой версии QEL";
// The record no longer exists.
inline constexpr std::string_view gone = "Сообщение удалено";
inline constexpr std::string_view note = "Служебную заметку удалить нельзя";
// An own record still queued or failed.
inline constexpr std::string_view unsent = "Сообщение ещё не отправлено — отмените его, удалять нечего";
// The user's consent is off.
inline constexpr std::string_view off =
    "Удаление в этом чате выключено: нужно согласие обоих — «⋮» → «Разрешить удаление сообщений в этом чате»";
// The peer's consent is not on.
inline constexpr std::string_view theirsOff = "Собеседник ещё не разрешил удаление сообщений в этом чате";
// Deleting for everyone a record that is not the user's own.
inline constexpr std::string_view notMine = "Удалить у всех можно только своё сообщение";
// A delete letter cannot reach the server.
inline constexpr std::string_view serverOffline = "Нет связи с сервером — повторите, когда появится";
// A consent letter cannot reach the server.
inline constexpr std::string_view noLink = "Нет связи с сервером учётных записей";
// A switch-off not yet told to the peer.
inline constexpr std::string_view owed = "Удаление выключено у вас; собеседник узнает об этом при следующей связи";
// The server refused a consent letter, or a switch-off could be neither done nor kept.
inline constexpr std::string_view consentFailed = "Не удалось сохранить согласие на удаление сообщений";
inline constexpr std::string_view failed = "Не удалось удалить сообщение";
// The peer's keys are in doubt.
inline constexpr std::string_view keyChanged = "Ключи собеседника изменились. Сверьте отпечаток перед отправкой.";
// The deletion question and its choices.
inline constexpr std::string_view ask = "Удалить только у себя или у всех?";
inline constexpr std::string_view onlyMine = "Только у себя";
inline constexpr std::string_view everyone = "У всех";
// The answers to the peer's offer.
inline constexpr std::string_view accept = "Согласиться";
inline constexpr std::string_view decline = "Отказаться";

// Each appends its fixed text, which starts with a blank, to the name as given.
std::string offer(std::string_view name);
std::string allowed(std::string_view name);
std::string withdrawn(std::string_view name);
std::string deletedBy(std::string_view name);

}  // namespace ClassicDeleteCopy

}  // namespace qel
