#pragma once

#include "QELAccountHello/StrictJSON.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The field rules shared by the camera and screen signals. Every refusal
// throws ClassicMailboxError invalid; nothing else is thrown.
namespace qel::ClassicSignalFields {

inline constexpr std::int64_t maxCount = 1'000'000'000;
inline constexpr double maxMeasurement = 1'000'000;
inline constexpr std::int64_t maxFrameID = 0xFFFFFFFFLL;
inline constexpr std::int64_t maxFragment = 65'534;
inline constexpr std::size_t maxFragments = 64;

// A number whose literal is the canonical decimal text of a signed 64-bit
// integer (no sign but a minus, no leading zero, no minus zero, fraction or
// exponent), within min…max.
std::int64_t integerText(const StrictJSONValue* value, std::int64_t min, std::int64_t max);
std::int64_t integer(const StrictJSONObject& fields, std::string_view key, std::int64_t min, std::int64_t max);
// A number whose whole literal reads as a finite double, not negative
// (minus zero passes) and at most 1,000,000.
double measurement(const StrictJSONObject& fields, std::string_view key);
const std::string& text(const StrictJSONObject& fields, std::string_view key);
bool flag(const StrictJSONObject& fields, std::string_view key);
// The "frags" array: at most 64 indexes of 0…65,534.
std::vector<int> fragments(const StrictJSONObject& fields);

}  // namespace qel::ClassicSignalFields
