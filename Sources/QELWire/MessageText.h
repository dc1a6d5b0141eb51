#pragma once

#include <cstddef>
#include <string_view>

// The rule a message text meets before it is sealed, sent or edited: it has
// content and holds at most maxScalars Unicode scalars.
namespace qel::MessageText {

inline constexpr std::size_t maxScalars = 4000;

// False when every scalar is White_Space or U+001C...U+001F (or the text is
// empty). A byte that is not well-formed UTF-8 counts as content.
bool hasContent(std::string_view utf8);

// The number of Unicode scalars of a UTF-8 text; each ill-formed sequence
// counts as one per byte.
std::size_t scalarCount(std::string_view utf8);

// hasContent and at most maxScalars scalars.
inline bool isAcceptable(std::string_view utf8) {
    return hasContent(utf8) && scalarCount(utf8) <= maxScalars;
}

}  // namespace qel::MessageText
