#pragma once

#include "QELWire/Bytes.h"

#include <array>
#include <cstdint>

namespace qel::MeshHmac512 {

// HMAC-SHA-512 of `message` under `key`. The seen filter's bit positions
// are its only use: the key never leaves memory and nothing of the result
// leaves the device.
std::array<std::uint8_t, 64> mac(ByteView key, ByteView message);
// SHA-512 of `message`.
std::array<std::uint8_t, 64> digest(ByteView message);

}  // namespace qel::MeshHmac512
