/*
 * Reads strict JSON from bytes into a tree of ReactionValue and throws ReactionRefusal at the
 * first fault. document first decodes all the bytes to Unicode scalars, then a Scanner walks them
 * by index, and finally the tail and the top-level kind are checked. Each scanning method takes a
 * start index and answers the index after what it consumed, which is how control passes from one
 * to the next. Strings and numbers are kept as scalars, so nothing is rounded or re-encoded.
 * scalarsOf stands apart: it replaces bad bytes where the others refuse them.
 */
#include "QELClassicMessaging/Actions/Reactions/ReactionReader.h"

#include "QELWire/KeySet.h"

#include <optional>
#include <utility>

namespace qel {

ReactionValue ReactionValue::object(std::vector<ReactionMember> members) {
    ReactionValue v;
    v.kind = Kind::object;
    v.members = std::move(members);
    return v;
}

ReactionValue ReactionValue::array(std::vector<ReactionValue> items) {
    ReactionValue v;
    v.kind = Kind::array;
    v.items = std::move(items);
    return v;
}

ReactionValue ReactionValue::string(ReactionScalars scalars) {
    ReactionValue v;
    v.kind = Kind::string;
    v.scalars = std::move(scalars);
    return v;
}

// Keeps the number as written, in the same field a string uses; the kind alone tells the number 1
// from the string "1".
ReactionValue ReactionValue::number(ReactionScalars lexeme) {
    ReactionValue v;
    v.kind = Kind::number;
    v.scalars = std::move(lexeme);
    return v;
}

ReactionValue ReactionValue::named(std::string literal) {
    ReactionValue v;
    v.kind = Kind::literal;
    v.literal = std::move(literal);
    return v;
}

// Recurses through members and items. Member order counts, and numbers compare by spelling, so 1
// and 1.0 are different.
bool operator==(const ReactionValue& a, const ReactionValue& b) {
    return a.kind == b.kind && a.members == b.members && a.items == b.items && a.scalars == b.scalars &&
           a.literal == b.literal;
}

namespace ReactionReader {

namespace {

// The noreturn mark lets functions such as string and literal end in a refusal without a return
// after it.
[[noreturn]] void refuse(std::string reason) { throw ReactionRefusal(std::move(reason)); }

bool isWhite(std::uint32_t c) { return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D; }
bool isDigit(std::uint32_t c) { return c >= '0' && c <= '9'; }

// A decoding step: the length of the sequence at `at` and its scalar.
struct Decoded {
    std::size_t length;
    std::uint32_t scalar;
};

// Decodes one sequence; nullopt with `why` set when it is ill-formed.
std::optional<Decoded> decodeOne(ByteView bytes, std::size_t at, const char*& why) {
    // Needs `at` to be inside the input. Each failing path below must set `why`, since scalars
    // passes it on as the reason text.
    const std::uint8_t lead = bytes[at];
    if (lead < 0x80) return Decoded{1, lead};
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF;  // the second byte's range
    std::uint32_t scalar = 0;
    // Starting at 0xC2 leaves out 0xC0 and 0xC1, which could only begin overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        scalar = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        scalar = lead & 0x0F;
        // Below 0xA0 the sequence would be an overlong form of a two-byte one; the 0xED limit on
        // the next line shuts out the surrogates D800 to DFFF.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        scalar = lead & 0x07;
        // The same for four bytes: 0x90 bars overlong forms, and 0x8F after 0xF4 stops at 10FFFF,
        // the last code point.
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        why = "a byte that begins no UTF-8 sequence";
        return std::nullopt;
    }
    // Comes before the loop, which indexes up to length - 1 bytes ahead without a check of its
    // own.
    if (bytes.size() - at < length) {
        why = "a UTF-8 sequence cut by the end";
        return std::nullopt;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const std::uint8_t b = bytes[at + k];
        const std::uint8_t lo = k == 1 ? low : 0x80;
        const std::uint8_t hi = k == 1 ? high : 0xBF;
        if (b < lo || b > hi) {
            why = "a byte that does not continue its UTF-8 sequence";
            return std::nullopt;
        }
        // Each following byte adds six bits. E2 82 AC starts at 2, becomes 0x82, then 0x20AC.
        scalar = (scalar << 6) | (b & 0x3F);
    }
    return Decoded{length, scalar};
}

// One container still open while reading.
struct Open {
    bool isObject = false;
    std::vector<ReactionMember> members;
    std::vector<ReactionValue> items;
    // Held here until the value is complete, then moved into `members` together with it.
    ReactionScalars key;  // the key whose value is being read (objects)
    KeySet keys;          // the keys of `members` and `key`, by member number
};

ByteView scalarBytes(const ReactionScalars& scalars) noexcept {
    // A view of the scalars' own memory in the machine's byte order: valid only while they live
    // unchanged, and fit for comparing keys within one process.
    return ByteView(reinterpret_cast<const std::uint8_t*>(scalars.data()), scalars.size() * sizeof(std::uint32_t));
}

class Scanner {
public:
    Scanner(const ReactionScalars& s, std::size_t depth) : s_(s), depth_(depth) {}

    std::size_t skipWhite(std::size_t at) const {
        while (at < s_.size() && isWhite(s_[at])) ++at;
        return at;
    }

    // One complete value starting at `at`; answers it and the index after it.
    std::pair<ReactionValue, std::size_t> value(std::size_t at) {
        // Open containers live on this explicit stack instead of in recursive calls. The outer
        // loop reads the start of a value; the inner loop hands each finished value to its
        // container.
        std::vector<Open> stack;
        for (;;) {
            // At a value position.
            if (at >= s_.size()) refuse("the input ends where a value is due");
            ReactionValue done;
            const std::uint32_t c = s_[at];
            if (c == '"') {
                auto [text, end] = string(at);
                done = ReactionValue::string(std::move(text));
                at = end;
            } else if (c == '-' || isDigit(c)) {
                auto [lexeme, end] = number(at);
                done = ReactionValue::number(std::move(lexeme));
                at = end;
            } else if (c == '{' || c == '[') {
                // Tested before the empty case, so {} and [] count too. With a depth of 2,
                // {"a":[1]} is read and {"a":[[]]} is refused.
                if (stack.size() >= depth_) refuse("nested deeper than " + std::to_string(depth_));
                const bool isObject = c == '{';
                at = skipWhite(at + 1);
                // Only here may a container close without a value. After a comma a key or a value
                // is required, so [1,] and {"a":1,} are refused.
                if (at < s_.size() && s_[at] == (isObject ? '}' : ']')) {
                    done = isObject ? ReactionValue::object({}) : ReactionValue::array({});
                    ++at;
                } else {
                    stack.push_back(Open{isObject, {}, {}, {}, {}});
                    // For an object the first key and its colon are consumed now, so the loop
                    // resumes at a value in both cases.
                    if (isObject) at = key(stack.back(), at);
                    continue;
                }
            } else {
                auto [name, end] = literal(at);
                done = ReactionValue::named(std::move(name));
                at = end;
            }
            // With a complete value in hand, close as many containers as end here.
            for (;;) {
                // No container is left, so this is the outermost value. What follows it is for the
                // caller to check.
                if (stack.empty()) return {std::move(done), at};
                Open& top = stack.back();
                // The member has to be stored before the next call of key, which numbers the new
                // key by the count of members.
                if (top.isObject)
                    top.members.push_back(ReactionMember{std::move(top.key), std::move(done)});
                else
                    top.items.push_back(std::move(done));
                at = skipWhite(at);
                if (at >= s_.size()) refuse("the input ends inside an object or an array");
                const std::uint32_t next = s_[at];
                if (next == ',') {
                    at = skipWhite(at + 1);
                    if (top.isObject) at = key(top, at);
                    break;  // to the next value position
                }
                if (next == (top.isObject ? '}' : ']')) {
                    // The contents are moved out before pop_back, after which `top` no longer
                    // refers to anything. The finished container then goes round as a value for
                    // the one enclosing it.
                    done = top.isObject ? ReactionValue::object(std::move(top.members))
                                        : ReactionValue::array(std::move(top.items));
                    stack.pop_back();
                    ++at;
                    continue;
                }
                refuse("neither a comma nor a closing bracket");
            }
        }
    }

private:
    std::uint32_t hex4(std::size_t at) const {
        // Callers pass an index no greater than the size, so the subtraction cannot wrap.
        if (s_.size() - at < 4) refuse("\\u wants four hex digits");
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const std::uint32_t c = s_[at + k];
            std::uint32_t d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                refuse("\\u wants four hex digits");
            v = v * 16 + d;
        }
        return v;
    }

    // A string from its opening quote: its scalars and the index after it.
    std::pair<ReactionScalars, std::size_t> string(std::size_t at) const {
        ReactionScalars out;
        std::size_t k = at + 1;
        if (k >= s_.size()) refuse("a string is not closed");
        while (k < s_.size()) {
            const std::uint32_t c = s_[k];
            if (c == '"') return {std::move(out), k + 1};
            if (c == '\\') {
                if (k + 1 >= s_.size()) refuse("a backslash at the end of the input");
                const std::uint32_t e = s_[k + 1];
                switch (e) {
                case '"': out.push_back(0x22); break;
                case '\\': out.push_back(0x5C); break;
                case '/': out.push_back(0x2F); break;
                case 'b': out.push_back(0x08); break;
                case 'f': out.push_back(0x0C); break;
                case 'n': out.push_back(0x0A); break;
                case 'r': out.push_back(0x0D); break;
                case 't': out.push_back(0x09); break;
                case 'u': {
                    const std::uint32_t unit = hex4(k + 2);
                    // A low half is consumed only right after a high one, so meeting it here means
                    // it has no partner. Lone halves are refused because they are not scalars.
                    if (unit >= 0xDC00 && unit <= 0xDFFF) refuse("a low surrogate half alone");
                    if (unit >= 0xD800 && unit <= 0xDBFF) {
                        const std::size_t low = k + 6;
                        if (s_.size() - low < 2 || s_[low] != '\\' || s_[low + 1] != 'u')
                            refuse("a high surrogate half without a low one");
                        const std::uint32_t second = hex4(low + 2);
                        if (second < 0xDC00 || second > 0xDFFF) refuse("a high surrogate half without a low one");
                        // D83D followed by DE00 gives 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600.
                        out.push_back(0x10000 + (unit - 0xD800) * 0x400 + (second - 0xDC00));
                        // Both escapes take six characters each. The continue goes to the while
                        // loop and so skips the k += 2 meant for short escapes.
                        k += 12;
                        continue;
                    }
                    out.push_back(unit);
                    k += 6;
                    continue;
                }
                default: refuse("no escape of JSON");
                }
                k += 2;
                continue;
            }
            // Applies to raw characters only; the same character written as an escape was accepted
            // above.
            if (c < 0x20) refuse("a raw control character in a string");
            out.push_back(c);
            ++k;
        }
        refuse("a string is not closed");
    }

    // A member key and its colon, into `open`; answers the value position.
    std::size_t key(Open& open, std::size_t at) const {
        if (at >= s_.size() || s_[at] != '"') refuse("a key is due");
        auto [name, end] = string(at);
        const auto keyOf = [&open](std::size_t n) { return scalarBytes(open.members[n].key); };
        if (open.keys.add(scalarBytes(name), open.members.size(), keyOf) != KeySet::npos) refuse("a key is repeated");
        at = skipWhite(end);
        if (at >= s_.size() || s_[at] != ':') refuse("a colon is due");
        open.key = std::move(name);
        // May be the end of the input; value checks for that before reading.
        return skipWhite(at + 1);
    }

    std::pair<ReactionScalars, std::size_t> number(std::size_t at) const {
        const std::size_t start = at;
        if (s_[at] == '-') ++at;
        if (at >= s_.size() || !isDigit(s_[at])) refuse("a number without digits");
        // A leading zero stands alone. In 01 the number ends after the 0, and the 1 is then
        // refused as neither a comma nor a bracket, or as something after the value.
        if (s_[at] == '0') {
            ++at;
        } else {
            while (at < s_.size() && isDigit(s_[at])) ++at;
        }
        if (at < s_.size() && s_[at] == '.') {
            ++at;
            if (at >= s_.size() || !isDigit(s_[at])) refuse("a fraction without digits");
            while (at < s_.size() && isDigit(s_[at])) ++at;
        }
        if (at < s_.size() && (s_[at] == 'e' || s_[at] == 'E')) {
            ++at;
            if (at < s_.size() && (s_[at] == '+' || s_[at] == '-')) ++at;
            if (at >= s_.size() || !isDigit(s_[at])) refuse("an exponent without digits");
            while (at < s_.size() && isDigit(s_[at])) ++at;
        }
        return {ReactionScalars(s_.begin() + static_cast<std::ptrdiff_t>(start),
                                s_.begin() + static_cast<std::ptrdiff_t>(at)),
                at};
    }

    std::pair<std::string, std::size_t> literal(std::size_t at) const {
        for (std::string_view name : {std::string_view("true"), std::string_view("false"), std::string_view("null")}) {
            if (s_.size() - at < name.size()) continue;
            bool same = true;
            // Matches the prefix only. In "truex" the x is left for the caller, which refuses it.
            for (std::size_t k = 0; k < name.size() && same; ++k) same = s_[at + k] == static_cast<std::uint8_t>(name[k]);
            if (same) return {std::string(name), at + name.size()};
        }
        refuse("a character that begins no value");
    }

    // A reference, so the scalars must outlive the scanner; document keeps them in a local
    // declared before it.
    const ReactionScalars& s_;
    std::size_t depth_;
};

}  // namespace

ReactionScalars scalars(ByteView bytes) {
    ReactionScalars out;
    // Each scalar takes at least one byte, so the byte count is an upper bound and the vector does
    // not regrow.
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        const char* why = nullptr;
        const std::optional<Decoded> one = decodeOne(bytes, at, why);
        if (!one) refuse(why);
        out.push_back(one->scalar);
        at += one->length;
    }
    return out;
}

ReactionScalars scalarsOf(std::string_view text) {
    const ByteView bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    ReactionScalars out;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const char* why = nullptr;
        if (const std::optional<Decoded> one = decodeOne(bytes, at, why)) {
            out.push_back(one->scalar);
            at += one->length;
        } else {
            out.push_back(0xFFFD);
            // Moves on by a single byte, so a cut sequence E2 82 gives two replacement characters
            // and a good character after a bad byte is still found.
            ++at;
        }
    }
    return out;
}

std::vector<ReactionMember> document(ByteView bytes, std::size_t depth) {
    const ReactionScalars s = scalars(bytes);
    Scanner scanner(s, depth);
    auto [value, end] = scanner.value(scanner.skipWhite(0));
    // Only white space may follow. A bare value such as 5 passes this test and is refused by the
    // next one.
    if (scanner.skipWhite(end) != s.size()) refuse("something follows the object");
    if (value.kind != ReactionValue::Kind::object) refuse("the document is not an object");
    return std::move(value.members);
}

}  // namespace ReactionReader

}  // namespace qel
