#pragma once

#include <string_view>

namespace qel::GroupJSON {

// True for an optional "-" followed by one or more ASCII digits and nothing
// else: "007" and "-0" pass; "", "-", "+1", "1.0" and " 1" do not.
constexpr bool isIntegerSpelling(std::string_view text) noexcept {
    if (!text.empty() && text.front() == '-') text.remove_prefix(1);
    if (text.empty()) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace qel::GroupJSON
