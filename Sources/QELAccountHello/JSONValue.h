#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace qel {

// How two texts of a JSON tree are matched: byte for byte (the greeting's
// byte-keyed reader) or under Unicode canonical equivalence (strict values).
enum class JSONTextMatch { bytes, canonical };

namespace detail {
// True when the two texts are canonically equivalent (NFD forms equal).
bool canonicallyEqual(std::string_view a, std::string_view b);
bool isASCII(std::string_view text) noexcept;

template <JSONTextMatch Match>
bool textsMatch(std::string_view a, std::string_view b) {
    if constexpr (Match == JSONTextMatch::bytes) {
        return a == b;
    } else {
        return a == b || canonicallyEqual(a, b);
    }
}

template <JSONTextMatch Match>
class JSONReader;
}  // namespace detail

template <JSONTextMatch Match>
class BasicJSONValue;

// The members of one JSON object, in the order they were read. No two keys
// match under the tree's text matching.
template <JSONTextMatch Match>
class BasicJSONObject {
public:
    using Value = BasicJSONValue<Match>;

    std::size_t size() const noexcept { return keys_.size(); }
    bool empty() const noexcept { return keys_.empty(); }
    std::span<const std::string> keys() const noexcept { return keys_; }
    std::span<const Value> values() const noexcept { return values_; }

    // The member under `key`, or null when there is none.
    const Value* find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }

    // Adds a member; false (and nothing added) when a matching key is present.
    bool insert(std::string key, Value value);

    friend bool operator==(const BasicJSONObject& a, const BasicJSONObject& b) {
        if (a.size() != b.size()) {
            return false;
        }
        for (std::size_t i = 0; i < a.size(); ++i) {
            const Value* other = b.find(a.keys_[i]);
            if (other == nullptr || !(*other == a.values_[i])) {
                return false;
            }
        }
        return true;
    }

private:
    friend class detail::JSONReader<Match>;

    std::vector<std::string> keys_;
    std::vector<Value> values_;
    bool nonASCIIKeys_ = false;
};

// One JSON value. Numbers keep the text they were written in (-0, 1.50 and
// 2E+3 stay as they are); strings hold their decoded UTF-8 text.
template <JSONTextMatch Match>
class BasicJSONValue {
public:
    using Object = BasicJSONObject<Match>;
    using Array = std::vector<BasicJSONValue>;

    // The cases, in this order; `boolean` stands for the bool case.
    enum class Kind : std::uint8_t { object, array, string, number, boolean, null };

    BasicJSONValue() noexcept : storage_(std::in_place_index<5>, nullptr) {}

    static BasicJSONValue makeObject(Object members) {
        return BasicJSONValue(std::in_place_index<0>, std::move(members));
    }
    static BasicJSONValue makeArray(Array elements) {
        return BasicJSONValue(std::in_place_index<1>, std::move(elements));
    }
    static BasicJSONValue makeString(std::string text) {
        return BasicJSONValue(std::in_place_index<2>, std::move(text));
    }
    static BasicJSONValue makeNumber(std::string literal) {
        return BasicJSONValue(std::in_place_index<3>, NumberText{std::move(literal)});
    }
    static BasicJSONValue makeBool(bool value) { return BasicJSONValue(std::in_place_index<4>, value); }
    static BasicJSONValue makeNull() noexcept { return BasicJSONValue(); }

    Kind kind() const noexcept { return static_cast<Kind>(storage_.index()); }
    bool isNull() const noexcept { return kind() == Kind::null; }

    // Each accessor gives nothing when the value is of another case.
    const Object* objectValue() const noexcept { return std::get_if<0>(&storage_); }
    const Array* arrayValue() const noexcept { return std::get_if<1>(&storage_); }
    const std::string* stringValue() const noexcept { return std::get_if<2>(&storage_); }
    // The number exactly as written.
    const std::string* numberText() const noexcept {
        const NumberText* number = std::get_if<3>(&storage_);
        return number == nullptr ? nullptr : &number->text;
    }
    std::optional<bool> boolValue() const noexcept {
        const bool* flag = std::get_if<4>(&storage_);
        return flag == nullptr ? std::nullopt : std::optional<bool>(*flag);
    }
    // The member of an object under `key`; nothing for other cases.
    const BasicJSONValue* member(std::string_view key) const {
        const Object* members = objectValue();
        return members == nullptr ? nullptr : members->find(key);
    }

    friend bool operator==(const BasicJSONValue& a, const BasicJSONValue& b) {
        if (a.storage_.index() != b.storage_.index()) {
            return false;
        }
        switch (a.kind()) {
        case Kind::object: return *a.objectValue() == *b.objectValue();
        case Kind::array: return *a.arrayValue() == *b.arrayValue();
        case Kind::string: return detail::textsMatch<Match>(*a.stringValue(), *b.stringValue());
        case Kind::number: return detail::textsMatch<Match>(*a.numberText(), *b.numberText());
        case Kind::boolean: return *a.boolValue() == *b.boolValue();
        case Kind::null: return true;
        }
        return false;
    }

private:
    struct NumberText {
        std::string text;
    };

    template <std::size_t I, class T>
    BasicJSONValue(std::in_place_index_t<I> index, T&& payload) : storage_(index, std::forward<T>(payload)) {}

    std::variant<Object, Array, std::string, NumberText, bool, std::nullptr_t> storage_;
};

template <JSONTextMatch Match>
const BasicJSONValue<Match>* BasicJSONObject<Match>::find(std::string_view key) const {
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        if (keys_[i] == key) {
            return &values_[i];
        }
    }
    if constexpr (Match == JSONTextMatch::canonical) {
        if (nonASCIIKeys_ || !detail::isASCII(key)) {
            for (std::size_t i = 0; i < keys_.size(); ++i) {
                if (detail::canonicallyEqual(keys_[i], key)) {
                    return &values_[i];
                }
            }
        }
    }
    return nullptr;
}

template <JSONTextMatch Match>
bool BasicJSONObject<Match>::insert(std::string key, Value value) {
    if (find(key) != nullptr) {
        return false;
    }
    if (!detail::isASCII(key)) {
        nonASCIIKeys_ = true;
    }
    keys_.push_back(std::move(key));
    values_.push_back(std::move(value));
    return true;
}

}  // namespace qel
