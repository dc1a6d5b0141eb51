#pragma once

#include "QELWire/UTF8.h"
#include "QELWire/Bytes.h"

#include <string_view>

namespace qel::detail {

// True when the bytes are one JSON text (RFC 8259) whose top level is an
// object. Reads in place and copies nothing.
bool isJSONObject(ByteView bytes) noexcept;

}  // namespace qel::detail
