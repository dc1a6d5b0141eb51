/*
 * Chooses the Russian label for a letter that is kept but not shown, from its payload kind,
 * envelope kind or system "what", and builds the notice around such a label. Values without a
 * label of their own share the unknown one.
 */
#include "QELClassicMessaging/Receiving/ClassicRetainedCopy.h"

#include <array>
#include <utility>

namespace qel::ClassicRetainedCopy {

namespace {

// Only kinds that the mailbox does not take itself reach these labels.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> directLabels{{
    {"timer", "таймер"},
    {"status", "статус"},
    {"meme", "мем"},
    {"image", "картинка"},
    {"secret", "секретный чат"},
    {"mesh", "ключ сети Bluetooth"},
}};

}  // namespace

std::string notice(std::string_view label) {
    std::string text = "Пришло: ";
    text += label;
    text += " — эта версия пока не показывает.";
    return text;
}

std::string_view direct(std::string_view kind) noexcept {
    // The match is exact. The returned view points at a string literal, so it stays valid after
    // the call.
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
    // The group flag outranks "what": a "released" letter with a "group" member is labelled as a
    // group event.
    if (group) return "событие группы";
    if (what == "released" || what == "cancelled") return "отложенное письмо";
    if (what == "guessing") return "предупреждение о подборе пароля";
    return unknown;
}

}  // namespace qel::ClassicRetainedCopy
