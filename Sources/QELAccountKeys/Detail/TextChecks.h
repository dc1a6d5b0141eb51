#pragma once

#include "QELWire/Bytes.h"

#include <string_view>

namespace qel::detail {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isUTF8(ByteView bytes) noexcept;
inline bool isUTF8(std::string_view text) noexcept {
    return isUTF8(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// True when the bytes are one JSON text (RFC 8259) whose top level is an
// object. Reads in place and copies nothing.
bool isJSONObject(ByteView bytes) noexcept;

}  // namespace qel::detail
