#pragma once

#include "QELWire/Bytes.h"
#include "QELWire/Canonical.h"
#include "QELWire/WireError.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// Small readers shared by the signed documents of the server lists. Each
// throws WireError::format when the value is not what is asked for.
namespace qel::detail {

// The object's members, when its key set is exactly `required` or exactly
// `required` plus `optional` (empty for none).
inline const CanonicalValue::Object& objectWithKeys(const CanonicalValue& value,
                                                    std::initializer_list<std::string_view> required,
                                                    std::string_view optional = {}) {
    const CanonicalValue::Object* object = value.objectValue();
    if (object == nullptr) throw WireError::format;
    for (std::string_view key : required) {
        if (object->find(key) == object->end()) throw WireError::format;
    }
    std::size_t expected = required.size();
    if (!optional.empty() && object->find(optional) != object->end()) ++expected;
    if (object->size() != expected) throw WireError::format;
    return *object;
}

inline const CanonicalValue& member(const CanonicalValue& object, std::string_view key) {
    const CanonicalValue* value = object[key];
    if (value == nullptr) throw WireError::format;
    return *value;
}

inline std::int64_t integer(const CanonicalValue& value) {
    const auto n = value.integerValue();
    if (!n) throw WireError::format;
    return *n;
}

inline const std::string& string(const CanonicalValue& value) {
    const std::string* s = value.stringValue();
    if (s == nullptr) throw WireError::format;
    return *s;
}

inline bool boolean(const CanonicalValue& value) {
    const auto b = value.boolValue();
    if (!b) throw WireError::format;
    return *b;
}

inline const CanonicalValue::Array& array(const CanonicalValue& value) {
    const CanonicalValue::Array* a = value.arrayValue();
    if (a == nullptr) throw WireError::format;
    return *a;
}

inline void requireText(const CanonicalValue& value, std::string_view expected) {
    if (string(value) != expected) throw WireError::format;
}

inline void requireInteger(const CanonicalValue& value, std::int64_t expected) {
    if (integer(value) != expected) throw WireError::format;
}

// A label followed by bytes.
inline Bytes labelled(const Bytes& label, ByteView bytes) {
    Bytes out;
    out.reserve(label.size() + bytes.size());
    out.insert(out.end(), label.begin(), label.end());
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

}  // namespace qel::detail
