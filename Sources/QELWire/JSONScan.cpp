/*
 * Walks JSON text by pointer without building a tree: a scanner takes a position and returns the
 * one after its token, or null. scanValue picks the scanner from the first byte, and scanContainer
 * calls back into it for nested values with one level less of depth. scanString only finds the end
 * of a string and flags escapes, so a flagged body still has to go through decodeString. Bytes
 * after a complete token are left for the caller to judge.
 */
#include "QELWire/JSONScan.h"

#include "CQELCrypto/qel_crypto.h"
#include "QELWire/UTF8.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string_view>
#include <vector>

namespace qel::json {

namespace {

// Multiplying this by a byte value repeats the value in all eight bytes: times 0x22 gives
// 0x2222222222222222.
constexpr std::uint64_t lowBits = 0x0101010101010101ULL;
constexpr std::uint64_t highBits = 0x8080808080808080ULL;

bool isDigit(std::uint8_t byte) noexcept { return byte >= '0' && byte <= '9'; }

// True when some byte of the word may be a quote, a backslash or below
// 0x20 (a rare false alarm only sends the word to the byte loop).
bool isSpecialWord(std::uint64_t word) noexcept {
    // XOR makes a matching byte zero, and subtracting 1 from zero sets the top bit. A quote gives
    // 0x00, then 0xFF, and is found; 'A' gives 0x63, then 0x62, and masking with ~0x63 leaves 0.
    const std::uint64_t quote = word ^ (lowBits * '"');
    const std::uint64_t backslash = word ^ (lowBits * '\\');
    const std::uint64_t found = ((quote - lowBits) & ~quote) | ((backslash - lowBits) & ~backslash) |
                                ((word - lowBits * 0x20) & ~word);
    return (found & highBits) != 0;
}

// Skips string bytes eight at a time up to the first word that may hold a
// quote, a backslash or a control byte; notes bytes above 0x7F in `high`.
const std::uint8_t* skipPlainWords(const std::uint8_t* p, const std::uint8_t* end, std::uint8_t& high) noexcept {
    while (end - p >= 8) {
        std::uint64_t word;
        // The input may start at any address, so the word is copied rather than read through a
        // cast pointer. Byte order does not matter, as all eight bytes get the same test.
        std::memcpy(&word, p, sizeof word);
        if (isSpecialWord(word)) {
            return p;
        }
        if ((word & highBits) != 0) {
            high = 0x80;
        }
        p += 8;
    }
    // Fewer than eight bytes remain; the byte loop in scanString takes them.
    return p;
}

// May move by nothing, so callers that need a digit test for the first one themselves.
const std::uint8_t* skipDigits(const std::uint8_t* p, const std::uint8_t* end) noexcept {
    while (p != end && isDigit(*p)) {
        ++p;
    }
    return p;
}

int hexDigit(std::uint8_t byte) noexcept {
    if (byte >= '0' && byte <= '9') {
        return byte - '0';
    }
    if (byte >= 'a' && byte <= 'f') {
        return byte - 'a' + 10;
    }
    if (byte >= 'A' && byte <= 'F') {
        return byte - 'A' + 10;
    }
    return -1;
}

// Reads the four hex digits after "\u" at `p`; -1 when they are not there.
long readHex4(const std::uint8_t* p, const std::uint8_t* end) noexcept {
    if (end - p < 4) {
        return -1;
    }
    long value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hexDigit(p[i]);
        if (digit < 0) {
            return -1;
        }
        // "00e9" runs through 0, 0, 14 and 14 * 16 + 9 = 233.
        value = value * 16 + digit;
    }
    return value;
}

// The keys of one object for the repeat check: views into the input, and
// decoded copies of escaped keys, wiped when the object is done.
class KeySet {
public:
    KeySet() = default;
    // A copied set would hold views into the strings of the other one.
    KeySet(const KeySet&) = delete;
    KeySet& operator=(const KeySet&) = delete;
    ~KeySet() {
        for (std::string& text : decoded_) {
            if (!text.empty()) qel_crypto_cleanse(text.data(), text.size());
        }
    }

    // False means a bad escape, not a repeat; repeats show only in unique(). Plain keys are viewed
    // in place, so the input must outlive the set.
    bool add(const StringToken& key) {
        if (!key.escaped) {
            views_.emplace_back(reinterpret_cast<const char*>(key.body), static_cast<std::size_t>(key.bodyEnd - key.body));
            return true;
        }
        std::string& text = decoded_.emplace_back();
        if (!decodeString(key.body, key.bodyEnd, &text)) {
            return false;
        }
        // Taken only after decoding, when the text no longer changes.
        views_.emplace_back(text);
        return true;
    }

    bool unique() {
        std::sort(views_.begin(), views_.end());
        return std::adjacent_find(views_.begin(), views_.end()) == views_.end();
    }

private:
    std::vector<std::string_view> views_;
    std::deque<std::string> decoded_;  // stable addresses for views_
};

// Expects `p` on the opening bracket and `depth` of at least 1, which scanValue has checked.
const std::uint8_t* scanContainer(const std::uint8_t* p, const std::uint8_t* end, int depth, Keys keys) {
    const bool isObject = *p == '{';
    const std::uint8_t closing = isObject ? '}' : ']';
    p = skipWhitespace(p + 1, end);
    // An empty container is accepted only here. Inside the loop a member must follow, so "[1,]"
    // fails when scanValue meets the bracket.
    if (p != end && *p == closing) {
        return p + 1;
    }
    const bool checkKeys = isObject && keys == Keys::unique;
    KeySet seen;
    for (;;) {
        if (isObject) {
            StringToken key;
            p = scanString(p, end, key);
            if (p == nullptr) {
                return nullptr;
            }
            // Escapes are checked on both branches: add decodes an escaped key to store it, the
            // other branch decodes without output.
            if (checkKeys ? !seen.add(key) : key.escaped && !decodeString(key.body, key.bodyEnd, nullptr)) {
                return nullptr;
            }
            p = skipWhitespace(p, end);
            if (p == end || *p != ':') {
                return nullptr;
            }
            p = skipWhitespace(p + 1, end);
        }
        // With a depth of 2, "[[1]]" passes, its number being scanned at 0; a third bracket would
        // meet 0 and be refused.
        p = scanValue(p, end, depth - 1, keys);
        if (p == nullptr) {
            return nullptr;
        }
        p = skipWhitespace(p, end);
        if (p == end) {
            return nullptr;
        }
        const std::uint8_t byte = *p++;
        if (byte == closing) {
            // Repeats are looked for once, when all keys are in; a repeat gives the same null as
            // bad syntax.
            return checkKeys && !seen.unique() ? nullptr : p;
        }
        if (byte != ',') {
            return nullptr;
        }
        p = skipWhitespace(p, end);
    }
}

}  // namespace

// `bodyEnd` and `high` are set only on success, so the token means nothing after a null return.
const std::uint8_t* scanString(const std::uint8_t* p, const std::uint8_t* end, StringToken& token) noexcept {
    if (p == end || *p != '"') {
        return nullptr;
    }
    token.body = ++p;
    token.escaped = false;
    std::uint8_t high = 0;
    p = skipPlainWords(p, end, high);
    for (;;) {
        if (p == end) {
            return nullptr;
        }
        const std::uint8_t byte = *p;
        if (byte == '"') {
            break;
        }
        if (byte < 0x20) {
            return nullptr;
        }
        high |= byte;
        if (byte == '\\') {
            token.escaped = true;
            if (end - p < 2) {
                return nullptr;
            }
            // Stepping over the pair keeps an escaped quote from ending the string. The second
            // byte is not judged here; decodeString does that.
            p += 2;
        } else {
            ++p;
        }
        p = skipPlainWords(p, end, high);
    }
    token.bodyEnd = p;
    token.high = (high & 0x80U) != 0;
    return p + 1;
}

// On false, `out` keeps what was decoded before the bad escape.
bool decodeString(const std::uint8_t* p, const std::uint8_t* end, std::string* out) {
    if (out != nullptr) {
        out->clear();
        // No escape decodes to more bytes than it occupies (six for at most three, a surrogate
        // pair twelve for four), so the text never outgrows this and is not moved while it fills.
        out->reserve(static_cast<std::size_t>(end - p));
    }
    while (p < end) {
        const std::uint8_t* run = p;
        while (p < end && *p != '\\') {
            ++p;
        }
        if (out != nullptr) {
            out->append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
        }
        if (p == end) {
            break;
        }
        if (end - p < 2) {
            return false;
        }
        const std::uint8_t escape = p[1];
        p += 2;
        char simple = 0;
        switch (escape) {
        case '"': simple = '"'; break;
        case '\\': simple = '\\'; break;
        case '/': simple = '/'; break;
        case 'b': simple = '\b'; break;
        case 'f': simple = '\f'; break;
        case 'n': simple = '\n'; break;
        case 'r': simple = '\r'; break;
        case 't': simple = '\t'; break;
        case 'u': {
            const long unit = readHex4(p, end);
            if (unit < 0) {
                return false;
            }
            p += 4;
            unsigned long scalar = static_cast<unsigned long>(unit);
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                return false;  // a low surrogate without its high half
            }
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                if (end - p < 6 || p[0] != '\\' || p[1] != 'u') {
                    return false;
                }
                const long second = readHex4(p + 2, end);
                // The lower bound also catches the -1 of readHex4.
                if (second < 0xDC00 || second > 0xDFFF) {
                    return false;
                }
                p += 6;
                // Each half carries ten bits. D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600.
                scalar = 0x10000 + ((static_cast<unsigned long>(unit) - 0xD800) << 10) +
                         (static_cast<unsigned long>(second) - 0xDC00);
            }
            if (out != nullptr) {
                appendUTF8(*out, static_cast<char32_t>(scalar));
            }
            // Goes round the push_back below, which serves the one-character escapes.
            continue;
        }
        default:
            return false;
        }
        if (out != nullptr) {
            out->push_back(simple);
        }
    }
    return true;
}

const std::uint8_t* scanNumber(const std::uint8_t* p, const std::uint8_t* end) noexcept {
    if (p != end && *p == '-') {
        ++p;
    }
    if (p == end || !isDigit(*p)) {
        return nullptr;
    }
    // A leading zero stands alone: "012" ends after the 0, and the caller finds a 1 where a
    // separator or the end should be.
    p = *p == '0' ? p + 1 : skipDigits(p, end);
    if (p != end && *p == '.') {
        ++p;
        if (p == end || !isDigit(*p)) {
            return nullptr;
        }
        p = skipDigits(p, end);
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p != end && (*p == '+' || *p == '-')) {
            ++p;
        }
        if (p == end || !isDigit(*p)) {
            return nullptr;
        }
        p = skipDigits(p, end);
    }
    return p;
}

const std::uint8_t* scanLiteral(const std::uint8_t* p, const std::uint8_t* end, std::string_view literal) noexcept {
    // The length test comes first so that memcmp stays inside the input.
    if (static_cast<std::size_t>(end - p) < literal.size() || std::memcmp(p, literal.data(), literal.size()) != 0) {
        return nullptr;
    }
    return p + literal.size();
}

const std::uint8_t* scanValue(const std::uint8_t* p, const std::uint8_t* end, int depth, Keys keys) {
    if (p == end) {
        return nullptr;
    }
    switch (*p) {
    case '"': {
        StringToken token;
        const std::uint8_t* after = scanString(p, end, token);
        if (after == nullptr || (token.escaped && !decodeString(token.body, token.bodyEnd, nullptr))) {
            return nullptr;
        }
        return after;
    }
    case '{':
    case '[': return depth < 1 ? nullptr : scanContainer(p, end, depth, keys);
    case 't': return scanLiteral(p, end, "true");
    case 'f': return scanLiteral(p, end, "false");
    case 'n': return scanLiteral(p, end, "null");
    // Any other byte lands here, a stray bracket or letter too, and scanNumber answers null unless
    // it is a minus or a digit.
    default: return scanNumber(p, end);
    }
}

}  // namespace qel::json
