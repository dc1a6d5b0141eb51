#pragma once

#include <optional>
#include <string>
#include <string_view>

// The Russian labels of letters this version keeps but cannot show; the
// retained notice names what arrived with one of them.
namespace qel::ClassicRetainedCopy {

// A letter that failed the authenticity check was dropped.
inline constexpr std::string_view rejected = "Отброшено письмо, не прошедшее проверку подлинности";
// The label of any kind without one of its own.
inline constexpr std::string_view unknown = "неизвестное";

// The notice of a kept letter: "Пришло: " + label + " — эта версия пока не показывает."
std::string notice(std::string_view label);

// A direct payload kind ("k").
std::string_view direct(std::string_view kind) noexcept;
// A letter kind of the envelope ("group", "anon", anything else).
std::string_view event(std::string_view kind) noexcept;
// A system letter: its "what" when it is a string, and whether it has a
// "group" member.
std::string_view system(const std::optional<std::string>& what, bool group) noexcept;

}  // namespace qel::ClassicRetainedCopy
