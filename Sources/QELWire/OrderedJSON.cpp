/*
 * Splits a JSON object into members and joins them again by copying text, never by reformatting a
 * value. Checks happen on the way in: parse and the setters establish UTF-8, grammar, depth and
 * unique keys, and the getters and encoders then rely on the stored text being valid. Lookups
 * compare the unescaped key, while encoding writes the key as it was spelled. The setters all end
 * in put, which replaces a value in place or appends a member.
 */
#include "QELWire/OrderedJSON.h"

#include "CQELCrypto/qel_crypto.h"
#include "QELWire/JSONScan.h"
#include "QELWire/UTF8.h"
#include "QELWire/WireError.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

namespace qel {

namespace {

[[noreturn]] void fail() { throw WireError::format; }

// Overwrites the bytes before clear(), which by itself only resets the length and would leave the
// text in the buffer.
void wipeText(std::string& text) noexcept {
    if (!text.empty()) qel_crypto_cleanse(text.data(), text.size());
    text.clear();
}

const std::uint8_t* endOf(ByteView bytes) noexcept { return bytes.data() + bytes.size(); }

// The object itself takes one level, so a limit below 1 could not hold even an empty object.
void checkDepth(int maxDepth) {
    if (maxDepth < 1 || maxDepth > 64) fail();
}

}  // namespace

OrderedJSON OrderedJSON::parse(ByteView text, int maxDepth) {
    checkDepth(maxDepth);
    if (!isWellFormedUTF8(text)) fail();
    const std::uint8_t* const end = endOf(text);
    const std::uint8_t* p = json::skipWhitespace(text.data(), end);
    if (p == end || *p != '{') fail();

    OrderedJSON object;
    object.maxDepth_ = maxDepth;
    p = json::skipWhitespace(p + 1, end);
    if (p != end && *p == '}') {
        p = json::skipWhitespace(p + 1, end);
        if (p != end) fail();
        return object;
    }
    std::string decoded;
    for (;;) {
        json::StringToken token;
        const std::uint8_t* const keyStart = p;
        const std::uint8_t* const keyEnd = json::scanString(p, end, token);
        if (keyEnd == nullptr) fail();
        Member member;
        member.keyText = Secret(ByteView(keyStart, keyEnd));
        // Lookups need the unescaped key. With no escapes, the bytes between the quotes already
        // are that key and the decoding step is skipped.
        if (token.escaped) {
            const bool good = json::decodeString(token.body, token.bodyEnd, &decoded);
            member.key = Secret(ByteView(reinterpret_cast<const std::uint8_t*>(decoded.data()), decoded.size()));
            // Wiped before the result is tested, so a key that fails to decode does not stay
            // behind in the buffer when fail() throws. It also leaves the string empty for the
            // next escaped key.
            wipeText(decoded);
            if (!good) fail();
        } else {
            member.key = Secret(ByteView(token.body, token.bodyEnd));
        }
        p = json::skipWhitespace(keyEnd, end);
        if (p == end || *p != ':') fail();
        p = json::skipWhitespace(p + 1, end);
        // The value gets one level less because this object uses one: with maxDepth 1 only scalars
        // pass. Keys::unique covers objects inside the value; this object's own keys are compared
        // after the loop.
        const std::uint8_t* const valueEnd = json::scanValue(p, end, maxDepth - 1, json::Keys::unique);
        if (valueEnd == nullptr) fail();
        member.value = Secret(ByteView(p, valueEnd));
        object.members_.push_back(std::move(member));
        p = json::skipWhitespace(valueEnd, end);
        if (p == end) fail();
        const std::uint8_t byte = *p;
        // Skipping here serves both outcomes: after ',' it reaches the next key, and after '}' it
        // reaches the end of the input or the trailing text that is refused below.
        p = json::skipWhitespace(p + 1, end);
        if (byte == '}') break;
        if (byte != ',') fail();
    }
    if (p != end) fail();

    std::vector<std::string_view> keys;
    keys.reserve(object.members_.size());
    for (const Member& member : object.members_) keys.push_back(textOf(member.key.view()));
    std::sort(keys.begin(), keys.end());
    if (std::adjacent_find(keys.begin(), keys.end()) != keys.end()) fail();
    return object;
}

OrderedJSON OrderedJSON::copy() const {
    OrderedJSON other;
    other.maxDepth_ = maxDepth_;
    other.members_.reserve(members_.size());
    for (const Member& member : members_) other.members_.push_back(member.copy());
    return other;
}

const OrderedJSON::Member* OrderedJSON::find(std::string_view key) const noexcept {
    for (const Member& member : members_) {
        if (textOf(member.key.view()) == key) return &member;
    }
    return nullptr;
}

OrderedJSON::Member* OrderedJSON::find(std::string_view key) noexcept {
    // The cast is sound because this overload runs only on a non-const object.
    return const_cast<Member*>(std::as_const(*this).find(key));
}

std::optional<ByteView> OrderedJSON::value(std::string_view key) const {
    const Member* member = find(key);
    if (member == nullptr) return std::nullopt;
    return member->value.view();
}

std::optional<OrderedJSON::Kind> OrderedJSON::kind(std::string_view key) const {
    const Member* member = find(key);
    if (member == nullptr) return std::nullopt;
    // front() needs a non-empty value with no leading whitespace, which parse and the setters
    // ensure. What is left for the default case is a digit or a minus sign.
    switch (member->value.view().front()) {
    case '{': return Kind::object;
    case '[': return Kind::array;
    case '"': return Kind::string;
    case 't':
    case 'f': return Kind::boolean;
    case 'n': return Kind::null;
    default: return Kind::number;
    }
}

std::optional<std::string> OrderedJSON::string(std::string_view key) const {
    // An absent key gives an empty optional, which also differs from Kind::string, so find() below
    // cannot return null.
    if (kind(key) != Kind::string) return std::nullopt;
    const ByteView text = find(key)->value.view();
    std::string out;
    // Checked when it was read or set.
    json::decodeString(text.data() + 1, text.data() + text.size() - 1, &out);
    return out;
}

std::optional<bool> OrderedJSON::boolean(std::string_view key) const {
    if (kind(key) != Kind::boolean) return std::nullopt;
    return find(key)->value.view().front() == 't';
}

std::optional<OrderedJSON> OrderedJSON::object(std::string_view key) const {
    if (kind(key) != Kind::object) return std::nullopt;
    // A member of an object of depth 1 can only be a scalar, so the
    // remaining depth is at least 1 here.
    return parse(find(key)->value.view(), maxDepth_ - 1);
}

std::optional<std::vector<ByteView>> OrderedJSON::array(std::string_view key) const {
    if (kind(key) != Kind::array) return std::nullopt;
    const ByteView text = find(key)->value.view();
    const std::uint8_t* const end = endOf(text);
    std::vector<ByteView> elements;
    // The text was checked when it was read or set: only the element
    // boundaries are found here.
    const std::uint8_t* p = json::skipWhitespace(text.data() + 1, end);
    if (*p == ']') return elements;
    for (;;) {
        // The depth limit cannot be hit here: with maxDepth_ 32 the array was accepted at 31
        // levels or fewer, so its elements have at most 30.
        const std::uint8_t* const after = json::scanValue(p, end, maxDepth_);
        elements.emplace_back(p, after);
        p = json::skipWhitespace(after, end);
        if (*p == ']') return elements;
        p = json::skipWhitespace(p + 1, end);  // ','
    }
}

std::optional<std::string> OrderedJSON::stringOf(ByteView valueText) {
    if (valueText.size() < 2 || valueText.front() != '"') return std::nullopt;
    json::StringToken token;
    const std::uint8_t* const end = endOf(valueText);
    // The closing quote must be the last byte, so a string followed by a space or more text gives
    // nothing.
    if (json::scanString(valueText.data(), end, token) != end) return std::nullopt;
    std::string out;
    if (!json::decodeString(token.body, token.bodyEnd, &out)) return std::nullopt;
    return out;
}

void OrderedJSON::put(std::string_view key, Secret value) {
    if (Member* member = find(key)) {
        member->value = std::move(value);
        return;
    }
    Bytes keyText = quoted(key);
    Member member{Secret::consume(keyText), Secret(ByteView(reinterpret_cast<const std::uint8_t*>(key.data()), key.size())),
                  std::move(value)};
    members_.push_back(std::move(member));
}

void OrderedJSON::set(std::string_view key, ByteView valueText) {
    const std::uint8_t* const end = endOf(valueText);
    // The scan must stop exactly at the end, which refuses input such as "1,2" that merely starts
    // with a value. Everything is checked before put, so a refusal leaves the members as they
    // were.
    if (valueText.empty() || !isWellFormedUTF8(valueText) || !isWellFormedUTF8(key) ||
        json::scanValue(valueText.data(), end, maxDepth_ - 1, json::Keys::unique) != end) {
        fail();
    }
    put(key, Secret(valueText));
}

void OrderedJSON::setString(std::string_view key, std::string_view text) {
    if (!isWellFormedUTF8(key)) fail();
    // No scan is needed: quoted yields a complete JSON string or throws before put is reached, and
    // a scalar fits at any depth.
    Bytes value = quoted(text);
    put(key, Secret::consume(value));
}

void OrderedJSON::setBoolean(std::string_view key, bool value) {
    if (!isWellFormedUTF8(key)) fail();
    const std::string_view literal = value ? "true" : "false";
    put(key, Secret(ByteView(reinterpret_cast<const std::uint8_t*>(literal.data()), literal.size())));
}

void OrderedJSON::setInteger(std::string_view key, long long value) {
    if (!isWellFormedUTF8(key)) fail();
    // Large enough that to_chars cannot fail: the longest 64-bit value, -9223372036854775808,
    // takes 20 characters.
    char buffer[24];
    const auto [last, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec;
    put(key, Secret(ByteView(reinterpret_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(last - buffer))));
}

// Goes through set so that the nesting is measured against this object's limit, whatever limit the
// nested object carries. An object nested 3 deep needs a maxDepth_ of at least 4 here.
void OrderedJSON::setObject(std::string_view key, const OrderedJSON& value) {
    Bytes text = value.encode();
    WipeOnExit wipeEncoding{text};
    set(key, text);
}

bool OrderedJSON::remove(std::string_view key) {
    Member* member = find(key);
    if (member == nullptr) return false;
    // The pointer difference is the member's index. Later members move down one place, which keeps
    // their order but invalidates pointers obtained from find.
    members_.erase(members_.begin() + (member - members_.data()));
    return true;
}

namespace {

template <class Out, class Members>
void encodeMembers(const Members& members, Out& out) {
    out.push_back('{');
    bool first = true;
    for (const auto& member : members) {
        if (!first) out.push_back(',');
        first = false;
        const ByteView keyText = member.keyText.view();
        const ByteView value = member.value.view();
        // Writes keyText, which already has its quotes and escapes; the unescaped key could not be
        // written back as it stands.
        out.insert(out.end(), keyText.begin(), keyText.end());
        out.push_back(':');
        out.insert(out.end(), value.begin(), value.end());
    }
    out.push_back('}');
}

template <class Out, class Members>
Out encodedMembers(const Members& members) {
    std::size_t length = 2;
    // Two braces, plus a colon and a comma per member. {"a":1} reserves 2 + 3 + 1 + 2 = 8 for 7
    // bytes, as the last member has no comma. Reserving up front keeps the buffer from growing and
    // leaving partial copies in released memory.
    for (const auto& member : members) length += member.keyText.count() + member.value.count() + 2;
    Out out;
    out.reserve(length);
    encodeMembers(members, out);
    return out;
}

}  // namespace

void OrderedJSON::encode(Bytes& out) const { encodeMembers(members_, out); }

void OrderedJSON::encode(PlainBytes& out) const { encodeMembers(members_, out); }

Bytes OrderedJSON::encode() const { return encodedMembers<Bytes>(members_); }

PlainBytes OrderedJSON::encodePlain() const { return encodedMembers<PlainBytes>(members_); }

Bytes OrderedJSON::quoted(std::string_view text) {
    if (!isWellFormedUTF8(text)) fail();
    static constexpr char digits[] = "0123456789abcdef";
    Bytes out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (const char ch : text) {
        // Unsigned, so that UTF-8 bytes from 0x80 up do not compare as negative, fall below 0x20
        // and get escaped.
        const auto b = static_cast<std::uint8_t>(ch);
        const char* escape = nullptr;
        switch (b) {
        case '"': escape = "\\\""; break;
        case '\\': escape = "\\\\"; break;
        case '\b': escape = "\\b"; break;
        case '\f': escape = "\\f"; break;
        case '\n': escape = "\\n"; break;
        case '\r': escape = "\\r"; break;
        case '\t': escape = "\\t"; break;
        default: break;
        }
        if (escape != nullptr) {
            out.insert(out.end(), escape, escape + 2);
        } else if (b < 0x20) {
            const char hex[] = {'\\', 'u', '0', '0', digits[b >> 4], digits[b & 0xF]};
            out.insert(out.end(), hex, hex + sizeof hex);
        } else {
            out.push_back(b);
        }
    }
    out.push_back('"');
    return out;
}

}  // namespace qel
