/*
 * Pins down the two text files of the list store, the index of list sightings and the revocation
 * state, and the in-memory record behind the second. Invalid UTF-8, a bad header or a bad evicted
 * line spoils a whole file, while other bad lines cost only themselves. The record grows through
 * add and merge, keeps its arrays in order of arrival, and is trimmed to fixed limits, oldest
 * first, with pinned lists spared and the losses counted in evicted. The last test covers
 * histories in which lists contradict one another.
 */
#include "QELServerList/ListStore.h"
#include "QELServerList/RevocationMemory.h"

#include "SignedDocuments.h"

#include "QELWire/Binary.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace qel {
namespace {

using Object = CanonicalValue::Object;
using Array = CanonicalValue::Array;

Bytes value(std::uint8_t n) { return Bytes(32, n); }
std::string hexOf(std::uint8_t n) { return Hex::encode(value(n)); }

// The count alters the contents without touching seq, so two calls can give different lists under
// one number.
ServerList makeList(std::int64_t seq, std::size_t count = 2) {
    return ServerList(CanonicalValue(test::listValue(count, seq)));
}

Bytes text(std::string_view s) { return bytesOf(s); }

TEST(ListStoreFilesTest, FileNames) {
    // 5 characters of prefix, 64 of hex and 7 of suffix make 76.
    const std::string name = ListStore::fileName(value(0xab));
    EXPECT_EQ(name.size(), 76u);
    EXPECT_EQ(name, "list-" + hexOf(0xab) + ".qelsrv");
}

TEST(ListStoreFilesTest, PointerFileRoundTrip) {
    EXPECT_EQ(ListStore::encodePointer({}), text("QEL-SERVERS-INDEX-1\n"));
    EXPECT_EQ(ListStore::encodePointer({}).size(), 20u);
    // A header with no lines is a valid, empty index. The optional separates that from a damaged
    // file, which gives no value at all.
    const auto empty = ListStore::parsePointer(text("QEL-SERVERS-INDEX-1\n"));
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());

    const ServerList one = makeList(3);
    const ServerList two = makeList(12);
    // A sighting without a time is written as 0, so reading cannot tell it from a time of 0. Order
    // and repeats are kept, and a negative time is legal.
    const std::vector<ListSighting> sightings = {{one, std::nullopt}, {two, -5}, {one, 1700000000}};
    const Bytes file = ListStore::encodePointer(sightings);
    EXPECT_EQ(textOf(file), "QEL-SERVERS-INDEX-1\n3 " + Hex::encode(one.fingerprint()) + " 0\n12 " +
                                Hex::encode(two.fingerprint()) + " -5\n3 " + Hex::encode(one.fingerprint()) +
                                " 1700000000\n");
    const auto read = ListStore::parsePointer(file);
    ASSERT_TRUE(read.has_value());
    const std::vector<std::optional<ListStore::PointerLine>> expected = {
        ListStore::PointerLine{3, one.fingerprint(), 0},
        ListStore::PointerLine{12, two.fingerprint(), -5},
        ListStore::PointerLine{3, one.fingerprint(), 1700000000},
    };
    EXPECT_EQ(*read, expected);
}

TEST(ListStoreFilesTest, DamagedPointerFiles) {
    const char* cases[] = {
        "",
        "\n\n",
        "QEL-SERVERS-INDEX-1 \n",
        "QEL-SERVERS-INDEX-1\r\n",
        "QEL-SERVERS-INDEX-2\n",
        "qel-servers-index-1\n",
        "\xff\nQEL-SERVERS-INDEX-1\n",
    };
    // The header has to match to the byte: a space before the line feed, a carriage return, lower
    // case or another number makes the whole index unreadable.
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        EXPECT_FALSE(ListStore::parsePointer(text(c)).has_value());
    }
    // Invalid UTF-8 anywhere damages the whole file.
    EXPECT_FALSE(ListStore::parsePointer(text("QEL-SERVERS-INDEX-1\n1 " + hexOf(1) + " 2\xc0\n")).has_value());
}

TEST(ListStoreFilesTest, PointerLines) {
    const std::string fp = hexOf(0x3c);
    struct Case {
        std::string line;
        std::optional<ListStore::PointerLine> expected;
    };
    const auto ok = [&](std::int64_t seq, std::int64_t seen) {
        return std::optional<ListStore::PointerLine>(ListStore::PointerLine{seq, value(0x3c), seen});
    };
    // Numbers take one optional sign and leading zeros, so +7 and 007 both read as 7 and -0 as 0,
    // and they must fit in 64 signed bits. Fields are split by exactly one space, and the
    // fingerprint must be 64 lower-case hex digits.
    const Case cases[] = {
        {"7 " + fp + " 9", ok(7, 9)},
        {"+7 " + fp + " 007", ok(7, 7)},
        {"-3 " + fp + " -0", ok(-3, 0)},
        {"-9223372036854775808 " + fp + " 9223372036854775807",
         ok(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max())},
        {"9223372036854775808 " + fp + " 1", std::nullopt},
        {"-9223372036854775809 " + fp + " 1", std::nullopt},
        {"7  " + fp + " 9", std::nullopt},
        {"7 " + fp + " 9 ", std::nullopt},
        {" 7 " + fp + " 9", std::nullopt},
        {"7 " + Hex::encode(Bytes(31, 0x3c)) + " 9", std::nullopt},
        {"7 " + std::string(64, 'C') + " 9", std::nullopt},
        {"7 " + std::string(63, 'c') + "g 9", std::nullopt},
        {"12a " + fp + " 9", std::nullopt},
        {"+ " + fp + " 9", std::nullopt},
        {"+-7 " + fp + " 9", std::nullopt},
        {"7 " + fp, std::nullopt},
        {"7\t" + fp + " 9", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The line sits between two good ones, which still parse, and the
        // file has blank lines and no final line feed.
        const std::string file = "QEL-SERVERS-INDEX-1\n\n1 " + fp + " 1\n" + c.line + "\n\n2 " + fp + " 2";
        const auto read = ListStore::parsePointer(text(file));
        ASSERT_TRUE(read.has_value());
        // A bad line keeps its slot as an empty optional, while blank lines take none, so the
        // result has three entries whatever the middle line holds.
        ASSERT_EQ(read->size(), 3u);
        EXPECT_EQ((*read)[0], ok(1, 1));
        EXPECT_EQ((*read)[1], c.expected);
        EXPECT_EQ((*read)[2], ok(2, 2));
    }
}

const std::unordered_set<Fingerprint> ours = {Fingerprint::fromBytes(value(0x10)), Fingerprint::fromBytes(value(0x11)),
                                              Fingerprint::fromBytes(value(0x12))};

RevocationMemory sample() {
    RevocationMemory m;
    m.keys = {Fingerprint::fromBytes(value(0x12)), Fingerprint::fromBytes(value(0x10))};
    m.digests = {value(9), value(3)};
    m.sha256 = {value(4)};
    m.lists = {value(7), value(5), value(6)};
    m.pinned = {value(6), value(5)};
    m.evicted = 41;
    return m;
}

TEST(ListStoreFilesTest, StateFileRoundTrip) {
    EXPECT_EQ(ListStore::encodeRevocations({}), text("QEL-REVOCATIONS-STATE-2\nevicted 0\n"));
    const auto empty = ListStore::parseRevocations(text("QEL-REVOCATIONS-STATE-2\nevicted 0\n"), ours);
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(*empty, RevocationMemory{});

    const RevocationMemory m = sample();
    const Bytes file = ListStore::encodeRevocations(m);
    // The vectors are written in arrival order, 9 before 3, because trimming after a reload still
    // has to find the oldest first. The sets carry no such order and come out sorted.
    EXPECT_EQ(textOf(file), "QEL-REVOCATIONS-STATE-2\nevicted 41\nkey " + hexOf(0x10) + "\nkey " + hexOf(0x12) +
                                "\ndigest " + hexOf(9) + "\ndigest " + hexOf(3) + "\nsha256 " + hexOf(4) + "\nlist " +
                                hexOf(7) + "\nlist " + hexOf(5) + "\nlist " + hexOf(6) + "\npinned " + hexOf(5) +
                                "\npinned " + hexOf(6) + "\n");
    // The second argument names the keys to keep; passing the sample's own keys lets both survive.
    const auto read = ListStore::parseRevocations(file, m.keys);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, m);
}

TEST(ListStoreFilesTest, DamagedStateFiles) {
    const char* cases[] = {
        "",
        "QEL-REVOCATIONS-STATE-2\n",
        "QEL-REVOCATIONS-STATE-1\nevicted 0\n",
        "QEL-REVOCATIONS-STATE-2\r\nevicted 0\n",
        "QEL-REVOCATIONS-STATE-2\nevicted -1\n",
        "QEL-REVOCATIONS-STATE-2\nevicted\n",
        "QEL-REVOCATIONS-STATE-2\nevicted 1 2\n",
        "QEL-REVOCATIONS-STATE-2\nevicted x\n",
        "QEL-REVOCATIONS-STATE-2\nevicted  1\n",
        "QEL-REVOCATIONS-STATE-2\nevicted 9223372036854775808\n",
        "QEL-REVOCATIONS-STATE-2\nkey 00\nevicted 0\n",
        "QEL-REVOCATIONS-STATE-2\nevicted 0\n\xfe\n",
    };
    // The evicted line must follow the header, blank lines aside, and hold one number from 0 to
    // 9223372036854775807. Losing it spoils the file, unlike the later lines.
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        EXPECT_FALSE(ListStore::parseRevocations(text(c), ours).has_value());
    }
    const auto plus = ListStore::parseRevocations(text("\nQEL-REVOCATIONS-STATE-2\n\nevicted +9\n"), ours);
    ASSERT_TRUE(plus.has_value());
    EXPECT_EQ(plus->evicted, 9);
}

TEST(ListStoreFilesTest, StateLinesReadLeniently) {
    const std::string file = "QEL-REVOCATIONS-STATE-2\nevicted 2\n"
                             "pinned " + hexOf(5) + "\n"           // before its list line: still pinned
                             "list " + hexOf(5) + "\n"
                             "pinned " + hexOf(8) + "\n"           // no list names it
                             "key " + hexOf(0x11) + "\n"
                             "key " + hexOf(0x55) + "\n"           // not one of ours
                             "digest " + hexOf(1) + "\n"
                             "digest " + hexOf(2) + "\n"
                             "digest " + hexOf(1) + "\n"           // repeat: the first keeps its place
                             "revoked " + hexOf(3) + "\n"          // unknown word
                             "digest " + std::string(64, 'A') + "\n"
                             "digest " + hexOf(4) + " x\n"
                             "sha256\n"
                             "list " + hexOf(4) + "\n";
    const auto read = ListStore::parseRevocations(text(file), ours);
    ASSERT_TRUE(read.has_value());
    RevocationMemory expected;
    expected.evicted = 2;
    expected.keys = {Fingerprint::fromBytes(value(0x11))};
    expected.digests = {value(1), value(2)};
    expected.lists = {value(5), value(4)};
    expected.pinned = {value(5)};
    // The malformed digest and sha256 lines leave no trace: evicted stays 2, because a skipped
    // line is not an eviction.
    EXPECT_EQ(*read, expected);
}

RevocationList revocations(const std::vector<Bytes>& digests, const std::vector<Bytes>& lists,
                           const std::vector<Bytes>& keys = {}) {
    const auto hexArray = [](std::vector<Bytes> values) {
        std::sort(values.begin(), values.end());
        Array out;
        for (const Bytes& v : values) out.emplace_back(Hex::encode(v));
        return out;
    };
    return RevocationList(CanonicalValue(Object{
        {"v", 2}, {"product", "Yelto"}, {"kind", "revoked"}, {"issued", 1}, {"digests", hexArray(digests)},
        {"sha256", Array{}},
        {"keys", hexArray(keys)}, {"lists", hexArray(lists)}, {"notes", ""}}));
}

// Two big-endian bytes make byte order follow n up to 65535: 299 gives 0x01 0x2b. The final 1
// keeps numbered(0) from being all zeros.
Bytes numbered(std::size_t n) {
    Bytes out(32, 0);
    out[0] = static_cast<std::uint8_t>(n >> 8);
    out[1] = static_cast<std::uint8_t>(n);
    out[31] = 1;
    return out;
}

TEST(RevocationMemoryTest, AddAndCut) {
    RevocationMemory m;
    for (std::size_t n = 0; n < RevocationMemory::maxDigests; ++n) m.digests.push_back(numbered(n + 10));
    m.evicted = 5;
    // A list whose new digest arrives in byte order behind what is held.
    m.add(revocations({numbered(1), numbered(10)}, {}, {value(0x10), value(0x77)}), ours, {});
    // 10 is already held, and a repeat does not renew its place at the front; 1 is new and goes to
    // the back although it sorts lower. That is one too many, so 10 is dropped, 11 leads and
    // evicted goes from 5 to 6. Key 0x77 is not in ours and is ignored.
    ASSERT_EQ(m.digests.size(), RevocationMemory::maxDigests);
    EXPECT_EQ(m.digests.front(), numbered(11));
    EXPECT_EQ(m.digests.back(), numbered(1));
    EXPECT_EQ(m.evicted, 6);
    EXPECT_EQ(m.keys, (std::unordered_set<Fingerprint>{Fingerprint::fromBytes(value(0x10))}));

    // 300 revoked lists, the oldest 100 pinned: the 44 oldest unpinned go.
    RevocationMemory lists;
    std::set<Bytes> held;
    for (std::size_t n = 0; n < 299; ++n) {
        lists.lists.push_back(numbered(n));
        if (n < 100) held.insert(numbered(n));
    }
    // The pins have to be set before the cut, or entries 0 to 43 would go. With 0 to 99 spared,
    // 100 to 143 go and 144 moves up to index 100.
    lists.add(revocations({}, {numbered(299)}), ours, held);
    ASSERT_EQ(lists.lists.size(), 256u);
    EXPECT_EQ(lists.pinned, held);
    EXPECT_EQ(lists.evicted, 44);
    for (std::size_t n = 0; n < 100; ++n) EXPECT_EQ(lists.lists[n], numbered(n));
    EXPECT_EQ(lists.lists[100], numbered(144));

    // When nearly everything is pinned, fewer go and the array stays long.
    RevocationMemory pinnedAll;
    std::set<Bytes> allHeld;
    for (std::size_t n = 0; n < 260; ++n) {
        pinnedAll.lists.push_back(numbered(n));
        if (n != 3) allHeld.insert(numbered(n));
    }
    // 260 is four over the limit, but 3 is the only entry not pinned, so one goes and 259 remain.
    // An empty revocation list still makes add pin and trim.
    pinnedAll.add(revocations({}, {}), ours, allHeld);
    EXPECT_EQ(pinnedAll.lists.size(), 259u);
    EXPECT_EQ(pinnedAll.evicted, 1);
}

TEST(RevocationMemoryTest, EvictionCountStopsAtTheTop) {
    RevocationMemory m;
    for (std::size_t n = 0; n < RevocationMemory::maxSHA256 + 3; ++n) m.sha256.push_back(numbered(n));
    m.evicted = std::numeric_limits<std::int64_t>::max() - 1;
    // Three entries go, which would carry the count two past the largest value; it stops at the
    // top, since signed overflow is undefined.
    m.trim();
    EXPECT_EQ(m.sha256.size(), RevocationMemory::maxSHA256);
    EXPECT_EQ(m.evicted, std::numeric_limits<std::int64_t>::max());
    m.sha256.push_back(value(0xee));
    m.trim();
    EXPECT_EQ(m.evicted, std::numeric_limits<std::int64_t>::max());

    // A hand-made file with the largest count and too many digests reads clamped.
    std::string file = "QEL-REVOCATIONS-STATE-2\nevicted 9223372036854775807\n";
    for (std::size_t n = 0; n < RevocationMemory::maxDigests + 2; ++n) file += "digest " + Hex::encode(numbered(n)) + "\n";
    // Reading trims as well: 0 and 1, the oldest, are dropped, and the count cannot rise further.
    const auto read = ListStore::parseRevocations(text(file), ours);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->digests.size(), RevocationMemory::maxDigests);
    EXPECT_EQ(read->digests.front(), numbered(2));
    EXPECT_EQ(read->evicted, std::numeric_limits<std::int64_t>::max());
}

TEST(RevocationMemoryTest, MergeAndPin) {
    RevocationMemory held = sample();
    RevocationMemory other;
    other.keys = {Fingerprint::fromBytes(value(0x11))};
    other.digests = {value(3), value(1)};
    other.lists = {value(8), value(7)};
    other.pinned = {value(8)};
    other.evicted = 50;
    // New values are appended behind those held, so 3 and 7 keep their places and 1 and 8 go last.
    // Evicted becomes the larger of 41 and 50, not their sum, so merging the same memory twice
    // does not count its losses twice.
    held.merge(other);
    EXPECT_EQ(held.keys.size(), 3u);
    EXPECT_EQ(held.digests, (std::vector<Bytes>{value(9), value(3), value(1)}));
    EXPECT_EQ(held.lists, (std::vector<Bytes>{value(7), value(5), value(6), value(8)}));
    EXPECT_EQ(held.pinned, (std::set<Bytes>{value(5), value(6), value(8)}));
    EXPECT_EQ(held.evicted, 50);
    other.evicted = 1;
    held.merge(other);
    EXPECT_EQ(held.evicted, 50);

    // pin reports whether anything was newly pinned. 5 is pinned already and 0x99 is not among the
    // lists, so nothing changes; 7 is listed but unpinned, so the second call is true and still
    // ignores 0x99.
    EXPECT_FALSE(held.pin({value(5), value(0x99)}));
    EXPECT_TRUE(held.pin({value(7), value(0x99)}));
    EXPECT_EQ(held.pinned, (std::set<Bytes>{value(5), value(6), value(7), value(8)}));
}

TEST(ListStoreFilesTest, DamagedHistories) {
    const ServerList five = makeList(5);
    const ServerList otherFive = makeList(5, 3);
    const ServerList six = makeList(6);
    EXPECT_FALSE(ListStore::isDamaged({}));
    // Seeing one list twice is normal. The damaged history below has two different lists numbered
    // 5, with another standing between them.
    EXPECT_FALSE(ListStore::isDamaged(std::vector<ListSighting>{{five, std::nullopt}, {five, 3}, {six, 4}}));
    EXPECT_TRUE(ListStore::isDamaged(std::vector<ListSighting>{{five, std::nullopt}, {six, 4}, {otherFive, 3}}));
}

}  // namespace
}  // namespace qel
