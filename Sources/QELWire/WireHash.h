#pragma once

#include "QELWire/Bytes.h"

#include <cstddef>

namespace qel::WireHash {

inline constexpr std::size_t digestLength = 32;

// SHA-256 through the C crypto interface; WireError::backend when it fails.
Bytes sha256(ByteView bytes);

}  // namespace qel::WireHash
