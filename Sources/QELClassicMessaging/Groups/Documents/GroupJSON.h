#pragma once

#include "QELWire/Bytes.h"
#include "QELWire/Secret.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace qel {

// The one error of the group JSON reader. It carries no position and no
// reason: every fault of a text is the same refusal.
class GroupJSONError : public std::exception {
public:
    const char* what() const noexcept override;
};

struct GroupJSONField;

// One JSON value of a group document: the group part of the vault, rosters
// and charters, letter payloads, service letters, the server's replies about
// groups, and the channels' vault entries and post payloads.
//
// - Objects keep their members in order; numbers keep the exact text they
//   were read from ("-0", "1.50", "1E+2", "NaN", "Infinity" stay so), so a
//   document read and written again in the same form gives the same bytes.
// - Keys are looked up by their exact UTF-8 bytes; only `==` compares keys,
//   strings and number texts as Unicode texts (canonically equivalent texts
//   are equal). `same` ignores member order.
// - Strings and keys hold well-formed UTF-8. The reader guarantees it; the
//   writer writes an ill-formed byte of a value built by code as U+FFFD.
// - The value is move-only: moves are cheap, and a copy, which for a vault
//   is a deep copy of a few hundred kilobytes, is always spelt `copy()`.
//   `setting` and `removing` on an rvalue edit in place; on an lvalue they
//   return an edited copy and leave the value as it was.
class GroupJSON {
public:
    enum class Kind : std::uint8_t { object, array, string, number, boolean, null };

    using Fields = std::vector<GroupJSONField>;
    using Items = std::vector<GroupJSON>;

    // The default nesting limit of `parse`: sixty-four nested containers
    // are read, sixty-five are refused.
    static constexpr int depthLimit = 64;

    // The three independent switches of the writer.
    struct Form {
        bool sortKeys = false;   // members in ascending order of their keys' scalars
        bool compact = false;    // "," and ":" instead of ", " and ": "
        bool asciiOnly = false;  // every scalar from U+007F up as \u escapes
    };
    // The forms in use, each fixed at its call site.
    static constexpr Form rosterForm{true, true, false};    // the roster digest text
    static constexpr Form charterForm{true, true, true};    // the charter texts and digest
    static constexpr Form vaultForm{false, true, false};    // the vault's group part as stored
    static constexpr Form payloadForm{false, false, false}; // letter and post payloads

    // null
    GroupJSON() noexcept;
    GroupJSON(GroupJSON&&) noexcept = default;
    GroupJSON& operator=(GroupJSON&& other) noexcept;
    GroupJSON(const GroupJSON&) = delete;
    GroupJSON& operator=(const GroupJSON&) = delete;
    // A vault holds keys: a string's or number's text is overwritten when
    // the value lets go of it.
    ~GroupJSON();

    // A deep copy.
    GroupJSON copy() const;

    // An empty object or array, or one of these members or elements.
    static GroupJSON object();
    static GroupJSON object(Fields fields);
    static GroupJSON array();
    static GroupJSON array(Items items);
    static GroupJSON string(std::string text);
    // A number with the given text, written exactly as held; the text is
    // not checked (only numbers read by `parse` are known to be JSON).
    static GroupJSON number(std::string text);
    // The number whose text is the plain decimal spelling of `value`.
    static GroupJSON integer(std::int64_t value);
    static GroupJSON boolean(bool value);
    static GroupJSON null() noexcept;

    // Reads one JSON text strictly (a leading byte-order mark is dropped;
    // NaN, Infinity and -Infinity are numbers; a repeated key's later value
    // takes the earlier member's place; nesting beyond `limit` fails).
    // Throws GroupJSONError for every fault; no partial value escapes.
    static GroupJSON parse(ByteView bytes, int limit = depthLimit);
    static GroupJSON parse(std::string_view text, int limit = depthLimit);

    // True for an optional "-" followed by one or more ASCII digits and
    // nothing else: "007" and "-0" pass; "", "-", "+1", "1.0" and " 1" do not.
    static constexpr bool isIntegerSpelling(std::string_view text) noexcept {
        if (!text.empty() && text.front() == '-') text.remove_prefix(1);
        if (text.empty()) return false;
        for (const char c : text) {
            if (c < '0' || c > '9') return false;
        }
        return true;
    }

    Kind kind() const noexcept { return static_cast<Kind>(payload_.index()); }
    bool isObject() const noexcept { return kind() == Kind::object; }
    bool isNull() const noexcept { return kind() == Kind::null; }

    // The payload of one case; nothing (nullptr) for every other case.
    const Fields* objectFields() const noexcept { return std::get_if<Fields>(&payload_); }
    Fields* objectFields() noexcept { return std::get_if<Fields>(&payload_); }
    const Items* arrayValue() const noexcept { return std::get_if<Items>(&payload_); }
    Items* arrayValue() noexcept { return std::get_if<Items>(&payload_); }
    const std::string* stringValue() const noexcept { return std::get_if<std::string>(&payload_); }
    // The held text of a number.
    const std::string* numberText() const noexcept;
    std::optional<bool> boolValue() const noexcept;

    // The value of the last member with this key; nothing when this is not
    // an object or has no such member.
    const GroupJSON* operator[](std::string_view key) const noexcept;

    // The value of the last member with this key when it is an object; an
    // empty object in every other situation.
    const GroupJSON& member(std::string_view key) const noexcept;
    // The members of `member(key)`; an empty list in the same situations.
    const Fields& fields(std::string_view key) const noexcept;

    // An object in which the first member with this key holds `value` in its
    // place, or, when there is none, the member appended; on any other case
    // an object of this one member.
    GroupJSON setting(std::string_view key, GroupJSON value) const&;
    GroupJSON setting(std::string_view key, GroupJSON value) &&;
    // An object without any member of this key, the others in order; on any
    // other case an empty object.
    GroupJSON removing(std::string_view key) const&;
    GroupJSON removing(std::string_view key) &&;

    // For a number spelt as an integer (isIntegerSpelling) that fits in a
    // signed 64-bit integer, that integer; nothing otherwise (also for the
    // string "5").
    std::optional<std::int64_t> integerValue() const noexcept;
    // integerValue, or else for a number whose double is finite, below 9e15
    // in magnitude and whole, that integer (1.0, 1e3, -0.0); nothing
    // otherwise.
    std::optional<std::int64_t> integralValue() const noexcept;
    // A number's text read as a double in the "C" locale, the whole text and
    // nothing else; NaN, Infinity and -Infinity give the IEEE values.
    std::optional<double> doubleValue() const noexcept;

    // Deep equality ignoring the order of object members: every member of
    // one has a same-valued last member of equal key bytes in the other and
    // the counts agree; strings by their scalars, numbers by their texts.
    bool same(const GroupJSON& other) const noexcept;

    // Structural equality in order; keys, strings and number texts compared
    // as Unicode texts under canonical equivalence.
    friend bool operator==(const GroupJSON& a, const GroupJSON& b);

    // Appends the text of `value` in the given form to `into`. Never fails.
    static void write(const GroupJSON& value, std::string& into, Form form);
    // Appends one string, quoted and escaped as the writer does.
    static void quote(std::string_view text, std::string& into, bool asciiOnly);
    // The text of this value in the given form, and the same as bytes; the
    // bytes are written through buffers that wipe what they release.
    std::string text(Form form) const;
    Bytes textData(Form form) const;
    // The same text in storage that wipes what it releases, for a document
    // that holds keys.
    PlainString plainText(Form form) const;
    // The byte count of the text in the given form, without writing it.
    std::size_t length(Form form) const;

private:
    struct Number {
        std::string text;
    };
    // In the order of Kind.
    using Payload = std::variant<Fields, Items, std::string, Number, bool, std::monostate>;

    explicit GroupJSON(Payload payload) noexcept;
    void wipeText() noexcept;

    friend class GroupJSONReader;

    Payload payload_;
};

// One member of an object; both parts may be changed in place.
struct GroupJSONField {
    std::string key;
    GroupJSON value;
};

// Defined here, where every alternative of the payload is complete.
inline GroupJSON::GroupJSON() noexcept : payload_(std::in_place_index<5>) {}
inline GroupJSON::GroupJSON(Payload payload) noexcept : payload_(std::move(payload)) {}
inline GroupJSON GroupJSON::null() noexcept { return GroupJSON(); }

}  // namespace qel
