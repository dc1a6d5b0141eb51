/*
 * Drives the catalog of cloud copies through its life: listed pages are merged in, a finished walk
 * drops what was not seen, single copies are recorded or removed, and the whole is sealed, opened
 * and read from JSON. The copies stay ordered newest first, and the tests read that order through
 * a list of ids. What the device knows by itself, the own mark and the entries, has to survive a
 * merge with listed items that lack it. Entries are built separately from a selection of messages
 * and files.
 */
#include "QELPrivateCloud/Catalog/HorizonCatalog.h"
#include "QELWire/WireError.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qel {
namespace {

using Code = CloudR1Error::Code;

// 32 lower-case hex digits, that is 16 bytes. The case matters: the same scope in upper case is
// refused when a catalog is opened.
const std::string scope = "00112233445566778899aabbccddeeff";
const Bytes secret(32, 0x42);

// The digest is one byte repeated 32 times, so another value for that argument stands for other
// contents under the same id.
CloudR1Item item(std::string id, std::int64_t committed, std::int64_t revision = 1, std::uint8_t digest = 1) {
    return {std::move(id), revision, 500, Bytes(32, digest), CloudR1Kind::permanent, committed, std::nullopt};
}

// The ids keep the order of the catalog's copies, so one comparison checks both membership and
// sorting.
std::vector<std::string> ids(const HorizonCatalog& catalog) {
    std::vector<std::string> out;
    for (const HorizonCopy& c : catalog.copies) out.push_back(c.id);
    return out;
}

std::vector<HorizonEntry> someEntries() {
    HorizonEntry e;
    e.file = "f";
    e.name = "photo.jpg";
    e.size = 10;
    e.time = 5;
    e.thumbnail = Bytes{1, 2, 3};
    return {e};
}

TEST(Catalog, TakingPages) {
    HorizonCatalog catalog;
    // The result is true when the catalog is already complete and the page brings nothing new. An
    // empty page alone is not enough.
    EXPECT_FALSE(catalog.take({}));
    catalog.complete = true;
    EXPECT_TRUE(catalog.take({}));

    // The first take adds the item and gives false although the catalog is complete; repeating it
    // changes nothing and gives true.
    EXPECT_FALSE(catalog.take({item("0b", 100)}));
    EXPECT_TRUE(catalog.take({item("0b", 100)}));
    catalog.complete = false;
    EXPECT_FALSE(catalog.take({item("0b", 100)}));

    // Newest first, then by id.
    catalog.take({item("0c", 50), item("0a", 100), item("ff", 200)});
    // "0a" and "0b" share the time 100, so their ids decide. "0b" was taken earlier, which shows
    // that arrival order does not count.
    EXPECT_EQ(ids(catalog), (std::vector<std::string>{"ff", "0a", "0b", "0c"}));
    ASSERT_NE(catalog.copy("0c"), nullptr);
    EXPECT_FALSE(catalog.copy("0c")->own);
    EXPECT_EQ(catalog.copy("99"), nullptr);
}

TEST(Catalog, AChangedItemKeepsOwnAndKeepsEntriesOnlyForTheSameContents) {
    HorizonCatalog catalog;
    catalog.record(HorizonCopy::of(item("0a", 100), true, someEntries()));
    catalog.record(HorizonCopy::of(item("0b", 100), true, someEntries()));
    catalog.complete = true;
    // "0a" comes back with revision 2 and the same digest, "0b" with the same revision but digest
    // 9 instead of 1. The entries describe contents, so a changed digest drops them, while a new
    // revision does not.
    EXPECT_FALSE(catalog.take({item("0a", 100, 2), item("0b", 100, 1, 9)}));
    EXPECT_EQ(catalog.copy("0a")->revision, 2);
    EXPECT_TRUE(catalog.copy("0a")->own);
    EXPECT_EQ(catalog.copy("0a")->entries, someEntries());
    EXPECT_TRUE(catalog.copy("0b")->own);
    EXPECT_EQ(catalog.copy("0b")->entries, std::nullopt);

    // A kind text the reader does not know gives no item and is overwritten.
    HorizonCopy odd = HorizonCopy::of(item("0c", 10), true);
    odd.kind = "forever";
    // The kind is kept as text, so a copy can hold a value that has no CloudR1Kind. Callers of
    // item() must handle the empty result.
    EXPECT_EQ(odd.item(), std::nullopt);
    catalog.record(odd);
    EXPECT_FALSE(catalog.take({item("0c", 10)}));
    EXPECT_EQ(catalog.copy("0c")->kind, "permanent");
    EXPECT_TRUE(catalog.copy("0c")->own);

    CloudR1Item temp = item("0d", 10);
    temp.kind = CloudR1Kind::temp;
    temp.expiresAt = 99;
    EXPECT_EQ(HorizonCopy::of(temp, false).kind, "temp");
    EXPECT_EQ(HorizonCopy::of(temp, false).item(), temp);
}

TEST(Catalog, FinishRecordRemove) {
    HorizonCatalog catalog;
    catalog.take({item("0a", 1), item("0b", 2), item("0c", 3)});
    // The list names the ids seen in the walk: "0b" is missing from it and is dropped, while the
    // unknown "zz" adds nothing.
    catalog.finish({"0a", "0c", "zz"}, 777);
    EXPECT_EQ(ids(catalog), (std::vector<std::string>{"0c", "0a"}));
    EXPECT_TRUE(catalog.complete);
    EXPECT_EQ(catalog.walkedAt, 777);
    // Recording an id that is present replaces its copy and sorts again: with time 9, "0a" moves
    // ahead of "0c" at 3.
    catalog.record(HorizonCopy::of(item("0a", 9), true));
    EXPECT_EQ(ids(catalog), (std::vector<std::string>{"0a", "0c"}));
    EXPECT_TRUE(catalog.copy("0a")->own);
    catalog.remove("0a");
    EXPECT_EQ(ids(catalog), (std::vector<std::string>{"0c"}));
    // A walk that saw nothing empties the catalog, and the catalog still counts as complete.
    catalog.finish({}, 800);
    EXPECT_TRUE(catalog.copies.empty());
    EXPECT_TRUE(catalog.complete);
    EXPECT_EQ(catalog.walkedAt, 800);
}

TEST(Catalog, EntriesOfASelection) {
    CloudR1Selection s;
    s.messages.push_back({"account:direct:bob", "t1", "out", 10, "hello", {}});
    // "m2" and "m3" both list "f2", "f3" belongs to no message, and "t1" and "t4" have no files.
    s.messages.push_back({"account:direct:bob", "m2", "in", 20, "", {"f1", "f2"}});
    s.messages.push_back({"account:direct:eve", "m3", "out", 30, "", {"f2"}});
    s.messages.push_back({"account:direct:bob", "t4", "in", 40, "", {}});
    s.files.push_back({"f1", "a.jpg", PlainBytes(3)});
    s.files.push_back({"f2", "b.jpg", PlainBytes(4)});
    s.files.push_back({"f3", "loose.bin", PlainBytes(5)});
    int calls = 0;
    const HorizonCatalog::Picture picture = [&](const CloudR1File& f) -> std::optional<Bytes> {
        ++calls;
        // 8,192 bytes is the largest thumbnail kept. One byte more and the entry stays but has no
        // thumbnail.
        if (f.id == "f1") return Bytes(8192, 1);
        if (f.id == "f2") return Bytes(8193, 1);
        return std::nullopt;
    };
    const std::vector<HorizonEntry> entries = HorizonCatalog::entries(s, 999, picture);
    EXPECT_EQ(calls, 3);
    // Three files come first, then the two messages without files. "m2" and "m3" get no entry of
    // their own because their files stand for them.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].file, "f1");
    EXPECT_EQ(entries[0].thumbnail, Bytes(8192, 1));
    EXPECT_EQ(entries[0].message, "m2");
    EXPECT_EQ(entries[1].file, "f2");
    EXPECT_EQ(entries[1].thumbnail, std::nullopt);
    EXPECT_EQ(entries[1].chat, "account:direct:bob");  // the first message that lists it
    EXPECT_EQ(entries[1].time, 20);
    EXPECT_EQ(entries[2].file, "f3");
    // A file without a message takes the time passed in, 999, and has no chat.
    EXPECT_EQ(entries[2].time, 999);
    EXPECT_EQ(entries[2].chat, std::nullopt);
    EXPECT_EQ(entries[2].size, 5);
    EXPECT_EQ(entries[3].text, "hello");
    EXPECT_EQ(entries[3].name, "hello");
    EXPECT_EQ(entries[3].file, std::nullopt);
    EXPECT_EQ(entries[3].thumbnail, std::nullopt);
    // The text is present but empty, which differs from a file's entry, where text and file swap
    // roles.
    EXPECT_EQ(entries[4].text, "");
    EXPECT_EQ(entries[4].name, "");
    EXPECT_EQ(entries[4].size, 0);
    EXPECT_EQ(entries[4].direction, "in");
}

TEST(Catalog, TextEntriesCutByCharacters) {
    // 5,000 characters, each a letter with a combining mark (3 bytes).
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "e\xCC\x81";
    CloudR1Selection s;
    s.messages.push_back({"a:b", "t", "out", 1, text, {}});
    const HorizonEntry e = HorizonCatalog::entries(s, 0, nullptr).at(0);
    // The cut counts a letter with its mark as one character: 4,000 of them are 12,000 bytes.
    // Counting code points would stop at 6,000 bytes and could part a letter from its mark. The
    // size stays that of the full text, 5,000 * 3.
    EXPECT_EQ(e.text->size(), 4000u * 3);
    EXPECT_EQ(e.name.size(), 60u * 3);
    EXPECT_EQ(e.size, 15000);
}

TEST(Catalog, SealedAndOpened) {
    HorizonCatalog catalog;
    catalog.record(HorizonCopy::of(item("0a", 100), true, someEntries()));
    CloudR1Item temp = item("0b", 50);
    temp.kind = CloudR1Kind::temp;
    temp.expiresAt = 1000;
    catalog.record(HorizonCopy::of(temp, false));
    catalog.finish({"0a", "0b"}, 123);
    std::vector<HorizonEntry> textEntry(1);
    textEntry[0].name = "привет";
    textEntry[0].text = "привет";
    textEntry[0].chat = "a:b";
    // Index 1 is "0b", since its time 50 sorts after the 100 of "0a". Its text is not ASCII and
    // must come back unchanged.
    catalog.copies[1].entries = textEntry;

    const Bytes one = catalog.sealed(secret, scope);
    const Bytes two = catalog.sealed(secret, scope);
    // Sealing the same catalog twice gives different bytes, so sealed files cannot be compared to
    // find out whether the catalog changed; open them first.
    EXPECT_NE(one, two);
    EXPECT_EQ(std::string(one.begin(), one.begin() + 4), "QEH1");
    EXPECT_EQ(HorizonCatalog::open(one, secret, scope), catalog);
    EXPECT_EQ(HorizonCatalog::open(two, secret, scope), catalog);

    Bytes flipped = one;
    flipped[one.size() / 2] ^= 1;
    Bytes magic = one;
    magic[3] = '2';
    // Wrong keys, damaged bytes and impossible lengths end in the same wrongCode, so a caller has
    // a single failure to handle. 16,777,221 bytes is 5 more than 16 MiB.
    const struct {
        const char* name;
        Bytes bytes;
        Bytes secret;
        std::string scope;
    } cases[] = {
        {"another scope", one, secret, "ffeeddccbbaa99887766554433221100"},
        {"another secret", one, Bytes(32, 0x43), scope},
        {"a short secret", one, Bytes(31, 0x42), scope},
        {"a changed magic", magic, secret, scope},
        {"a flipped byte", flipped, secret, scope},
        {"four bytes", Bytes(one.begin(), one.begin() + 4), secret, scope},
        {"over the largest file", Bytes(16777221, 0), secret, scope},
        {"an upper-case scope", one, secret, "00112233445566778899AABBCCDDEEFF"},
        {"shorter than a box", Bytes(one.begin(), one.begin() + 30), secret, scope},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            (void)HorizonCatalog::open(c.bytes, c.secret, c.scope);
            ADD_FAILURE() << "opened";
        } catch (const CloudR1Error& e) {
            EXPECT_EQ(e.code(), Code::wrongCode);
        }
    }
    try {
        (void)catalog.sealed(Bytes(31), scope);
        ADD_FAILURE() << "sealed";
    } catch (const CloudR1Error& e) {
        EXPECT_EQ(e.code(), Code::wrongCode);
    }
    // A malformed scope is reported differently when sealing: a WireError, where open gives
    // wrongCode.
    EXPECT_THROW((void)catalog.sealed(secret, "0011"), WireError);
}

TEST(Catalog, TheJSONReaderChecksTypes) {
    // This is the smallest accepted document, and it equals a default catalog: no copies, not
    // complete, walked at 0.
    EXPECT_EQ(HorizonCatalog::fromJSON(R"({"copies":[],"complete":false,"walkedAt":0})"), HorizonCatalog{});
    const HorizonCatalog withNulls = HorizonCatalog::fromJSON(
        R"({"copies":[{"id":"a","revision":1,"size":2,"digest":"AA==","kind":"temp","committedAt":3,"expiresAt":null,"own":true,"entries":null}],"complete":true,"walkedAt":4})");
    ASSERT_EQ(withNulls.copies.size(), 1u);
    EXPECT_EQ(withNulls.copies[0].expiresAt, std::nullopt);
    EXPECT_EQ(withNulls.copies[0].entries, std::nullopt);
    // In turn: a missing field, an object in place of the list, a number in place of a boolean, a
    // fraction in place of an integer, a copy with just an id, a list at the top, and empty text.
    for (const char* bad : {R"({"copies":[],"complete":false})", R"({"copies":{},"complete":false,"walkedAt":0})",
                            R"({"copies":[],"complete":1,"walkedAt":0})", R"({"copies":[],"complete":false,"walkedAt":0.5})",
                            R"({"copies":[{"id":"a"}],"complete":false,"walkedAt":0})", "[]", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW((void)HorizonCatalog::fromJSON(bad), CloudDecodingError);
    }
}

}  // namespace
}  // namespace qel
