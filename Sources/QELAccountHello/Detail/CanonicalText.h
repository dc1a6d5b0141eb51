#pragma once

#include <string>
#include <string_view>

namespace qel::detail {

// The canonical decomposition (NFD) of UTF-8 text, as UTF-8. Two texts are
// canonically equivalent exactly when these forms are equal.
std::string decomposedUTF8(std::string_view text);

}  // namespace qel::detail
