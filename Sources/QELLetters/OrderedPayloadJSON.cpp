#include "QELLetters/OrderedPayloadJSON.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace qel {

namespace {

bool isSpace(std::uint8_t b) { return b == 0x09 || b == 0x0A || b == 0x0D || b == 0x20; }

void append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }
void append(Bytes& out, ByteView bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// One object or array being read.
struct Container {
    bool isObject = true;
    std::vector<OrderedPayloadJSON::Member> members;
    std::map<Bytes, std::size_t> positions;
    std::optional<Bytes> key;
    Bytes array{'['};
    bool empty = true;

    void add(Bytes value) {
        if (isObject) {
            if (!key) throw OrderedPayloadJSON::ParseError();
            auto found = positions.find(*key);
            if (found != positions.end()) {
                members[found->second].second = std::move(value);
            } else {
                positions.emplace(*key, members.size());
                members.emplace_back(std::move(*key), std::move(value));
            }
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
Bytes doubleText(double value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc()) throw OrderedPayloadJSON::ParseError();
    std::string text(buffer, end);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return Bytes(text.begin(), text.end());
}

}  // namespace

int OrderedPayloadJSON::next() {
    while (index_ < bytes_.size() && isSpace(bytes_[index_])) ++index_;
    return index_ < bytes_.size() ? bytes_[index_] : -1;
}

Bytes OrderedPayloadJSON::string() {
    if (next() != '"') throw ParseError();
    const std::size_t start = index_;
    std::size_t i = start + 1;
    while (i < bytes_.size() && bytes_[i] != '"') i += bytes_[i] == '\\' ? 2 : 1;
    if (i >= bytes_.size()) throw ParseError();
    const auto* text = reinterpret_cast<const char*>(bytes_.data());
    const std::string decoded = nlohmann::json::parse(text + start, text + i + 1).get<std::string>();
    index_ = i + 1;
    return quoted(decoded);
}

Bytes OrderedPayloadJSON::scalar() {
    const std::size_t start = index_;
    while (index_ < bytes_.size()) {
        const std::uint8_t b = bytes_[index_];
        if (isSpace(b) || b == ',' || b == ']' || b == '}') break;
        ++index_;
    }
    if (index_ == start) throw ParseError();
    const std::string token(reinterpret_cast<const char*>(bytes_.data()) + start, index_ - start);
    if (token.find_first_of(".Ee") != std::string::npos) {
        if (token == "true" || token == "false") return Bytes(token.begin(), token.end());
        double value = 0;
        const char* first = token.data();
        const char* last = token.data() + token.size();
        if (*first == '+') throw ParseError();
        auto [end, ec] = std::from_chars(first, last, value);
        if (ec != std::errc() || end != last || !std::isfinite(value)) throw ParseError();
        return doubleText(value);
    }
    if (token == "-0") return Bytes{'0'};
    return Bytes(token.begin(), token.end());
}

std::vector<OrderedPayloadJSON::Member> OrderedPayloadJSON::object() {
    if (next() != '{') throw ParseError();
    ++index_;
    std::vector<std::unique_ptr<Container>> stack;
    stack.push_back(std::make_unique<Container>());
    for (;;) {
        Container& c = *stack.back();
        const int closing = c.isObject ? '}' : ']';
        if (next() == closing) {
            ++index_;
            std::unique_ptr<Container> done = std::move(stack.back());
            stack.pop_back();
            if (stack.empty()) return std::move(done->members);
            Bytes text;
            if (done->isObject) {
                text = encode(done->members);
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

void OrderedPayloadJSON::appendQuoted(Bytes& out, std::string_view text) {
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

Bytes OrderedPayloadJSON::quoted(std::string_view text) {
    Bytes out;
    out.reserve(text.size() + 2);
    appendQuoted(out, text);
    return out;
}

Bytes OrderedPayloadJSON::encode(const std::vector<Member>& members) {
    Bytes out{'{'};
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

}  // namespace qel
