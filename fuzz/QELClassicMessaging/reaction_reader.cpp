// The strict reaction reader on any bytes. The first byte picks the depth
// limit (1 to 8), the rest is the document. Properties: only the reader's
// refusal escapes, with a reason from its fixed list; an accepted tree is no
// deeper than the limit and is refused one level below its own depth; the
// tree written back in a canonical form reads to the same tree.
#include "../QELWire/FuzzCheck.h"
#include "QELClassicMessaging/Actions/Reactions/ReactionReader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

using qel::ReactionMember;
using qel::ReactionValue;

namespace {

const std::set<std::string> reasons = {
    "a byte that begins no UTF-8 sequence",
    "a UTF-8 sequence cut by the end",
    "a byte that does not continue its UTF-8 sequence",
    "the input ends where a value is due",
    "the input ends inside an object or an array",
    "neither a comma nor a closing bracket",
    "a key is due",
    "a key is repeated",
    "a colon is due",
    "a string is not closed",
    "a backslash at the end of the input",
    "no escape of JSON",
    "\\u wants four hex digits",
    "a low surrogate half alone",
    "a high surrogate half without a low one",
    "a raw control character in a string",
    "a number without digits",
    "a fraction without digits",
    "an exponent without digits",
    "a character that begins no value",
    "something follows the object",
    "the document is not an object",
};

bool known(const std::string& reason, std::size_t depth) {
    return reasons.count(reason) != 0 || reason == "nested deeper than " + std::to_string(depth);
}

// Containers open at once at the deepest point, this value counting as one.
std::size_t depthOf(const ReactionValue& v) {
    std::size_t inner = 0;
    for (const ReactionMember& m : v.members) inner = std::max(inner, depthOf(m.value));
    for (const ReactionValue& item : v.items) inner = std::max(inner, depthOf(item));
    const bool container = v.kind == ReactionValue::Kind::object || v.kind == ReactionValue::Kind::array;
    return inner + (container ? 1 : 0);
}

void putScalar(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Quotes and backslashes escaped, control characters as \u00XX, all else raw.
void putString(std::string& out, const qel::ReactionScalars& s) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (std::uint32_t c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            putScalar(out, c);
        }
    }
    out += '"';
}

// Compact, members in their order: what the reader took, written once.
void write(std::string& out, const ReactionValue& v) {
    switch (v.kind) {
    case ReactionValue::Kind::object:
        out += '{';
        for (std::size_t k = 0; k < v.members.size(); ++k) {
            if (k != 0) out += ',';
            putString(out, v.members[k].key);
            out += ':';
            write(out, v.members[k].value);
        }
        out += '}';
        break;
    case ReactionValue::Kind::array:
        out += '[';
        for (std::size_t k = 0; k < v.items.size(); ++k) {
            if (k != 0) out += ',';
            write(out, v.items[k]);
        }
        out += ']';
        break;
    case ReactionValue::Kind::string: putString(out, v.scalars); break;
    case ReactionValue::Kind::number:
        for (std::uint32_t c : v.scalars) putScalar(out, c);
        break;
    case ReactionValue::Kind::literal: out += v.literal; break;
    }
}

qel::ByteView view(const std::string& s) {
    return qel::ByteView(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t depth = 1 + data[0] % 8;
    const qel::ByteView doc(data + 1, size - 1);
    std::vector<ReactionMember> members;
    try {
        members = qel::ReactionReader::document(doc, depth);
    } catch (const qel::ReactionRefusal& refusal) {
        QEL_FUZZ_CHECK(known(refusal.reason(), depth));
        return 0;
    }
    const ReactionValue top = ReactionValue::object(members);
    const std::size_t own = depthOf(top);
    QEL_FUZZ_CHECK(own >= 1 && own <= depth);

    std::string canonical;
    write(canonical, top);
    const std::vector<ReactionMember> again = qel::ReactionReader::document(view(canonical), depth);
    QEL_FUZZ_CHECK(again == members);
    std::string twice;
    write(twice, ReactionValue::object(again));
    QEL_FUZZ_CHECK(twice == canonical);

    bool refused = false;
    try {
        qel::ReactionReader::document(doc, own - 1);
    } catch (const qel::ReactionRefusal& refusal) {
        refused = refusal.reason() == "nested deeper than " + std::to_string(own - 1);
    }
    QEL_FUZZ_CHECK(refused);
    return 0;
}
