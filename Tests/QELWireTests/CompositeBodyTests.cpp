/*
 * Builds composite bodies byte by byte and checks what CompositeBody::parse makes of them. A body
 * is a four-byte big-endian head length, a canonical JSON head whose "parts" array lists name,
 * length and SHA-256 digest, and then the part bytes back to back. The helpers stack up: entry
 * describes one part truthfully, body puts the entries into a head, and frame adds the length and
 * the tail. Tests that need a broken layout swap a hand-written value in at one of these levels,
 * and expect WireError::format.
 */
#include "QELWire/Binary.h"
#include "QELWire/CompositeBody.h"
#include "QELWire/WireError.h"
#include "QELWire/WireHash.h"

#include "WireErrorOf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel {
namespace {

using Object = CanonicalValue::Object;
using Array = CanonicalValue::Array;

using test::errorOf;
// Neither argument is checked, so a test can pass a head that is not JSON or a tail that matches
// no entry.
Bytes frame(const Bytes& head, const Bytes& tail = {}) {
    const auto n = static_cast<std::uint32_t>(head.size());
    Bytes out;
    out.reserve(4 + head.size() + tail.size());
    // Writes the highest byte first: a head of 12 bytes gives 00 00 00 0c.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(n >> shift));
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// Length and digest both come from the data, so an entry made here is wrong only if the tail or
// the name is.
CanonicalValue entry(const std::string& name, const Bytes& data) {
    return Array{name, static_cast<std::int64_t>(data.size()), Hex::encode(WireHash::sha256(data))};
}

// The object is taken by value, so adding "parts" leaves the caller's copy alone; a "parts" member
// already in it would be replaced.
Bytes body(const Array& entries, const Bytes& tail, Object extra = {}) {
    extra["parts"] = entries;
    return frame(Canonical::encode(extra), tail);
}

TEST(CompositeBody, ReadsHeadAndParts) {
    const Bytes one = bytesOf("first part");
    const Bytes two = bytesOf("second");
    Bytes tail = one;
    // Parts carry no separators, so the tail must follow the order of the entries. Here it is 16
    // bytes, split as 10, 0 and 6; the empty part takes none and must not shift the one after it.
    tail.insert(tail.end(), two.begin(), two.end());
    const CompositeBody parsed = CompositeBody::parse(
        body({entry("one", one), entry("empty", {}), entry("two", two)}, tail, Object{{"kind", "note"}}));
    ASSERT_EQ(parsed.parts().size(), 3u);
    EXPECT_EQ(parsed.parts()[0], (CompositeBody::Part{"one", one}));
    EXPECT_EQ(parsed.parts()[1], (CompositeBody::Part{"empty", {}}));
    EXPECT_EQ(parsed.parts()[2], (CompositeBody::Part{"two", two}));
    ASSERT_TRUE(parsed.part("two").has_value());
    EXPECT_EQ(Bytes(parsed.part("two")->begin(), parsed.part("two")->end()), two);
    EXPECT_FALSE(parsed.part("three").has_value());
    // Stops the test before the next line dereferences the pointer.
    ASSERT_NE(parsed.json()["kind"], nullptr);
    EXPECT_EQ(*parsed.json()["kind"]->stringValue(), "note");
    ASSERT_NE(parsed.json()["parts"], nullptr);
}

TEST(CompositeBody, EmptyPartList) {
    const Bytes head = bytesOf("{\"parts\":[]}");
    ASSERT_EQ(head.size(), 12u);
    const CompositeBody parsed = CompositeBody::parse(frame(head));
    EXPECT_TRUE(parsed.parts().empty());
    // With no parts listed, even a single byte after the head is left over and refused.
    EXPECT_EQ(errorOf([&] { (void)CompositeBody::parse(frame(head, {0})); }), WireError::format);
}

TEST(CompositeBody, RefusesBadLayouts) {
    const Bytes data = bytesOf("abc");
    const std::string digest = Hex::encode(WireHash::sha256(data));
    std::string upperDigest = digest;
    for (char& c : upperDigest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Bytes tooLong = frame(bytesOf("{\"parts\":[]}"));
    // The length now claims 13 bytes while only the 12 of the head follow.
    tooLong[3] = 13;
    struct Case {
        const char* name;
        Bytes input;
    };
    // Where possible an input has one fault. The repeated name, for example, comes with "abcabc",
    // so both lengths and digests fit and only the name is left to refuse.
    const std::vector<Case> cases = {
        {"empty input", {}},
        {"three bytes", {0, 0, 0}},
        {"four zero bytes", {0, 0, 0, 0}},
        {"head length past the end", tooLong},
        {"head length far past the end", {0xff, 0xff, 0xff, 0xff, '{', '}'}},
        {"empty head object", frame(bytesOf("{}"))},
        {"head not an object", frame(bytesOf("[]"))},
        {"parts not an array", frame(bytesOf("{\"parts\":{}}"))},
        {"head not canonical", frame(bytesOf("{\"parts\": []}"))},
        {"same name twice", body({entry("a", data), entry("a", data)}, bytesOf("abcabc"))},
        {"upper-case name", body({entry("A", data)}, data)},
        {"empty name", body({entry("", data)}, data)},
        {"name not a string", body({Array{1, 3, digest}}, data)},
        {"four elements", body({Array{"a", 3, digest, 0}}, data)},
        {"two elements", body({Array{"a", 3}}, data)},
        {"entry not an array", body({"a"}, data)},
        {"length not an integer", body({Array{"a", "3", digest}}, data)},
        {"upper-case digest", body({Array{"a", 3, upperDigest}}, data)},
        {"62-digit digest", body({Array{"a", 3, digest.substr(2)}}, data)},
        {"digest not a string", body({Array{"a", 3, 5}}, data)},
        {"wrong digest", body({Array{"a", 3, Hex::encode(WireHash::sha256(bytesOf("abd")))}}, data)},
        {"empty part with a wrong digest", body({Array{"a", 0, digest}}, {})},
        {"parts one byte short", body({entry("a", data)}, bytesOf("ab"))},
        {"parts one byte long", body({entry("a", data)}, bytesOf("abcd"))},
        {"length far past the end", body({Array{"a", Canonical::maxInteger, digest}}, data)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf([&] { (void)CompositeBody::parse(c.input); }), WireError::format);
    }
}

}  // namespace
}  // namespace qel
