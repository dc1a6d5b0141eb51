#pragma once

#include "QELWire/Bytes.h"
#include "QELWire/Secret.h"

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace qel {

// A JSON value as canonical JSON knows it: no fractions, no negative numbers,
// object members keyed by text and kept in byte order of their keys.
class CanonicalValue {
public:
    enum class Kind { boolean, integer, string, array, object, null };
    using Array = std::vector<CanonicalValue>;
    // std::string compares as unsigned bytes, so iteration is in byte order.
    using Object = std::map<std::string, CanonicalValue, std::less<>>;

    CanonicalValue() noexcept : value_(std::nullptr_t{}) {}
    CanonicalValue(std::nullptr_t) noexcept : value_(std::nullptr_t{}) {}
    CanonicalValue(bool b) noexcept : value_(b) {}
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    CanonicalValue(T n) noexcept : value_(static_cast<std::int64_t>(n)) {}
    CanonicalValue(std::string s) noexcept : value_(std::move(s)) {}
    CanonicalValue(std::string_view s) : value_(std::string(s)) {}
    CanonicalValue(const char* s) : value_(std::string(s)) {}
    CanonicalValue(Array a) noexcept : value_(std::move(a)) {}
    CanonicalValue(Object o) noexcept : value_(std::move(o)) {}

    static CanonicalValue boolean(bool b) { return CanonicalValue(b); }
    static CanonicalValue integer(std::int64_t n) { return CanonicalValue(n); }
    static CanonicalValue string(std::string s) { return CanonicalValue(std::move(s)); }
    static CanonicalValue array(Array a = {}) { return CanonicalValue(std::move(a)); }
    static CanonicalValue object(Object o = {}) { return CanonicalValue(std::move(o)); }
    static CanonicalValue null() { return CanonicalValue(); }

    Kind kind() const noexcept { return static_cast<Kind>(value_.index()); }

    // Each accessor gives nothing when the value is of another kind.
    const std::string* stringValue() const noexcept { return std::get_if<std::string>(&value_); }
    std::optional<std::int64_t> integerValue() const noexcept;
    std::optional<bool> boolValue() const noexcept;
    const Array* arrayValue() const noexcept { return std::get_if<Array>(&value_); }
    const Object* objectValue() const noexcept { return std::get_if<Object>(&value_); }
    bool isNull() const noexcept { return std::holds_alternative<std::nullptr_t>(value_); }

    // Mutable access for building values in place.
    Array* arrayValue() noexcept { return std::get_if<Array>(&value_); }
    Object* objectValue() noexcept { return std::get_if<Object>(&value_); }

    // The member under `key` of an object; nothing for other kinds or a missing key.
    const CanonicalValue* operator[](std::string_view key) const noexcept;

    // Same kind and equal payloads; strings by their bytes, objects by members.
    friend bool operator==(const CanonicalValue& a, const CanonicalValue& b) noexcept;

private:
    // Alternatives in the order of Kind.
    std::variant<bool, std::int64_t, std::string, Array, Object, std::nullptr_t> value_;
};

namespace Canonical {

inline constexpr int maxDepth = 32;
inline constexpr std::int64_t maxInteger = 9007199254740991;  // 2^53 - 1
inline constexpr std::size_t maxKeyLength = 32;

// The one encoding of a value. Throws WireError::format for a key outside the
// key rule, a string holding a byte 00-1f or 7f or bytes that are not
// well-formed UTF-8, an integer outside 0...maxInteger, or nesting deeper
// than maxDepth.
Bytes encode(const CanonicalValue& value);
// Appends the encoding to `out`; on failure `out` is left as it was.
void encode(const CanonicalValue& value, Bytes& out);
// Members whose values are secret texts (a credential's hex), kept in
// storage that is wiped when released, nodes included.
using SecretMembers =
    std::map<std::string, PlainString, std::less<>, WipingAllocator<std::pair<const std::string, PlainString>>>;
// Appends the encoding of the object made of `members` and, as strings, of
// `secrets`, to a buffer that wipes what it releases. The refusals of
// encode, and a key found in both; on failure `out` is left as it was.
void encode(const CanonicalValue::Object& members, const SecretMembers& secrets, PlainBytes& out);

// The value whose encoding is exactly `bytes`; WireError::format otherwise.
CanonicalValue parse(ByteView bytes);
inline CanonicalValue parse(std::string_view text) {
    return parse(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// 1 to 32 bytes, each 0-9, "_" or a-z.
bool isKey(std::string_view key) noexcept;

// Byte order: first differing byte as unsigned, a prefix before its extensions.
bool byteOrderLess(ByteView a, ByteView b) noexcept;

namespace detail {
inline ByteView asBytes(ByteView b) noexcept { return b; }
inline ByteView asBytes(const Bytes& b) noexcept { return ByteView(b); }
template <std::size_t N>
ByteView asBytes(const std::array<std::uint8_t, N>& b) noexcept { return ByteView(b); }
inline ByteView asBytes(std::string_view s) noexcept {
    return ByteView(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}
}  // namespace detail

// True when each element comes strictly before the next in byte order.
// Elements may be Bytes, byte arrays, std::string or std::string_view.
template <std::ranges::forward_range R>
bool isSortedSet(const R& list) {
    auto it = std::ranges::begin(list);
    const auto end = std::ranges::end(list);
    if (it == end) return true;
    auto previous = it;
    for (++it; it != end; previous = it, ++it) {
        if (!byteOrderLess(detail::asBytes(*previous), detail::asBytes(*it))) return false;
    }
    return true;
}
inline bool isSortedSet(std::initializer_list<ByteView> list) {
    return isSortedSet(std::span<const ByteView>(list.begin(), list.size()));
}

}  // namespace Canonical

}  // namespace qel
