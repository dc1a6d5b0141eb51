#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qel::LanScalars {

// The Unicode scalars of strict UTF-8 (no overlong forms, no surrogates);
// none for anything else.
std::optional<std::u32string> decode(std::string_view text);
// The UTF-8 form of scalars.
std::string encode(std::u32string_view scalars);

}  // namespace qel::LanScalars
