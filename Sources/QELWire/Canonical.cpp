/*
 * Turns a CanonicalValue into its single canonical JSON text and reads that text back. Writing
 * recurses through write, which appends to whichever byte buffer it is given and throws at the
 * first value that has no encoding, so the appending encode overloads cut the buffer back to its
 * old length. Reading is a recursive descent whose steps share one cursor. Both directions count
 * nesting from 0 and apply the same key, depth and integer limits, so what one emits the other
 * accepts.
 */
#include "QELWire/Canonical.h"

#include "QELWire/Detail/Utf8.h"
#include "QELWire/WireError.h"

#include <algorithm>
#include <cstring>

namespace qel {

std::optional<std::int64_t> CanonicalValue::integerValue() const noexcept {
    if (const auto* n = std::get_if<std::int64_t>(&value_)) return *n;
    return std::nullopt;
}

std::optional<bool> CanonicalValue::boolValue() const noexcept {
    if (const auto* b = std::get_if<bool>(&value_)) return *b;
    return std::nullopt;
}

// The result points into this value's own map, so it lasts only while that member does. The
// transparent comparator of Object lets the lookup run on the view without building a string.
const CanonicalValue* CanonicalValue::operator[](std::string_view key) const noexcept {
    const Object* object = objectValue();
    if (object == nullptr) return nullptr;
    const auto it = object->find(key);
    return it == object->end() ? nullptr : &it->second;
}

// The variant compares the alternative before the payload, so integer 1 and true differ; arrays
// and objects come back through this operator for their elements.
bool operator==(const CanonicalValue& a, const CanonicalValue& b) noexcept {
    return a.value_ == b.value_;
}

namespace {

[[noreturn]] void fail() { throw WireError::format; }

bool isKeyByte(std::uint8_t b) noexcept {
    return (b >= '0' && b <= '9') || b == '_' || (b >= 'a' && b <= 'z');
}

// Bytes that are not well-formed UTF-8 have no encoding either: the reader
// would refuse the text they gave.
template <class Out>
void writeString(std::string_view s, Out& out) {
    out.push_back('"');
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    const std::uint8_t* const end = p + s.size();
    while (p != end) {
        const std::uint8_t b = *p;
        if (b >= 0x80) {
            const std::size_t n = detail::utf8SequenceLength(p, end);
            // A zero length would also leave p where it is, so the loop could not go on from here.
            if (n == 0) fail();
            out.insert(out.end(), p, p + n);
            p += n;
            continue;
        }
        // The reader knows no escape for control bytes, so a string holding one, even a newline,
        // has no encoding.
        if (b < 0x20 || b == 0x7f) fail();
        if (b == '"' || b == '\\') out.push_back('\\');
        out.push_back(b);
        ++p;
    }
    out.push_back('"');
}

template <class Out>
void appendText(std::string_view text, Out& out) {
    out.insert(out.end(), text.begin(), text.end());
}

// Output may already have been appended when this throws; undoing that is left to the caller. The
// dereferences below rely on kind() having picked the matching accessor.
template <class Out>
void write(const CanonicalValue& value, int level, Out& out) {
    // The outermost value is level 0 and scalars count too: 32 nested arrays sit at levels 0 to 31
    // and may hold a number at level 32, but a further array there has to be empty.
    if (level > Canonical::maxDepth) fail();
    switch (value.kind()) {
    case CanonicalValue::Kind::boolean:
        appendText(*value.boolValue() ? "true" : "false", out);
        return;
    case CanonicalValue::Kind::null:
        appendText("null", out);
        return;
    case CanonicalValue::Kind::integer: {
        const std::int64_t n = *value.integerValue();
        if (n < 0 || n > Canonical::maxInteger) fail();
        char digits[20];
        std::size_t count = 0;
        auto rest = static_cast<std::uint64_t>(n);
        // Digits come out lowest first and are then emitted backwards: 305 is stored as 5, 0, 3.
        // Testing after the body gives zero its one digit.
        do {
            digits[count++] = static_cast<char>('0' + rest % 10);
            rest /= 10;
        } while (rest != 0);
        while (count > 0) out.push_back(static_cast<std::uint8_t>(digits[--count]));
        return;
    }
    case CanonicalValue::Kind::string:
        writeString(*value.stringValue(), out);
        return;
    case CanonicalValue::Kind::array: {
        out.push_back('[');
        bool first = true;
        for (const CanonicalValue& element : *value.arrayValue()) {
            if (!first) out.push_back(',');
            first = false;
            write(element, level + 1, out);
        }
        out.push_back(']');
        return;
    }
    case CanonicalValue::Kind::object: {
        // The map iterates in byte order of its keys.
        out.push_back('{');
        bool first = true;
        for (const auto& [key, member] : *value.objectValue()) {
            // Object is a plain map that takes any string as a key, so the key rule is enforced
            // here.
            if (!Canonical::isKey(key)) fail();
            if (!first) out.push_back(',');
            first = false;
            writeString(key, out);
            out.push_back(':');
            write(member, level + 1, out);
        }
        out.push_back('}');
        return;
    }
    }
}

// One forward pass over the bytes. The grammar admits only canonical text
// (no whitespace, two escapes, minimal integers, valid keys), and object keys
// must come in strictly ascending byte order, so whatever it accepts encodes
// back to the very same bytes.
class CanonicalParser {
public:
    // Keeps bare pointers into the bytes, which must outlive the parser. An empty view makes both
    // equal, and readValue then refuses it.
    explicit CanonicalParser(ByteView bytes) : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}

    CanonicalValue document() {
        CanonicalValue value = readValue(0);
        // A complete value followed by anything, even a newline, is refused.
        if (p_ != end_) fail();
        return value;
    }

private:
    CanonicalValue readValue(int level) {
        // Every nested value passes through here, so this one test bounds the recursion for arrays
        // and objects alike; the end check has to precede the read of *p_ below.
        if (level > Canonical::maxDepth || p_ == end_) fail();
        switch (*p_) {
        case '"': return CanonicalValue(readString());
        case '[': return readArray(level);
        case '{': return readObject(level);
        case 't': literal("true"); return CanonicalValue(true);
        case 'f': literal("false"); return CanonicalValue(false);
        case 'n': literal("null"); return CanonicalValue();
        default:
            if (*p_ >= '0' && *p_ <= '9') return CanonicalValue(readInteger());
            fail();
        }
    }

    void literal(std::string_view word) {
        // The length is tested first so that memcmp stays inside the input. Only the word itself
        // is matched: in "nullx" the x is left for the caller to refuse.
        if (static_cast<std::size_t>(end_ - p_) < word.size() ||
            std::memcmp(p_, word.data(), word.size()) != 0) {
            fail();
        }
        p_ += word.size();
    }

    std::int64_t readInteger() {
        const std::uint8_t* start = p_;
        std::int64_t n = 0;
        while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
            // maxInteger has 16 digits, so a 17th is refused before it is added. At most
            // 9999999999999999 is accumulated, which fits in 64 bits, and the exact limit is
            // tested afterwards.
            if (p_ - start == 16) fail();
            n = n * 10 + (*p_ - '0');
            ++p_;
        }
        // "0" passes, while "07" and "00" would be second spellings of a number and are refused.
        if (p_ - start > 1 && *start == '0') fail();
        if (n > Canonical::maxInteger) fail();
        return n;
    }

    // The position is at the opening quote.
    std::string readString() {
        ++p_;
        const std::uint8_t* start = p_;
        bool escaped = false;
        // Find the closing quote, checking bytes and escapes on the way.
        const std::uint8_t* q = p_;
        for (;;) {
            if (q == end_) fail();
            const std::uint8_t b = *q;
            if (b == '"') break;
            if (b < 0x20 || b == 0x7f) fail();
            if (b == '\\') {
                if (q + 1 == end_ || (q[1] != '"' && q[1] != '\\')) fail();
                escaped = true;
                // Steps over the escaped byte as well, so that an escaped quote is not taken for
                // the closing one.
                q += 2;
                continue;
            }
            if (b >= 0x80) {
                const std::size_t n = detail::utf8SequenceLength(q, end_);
                if (n == 0) fail();
                q += n;
                continue;
            }
            ++q;
        }
        // Moves past the closing quote; start and q still delimit the raw contents.
        p_ = q + 1;
        if (!escaped) return std::string(reinterpret_cast<const char*>(start), static_cast<std::size_t>(q - start));
        std::string s;
        s.reserve(static_cast<std::size_t>(q - start));
        // The scan above proved that each backslash has its escaped byte before q, so the extra
        // step cannot run past the end. The raw bytes a\"b become a"b.
        for (const std::uint8_t* r = start; r != q; ++r) {
            if (*r == '\\') ++r;
            s.push_back(static_cast<char>(*r));
        }
        return s;
    }

    CanonicalValue readArray(int level) {
        ++p_;
        if (p_ == end_) fail();
        CanonicalValue::Array array;
        if (*p_ == ']') {
            ++p_;
            return CanonicalValue(std::move(array));
        }
        for (;;) {
            // After a comma a value must follow, so "[1,]" fails in readValue on the bracket.
            array.push_back(readValue(level + 1));
            if (p_ == end_) fail();
            const std::uint8_t b = *p_++;
            if (b == ']') break;
            if (b != ',') fail();
        }
        return CanonicalValue(std::move(array));
    }

    CanonicalValue readObject(int level) {
        ++p_;
        if (p_ == end_) fail();
        CanonicalValue::Object object;
        if (*p_ == '}') {
            ++p_;
            return CanonicalValue(std::move(object));
        }
        // Points at the key inside the map node rather than at the local string, which is moved
        // from. Map nodes stay put as others are added.
        const std::string* previous = nullptr;
        for (;;) {
            if (p_ == end_ || *p_ != '"') fail();
            std::string key = readString();
            if (!Canonical::isKey(key)) fail();
            // Strictly ascending: refuses repeats and members out of order.
            if (previous != nullptr && !(*previous < key)) fail();
            if (p_ == end_ || *p_ != ':') fail();
            ++p_;
            // The value is parsed before the node is built, and std::move alone does not empty the
            // key. As keys ascend, the end is the right hint for each insertion.
            auto it = object.emplace_hint(object.end(), std::move(key), readValue(level + 1));
            previous = &it->first;
            if (p_ == end_) fail();
            const std::uint8_t b = *p_++;
            if (b == '}') break;
            if (b != ',') fail();
        }
        return CanonicalValue(std::move(object));
    }

    const std::uint8_t* p_;
    const std::uint8_t* end_;
};

}  // namespace

Bytes Canonical::encode(const CanonicalValue& value) {
    Bytes out;
    write(value, 0, out);
    return out;
}

void Canonical::encode(const CanonicalValue::Object& members, const SecretMembers& secrets, PlainBytes& out) {
    const std::size_t start = out.size();
    try {
        // Both maps iterate in byte order of their keys: merged as they go.
        out.push_back('{');
        auto member = members.begin();
        auto secret = secrets.begin();
        bool first = true;
        while (member != members.end() || secret != secrets.end()) {
            // Both maps are sorted and the smaller front key is the one consumed, so a key present
            // in both must reach both fronts together and is caught here.
            if (member != members.end() && secret != secrets.end() && member->first == secret->first) fail();
            // Takes the secret when the members have run out or its key is the smaller: members a
            // and c with secret b are written as a, b, c.
            const bool isSecret = member == members.end() || (secret != secrets.end() && secret->first < member->first);
            const std::string& key = isSecret ? secret->first : member->first;
            if (!isKey(key)) fail();
            if (!first) out.push_back(',');
            first = false;
            writeString(key, out);
            out.push_back(':');
            if (isSecret) {
                // Passed as a view so that the secret is not copied into an ordinary string on its
                // way to out.
                writeString(std::string_view(secret->second.data(), secret->second.size()), out);
                ++secret;
            } else {
                // The enclosing object is written by hand as level 0, so its members start at 1,
                // just as in write.
                write(member->second, 1, out);
                ++member;
            }
        }
        out.push_back('}');
    } catch (...) {
        // Only the bytes added by this call are dropped; what the caller had in out before stays.
        out.resize(start);
        throw;
    }
}

void Canonical::encode(const CanonicalValue& value, Bytes& out) {
    const std::size_t start = out.size();
    try {
        write(value, 0, out);
    } catch (...) {
        out.resize(start);
        throw;
    }
}

CanonicalValue Canonical::parse(ByteView bytes) {
    return CanonicalParser(bytes).document();
}

bool Canonical::isKey(std::string_view key) noexcept {
    if (key.empty() || key.size() > maxKeyLength) return false;
    return std::all_of(key.begin(), key.end(),
                       [](char c) { return isKeyByte(static_cast<std::uint8_t>(c)); });
}

bool Canonical::byteOrderLess(ByteView a, ByteView b) noexcept {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace qel
