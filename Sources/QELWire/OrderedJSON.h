#pragma once

#include "QELWire/Bytes.h"
#include "QELWire/Secret.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// One JSON object read into its members in order, each value kept as the
// exact text it was written in, so that a document other clients also write
// (the account vault and its parts) can be changed member by member and
// written back with every untouched member unchanged.
//
// - Grammar: RFC 8259, strictly; the whole input must be well-formed UTF-8
//   and one object, with only whitespace around it. Callers bound the size.
// - Depth: at most `maxDepth` objects and arrays deep, the object itself
//   counting; maxDepth is 1...64.
// - Repeated keys (equal after unescaping) are refused: readers differ in
//   which one they keep, so rewriting such a document could change what
//   another client reads.
// - Encoding: "{" key ":" value ("," key ":" value)* "}" with no whitespace
//   outside the values (the compact form the vault is written in). Keys keep
//   their original spelling; each value is its original text byte for byte,
//   whitespace inside it included. A value set here is written as given.
//
// Every refusal throws WireError::format. The members' bytes live in Secret
// buffers, wiped when they are replaced or removed and when the object is
// destroyed; copies are explicit.
class OrderedJSON {
public:
    static constexpr int defaultDepth = 32;

    // What a member's value is, from its first byte.
    enum class Kind { object, array, string, number, boolean, null };

    OrderedJSON() = default;
    static OrderedJSON parse(ByteView text, int maxDepth = defaultDepth);

    OrderedJSON(OrderedJSON&&) noexcept = default;
    OrderedJSON& operator=(OrderedJSON&&) noexcept = default;
    OrderedJSON(const OrderedJSON&) = delete;
    OrderedJSON& operator=(const OrderedJSON&) = delete;
    ~OrderedJSON() = default;

    OrderedJSON copy() const;

    std::size_t size() const noexcept { return members_.size(); }
    bool empty() const noexcept { return members_.empty(); }
    int maxDepth() const noexcept { return maxDepth_; }

    // The i-th member's key (unescaped) and value text.
    std::string_view key(std::size_t index) const { return textOf(members_.at(index).key.view()); }
    ByteView value(std::size_t index) const { return members_.at(index).value.view(); }

    bool contains(std::string_view key) const noexcept { return find(key) != nullptr; }
    // The value text under `key`; nothing when there is no such member.
    std::optional<ByteView> value(std::string_view key) const;
    std::optional<Kind> kind(std::string_view key) const;
    // The unescaped text of a string member; nothing when absent or of
    // another kind. The caller wipes what it keeps of a secret document.
    std::optional<std::string> string(std::string_view key) const;
    std::optional<bool> boolean(std::string_view key) const;
    // A nested object, read with one level less; nothing when absent or of
    // another kind.
    std::optional<OrderedJSON> object(std::string_view key) const;
    // The texts of an array member's elements, in order, as views into this
    // object (valid until the member changes); nothing when absent or of
    // another kind.
    std::optional<std::vector<ByteView>> array(std::string_view key) const;

    // The unescaped text of a value text that is a string (such as an
    // element of array()); nothing for any other value.
    static std::optional<std::string> stringOf(ByteView valueText);

    // Replaces the value in its place, or appends a new member at the end.
    // `valueText` must be exactly one JSON value that fits the remaining
    // depth, without surrounding whitespace; otherwise WireError::format and
    // nothing changes.
    void set(std::string_view key, ByteView valueText);
    void setString(std::string_view key, std::string_view text);
    void setBoolean(std::string_view key, bool value);
    void setInteger(std::string_view key, long long value);
    void setObject(std::string_view key, const OrderedJSON& value);
    // True when a member was removed.
    bool remove(std::string_view key);

    Bytes encode() const;
    // The same in storage that is wiped when released, for a document that
    // holds keys.
    PlainBytes encodePlain() const;
    // Appends the encoding to `out`.
    void encode(Bytes& out) const;
    void encode(PlainBytes& out) const;

    // A JSON string for `text` (well-formed UTF-8, else WireError::format):
    // only '"', '\\' and bytes below 0x20 are escaped.
    static Bytes quoted(std::string_view text);

private:
    struct Member {
        Secret keyText;  // as written, quotes included
        Secret key;      // unescaped
        Secret value;    // as written
        Member copy() const { return {keyText.copy(), key.copy(), value.copy()}; }
    };

    const Member* find(std::string_view key) const noexcept;
    Member* find(std::string_view key) noexcept;
    void put(std::string_view key, Secret value);

    std::vector<Member> members_;
    int maxDepth_ = defaultDepth;
};

}  // namespace qel
