#pragma once

#include <optional>
#include <string>
#include <string_view>

// The Russian labels of letters this version keeps but cannot show; the
// retained notice names what arrived with one of them.
namespace qel::ClassicRetainedCopy {

// A direct payload kind ("k").
std::string_view direct(std::string_view kind) noexcept;
// A letter kind of the envelope ("group", "anon", anything else).
std::string_view event(std::string_view kind) noexcept;
// A system letter: its "what" when it is a string, and whether it has a
// "group" member.
std::string_view system(const std::optional<std::string>& what, bool group) noexcept;

}  // namespace qel::ClassicRetainedCopy
