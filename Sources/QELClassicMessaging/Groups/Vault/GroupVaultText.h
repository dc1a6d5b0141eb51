#pragma once

#include "QELClassicMessaging/Groups/Documents/GroupJSON.h"
#include "QELWire/Bytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qel::GroupVaultText {

// An epoch or count as an object key: optional "+" or "-", then one or more
// ASCII digits, within a signed 64-bit integer.
std::optional<std::int64_t> decimal(std::string_view text) noexcept;

// The plain decimal text of `value`.
inline std::string key(std::int64_t value) { return std::to_string(value); }

// Exactly `length` bytes, each 0 to 9 or a to f.
bool isLowerHex(std::string_view text, std::size_t length) noexcept;

// The bytes of lower-case hex text of even length; none otherwise.
std::optional<Bytes> hexBytes(std::string_view text);

// A stored time: the number's double, or `now` when it is no number or does
// not convert.
double time(const GroupJSON* value, std::int64_t now) noexcept;

// The value when it is an object, else an empty object (a copy).
GroupJSON objectOr(const GroupJSON* value);

// The vault's bytes as given.
inline Bytes same(ByteView vault) { return Bytes(vault.begin(), vault.end()); }

}  // namespace qel::GroupVaultText
