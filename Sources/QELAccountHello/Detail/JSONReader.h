#pragma once

#include "QELAccountHello/Detail/CanonicalText.h"
#include "QELAccountHello/Detail/JSONScan.h"
#include "QELAccountHello/GreetingError.h"
#include "QELAccountHello/JSONValue.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace qel::detail {

// One forward pass over a byte range that is already known to be UTF-8.
// Every refusal throws GreetingError::Code::invalidJSON; `cursor` is where
// reading stopped.
template <JSONTextMatch Match>
class JSONReader {
public:
    using Value = BasicJSONValue<Match>;
    using Object = BasicJSONObject<Match>;

    JSONReader(const std::uint8_t* begin, const std::uint8_t* end, int maxDepth) noexcept
        : cursor(begin), end_(end), maxDepth_(maxDepth) {}

    // The one top-level object, with nothing but whitespace after it.
    Object document() {
        skipWhitespace();
        if (maxDepth_ < 1 || cursor == end_ || *cursor != '{') {
            fail();
        }
        Object members = readObject(0);
        skipWhitespace();
        if (cursor != end_) {
            fail();
        }
        return members;
    }

    const std::uint8_t* cursor;

private:
    [[noreturn]] static void fail() { throw GreetingError(GreetingError::Code::invalidJSON); }

    static bool isWhitespace(std::uint8_t byte) noexcept {
        return byte == ' ' || byte == '\n' || byte == '\r' || byte == '\t';
    }
    static bool isDigit(std::uint8_t byte) noexcept { return byte >= '0' && byte <= '9'; }

    static constexpr std::uint64_t lowBits = 0x0101010101010101ULL;
    static constexpr std::uint64_t highBits = 0x8080808080808080ULL;

    // True when some byte of the word may be a quote, a backslash or below
    // 0x20 (a rare false alarm only sends the word to the byte loop).
    static bool isSpecialWord(std::uint64_t word) noexcept {
        const std::uint64_t quote = word ^ (lowBits * '"');
        const std::uint64_t backslash = word ^ (lowBits * '\\');
        const std::uint64_t found = ((quote - lowBits) & ~quote) | ((backslash - lowBits) & ~backslash) |
                                    ((word - lowBits * 0x20) & ~word);
        return (found & highBits) != 0;
    }

    void skipWhitespace() noexcept {
        while (cursor != end_ && isWhitespace(*cursor)) {
            ++cursor;
        }
    }

    Value readValue(int depth) {
        skipWhitespace();
        if (cursor == end_) {
            fail();
        }
        switch (*cursor) {
        case '"': {
            std::string text;
            readString(text);
            return Value::makeString(std::move(text));
        }
        case '{':
            if (depth >= maxDepth_) {
                fail();
            }
            return Value::makeObject(readObject(depth));
        case '[':
            if (depth >= maxDepth_) {
                fail();
            }
            return Value::makeArray(readArray(depth));
        case 't': expectLiteral("true"); return Value::makeBool(true);
        case 'f': expectLiteral("false"); return Value::makeBool(false);
        case 'n': expectLiteral("null"); return Value::makeNull();
        default: return Value::makeNumber(readNumber());
        }
    }

    void expectLiteral(std::string_view literal) {
        if (static_cast<std::size_t>(end_ - cursor) < literal.size() ||
            std::memcmp(cursor, literal.data(), literal.size()) != 0) {
            fail();
        }
        cursor += literal.size();
    }

    // Skips string bytes eight at a time up to the first word that may hold
    // a quote, a backslash or a control byte; notes bytes above 0x7F in `high`.
    void skipPlainWords(std::uint8_t& high) noexcept {
        while (end_ - cursor >= 8) {
            std::uint64_t word;
            std::memcpy(&word, cursor, sizeof word);
            if (isSpecialWord(word)) {
                return;
            }
            if ((word & highBits) != 0) {
                high = 0x80;
            }
            cursor += 8;
        }
    }

    // Reads a quoted string at the cursor into `out`; true when the text
    // holds a byte above 0x7F.
    bool readString(std::string& out) {
        if (cursor == end_ || *cursor != '"') {
            fail();
        }
        const std::uint8_t* const body = ++cursor;
        bool escaped = false;
        std::uint8_t high = 0;
        skipPlainWords(high);
        for (;;) {
            if (cursor == end_) {
                fail();
            }
            const std::uint8_t byte = *cursor;
            if (byte == '"') {
                break;
            }
            if (byte < 0x20) {
                fail();
            }
            high |= byte;
            if (byte == '\\') {
                escaped = true;
                if (end_ - cursor < 2) {
                    fail();
                }
                cursor += 2;
            } else {
                ++cursor;
            }
            skipPlainWords(high);
        }
        const std::uint8_t* const bodyEnd = cursor++;
        if (!escaped) {
            out.assign(reinterpret_cast<const char*>(body), static_cast<std::size_t>(bodyEnd - body));
            return (high & 0x80U) != 0;
        }
        if (!decodeEscapedString(body, bodyEnd, out)) {
            fail();
        }
        return !isASCII(out);
    }

    std::string readNumber() {
        const std::uint8_t* const start = cursor;
        if (cursor != end_ && *cursor == '-') {
            ++cursor;
        }
        if (cursor == end_ || !isDigit(*cursor)) {
            fail();
        }
        if (*cursor == '0') {
            ++cursor;
        } else {
            while (cursor != end_ && isDigit(*cursor)) {
                ++cursor;
            }
        }
        if (cursor != end_ && *cursor == '.') {
            ++cursor;
            if (cursor == end_ || !isDigit(*cursor)) {
                fail();
            }
            while (cursor != end_ && isDigit(*cursor)) {
                ++cursor;
            }
        }
        if (cursor != end_ && (*cursor == 'e' || *cursor == 'E')) {
            ++cursor;
            if (cursor != end_ && (*cursor == '+' || *cursor == '-')) {
                ++cursor;
            }
            if (cursor == end_ || !isDigit(*cursor)) {
                fail();
            }
            while (cursor != end_ && isDigit(*cursor)) {
                ++cursor;
            }
        }
        return std::string(reinterpret_cast<const char*>(start), static_cast<std::size_t>(cursor - start));
    }

    typename Value::Array readArray(int depth) {
        ++cursor;  // '['
        typename Value::Array elements;
        skipWhitespace();
        if (cursor != end_ && *cursor == ']') {
            ++cursor;
            return elements;
        }
        for (;;) {
            elements.push_back(readValue(depth + 1));
            skipWhitespace();
            if (cursor == end_) {
                fail();
            }
            const std::uint8_t byte = *cursor++;
            if (byte == ']') {
                return elements;
            }
            if (byte != ',') {
                fail();
            }
        }
    }

    Object readObject(int depth) {
        ++cursor;  // '{'
        Object object;
        skipWhitespace();
        if (cursor != end_ && *cursor == '}') {
            ++cursor;
            return object;
        }
        object.keys_.reserve(8);
        object.values_.reserve(8);
        for (;;) {
            skipWhitespace();
            std::string key;
            if (readString(key)) {
                object.nonASCIIKeys_ = true;
            }
            skipWhitespace();
            if (cursor == end_ || *cursor != ':') {
                fail();
            }
            ++cursor;
            object.keys_.push_back(std::move(key));
            object.values_.push_back(readValue(depth + 1));
            skipWhitespace();
            if (cursor == end_) {
                fail();
            }
            const std::uint8_t byte = *cursor++;
            if (byte == '}') {
                break;
            }
            if (byte != ',') {
                fail();
            }
        }
        refuseRepeatedKeys(object);
        return object;
    }

    // Keys are collected first and judged once the object is closed; every
    // refusal is the same error, so only the outcome matters.
    static void refuseRepeatedKeys(const Object& object) {
        const std::vector<std::string>& keys = object.keys_;
        if (keys.size() <= 8) {
            for (std::size_t i = 1; i < keys.size(); ++i) {
                for (std::size_t j = 0; j < i; ++j) {
                    if (keys[i] == keys[j]) {
                        fail();
                    }
                }
            }
        } else {
            refuseRepeats(std::vector<std::string_view>(keys.begin(), keys.end()));
        }
        if constexpr (Match == JSONTextMatch::canonical) {
            if (object.nonASCIIKeys_) {
                std::vector<std::string> forms;
                forms.reserve(keys.size());
                for (const std::string& key : keys) {
                    forms.push_back(decomposedUTF8(key));
                }
                refuseRepeats(std::vector<std::string_view>(forms.begin(), forms.end()));
            }
        }
    }

    static void refuseRepeats(std::vector<std::string_view> texts) {
        std::sort(texts.begin(), texts.end());
        if (std::adjacent_find(texts.begin(), texts.end()) != texts.end()) {
            fail();
        }
    }

    const std::uint8_t* end_;
    int maxDepth_;
};

}  // namespace qel::detail
