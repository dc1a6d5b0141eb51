#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace qel {

// The one rule for channel names: blanks around trimmed, leading "@" signs
// dropped, lower-cased; then 3 to 20 bytes of a–z, 0–9 and "_", a letter
// first. Only the normal form is stored or sent.
struct ChannelName {
    static std::optional<std::string> normalize(std::string_view text);
};

// A channel refusal with its ready text, shown unchanged.
class ClassicChannelRefusal : public std::exception {
public:
    explicit ClassicChannelRefusal(std::string message) : message_(std::move(message)) {}
    const std::string& message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }
    friend bool operator==(const ClassicChannelRefusal& a, const ClassicChannelRefusal& b) {
        return a.message_ == b.message_;
    }

private:
    std::string message_;
};

// Every text of channel refusals and notices.
struct ClassicChannelCopy {
    static constexpr std::string_view rule = "Имя канала — от 3 до 20 латинских букв, цифр и _, первая — буква";
    static constexpr std::string_view noChannel = "Такого канала нет";
    static constexpr std::string_view tooManyLookups = "Слишком много поисков — повторите через минуту";
    static constexpr std::string_view tooManySubscriptions = "Подписок — не больше 200";
    static constexpr std::string_view notSubscribed = "Вы не подписаны на этот канал";
    static constexpr std::string_view rejected = "Отброшено письмо, не прошедшее проверку подлинности";
    static constexpr std::string_view readOnly = "Писать в канал могут только его владелец и администраторы";
    static constexpr std::string_view deleted = "Канал удалён";
    static constexpr std::string_view empty = "Пустое сообщение";
    static constexpr std::string_view tooLong = "Сообщение длиннее 4000 знаков";
    static constexpr std::string_view tooLarge = "Запись слишком велика";
    static constexpr std::string_view tooManyPosts = "Слишком много записей — повторите через минуту";
    static constexpr std::string_view unsupported = "Сообщение не поддерживается этой версией";
    static constexpr std::string_view offline = "Нет связи с сервером — повторите, когда появится";
    static constexpr std::string_view busy = "Закончите звонок или общий холст, затем повторите";
    static constexpr std::string_view later = "Часть записей пока не проверена — нажмите «Обновить» позже";
    static constexpr std::string_view failed = "Не удалось выполнить запрос — повторите позже";

    // The text for an error a channel operation threw: a refusal's own, the
    // offline text for a stopped mailbox or any channel error, else failed.
    static std::string message(const std::exception_ptr& error);
};

}  // namespace qel
