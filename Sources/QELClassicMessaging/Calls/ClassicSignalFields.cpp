/*
 * Reads single fields out of a parsed signal object and turns them into checked C++ values. The
 * keyed readers go through `member`, so a missing key is refused before its type is looked at.
 * Each reader then asks the JSON value for the type it needs and takes a null answer as a mistyped
 * field. Numbers are parsed from their literal text, which lets the integer reader tell 7 from
 * 7.0.
 */
#include "QELClassicMessaging/Calls/ClassicSignalFields.h"

#include "QELClassicMessaging/ClassicMailboxError.h"

#include <charconv>
#include <cmath>
#include <string>

namespace qel::ClassicSignalFields {

namespace {

[[noreturn]] void invalid() { throw ClassicMailboxError(ClassicMailboxError::Code::invalid); }

const StrictJSONValue& member(const StrictJSONObject& fields, std::string_view key) {
    const StrictJSONValue* value = fields.find(key);
    if (value == nullptr) invalid();
    return *value;
}

}  // namespace

std::int64_t integerText(const StrictJSONValue* value, std::int64_t min, std::int64_t max) {
    const std::string* literal = value == nullptr ? nullptr : value->numberText();
    if (literal == nullptr || literal->empty()) invalid();
    std::int64_t number = 0;
    const char* end = literal->data() + literal->size();
    const auto [stop, error] = std::from_chars(literal->data(), end, number, 10);
    if (error != std::errc() || stop != end) invalid();
    // Writing the number back and comparing refuses spellings that from_chars accepts: "007" reads
    // as 7 and "-0" as 0, and neither matches its literal.
    if (std::to_string(number) != *literal) invalid();
    if (number < min || number > max) invalid();
    return number;
}

std::int64_t integer(const StrictJSONObject& fields, std::string_view key, std::int64_t min, std::int64_t max) {
    return integerText(&member(fields, key), min, max);
}

double measurement(const StrictJSONObject& fields, std::string_view key) {
    const std::string* literal = member(fields, key).numberText();
    if (literal == nullptr || literal->empty()) invalid();
    // from_chars reads the C locale's decimal form whatever the process locale.
    double number = 0;
    const char* end = literal->data() + literal->size();
    const auto [stop, error] = std::from_chars(literal->data(), end, number);
    if (error != std::errc() || stop != end) invalid();
    if (!std::isfinite(number) || number < 0 || number > maxMeasurement) invalid();
    return number;
}

// The result refers to the parsed value's own string, so `fields` must outlive it.
const std::string& text(const StrictJSONObject& fields, std::string_view key) {
    const std::string* value = member(fields, key).stringValue();
    if (value == nullptr) invalid();
    return *value;
}

bool flag(const StrictJSONObject& fields, std::string_view key) {
    const std::optional<bool> value = member(fields, key).boolValue();
    if (!value) invalid();
    return *value;
}

std::vector<int> fragments(const StrictJSONObject& fields) {
    const StrictJSONValue::Array* list = member(fields, "frags").arrayValue();
    // The length is checked before anything is reserved. An empty array passes and gives an empty
    // vector; order and duplicates are kept.
    if (list == nullptr || list->size() > maxFragments) invalid();
    std::vector<int> indexes;
    indexes.reserve(list->size());
    for (const StrictJSONValue& element : *list) {
        indexes.push_back(static_cast<int>(integerText(&element, 0, maxFragment)));
    }
    return indexes;
}

}  // namespace qel::ClassicSignalFields
