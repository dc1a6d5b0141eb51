/*
 * Reads a JSON object into ordered, already encoded members and writes such members back as one
 * object. object() drives an explicit stack of Containers; string() and scalar() turn each leaf
 * into its final text, and a closed inner container becomes one text value of its parent. The
 * readers share index_, which moves forward only, and look ahead through next(). The writing half
 * is static and needs no reader, and string() uses it to re-quote what it has decoded.
 */
#include "QELLetters/OrderedPayloadJSON.h"

#include "QELWire/UTF8.h"

#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace qel {

namespace {

bool isSpace(std::uint8_t b) { return b == 0x09 || b == 0x0A || b == 0x0D || b == 0x20; }

void append(PlainBytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }
void append(PlainBytes& out, ByteView bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// The four hex digits of a \u escape at i, advancing i.
char32_t hexUnit(const PlainBytes& bytes, std::size_t& i) {
    // Subtracting from the size avoids overflow in i + 4; it relies on i never being past the end,
    // which string() ensures.
    if (bytes.size() - i < 4) throw OrderedPayloadJSON::ParseError();
    char32_t value = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        const std::uint8_t h = bytes[i + k];
        const int digit = h >= '0' && h <= '9' ? h - '0'
                          : h >= 'a' && h <= 'f' ? h - 'a' + 10
                          : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                 : -1;
        if (digit < 0) throw OrderedPayloadJSON::ParseError();
        // Each digit shifts the earlier ones up four bits: "00e9" gives 0xE9.
        value = (value << 4) | static_cast<char32_t>(digit);
    }
    i += 4;
    return value;
}

// One object or array being read.
struct Container {
    bool isObject = true;
    std::vector<OrderedPayloadJSON::Member> members;
    // Maps a key's quoted text to its index in members, so that a repeated key is found without a
    // scan.
    std::map<PlainBytes, std::size_t> positions;
    // The key read last, waiting for its value; it stays set while a nested container is being
    // read.
    std::optional<PlainBytes> key;
    // An array is built directly as text; the closing bracket is added when it ends.
    PlainBytes array{'['};
    bool empty = true;

    void add(PlainBytes value) {
        if (isObject) {
            if (!key) throw OrderedPayloadJSON::ParseError();
            auto found = positions.find(*key);
            if (found != positions.end()) {
                members[found->second].second = std::move(value);
            } else {
                // The key is copied into positions before it is moved into members; the other
                // order would index an emptied key.
                positions.emplace(*key, members.size());
                members.emplace_back(std::move(*key), std::move(value));
            }
            // An optional stays engaged after its content is moved out, so it must be reset for
            // the missing-key check to work.
            key.reset();
        } else {
            if (!empty) append(array, std::string_view(", "));
            append(array, ByteView(value));
        }
        empty = false;
    }
};

// The shortest text that reads back as the same double, with ".0" added
// when it would otherwise look like an integer.
PlainBytes doubleText(double value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc()) throw OrderedPayloadJSON::ParseError();
    const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    PlainBytes out(text.begin(), text.end());
    // 2.0 prints as "2" and becomes "2.0", while 1.5 and exponent forms such as "1e+20" stay as
    // they are.
    if (text.find_first_of(".e") == std::string_view::npos) append(out, std::string_view(".0"));
    qel_crypto_cleanse(buffer, sizeof buffer);
    return out;
}

}  // namespace

// Skips white space and returns the next byte without consuming it, so repeated calls give the
// same answer. At the end it returns -1, which equals no byte and so fails every comparison with
// an expected character.
int OrderedPayloadJSON::next() {
    while (index_ < bytes_.size() && isSpace(bytes_[index_])) ++index_;
    return index_ < bytes_.size() ? bytes_[index_] : -1;
}

PlainBytes OrderedPayloadJSON::string() {
    if (next() != '"') throw ParseError();
    // Works on a local position; index_ moves only once the whole string has been accepted.
    std::size_t i = index_ + 1;
    PlainBytes decoded;
    decoded.reserve(64);
    for (;;) {
        if (i >= bytes_.size()) throw ParseError();
        const std::uint8_t b = bytes_[i++];
        if (b == '"') break;
        // JSON allows control characters in a string only as escapes.
        if (b < 0x20) throw ParseError();
        if (b != '\\') {
            decoded.push_back(b);
            continue;
        }
        if (i >= bytes_.size()) throw ParseError();
        switch (bytes_[i++]) {
        case '"': decoded.push_back('"'); break;
        case '\\': decoded.push_back('\\'); break;
        case '/': decoded.push_back('/'); break;
        case 'b': decoded.push_back(0x08); break;
        case 'f': decoded.push_back(0x0C); break;
        case 'n': decoded.push_back(0x0A); break;
        case 'r': decoded.push_back(0x0D); break;
        case 't': decoded.push_back(0x09); break;
        case 'u': {
            char32_t c = hexUnit(bytes_, i);
            // A low surrogate is valid only straight after a high one, so a lone one is refused
            // here.
            if (c >= 0xDC00 && c <= 0xDFFF) throw ParseError();
            if (c >= 0xD800 && c <= 0xDBFF) {
                if (i + 2 > bytes_.size() || bytes_[i] != '\\' || bytes_[i + 1] != 'u') throw ParseError();
                i += 2;
                const char32_t low = hexUnit(bytes_, i);
                if (low < 0xDC00 || low > 0xDFFF) throw ParseError();
                // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            }
            appendUTF8(decoded, c);
            break;
        }
        default: throw ParseError();
        }
    }
    // Raw bytes were copied unchecked above, so the decoded whole is validated before it is
    // accepted.
    if (!isWellFormedUTF8(ByteView(decoded))) throw ParseError();
    index_ = i;
    // Re-quoting gives equal strings equal text, whatever escapes the input used: "\/" comes out
    // as "/".
    return plainQuoted(std::string_view(reinterpret_cast<const char*>(decoded.data()), decoded.size()));
}

PlainBytes OrderedPayloadJSON::scalar() {
    const std::size_t start = index_;
    while (index_ < bytes_.size()) {
        const std::uint8_t b = bytes_[index_];
        if (isSpace(b) || b == ',' || b == ']' || b == '}') break;
        ++index_;
    }
    // An empty token means a missing value, as in {"a":} or after the comma in [1,].
    if (index_ == start) throw ParseError();
    const std::string_view token(reinterpret_cast<const char*>(bytes_.data()) + start, index_ - start);
    if (token.find_first_of(".Ee") != std::string_view::npos) {
        // Both words contain an "e" and would otherwise be parsed as numbers.
        if (token == "true" || token == "false") return PlainBytes(token.begin(), token.end());
        double value = 0;
        const char* first = token.data();
        const char* last = token.data() + token.size();
        if (*first == '+') throw ParseError();
        auto [end, ec] = std::from_chars(first, last, value);
        // Refuses trailing characters, as in 1.5x, and values out of a double's range, such as
        // 1e999.
        if (ec != std::errc() || end != last || !std::isfinite(value)) throw ParseError();
        return doubleText(value);
    }
    // Integer zero loses its sign, whereas -0.0 takes the double path and stays "-0.0".
    if (token == "-0") return PlainBytes{'0'};
    // Integers are copied as text, so long ones are not rounded through a double.
    return PlainBytes(token.begin(), token.end());
}

// Nesting costs heap, not call stack. {"a":[1,2.50]} pushes an array container, collects "[1,
// 2.5", and on the bracket hands "[1, 2.5]" to the outer object, which still holds the key "a". On
// success index_ stands just past the closing brace.
std::vector<OrderedPayloadJSON::Member> OrderedPayloadJSON::object() {
    if (next() != '{') throw ParseError();
    ++index_;
    std::vector<std::unique_ptr<Container>> stack;
    stack.push_back(std::make_unique<Container>());
    for (;;) {
        Container& c = *stack.back();
        const int closing = c.isObject ? '}' : ']';
        // The closing test comes before the comma test, so empty containers pass. A trailing comma
        // fails later, when a key or value is expected.
        if (next() == closing) {
            ++index_;
            std::unique_ptr<Container> done = std::move(stack.back());
            stack.pop_back();
            if (stack.empty()) return std::move(done->members);
            PlainBytes text;
            if (done->isObject) {
                text = plainEncoded(done->members);
            } else {
                text = std::move(done->array);
                text.push_back(']');
            }
            stack.back()->add(std::move(text));
            continue;
        }
        if (!c.empty) {
            if (next() != ',') throw ParseError();
            ++index_;
        }
        if (c.isObject) {
            c.key = string();
            if (next() != ':') throw ParseError();
            ++index_;
        }
        const int b = next();
        if (b < 0) throw ParseError();
        if (b == '"') {
            c.add(string());
        } else if (b == '[' || b == '{') {
            ++index_;
            auto inner = std::make_unique<Container>();
            inner->isObject = b == '{';
            stack.push_back(std::move(inner));
        } else {
            c.add(scalar());
        }
    }
}

void OrderedPayloadJSON::appendQuoted(PlainBytes& out, std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    out.push_back('"');
    for (char ch : text) {
        const auto b = static_cast<std::uint8_t>(ch);
        switch (b) {
        case 0x08: append(out, std::string_view("\\b")); break;
        case 0x09: append(out, std::string_view("\\t")); break;
        case 0x0A: append(out, std::string_view("\\n")); break;
        case 0x0C: append(out, std::string_view("\\f")); break;
        case 0x0D: append(out, std::string_view("\\r")); break;
        case 0x22: append(out, std::string_view("\\\"")); break;
        case 0x5C: append(out, std::string_view("\\\\")); break;
        default:
            if (b < 0x20) {
                append(out, std::string_view("\\u00"));
                out.push_back(static_cast<std::uint8_t>(digits[b >> 4]));
                out.push_back(static_cast<std::uint8_t>(digits[b & 0xF]));
            } else {
                out.push_back(b);
            }
        }
    }
    out.push_back('"');
}

PlainBytes OrderedPayloadJSON::plainQuoted(std::string_view text) {
    PlainBytes out;
    out.reserve(text.size() + 2);
    appendQuoted(out, text);
    return out;
}

Bytes OrderedPayloadJSON::quoted(std::string_view text) {
    const PlainBytes out = plainQuoted(text);
    return Bytes(out.begin(), out.end());
}

// Keys and values must already be encoded, since nothing is quoted or checked here. No members
// give "{}".
PlainBytes OrderedPayloadJSON::plainEncoded(const std::vector<Member>& members) {
    PlainBytes out{'{'};
    bool first = true;
    for (const auto& [key, value] : members) {
        if (!first) append(out, std::string_view(", "));
        first = false;
        append(out, ByteView(key));
        append(out, std::string_view(": "));
        append(out, ByteView(value));
    }
    out.push_back('}');
    return out;
}

// The result is an ordinary copy outside the wiped buffers, so its holder has to wipe it.
Bytes OrderedPayloadJSON::encode(const std::vector<Member>& members) {
    const PlainBytes out = plainEncoded(members);
    return Bytes(out.begin(), out.end());
}

}  // namespace qel
