/*
 * Builds a tree of JSON values from a byte range by recursive descent, with one cursor that moves
 * as each token is taken. document() starts at the top-level object, and readValue() hands nested
 * containers to readObject() and readArray(), which call it again for their contents. Each
 * container wipes the texts it has gathered when something inside it is refused, then rethrows, so
 * the cleanup runs outward level by level. Match decides whether keys repeat only when their bytes
 * are equal or also when they are canonically equivalent.
 */
#pragma once

#include "QELAccountHello/Detail/CanonicalText.h"
#include "QELAccountHello/GreetingError.h"
#include "QELAccountHello/JSONValue.h"
#include "QELWire/JSONScan.h"
#include "QELWire/Secret.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace qel::detail {

// One forward pass over a byte range that is already known to be UTF-8.
// Every refusal throws GreetingError::Code::invalidJSON; `cursor` is where
// reading stopped. A refused text may hold a secret (a stored key, a
// token in a frame), so every text read of it before the refusal is wiped
// before it is released.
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
        // The top-level object itself takes one level, so a limit below 1 can admit no document.
        if (maxDepth_ < 1 || cursor == end_ || *cursor != '{') {
            fail();
        }
        Object members = readObject(0);
        skipWhitespace();
        if (cursor != end_) {
            // The finished tree has left the try block in readObject(), so trailing bytes need
            // their own wipe here.
            wipeTexts(members);
            fail();
        }
        return members;
    }

    const std::uint8_t* cursor;

private:
    [[noreturn]] static void fail() { throw GreetingError(GreetingError::Code::invalidJSON); }

    void skipWhitespace() noexcept { cursor = json::skipWhitespace(cursor, end_); }

    // The texts of a tree this reader made and is about to drop.
    static void wipeTexts(const Value& value) noexcept {
        // The tree exposes its texts as const, but wiping has to overwrite them in place, hence
        // the cast. It is meant only for trees this reader built and is discarding.
        if (const std::string* text = value.stringValue()) {
            Secret::wipe(*const_cast<std::string*>(text));
        } else if (const Object* members = value.objectValue()) {
            wipeTexts(*members);
        } else if (const typename Value::Array* items = value.arrayValue()) {
            wipeTexts(*items);
        }
    }
    static void wipeTexts(const typename Value::Array& items) noexcept {
        for (const Value& item : items) {
            wipeTexts(item);
        }
    }
    static void wipeTexts(Object& object) noexcept {
        // Keys and values are walked separately because a refusal between a key and its value
        // leaves keys_ one longer than values_.
        for (std::string& key : object.keys_) {
            Secret::wipe(key);
        }
        for (const Value& value : object.values_) {
            wipeTexts(value);
        }
    }
    static void wipeTexts(const Object& object) noexcept { wipeTexts(const_cast<Object&>(object)); }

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
            // depth is the number of containers already open around this value. With maxDepth_ 2,
            // {"a":[1]} passes because the array is met at depth 1, while {"a":[[1]]} is refused
            // because the inner array is met at depth 2.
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
        // Every other first byte goes to the number scan, and a null result from it becomes the
        // refusal.
        default: return Value::makeNumber(readNumber());
        }
    }

    void expectLiteral(std::string_view literal) {
        cursor = json::scanLiteral(cursor, end_, literal);
        if (cursor == nullptr) {
            fail();
        }
    }

    // Reads a quoted string at the cursor into `out`; true when the text
    // holds a byte above 0x7F.
    bool readString(std::string& out) {
        json::StringToken token;
        const std::uint8_t* const after = json::scanString(cursor, end_, token);
        if (after == nullptr) {
            fail();
        }
        cursor = after;
        // Without escapes the body is already the final text and is copied as it stands, and the
        // scan has noted whether it holds high bytes.
        if (!token.escaped) {
            out.assign(reinterpret_cast<const char*>(token.body), static_cast<std::size_t>(token.bodyEnd - token.body));
            return token.high;
        }
        if (!json::decodeString(token.body, token.bodyEnd, &out)) {
            Secret::wipe(out);
            fail();
        }
        return !isASCII(out);
    }

    std::string readNumber() {
        const std::uint8_t* const start = cursor;
        const std::uint8_t* const after = json::scanNumber(cursor, end_);
        if (after == nullptr) {
            fail();
        }
        cursor = after;
        // Numbers are kept as written, not converted, so no precision is lost and 1.0 stays
        // distinct from 1.
        return std::string(reinterpret_cast<const char*>(start), static_cast<std::size_t>(cursor - start));
    }

    typename Value::Array readArray(int depth) {
        ++cursor;  // '['
        typename Value::Array elements;
        skipWhitespace();
        // The empty array is handled before the loop, because the loop starts by demanding a
        // value.
        if (cursor != end_ && *cursor == ']') {
            ++cursor;
            return elements;
        }
        try {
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
        } catch (...) {
            // An element that failed has wiped its own parts; this wipes the finished elements
            // before it, which would otherwise be released with their texts intact.
            wipeTexts(elements);
            throw;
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
        try {
            for (;;) {
                skipWhitespace();
                std::string key;
                if (readString(key)) {
                    // Remembered for the whole object, so that refuseRepeatedKeys() can skip the
                    // decomposition when all keys are ASCII.
                    object.nonASCIIKeys_ = true;
                }
                // Kept at once, so that a refusal below wipes it with the rest.
                object.keys_.push_back(std::move(key));
                skipWhitespace();
                if (cursor == end_ || *cursor != ':') {
                    fail();
                }
                ++cursor;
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
            // Called inside the try block, so that a repeated key also leads to the wipe below.
            refuseRepeatedKeys(object);
        } catch (...) {
            wipeTexts(object);
            throw;
        }
        return object;
    }

    // Keys are collected first and judged once the object is closed; every
    // refusal is the same error, so only the outcome matters.
    static void refuseRepeatedKeys(const Object& object) {
        const std::vector<std::string>& keys = object.keys_;
        // Up to 8 keys are compared pair by pair, at most 28 comparisons, without allocating.
        // Larger objects are sorted so that the cost does not grow with the square of the key
        // count.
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
            // Keys that differ in bytes can still be equivalent: U+00E9 and the letter e followed
            // by U+0301 have the same decomposition. ASCII keys decompose to themselves, so the
            // byte comparison above is enough for them.
            if (object.nonASCIIKeys_) {
                std::vector<std::string> forms;
                forms.reserve(keys.size());
                for (const std::string& key : keys) {
                    forms.push_back(decomposedUTF8(key));
                }
                // The views point into forms, which has to stay alive and unchanged until the call
                // returns.
                refuseRepeats(std::vector<std::string_view>(forms.begin(), forms.end()));
            }
        }
    }

    static void refuseRepeats(std::vector<std::string_view> texts) {
        // Sorting puts equal texts next to each other, so one pass over neighbours finds any
        // repeat. The vector is taken by value, which leaves the order of the keys alone.
        std::sort(texts.begin(), texts.end());
        if (std::adjacent_find(texts.begin(), texts.end()) != texts.end()) {
            fail();
        }
    }

    const std::uint8_t* end_;
    int maxDepth_;
};

}  // namespace qel::detail
