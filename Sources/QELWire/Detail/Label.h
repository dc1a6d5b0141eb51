#pragma once

#include "QELWire/Bytes.h"

#include <string_view>

namespace qel::detail {

// A terminated label: the text's UTF-8 bytes, then one zero byte.
inline Bytes terminatedLabel(std::string_view text) {
    Bytes label(text.begin(), text.end());
    label.push_back(0);
    return label;
}

}  // namespace qel::detail
