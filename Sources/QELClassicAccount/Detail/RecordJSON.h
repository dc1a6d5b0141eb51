#pragma once

// The JSON pieces shared by the account's small local records.

#include "QELLetters/Persona.h"
#include "QELWire/Binary.h"
#include "QELWire/Bytes.h"
#include "QELWire/PlainJSON.h"
#include "QELWire/WireError.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace qel::detail {

// A JSON object; WireError "format" for anything else. Read into a tree
// that wipes what it releases: a record may hold a proof or a key.
inline PlainJSON parseRecord(ByteView json) {
    std::optional<PlainJSON> value = readPlainDocument(json);
    if (!value || !value->is_object()) throw WireError(WireError::Code::format);
    return std::move(*value);
}

// The string at `key`; WireError "format" when it is missing or not a string.
inline std::string_view recordText(const PlainJSON& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) throw WireError(WireError::Code::format);
    return plainText(*found);
}

// The Base64 string at `key`, decoded.
inline Bytes recordBase64(const PlainJSON& object, const char* key) { return Base64::decode(recordText(object, key)); }

// The record's text, written through storage that wipes what it releases.
inline Bytes dumpRecord(const nlohmann::json& value) {
    const PlainString text = dumpPlain(value);
    return Bytes(text.begin(), text.end());
}

}  // namespace qel::detail
