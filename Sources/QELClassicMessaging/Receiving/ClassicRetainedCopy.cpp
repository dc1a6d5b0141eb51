#include "QELClassicMessaging/Receiving/ClassicRetainedCopy.h"

#include <array>
#include <utility>

namespace qel::ClassicRetainedCopy {

namespace {

// "delete", "delete-consent", "group-invite" and "group-key" name letters
// that the mailbox still keeps instead of taking them; once it takes a kind
// itself, that kind never reaches these labels.
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> directLabels{{
    {"delete", "удаление сообщения"},
    {"delete-consent", "разрешение удаления"},
    {"timer", "таймер"},
    {"status", "статус"},
    {"meme", "мем"},
    {"image", "картинка"},
    {"secret", "секретный чат"},
    {"mesh", "ключ сети Bluetooth"},
    {"group-invite", "приглашение в группу"},
    {"group-key", "ключ группы"},
}};

}  // namespace

std::string notice(std::string_view label) {
    std::string text = "Пришло: ";
    text += label;
    text += " — эта версия пока не показывает.";
    return text;
}

std::string_view direct(std::string_view kind) noexcept {
    for (const auto& [name, label] : directLabels) {
        if (name == kind) return label;
    }
    return unknown;
}

std::string_view event(std::string_view kind) noexcept {
    if (kind == "group") return "сообщение группы";
    if (kind == "anon") return "анонимное письмо";
    return unknown;
}

std::string_view system(const std::optional<std::string>& what, bool group) noexcept {
    if (group) return "событие группы";
    if (what == "released" || what == "cancelled") return "отложенное письмо";
    if (what == "guessing") return "предупреждение о подборе пароля";
    return unknown;
}

}  // namespace qel::ClassicRetainedCopy
