/*
 * Checks JSON syntax in a single forward pass without building any values. `object()` drives the
 * scan and keeps the open containers on a stack of its own instead of recursing, so deep nesting
 * uses heap memory rather than the call stack. The small readers each advance the shared position
 * past what they accept; after a failure the position is meaningless, and the whole scan ends with
 * false.
 */
#include "QELAccountKeys/Detail/TextChecks.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qel::detail {

namespace {

class JSONScanner {
public:
    explicit JSONScanner(ByteView b) : b_(b) {}

    bool object() {
        skipSpace();
        if (!at('{')) return false;
        // Containers still open, innermost last.
        std::vector<char> open;
        // True when a value must come next, false when a comma, a closing bracket or the end must.
        // For {"a":[1]} the key is read and the flag stays true, "[" is pushed, 1 clears the flag,
        // then "]" and "}" empty the stack and the end is reached.
        bool wantValue = true;
        while (true) {
            skipSpace();
            if (wantValue) {
                if (at('{')) {
                    ++pos_;
                    open.push_back('{');
                    skipSpace();
                    // An empty container is accepted only here, directly after its opening
                    // bracket. That is why [1,] fails: after the comma a value is due, and "]"
                    // isn't one.
                    if (at('}')) {
                        ++pos_;
                        open.pop_back();
                        wantValue = false;
                    } else if (!member()) {
                        return false;
                    }
                    continue;
                }
                if (at('[')) {
                    ++pos_;
                    open.push_back('[');
                    skipSpace();
                    if (at(']')) {
                        ++pos_;
                        open.pop_back();
                        wantValue = false;
                    }
                    continue;
                }
                if (!scalar()) return false;
                wantValue = false;
                continue;
            }
            // The top-level object has been closed, so anything left after the white space that
            // was just skipped makes the text invalid.
            if (open.empty()) return pos_ == b_.size();
            if (at(',')) {
                ++pos_;
                // Inside an object a comma must be followed by another key and colon, which are
                // consumed here so that the next round sees only the value. In an array the value
                // follows directly.
                if (open.back() == '{' && !member()) return false;
                wantValue = true;
            } else if (at(open.back() == '{' ? '}' : ']')) {
                ++pos_;
                open.pop_back();
            } else {
                return false;
            }
        }
    }

private:
    bool at(char c) const { return pos_ < b_.size() && b_[pos_] == static_cast<std::uint8_t>(c); }

    void skipSpace() {
        while (pos_ < b_.size() &&
               (b_[pos_] == ' ' || b_[pos_] == '\t' || b_[pos_] == '\n' || b_[pos_] == '\r')) {
            ++pos_;
        }
    }

    // A key and its colon; the value follows.
    bool member() {
        skipSpace();
        if (!string()) return false;
        skipSpace();
        if (!at(':')) return false;
        ++pos_;
        return true;
    }

    bool literal(std::string_view word) {
        // The subtraction can't wrap, because `pos_` never moves past the end.
        if (b_.size() - pos_ < word.size()) return false;
        for (std::size_t k = 0; k < word.size(); ++k) {
            if (b_[pos_ + k] != static_cast<std::uint8_t>(word[k])) return false;
        }
        pos_ += word.size();
        return true;
    }

    bool scalar() {
        if (at('"')) return string();
        if (at('t')) return literal("true");
        if (at('f')) return literal("false");
        if (at('n')) return literal("null");
        // Whatever starts none of the other forms is tried as a number, so a stray character fails
        // there.
        return number();
    }

    static bool isDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }
    static bool isHex(std::uint8_t c) {
        return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    bool digits() {
        const std::size_t start = pos_;
        while (pos_ < b_.size() && isDigit(b_[pos_])) ++pos_;
        return pos_ > start;
    }

    bool number() {
        if (at('-')) ++pos_;
        // A leading zero stands alone. In 01 the number ends after the 0, and `object()` then
        // refuses the 1 because it is neither a comma nor a closing bracket.
        if (at('0')) {
            ++pos_;
        } else if (!digits()) {
            return false;
        }
        if (at('.')) {
            ++pos_;
            if (!digits()) return false;
        }
        if (at('e') || at('E')) {
            ++pos_;
            if (at('+') || at('-')) ++pos_;
            if (!digits()) return false;
        }
        return true;
    }

    bool string() {
        if (!at('"')) return false;
        ++pos_;
        while (pos_ < b_.size()) {
            const std::uint8_t c = b_[pos_++];
            if (c == '"') return true;
            // Control characters must be escaped inside a string, so a raw line break or tab is
            // refused.
            if (c < 0x20) return false;
            if (c != '\\') continue;
            if (pos_ >= b_.size()) return false;
            // The escaped character is consumed together with its backslash, so an escaped quote
            // doesn't end the string.
            const std::uint8_t e = b_[pos_++];
            if (e == 'u') {
                if (b_.size() - pos_ < 4) return false;
                for (int k = 0; k < 4; ++k) {
                    if (!isHex(b_[pos_++])) return false;
                }
            } else if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' &&
                       e != 'r' && e != 't') {
                return false;
            }
        }
        return false;
    }

    ByteView b_;
    std::size_t pos_ = 0;
};

}  // namespace

bool isJSONObject(ByteView bytes) noexcept {
    try {
        return JSONScanner(bytes).object();
    } catch (...) {
        return false;  // only allocation of the container stack can throw
    }
}

}  // namespace qel::detail
