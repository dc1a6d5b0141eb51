/*
 * Parses, edits, compares and writes JSON trees whose numbers stay in the spelling they came with.
 * `GroupJSON::parse` checks the UTF-8 once, then `GroupJSONReader` builds the tree by recursive
 * descent and throws `GroupJSONError` at the first byte that does not fit. The const forms of the
 * edits copy the tree, the rvalue forms reuse it. `same` ignores the order of members, while `==`
 * respects it and accepts canonically equivalent text. Whole values are written by one `Writer`
 * template, whose sink is a string, a `PlainString` or a `Counter`, so a computed length matches
 * the written text.
 */
#include "QELClassicMessaging/Groups/Documents/GroupJSON.h"

#include "QELWire/KeySet.h"
#include "QELWire/Secret.h"
#include "QELWire/UTF8.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <locale.h>

namespace qel {

// One fixed text for every failure; it carries neither a position nor any of the input.
const char* GroupJSONError::what() const noexcept { return "group json"; }

namespace {

// Objects compared member by member find a key through a hashed key set
// from this many members on.
constexpr std::size_t hashedMembers = 16;

bool isDigit(std::uint8_t c) noexcept { return c >= '0' && c <= '9'; }

// The value 0 to 15 of a hex digit in either case, or -1, which `hexUnit` passes on.
int hexDigit(std::uint8_t c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of four hex digits at p, or -1.
std::int32_t hexUnit(const std::uint8_t* p) noexcept {
    // Four readable bytes at p are the caller's duty. The digits shift in from the left: "00e9"
    // gives 0, 0, 0xE and then 0xE9.
    std::int32_t unit = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hexDigit(p[i]);
        if (digit < 0) return -1;
        unit = (unit << 4) | digit;
    }
    return unit;
}

// Bytes a string's text can hold unchanged, up to the next quote, backslash
// or raw control byte.
constexpr std::array<bool, 256> plainStringBytes = [] {
    // Bytes from 0x80 up count as plain, because the input was checked as UTF-8 beforehand and
    // multi-byte characters can be copied without decoding.
    std::array<bool, 256> table{};
    for (int c = 0x20; c < 256; ++c) table[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return table;
}();

// A view, not a copy: it is valid only as long as the key's own characters are.
ByteView keyBytes(std::string_view key) noexcept {
    return ByteView(reinterpret_cast<const std::uint8_t*>(key.data()), key.size());
}

}  // namespace

// The strict reader: one position over bytes already known to be
// well-formed UTF-8, no backtracking beyond a literal or a second \u escape,
// recursion bounded by the depth limit.
class GroupJSONReader {
public:
    GroupJSONReader(const std::uint8_t* begin, const std::uint8_t* end, int limit) noexcept
        : p_(begin), end_(end), limit_(limit) {}

    // Exactly one value may stand in the input. Whatever remains after the closing white space
    // refuses it, which also catches what the value readers leave behind, such as the x of "truex"
    // or the second digit of "01".
    GroupJSON document() {
        skipSpace();
        GroupJSON value = readValue(0);
        skipSpace();
        if (p_ != end_) fail();
        return value;
    }

private:
    [[noreturn]] static void fail() { throw GroupJSONError(); }

    void skipSpace() noexcept {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    void literal(std::string_view word) {
        // The length is compared first, so that `std::equal` never reads past the end of the
        // input.
        if (static_cast<std::size_t>(end_ - p_) < word.size() ||
            !std::equal(word.begin(), word.end(), reinterpret_cast<const char*>(p_))) {
            fail();
        }
        p_ += word.size();
    }

    // `depth` counts the containers already open around this value. Only an object or array raises
    // it, so a limit of 0 still admits a bare string or number, and a limit of 1 admits [1] but
    // not [[1]].
    GroupJSON readValue(int depth) {
        if (p_ == end_) fail();
        switch (*p_) {
        case '"': {
            ++p_;
            std::string text;
            readString(text);
            return GroupJSON(GroupJSON::Payload(std::in_place_index<2>, std::move(text)));
        }
        case '{':
            return readObject(depth + 1);
        case '[':
            return readArray(depth + 1);
        case 't':
            literal("true");
            return GroupJSON(GroupJSON::Payload(std::in_place_index<4>, true));
        case 'f':
            literal("false");
            return GroupJSON(GroupJSON::Payload(std::in_place_index<4>, false));
        case 'n':
            literal("null");
            return GroupJSON();
        case 'I':
            literal("Infinity");
            return numberOf("Infinity");
        case 'N':
            literal("NaN");
            return numberOf("NaN");
        default:
            return readNumber();
        }
    }

    // The spelling is kept without conversion, so 1.50 is written back as 1.50 and no digits are
    // lost to a double.
    static GroupJSON numberOf(std::string_view text) {
        return GroupJSON(GroupJSON::Payload(GroupJSON::Number{std::string(text)}));
    }

    GroupJSON readObject(int depth) {
        // Checked before anything inside is read. This bounds the recursion, and with it the stack
        // that hostile nesting could use.
        if (depth > limit_) fail();
        ++p_;
        skipSpace();
        GroupJSON::Fields fields;
        if (p_ != end_ && *p_ == '}') {
            ++p_;
            return GroupJSON(GroupJSON::Payload(std::move(fields)));
        }
        KeySet index;
        // The set identifies a key by its position in `fields` and asks for the bytes through this
        // function, so no views are kept here that would dangle when the vector grows and moves
        // its strings.
        const auto keyOf = [&fields](std::size_t i) { return keyBytes(fields[i].key); };
        std::string key;
        // `key` is reused for each member, and a failure can leave it filled; this wipes it on
        // every way out, exceptions included.
        WipeTextOnExit wipeKey{key};
        for (;;) {
            if (p_ == end_ || *p_ != '"') fail();
            ++p_;
            readString(key);
            skipSpace();
            if (p_ == end_ || *p_ != ':') fail();
            ++p_;
            skipSpace();
            GroupJSON value = readValue(depth);
            // The number given to the set must be the position the field is about to take, so the
            // `push_back` below has to follow directly whenever the key is new.
            const std::size_t earlier = index.add(keyBytes(key), fields.size(), keyOf);
            if (earlier != KeySet::npos) {
                // A repeated key keeps its first place and takes the last value:
                // {"a":1,"b":2,"a":3} becomes a = 3, b = 2. A parsed object therefore holds no key
                // twice.
                fields[earlier].value = std::move(value);
            } else {
                fields.push_back(GroupJSONField{std::move(key), std::move(value)});
            }
            skipSpace();
            if (p_ == end_) fail();
            if (*p_ == ',') {
                ++p_;
                // The loop then demands a quote, so a comma before the closing brace is refused.
                skipSpace();
                continue;
            }
            if (*p_ != '}') fail();
            ++p_;
            return GroupJSON(GroupJSON::Payload(std::move(fields)));
        }
    }

    GroupJSON readArray(int depth) {
        if (depth > limit_) fail();
        ++p_;
        skipSpace();
        GroupJSON::Items items;
        if (p_ != end_ && *p_ == ']') {
            ++p_;
            return GroupJSON(GroupJSON::Payload(std::move(items)));
        }
        for (;;) {
            skipSpace();
            // After a comma a value must follow: in [1,] the bracket falls through to
            // `readNumber`, which refuses it.
            items.push_back(readValue(depth));
            skipSpace();
            if (p_ == end_) fail();
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ != ']') fail();
            ++p_;
            return GroupJSON(GroupJSON::Payload(std::move(items)));
        }
    }

    // The bytes up to the closing quote of a string whose opening quote is
    // behind; the unescaped text is never longer.
    std::size_t rawLength() const noexcept {
        // A backslash skips the byte after it, so an escaped quote does not end the count. A
        // backslash that is the last byte moves by one only, which keeps q from passing the end.
        const std::uint8_t* q = p_;
        while (q != end_ && *q != '"') q += *q == '\\' && end_ - q > 1 ? 2 : 1;
        return static_cast<std::size_t>(q - p_);
    }

    // After the opening quote; leaves the position after the closing one.
    // The text is read into room reserved for all of it, so that no
    // partial copy of it is ever released.
    void readString(std::string& out) {
        // `readObject` hands in the same string for each key, so it may still hold the text of an
        // earlier one.
        Secret::wipe(out);
        out.reserve(rawLength());
        for (;;) {
            const std::uint8_t* const run = p_;
            while (p_ != end_ && plainStringBytes[*p_]) ++p_;
            out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p_ - run));
            if (p_ == end_) fail();
            if (*p_ == '"') {
                ++p_;
                return;
            }
            if (*p_ != '\\') fail();  // a raw control byte
            ++p_;
            if (p_ == end_) fail();
            switch (*p_++) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '/': out.push_back('/'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': readUnit(out); break;
            default: fail();
            }
        }
    }

    // After "\u": four hex digits and, for a high surrogate, perhaps its
    // low half. A surrogate without its partner becomes a space.
    void readUnit(std::string& out) {
        // Makes sure of the four bytes that `hexUnit` reads without looking at the end itself.
        if (end_ - p_ < 4) fail();
        const std::int32_t unit = hexUnit(p_);
        if (unit < 0) fail();
        p_ += 4;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // Six bytes are needed for a whole second escape. If its digits are bad, `low` is -1
            // and fails the range test, the high half becomes a space, and the main loop then
            // meets the bad escape and refuses it.
            if (end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
                const std::int32_t low = hexUnit(p_ + 2);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    p_ += 6;
                    // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) +
                    // 0x200 = 0x1F600.
                    appendUTF8(out, static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
                    return;
                }
            }
            out.push_back(' ');  // a following escape is read on its own
            return;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            out.push_back(' ');
            return;
        }
        appendUTF8(out, static_cast<char32_t>(unit));
    }

    GroupJSON readNumber() {
        // `readValue` has already checked that a byte is there, so the first one may be read
        // without a test.
        const std::uint8_t* const start = p_;
        if (*p_ == '-') {
            ++p_;
            if (p_ != end_ && *p_ == 'I') {
                literal("Infinity");
                return numberOf("-Infinity");
            }
        }
        if (p_ == end_ || !isDigit(*p_)) fail();
        // A leading zero stands alone. For "012" the number ends after the 0 and the caller
        // refuses the 1 that follows.
        if (*p_ == '0') {
            ++p_;
        } else {
            while (p_ != end_ && isDigit(*p_)) ++p_;
        }
        // The point is consumed only together with a digit after it. In "1." the number ends at 1
        // and the point is left for the caller, which refuses it.
        if (end_ - p_ >= 2 && *p_ == '.' && isDigit(p_[1])) {
            p_ += 2;
            while (p_ != end_ && isDigit(*p_)) ++p_;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            // Looks ahead with a second pointer, so that "1e" or "1e+" without digits leaves the
            // position before the e.
            const std::uint8_t* q = p_ + 1;
            if (q != end_ && (*q == '+' || *q == '-')) ++q;
            if (q != end_ && isDigit(*q)) {
                p_ = q;
                while (p_ != end_ && isDigit(*p_)) ++p_;
            }
        }
        return numberOf(std::string_view(reinterpret_cast<const char*>(start), static_cast<std::size_t>(p_ - start)));
    }

    const std::uint8_t* p_;
    const std::uint8_t* const end_;
    const int limit_;
};

GroupJSON GroupJSON::parse(ByteView bytes, int limit) {
    const std::uint8_t* begin = bytes.data();
    const std::uint8_t* const end = begin + bytes.size();
    // One leading byte-order mark is skipped; input that consists of nothing else is refused as
    // empty.
    if (bytes.size() >= 3 && begin[0] == 0xEF && begin[1] == 0xBB && begin[2] == 0xBF) begin += 3;
    // The reader copies bytes from 0x80 up unchecked, so this test has to come before it.
    if (!isWellFormedUTF8(ByteView(begin, end))) throw GroupJSONError();
    return GroupJSONReader(begin, end, limit).document();
}

GroupJSON GroupJSON::parse(std::string_view text, int limit) {
    return parse(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), limit);
}

// Values and accessors.

GroupJSON GroupJSON::copy() const {
    // A deep copy: nested values are copied recursively, and the order of members and items is
    // kept.
    switch (kind()) {
    case Kind::object: {
        const Fields& fields = *objectFields();
        Fields copied;
        copied.reserve(fields.size());
        for (const GroupJSONField& field : fields) copied.push_back(GroupJSONField{field.key, field.value.copy()});
        return object(std::move(copied));
    }
    case Kind::array: {
        const Items& items = *arrayValue();
        Items copied;
        copied.reserve(items.size());
        for (const GroupJSON& item : items) copied.push_back(item.copy());
        return array(std::move(copied));
    }
    case Kind::string:
        return string(*stringValue());
    case Kind::number:
        return number(*numberText());
    case Kind::boolean:
        return boolean(*boolValue());
    case Kind::null:
        break;
    }
    return GroupJSON();
}

GroupJSON GroupJSON::object() { return object(Fields()); }
GroupJSON GroupJSON::array() { return array(Items()); }
GroupJSON GroupJSON::object(Fields fields) { return GroupJSON(Payload(std::in_place_index<0>, std::move(fields))); }
GroupJSON GroupJSON::array(Items items) { return GroupJSON(Payload(std::in_place_index<1>, std::move(items))); }
GroupJSON& GroupJSON::operator=(GroupJSON&& other) noexcept {
    // Without this test a self-assignment would wipe the very text it is meant to keep. The old
    // text is wiped before the move, since the move may release or reuse its storage.
    if (this != &other) {
        wipeText();
        payload_ = std::move(other.payload_);
    }
    return *this;
}

GroupJSON::~GroupJSON() { wipeText(); }

// Covers the text held directly by this value; nested values wipe their own when the containers
// destroy them. `Number` wraps its text in a type of its own, so it needs a separate look.
void GroupJSON::wipeText() noexcept {
    if (std::string* text = std::get_if<std::string>(&payload_)) Secret::wipe(*text);
    if (Number* number = std::get_if<Number>(&payload_)) Secret::wipe(number->text);
}

GroupJSON GroupJSON::string(std::string text) { return GroupJSON(Payload(std::in_place_index<2>, std::move(text))); }
GroupJSON GroupJSON::number(std::string text) { return GroupJSON(Payload(Number{std::move(text)})); }
GroupJSON GroupJSON::integer(std::int64_t value) { return number(std::to_string(value)); }
GroupJSON GroupJSON::boolean(bool value) { return GroupJSON(Payload(std::in_place_index<4>, value)); }

const std::string* GroupJSON::numberText() const noexcept {
    const Number* number = std::get_if<Number>(&payload_);
    return number == nullptr ? nullptr : &number->text;
}

std::optional<bool> GroupJSON::boolValue() const noexcept {
    const bool* value = std::get_if<bool>(&payload_);
    if (value == nullptr) return std::nullopt;
    return *value;
}

// Searches from the end, so that in an object built by code with a repeated key the last value
// counts, as it does in parsing. A value that is not an object gives null, the same as a missing
// key.
const GroupJSON* GroupJSON::operator[](std::string_view key) const noexcept {
    const Fields* fields = objectFields();
    if (fields == nullptr) return nullptr;
    for (auto it = fields->rbegin(); it != fields->rend(); ++it) {
        if (it->key == key) return &it->value;
    }
    return nullptr;
}

const GroupJSON& GroupJSON::member(std::string_view key) const noexcept {
    // Shared by all calls and alive until the program ends, so the returned reference stays valid
    // and lookups can be chained without a null check.
    static const GroupJSON empty = object();
    const GroupJSON* value = (*this)[key];
    return value != nullptr && value->isObject() ? *value : empty;
}

// The dereference holds because `member` returns an object in every case, if need be the empty
// one.
const GroupJSON::Fields& GroupJSON::fields(std::string_view key) const noexcept { return *member(key).objectFields(); }

// Builds a new object and leaves this one unchanged. The value replaces the old one in its place,
// or goes to the end if the key is new; a value that is not an object gives an object with just
// this field.
GroupJSON GroupJSON::setting(std::string_view key, GroupJSON value) const& {
    Fields edited;
    if (const Fields* fields = objectFields()) {
        edited.reserve(fields->size() + 1);
        bool placed = false;
        for (const GroupJSONField& field : *fields) {
            if (!placed && field.key == key) {
                edited.push_back(GroupJSONField{field.key, std::move(value)});
                placed = true;
            } else {
                edited.push_back(GroupJSONField{field.key, field.value.copy()});
            }
        }
        // Returning here matters: `value` has been moved from once it is placed and must not be
        // appended again below.
        if (placed) return object(std::move(edited));
    }
    edited.push_back(GroupJSONField{std::string(key), std::move(value)});
    return object(std::move(edited));
}

// The same edit for a value about to be discarded: the fields are changed in place and moved out,
// which saves copying the tree.
GroupJSON GroupJSON::setting(std::string_view key, GroupJSON value) && {
    Fields* fields = objectFields();
    if (fields == nullptr) {
        Fields one;
        one.push_back(GroupJSONField{std::string(key), std::move(value)});
        return object(std::move(one));
    }
    for (GroupJSONField& field : *fields) {
        if (field.key == key) {
            field.value = std::move(value);
            return std::move(*this);
        }
    }
    fields->push_back(GroupJSONField{std::string(key), std::move(value)});
    return std::move(*this);
}

// An absent key gives an equal copy, and a value that is not an object gives an empty object.
GroupJSON GroupJSON::removing(std::string_view key) const& {
    Fields kept;
    if (const Fields* fields = objectFields()) {
        kept.reserve(fields->size());
        for (const GroupJSONField& field : *fields) {
            if (field.key != key) kept.push_back(GroupJSONField{field.key, field.value.copy()});
        }
    }
    return object(std::move(kept));
}

GroupJSON GroupJSON::removing(std::string_view key) && {
    Fields* fields = objectFields();
    if (fields == nullptr) return object();
    // Removes each field with that key, not just the first, and keeps the order of the rest.
    std::erase_if(*fields, [key](const GroupJSONField& field) { return field.key == key; });
    return std::move(*this);
}

std::optional<std::int64_t> GroupJSON::integerValue() const noexcept {
    const std::string* text = numberText();
    if (text == nullptr || !isIntegerSpelling(*text)) return std::nullopt;
    std::int64_t value = 0;
    const char* const end = text->data() + text->size();
    const auto [stop, error] = std::from_chars(text->data(), end, value);
    // A number that overflows sets `error`: 9223372036854775807 is read, 9223372036854775808 gives
    // none.
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

std::optional<double> GroupJSON::doubleValue() const noexcept {
    const std::string* text = numberText();
    if (text == nullptr) return std::nullopt;
    // The reader accepts these three spellings, so they are answered here by exact comparison
    // before the decimal conversion.
    if (*text == "NaN") return std::numeric_limits<double>::quiet_NaN();
    if (*text == "Infinity") return std::numeric_limits<double>::infinity();
    if (*text == "-Infinity") return -std::numeric_limits<double>::infinity();
    const char* const begin = text->data();
    const char* const end = begin + text->size();
    double value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value, std::chars_format::general);
    // An out-of-range result is let through at this point, because `from_chars` has then still
    // matched the whole text but leaves `value` unset.
    if (stop != end || error == std::errc::invalid_argument) return std::nullopt;
    if (error == std::errc()) return value;
    // Beyond the range of a double: the whole text is a decimal number, so
    // strtod in the "C" locale reads it to the infinity or the zero it
    // rounds to.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (cLocale == static_cast<locale_t>(nullptr)) return std::nullopt;
    // "1e400" becomes infinity and "1e-400" becomes zero. A fixed locale is needed because in
    // others the decimal point may be a different character.
    return strtod_l(text->c_str(), nullptr, cLocale);
}

std::optional<std::int64_t> GroupJSON::integralValue() const noexcept {
    // Tried first because it is exact over the whole 64-bit range, which a double is not.
    if (const std::optional<std::int64_t> integer = integerValue()) return integer;
    const std::optional<double> value = doubleValue();
    // Accepts whole numbers spelled otherwise: "1e3" gives 1000, "2.5" gives none. Below 9e15,
    // which is less than 2^53, a double represents each whole number exactly, and the bound also
    // keeps the cast within range.
    if (!value || !std::isfinite(*value) || std::fabs(*value) >= 9e15 || std::trunc(*value) != *value) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(*value);
}

// Comparisons.

namespace {

bool isASCII(std::string_view text) noexcept {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Canonically equivalent texts: equal after canonical decomposition.
bool equivalentTexts(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // Decomposition leaves ASCII as it is, so two different ASCII texts are settled without ICU.
    if (isASCII(a) && isASCII(b)) return false;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return false;
    const auto normal = [&](std::string_view text) {
        return nfd->normalize(
            icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size()))),
            status);
    };
    const icu::UnicodeString left = normal(a);
    const icu::UnicodeString right = normal(b);
    // Both conversions share one status, so a failure in either makes the texts unequal. As an
    // example of a match, U+00E9 equals e followed by U+0301.
    return U_SUCCESS(status) && left == right;
}

}  // namespace

bool GroupJSON::same(const GroupJSON& other) const noexcept {
    if (kind() != other.kind()) return false;
    switch (kind()) {
    case Kind::object: {
        const Fields& mine = *objectFields();
        const Fields& theirs = *other.objectFields();
        if (mine.size() != theirs.size()) return false;
        // Each lookup by `operator[]` walks the fields, so the work grows with the square of the
        // size. That is cheap for a few members; larger objects go through the key set.
        if (theirs.size() < hashedMembers) {
            for (const GroupJSONField& field : mine) {
                const GroupJSON* match = other[field.key];
                if (match == nullptr || !field.value.same(*match)) return false;
            }
            return true;
        }
        try {
            // Each distinct key of theirs by number: where it first stands,
            // and its last value (what other[key] gives).
            KeySet index;
            std::vector<std::size_t> first;
            std::vector<const GroupJSON*> last;
            first.reserve(theirs.size());
            last.reserve(theirs.size());
            // Translates a key's number into its place in `theirs`. For the keys a, b, a, `first`
            // is 0, 1 and `last` points to the values at 2 and 1.
            const auto keyOf = [&](std::size_t n) { return keyBytes(theirs[first[n]].key); };
            for (std::size_t i = 0; i < theirs.size(); ++i) {
                const std::size_t earlier = index.add(keyBytes(theirs[i].key), first.size(), keyOf);
                if (earlier != KeySet::npos) {
                    last[earlier] = &theirs[i].value;
                } else {
                    first.push_back(i);
                    last.push_back(&theirs[i].value);
                }
            }
            for (const GroupJSONField& field : mine) {
                const std::size_t match = index.find(keyBytes(field.key), keyOf);
                if (match == KeySet::npos || !field.value.same(*last[match])) return false;
            }
            // The method is `noexcept`, so running out of memory for the index must not escape.
            // The plain lookup needs no index and gives the same answer, only slower.
            return true;
        } catch (const std::bad_alloc&) {
            for (const GroupJSONField& field : mine) {
                const GroupJSON* match = other[field.key];
                if (match == nullptr || !field.value.same(*match)) return false;
            }
            return true;
        }
    }
    case Kind::array: {
        const Items& mine = *arrayValue();
        const Items& theirs = *other.arrayValue();
        return std::equal(mine.begin(), mine.end(), theirs.begin(), theirs.end(),
                          [](const GroupJSON& a, const GroupJSON& b) { return a.same(b); });
    }
    case Kind::string:
        return *stringValue() == *other.stringValue();
    case Kind::number:
        return *numberText() == *other.numberText();
    case Kind::boolean:
        return *boolValue() == *other.boolValue();
    case Kind::null:
        break;
    }
    return true;
}

// Members must stand in the same order here, unlike in `same`, but keys, strings and numbers may
// differ in canonical form. Numbers compare as text, so NaN equals NaN and 1 does not equal 1.0.
bool operator==(const GroupJSON& a, const GroupJSON& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
    case GroupJSON::Kind::object:
        return std::equal(a.objectFields()->begin(), a.objectFields()->end(), b.objectFields()->begin(),
                          b.objectFields()->end(), [](const GroupJSONField& x, const GroupJSONField& y) {
                              return equivalentTexts(x.key, y.key) && x.value == y.value;
                          });
    case GroupJSON::Kind::array:
        return *a.arrayValue() == *b.arrayValue();
    case GroupJSON::Kind::string:
        return equivalentTexts(*a.stringValue(), *b.stringValue());
    case GroupJSON::Kind::number:
        return equivalentTexts(*a.numberText(), *b.numberText());
    case GroupJSON::Kind::boolean:
        return a.boolValue() == b.boolValue();
    case GroupJSON::Kind::null:
        break;
    }
    return true;
}

// The writer.

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

template <class Out>
void appendEscape(Out& out, std::uint32_t unit) {
    const char escape[6] = {'\\', 'u', hexDigits[(unit >> 12) & 0xF], hexDigits[(unit >> 8) & 0xF],
                            hexDigits[(unit >> 4) & 0xF], hexDigits[unit & 0xF]};
    out.append(escape, sizeof escape);
}

// Bytes written as themselves: printable ASCII but the quote and the
// backslash, and DEL unless everything outside ASCII is escaped.
constexpr std::array<bool, 256> plainBytes(bool asciiOnly) {
    std::array<bool, 256> table{};
    for (int c = 0x20; c < 0x7F; ++c) table[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    table[0x7F] = !asciiOnly;
    return table;
}
constexpr std::array<bool, 256> plainRaw = plainBytes(false);
constexpr std::array<bool, 256> plainASCII = plainBytes(true);

template <class Out>
void quoteInto(std::string_view text, Out& out, bool asciiOnly);

// The sink needs only `push_back`, `append` with a pointer and a count, and `+=`. Nothing is ever
// read back from it, which is what allows a mere counter to take its place.
template <class Out>
struct Writer {
    Out& out;
    GroupJSON::Form form;

    void value(const GroupJSON& v) {
        switch (v.kind()) {
        case GroupJSON::Kind::object:
            object(*v.objectFields());
            return;
        case GroupJSON::Kind::array: {
            const GroupJSON::Items& items = *v.arrayValue();
            out.push_back('[');
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (i != 0) itemSeparator();
                value(items[i]);
            }
            out.push_back(']');
            return;
        }
        case GroupJSON::Kind::string:
            quoteInto(*v.stringValue(), out, form.asciiOnly);
            return;
        case GroupJSON::Kind::number:
            out += *v.numberText();
            return;
        case GroupJSON::Kind::boolean:
            out += *v.boolValue() ? "true" : "false";
            return;
        case GroupJSON::Kind::null:
            out += "null";
            return;
        }
    }

    void object(const GroupJSON::Fields& fields) {
        out.push_back('{');
        if (form.sortKeys && fields.size() > 1) {
            // Pointers are sorted, so the value being written stays unchanged and no text is
            // copied.
            std::vector<const GroupJSONField*> order;
            order.reserve(fields.size());
            for (const GroupJSONField& field : fields) order.push_back(&field);
            // Byte order of UTF-8 is the order of the scalars.
            std::stable_sort(order.begin(), order.end(), [](const GroupJSONField* a, const GroupJSONField* b) {
                // `std::string_view` compares bytes as unsigned, so U+FF5E (EF BD 9E) comes before
                // U+1F600 (F0 9F 98 80), although UTF-16 units would order them the other way
                // round. The stable sort keeps repeated keys in their given order.
                return std::string_view(a->key) < std::string_view(b->key);
            });
            for (std::size_t i = 0; i < order.size(); ++i) member(i, *order[i]);
        } else {
            for (std::size_t i = 0; i < fields.size(); ++i) member(i, fields[i]);
        }
        out.push_back('}');
    }

    // `index` is the position in the output, which under sorting is not the position in the
    // object; it only decides whether a separator comes first.
    void member(std::size_t index, const GroupJSONField& field) {
        if (index != 0) itemSeparator();
        quoteInto(field.key, out, form.asciiOnly);
        out += form.compact ? ":" : ": ";
        value(field.value);
    }

    void itemSeparator() { out += form.compact ? "," : ", "; }
};

// Copies runs of plain bytes in one piece and stops just for those that need an escape or a
// decision about non-ASCII text.
template <class Out>
void quoteInto(std::string_view text, Out& out, bool asciiOnly) {
    const std::array<bool, 256>& plain = asciiOnly ? plainASCII : plainRaw;
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto* const end = p + text.size();
    out.push_back('"');
    while (p != end) {
        const std::uint8_t* const run = p;
        while (p != end && plain[*p]) ++p;
        out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
        if (p == end) break;
        const std::uint8_t c = *p;
        if (c < 0x80) {
            ++p;
            switch (c) {
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default: appendEscape(out, c); break;  // the other controls, and DEL in ASCII form
            }
            continue;
        }
        const std::size_t length = detail::utf8SequenceLength(p, end);
        std::uint32_t scalar = 0xFFFD;
        if (length == 0) {
            ++p;  // an ill-formed byte of a value built by code
            if (!asciiOnly) {
                out += "\xEF\xBF\xBD";
                continue;
            }
        } else {
            if (!asciiOnly) {
                // Well-formed text outside ASCII is copied as it is; only the ASCII form goes on
                // to decode the scalar.
                out.append(reinterpret_cast<const char*>(p), length);
                p += length;
                continue;
            }
            scalar = detail::utf8Scalar(p, length);
            p += length;
        }
        if (scalar > 0xFFFF) {
            // For U+1F600, 0xF600 >> 10 is 0x3D, giving D83D, and the low ten bits 0x200 give
            // DE00. This is the reverse of the sum in `readUnit`.
            appendEscape(out, 0xD800 + ((scalar - 0x10000) >> 10));
            appendEscape(out, 0xDC00 + (scalar & 0x3FF));
        } else {
            appendEscape(out, scalar);
        }
    }
    out.push_back('"');
}

}  // namespace

void GroupJSON::quote(std::string_view text, std::string& out, bool asciiOnly) { quoteInto(text, out, asciiOnly); }

// Appends to `into` and keeps what is already there, as `quote` does with its output.
void GroupJSON::write(const GroupJSON& value, std::string& into, Form form) {
    Writer<std::string>{into, form}.value(value);
}

std::string GroupJSON::text(Form form) const {
    std::string out;
    write(*this, out, form);
    return out;
}

Bytes GroupJSON::textData(Form form) const {
    const PlainString out = plainText(form);
    // The result is a second copy of the whole text, which the caller owns.
    return Bytes(out.begin(), out.end());
}

PlainString GroupJSON::plainText(Form form) const {
    PlainString out;
    Writer<PlainString>{out, form}.value(*this);
    return out;
}

namespace {

// Stands in for the text and only counts what would be written.
struct Counter {
    std::size_t size = 0;
    void push_back(char) { ++size; }
    void append(const char*, std::size_t count) { size += count; }
    // Takes a view so that literals and number texts are both counted without being copied.
    Counter& operator+=(std::string_view text) {
        size += text.size();
        return *this;
    }
};

}  // namespace

// Equals the size of `text(form)` for the same form, because the same writer runs; the text itself
// is never built.
std::size_t GroupJSON::length(Form form) const {
    Counter out;
    Writer<Counter>{out, form}.value(*this);
    return out.size;
}

}  // namespace qel
