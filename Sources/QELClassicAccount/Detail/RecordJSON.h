#pragma once

// The JSON pieces shared by the account's small local records.

#include "QELWire/Binary.h"
#include "QELWire/Bytes.h"
#include "QELWire/WireError.h"

#include <nlohmann/json.hpp>

#include <string>

namespace qel::detail {

// A JSON object; WireError "format" for anything else.
inline nlohmann::json parseRecord(ByteView json) {
    nlohmann::json value = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    if (value.is_discarded() || !value.is_object()) throw WireError(WireError::Code::format);
    return value;
}

// The string at `key`; WireError "format" when it is missing or not a string.
inline const std::string& recordText(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) throw WireError(WireError::Code::format);
    return found->get_ref<const std::string&>();
}

// The Base64 string at `key`, decoded.
inline Bytes recordBase64(const nlohmann::json& object, const char* key) {
    return Base64::decode(recordText(object, key));
}

inline Bytes dumpRecord(const nlohmann::json& value) {
    const std::string text = value.dump();
    return Bytes(text.begin(), text.end());
}

}  // namespace qel::detail
