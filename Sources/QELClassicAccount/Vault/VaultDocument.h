#pragma once

#include "QELWire/Bytes.h"

#include <cstdint>
#include <vector>

namespace qel::VaultDocument {

// The vault document with "saved_rev" and "saved_at" set, every other member
// kept in its place byte for byte. ClassicAccountError noVault when the
// document is JSON but not an object; WireError format when it is not JSON.
Bytes stamped(ByteView document, std::int64_t savedRev, std::uint64_t savedAt);

// The element texts of a JSON array text, in order; WireError format for
// anything but an array.
std::vector<ByteView> arrayElements(ByteView array);

}  // namespace qel::VaultDocument
