#pragma once

#include "QELWire/Secret.h"
#include "QELWire/UTF8.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace qel {

// Reads one JSON text (RFC 8259) into a tree of type Json, a
// nlohmann::basic_json, the way that library's own parser reads it: a
// leading byte-order mark is skipped, of repeated keys the last one counts,
// an integer is signed when negative and unsigned otherwise and a float
// when it does not fit, and a float must be finite. Nothing for text that
// is not JSON, and nothing for text with a NUL byte anywhere (the library
// would read such a byte as the end of its input).
//
// Strings are decoded straight into the tree's own string type and the
// reader keeps no other copy of the text, so a tree whose string type and
// allocator wipe what they release (PlainString, WipingAllocator) leaves no
// plaintext behind in freed memory. Only string scalars of at most a
// handful of bytes may stay on the stack.
template <class Json>
std::optional<Json> readPlainJSON(std::string_view text);

namespace detail {

template <class Json>
class PlainJSONReader {
public:
    using String = typename Json::string_t;

    explicit PlainJSONReader(std::string_view text) : text_(text) {}

    std::optional<Json> read() {
        if (text_.find('\0') != std::string_view::npos || !isWellFormedUTF8(text_)) return std::nullopt;
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") at_ = 3;
        std::optional<Json> result;
        bool wantValue = true;
        for (;;) {
            skipSpace();
            if (wantValue) {
                std::optional<Json> scalar;
                const int c = peek();
                if (c == '{' || c == '[') {
                    ++at_;
                    stack_.push_back(Frame{c == '{' ? Json::object() : Json::array(), String()});
                    skipSpace();
                    if (peek() == (c == '{' ? '}' : ']')) {
                        ++at_;
                        if (!finish(result)) return std::nullopt;
                        wantValue = false;
                    } else if (c == '{' && !key()) {
                        return std::nullopt;
                    }
                    continue;
                }
                if (c == '"') {
                    String s;
                    if (!string(s)) return std::nullopt;
                    scalar.emplace(std::move(s));
                } else if (c == 't' || c == 'f' || c == 'n') {
                    scalar = literal();
                } else if (c == '-' || (c >= '0' && c <= '9')) {
                    scalar = number();
                }
                if (!scalar || !attach(std::move(*scalar), result)) return std::nullopt;
                wantValue = false;
                continue;
            }
            if (stack_.empty()) {
                if (at_ != text_.size()) return std::nullopt;
                return result;
            }
            const bool inObject = stack_.back().value.is_object();
            const int c = peek();
            ++at_;
            if (c == ',') {
                if (inObject && !key()) return std::nullopt;
                wantValue = true;
            } else if (c == (inObject ? '}' : ']')) {
                if (!finish(result)) return std::nullopt;
            } else {
                return std::nullopt;
            }
        }
    }

private:
    struct Frame {
        Json value;
        String key;  // of the member being read, in an object
    };

    int peek() const { return at_ < text_.size() ? static_cast<unsigned char>(text_[at_]) : -1; }

    void skipSpace() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
            ++at_;
        }
    }

    // Puts a finished value into its container, or makes it the result.
    bool attach(Json value, std::optional<Json>& result) {
        if (stack_.empty()) {
            result.emplace(std::move(value));
            return true;
        }
        Frame& parent = stack_.back();
        if (parent.value.is_object()) {
            parent.value[std::move(parent.key)] = std::move(value);
            parent.key = String();
        } else {
            parent.value.push_back(std::move(value));
        }
        return true;
    }

    bool finish(std::optional<Json>& result) {
        Json done = std::move(stack_.back().value);
        stack_.pop_back();
        return attach(std::move(done), result);
    }

    // A member's key and its colon.
    bool key() {
        skipSpace();
        if (peek() != '"') return false;
        String k;
        if (!string(k)) return false;
        stack_.back().key = std::move(k);
        skipSpace();
        if (peek() != ':') return false;
        ++at_;
        return true;
    }

    bool hexUnit(char32_t& out) {
        if (text_.size() - at_ < 4) return false;
        out = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char h = text_[at_ + k];
            const int digit = h >= '0' && h <= '9'   ? h - '0'
                              : h >= 'a' && h <= 'f' ? h - 'a' + 10
                              : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                     : -1;
            if (digit < 0) return false;
            out = (out << 4) | static_cast<char32_t>(digit);
        }
        at_ += 4;
        return true;
    }

    // The string at the quote, decoded; the text is already well-formed UTF-8.
    bool string(String& out) {
        ++at_;
        // Its decoded length is at most its raw length.
        std::size_t end = at_;
        while (end < text_.size() && text_[end] != '"') end += text_[end] == '\\' ? 2 : 1;
        out.reserve(std::min(end, text_.size()) - at_);
        for (;;) {
            if (at_ >= text_.size()) return false;
            const char c = text_[at_++];
            if (c == '"') return true;
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (at_ >= text_.size()) return false;
            switch (text_[at_++]) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '/': out.push_back('/'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                char32_t unit = 0;
                if (!hexUnit(unit) || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    char32_t low = 0;
                    if (text_.substr(at_, 2) != "\\u") return false;
                    at_ += 2;
                    if (!hexUnit(low) || low < 0xDC00 || low > 0xDFFF) return false;
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                }
                appendUTF8(out, unit);
                break;
            }
            default: return false;
            }
        }
    }

    std::optional<Json> literal() {
        for (const auto& [word, value] : {std::pair<std::string_view, int>{"true", 1}, {"false", 0}, {"null", -1}}) {
            if (text_.substr(at_, word.size()) != word) continue;
            at_ += word.size();
            if (value < 0) return Json(nullptr);
            return Json(value == 1);
        }
        return std::nullopt;
    }

    std::size_t digits() {
        const std::size_t start = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
        return at_ - start;
    }

    std::optional<Json> number() {
        const std::size_t start = at_;
        const bool negative = text_[at_] == '-';
        if (negative) ++at_;
        const std::size_t integerStart = at_;
        if (peek() == '0') {
            ++at_;
        } else if (digits() == 0) {
            return std::nullopt;
        }
        const std::size_t integerDigits = at_ - integerStart;
        bool isFloat = false;
        if (peek() == '.') {
            ++at_;
            if (digits() == 0) return std::nullopt;
            isFloat = true;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++at_;
            if (peek() == '+' || peek() == '-') ++at_;
            if (digits() == 0) return std::nullopt;
            isFloat = true;
        }
        const char* first = text_.data() + start;
        const char* last = text_.data() + at_;
        if (!isFloat) {
            if (negative) {
                typename Json::number_integer_t value = 0;
                const auto [end, ec] = std::from_chars(first, last, value);
                if (ec == std::errc() && end == last) return Json(value);
            } else {
                typename Json::number_unsigned_t value = 0;
                const auto [end, ec] = std::from_chars(first, last, value);
                if (ec == std::errc() && end == last) return Json(value);
            }
        }
        typename Json::number_float_t value = 0;
        const auto [end, ec] = std::from_chars(first, last, value);
        if (end != last) return std::nullopt;
        if (ec == std::errc::result_out_of_range) {
            // Too small to tell from zero is zero; too large is refused.
            if (decimalExponent(start + (negative ? 1 : 0), integerDigits) > 0) return std::nullopt;
            value = negative ? -0.0 : 0.0;
        } else if (ec != std::errc()) {
            return std::nullopt;
        }
        if (!std::isfinite(value)) return std::nullopt;
        return Json(value);
    }

    // Roughly where the first significant digit of the number at `start`
    // stands: positive for magnitudes of at least one.
    long long decimalExponent(std::size_t start, std::size_t integerDigits) const {
        std::size_t i = start;
        long long place = 0;
        bool seen = false;
        for (std::size_t k = 0; k < integerDigits; ++k, ++i) {
            if (!seen && text_[i] == '0') continue;
            if (!seen) place = static_cast<long long>(integerDigits - k);
            seen = true;
        }
        if (i < text_.size() && text_[i] == '.') {
            ++i;
            long long zeros = 0;
            while (i < text_.size() && text_[i] >= '0' && text_[i] <= '9') {
                if (!seen) {
                    if (text_[i] == '0') {
                        ++zeros;
                    } else {
                        place = -zeros;
                        seen = true;
                    }
                }
                ++i;
            }
        }
        if (!seen) return -1;
        long long exponent = 0;
        if (i < text_.size() && (text_[i] == 'e' || text_[i] == 'E')) {
            ++i;
            const bool down = i < text_.size() && text_[i] == '-';
            if (i < text_.size() && (text_[i] == '+' || text_[i] == '-')) ++i;
            while (i < text_.size() && text_[i] >= '0' && text_[i] <= '9') {
                if (exponent < 1'000'000'000) exponent = exponent * 10 + (text_[i] - '0');
                ++i;
            }
            if (down) exponent = -exponent;
        }
        return place + exponent;
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::vector<Frame, WipingAllocator<Frame>> stack_;
};

}  // namespace detail

template <class Json>
std::optional<Json> readPlainJSON(std::string_view text) {
    return detail::PlainJSONReader<Json>(text).read();
}

}  // namespace qel
