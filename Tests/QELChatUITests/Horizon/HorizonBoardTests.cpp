// The board as values: kinds from names, tile ids and the merging of chat
// files with catalogued copies, zones, people, filters and move decisions.
#include "HorizonFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qel {
namespace {

using namespace horizon_test;

// The tile of that id; a test failure and an empty tile when there is none.
HorizonThing tile(const std::vector<HorizonThing>& things, const std::string& id) {
    // The first match wins, so this helper suits only boards whose ids are distinct. Where two
    // tiles share an id, as in UnknownCopyTileDoesNotClaimItsId, the second could not be reached
    // through it and the test has to index the result instead.
    for (const auto& t : things)
        if (t.id == id) return t;
    // ADD_FAILURE records the failure but lets the test run on, and unlike ASSERT_* it may be used
    // in a function that returns a value. The checks that follow then see a default tile and can
    // fail as well, so the first message is the one to read.
    ADD_FAILURE() << "no tile " << id;
    return {};
}

// Pins the order of precedence: the kind words "image" and "voice" beat the extension, while
// "file" leaves the choice to it. So "scan.pdf" with "image" is a photo, yet "song.mp3" with
// "file" stays audio.
TEST(HorizonKind, ExtensionsKindWordsAndCase) {
    struct Case {
        std::string name;
        std::optional<std::string> kind;
        HorizonKind expected;
    };
    // Only the text after the last dot of the last path component counts. "notes.txt.mp3" is
    // audio, "archive.tar.gz" is judged by "gz" alone and gives other, and in "dir.png/file" the
    // dot belongs to the directory, so there is no extension to use.
    const std::vector<Case> cases = {
        // Every extension of the four sets.
        {"a.jpg", {}, HorizonKind::photo}, {"a.jpeg", {}, HorizonKind::photo}, {"a.png", {}, HorizonKind::photo},
        {"a.webp", {}, HorizonKind::photo}, {"a.gif", {}, HorizonKind::photo}, {"a.bmp", {}, HorizonKind::photo},
        {"a.heic", {}, HorizonKind::photo}, {"a.heif", {}, HorizonKind::photo}, {"a.avif", {}, HorizonKind::photo},
        {"a.tif", {}, HorizonKind::photo}, {"a.tiff", {}, HorizonKind::photo},
        {"a.mp4", {}, HorizonKind::video}, {"a.mov", {}, HorizonKind::video}, {"a.m4v", {}, HorizonKind::video},
        {"a.avi", {}, HorizonKind::video}, {"a.mkv", {}, HorizonKind::video}, {"a.webm", {}, HorizonKind::video},
        {"a.3gp", {}, HorizonKind::video},
        {"a.mp3", {}, HorizonKind::audio}, {"a.m4a", {}, HorizonKind::audio}, {"a.aac", {}, HorizonKind::audio},
        {"a.wav", {}, HorizonKind::audio}, {"a.caf", {}, HorizonKind::audio}, {"a.aif", {}, HorizonKind::audio},
        {"a.aiff", {}, HorizonKind::audio}, {"a.flac", {}, HorizonKind::audio}, {"a.ogg", {}, HorizonKind::audio},
        {"a.opus", {}, HorizonKind::audio}, {"a.amr", {}, HorizonKind::audio},
        {"a.pdf", {}, HorizonKind::document}, {"a.doc", {}, HorizonKind::document},
        {"a.docx", {}, HorizonKind::document}, {"a.xls", {}, HorizonKind::document},
        {"a.xlsx", {}, HorizonKind::document}, {"a.ppt", {}, HorizonKind::document},
        {"a.pptx", {}, HorizonKind::document}, {"a.pages", {}, HorizonKind::document},
        {"a.numbers", {}, HorizonKind::document}, {"a.key", {}, HorizonKind::document},
        {"a.txt", {}, HorizonKind::document}, {"a.rtf", {}, HorizonKind::document},
        {"a.csv", {}, HorizonKind::document}, {"a.md", {}, HorizonKind::document},
        {"a.json", {}, HorizonKind::document}, {"a.xml", {}, HorizonKind::document},
        {"a.html", {}, HorizonKind::document}, {"a.htm", {}, HorizonKind::document},
        // Letter case, kind words, no extension, the last dot and path component.
        {"clip.MOV", {}, HorizonKind::video},
        {"Photo.JpEg", {}, HorizonKind::photo},
        {"voice.m4a", "voice", HorizonKind::audio},
        {"voice.pdf", "voice", HorizonKind::audio},
        {"scan.pdf", "image", HorizonKind::photo},
        {"archive.zip", {}, HorizonKind::other},
        {"README", {}, HorizonKind::other},
        {"archive.tar.gz", {}, HorizonKind::other},
        {"notes.txt.mp3", {}, HorizonKind::audio},
        {"dir.png/file", {}, HorizonKind::other},
        {"trailing.", {}, HorizonKind::other},
        {"song.mp3", "file", HorizonKind::audio},
        {"song.mp3", "image", HorizonKind::photo},
    };
    for (const auto& c : cases) {
        // All rows share one EXPECT line, so the trace is what names the failing row, for example
        // "scan.pdf / image"; "-" marks a row without a kind word.
        SCOPED_TRACE(c.name + " / " + c.kind.value_or("-"));
        EXPECT_EQ(HorizonKinds::of(c.name, c.kind), c.expected);
    }
}

// With an empty catalogue, each tile is built from its device file alone, which shows what the
// board derives before any merging.
TEST(HorizonBoard, DeviceFileIdsAndFields) {
    auto file = chatFile("alice", 0xab, RecordDirection::incoming, 1'700'000'000'999, "pic.JPG", "image");
    file.info.thumbnail = Bytes{9, 9};
    const auto out = HorizonBoard::things({}, {}, {file, chatFile("bob", 2, RecordDirection::note, 5'000, "n.txt")}, {});
    // A fatal check, because the lines below index into the result and would read past its end if
    // a tile were lost.
    ASSERT_EQ(out.size(), 2u);
    const auto& a = out[0];
    // The id joins the person, the message id in hex and the direction word. 0xab gives "ab", and
    // message 2 below gives "02", so short ids are padded to two digits. Catalogue entries must
    // spell the message the same way to meet the file.
    EXPECT_EQ(a.id, "chat:alice|ab|in");
    EXPECT_EQ(a.name, "pic.JPG");
    EXPECT_EQ(a.size, 100 + 0xab);
    EXPECT_EQ(a.kind, HorizonKind::photo);
    EXPECT_EQ(a.person, std::optional<std::string>("alice"));
    EXPECT_EQ(a.incoming, std::optional<bool>(true));
    EXPECT_EQ(a.time, 1'700'000'000);  // milliseconds cut toward zero
    EXPECT_EQ(a.thumbnail, (std::optional<Bytes>(Bytes{9, 9})));
    EXPECT_EQ(a.place, HorizonPlace::phone);
    EXPECT_TRUE(a.row.has_value());
    // These three fields come from catalogue entries, so they stay empty here, while the row is
    // what ties the tile to the stored message.
    EXPECT_FALSE(a.copy || a.file || a.text);
    EXPECT_TRUE(a.original);
    EXPECT_FALSE(a.unknown);
    EXPECT_EQ(out[1].id, "chat:bob|02|note");
    // A note has a person, so its direction is a definite false and not an empty optional; only
    // incoming records give true.
    EXPECT_EQ(out[1].incoming, std::optional<bool>(false));
    EXPECT_EQ(out[1].time, 5);
}

TEST(HorizonBoard, CataloguedEntryIdForms) {
    // Each entry drops or alters one part of the chat, message and direction triple. A full triple
    // with the "account:" prefix gives an id that is independent of the copy; when the prefix, the
    // chat or the message is missing, the id falls back to one scoped by the copy, such as
    // "copy:c1:f2".
    const std::vector<HorizonEntry> entries = {
        fileEntry("f1", "a.pdf", "account:alice", "0a", "out", 10),         // chat: form
        textEntry("account:alice", "0b", "in", 11, "hello"),                 // text: form
        fileEntry("f2", "b.pdf", "alice", "0c", "in", 12),                  // no prefix: copy: form
        fileEntry("f3", "c.pdf", std::nullopt, "0d", "in", 13),              // no chat
        textEntry(std::nullopt, std::nullopt, std::nullopt, 14, "loose"),    // copy:…:m::
        textEntry(std::nullopt, "0e", "out", 15, "note"),                    // copy:…:m:0e:out
        fileEntry("f4", "d.pdf", "account:alice", std::nullopt, "in", 16),   // no message
    };
    HorizonCatalog catalog;
    catalog.copies = {copy("c1", 100, entries)};
    const auto out = HorizonBoard::things(catalog, {}, {}, {});
    std::vector<std::string> ids;
    for (const auto& t : out) ids.push_back(t.id);
    // Both lists are sorted so that the comparison covers only the set of ids. The board itself
    // orders by time, which would put f4 with time 16 first.
    std::sort(ids.begin(), ids.end());
    // Text entries have no file id, so their fallback writes "m", the message and the direction.
    // Absent parts become empty strings but keep their colons, which is how the loose text ends up
    // as "copy:c1:m::".
    const std::vector<std::string> expected = {"chat:alice|0a|out", "copy:c1:f2",       "copy:c1:f3",
                                               "copy:c1:f4",        "copy:c1:m:0e:out",
                                               "copy:c1:m::",       "text:alice|0b|in"};
    auto sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(ids, sorted);
    for (const auto& t : out) {
        SCOPED_TRACE(t.id);
        EXPECT_EQ(t.copy, std::optional<std::string>("c1"));
        EXPECT_EQ(t.place, HorizonPlace::cloud);
        EXPECT_FALSE(t.original);
        EXPECT_FALSE(t.unknown);
        // Comparing two booleans checks both ways at once: a tile without a file id must be a
        // message, and a tile with one must not be.
        EXPECT_EQ(t.kind == HorizonKind::message, !t.file.has_value());
    }
    EXPECT_FALSE(tile(out, "copy:c1:f2").person.has_value());
    EXPECT_FALSE(tile(out, "copy:c1:f2").incoming.has_value());  // a direction without a person
    // f4 lacks only its message, so the id falls back to the copy form while person and direction
    // are still filled in. The two therefore don't depend on which id form was chosen.
    EXPECT_EQ(tile(out, "copy:c1:f4").incoming, std::optional<bool>(true));
    EXPECT_EQ(tile(out, "copy:c1:f4").person, std::optional<std::string>("alice"));
    EXPECT_EQ(tile(out, "text:alice|0b|in").text, std::optional<std::string>("hello"));
    EXPECT_EQ(tile(out, "text:alice|0b|in").kind, HorizonKind::message);
    EXPECT_EQ(tile(out, "chat:alice|0a|out").kind, HorizonKind::document);
}

// Entry and device file both resolve to "chat:alice|0a|out" and are merged field by field: name,
// kind and thumbnail follow the device file, time and size the entry.
TEST(HorizonBoard, ChatFileListedByACopyBecomesOneTile) {
    auto file = chatFile("alice", 0x0a, RecordDirection::outgoing, 50'000, "Local.PNG", "image");
    file.info.thumbnail = Bytes{1};
    auto entry = fileEntry("f1", "cloud-name.bin", "account:alice", "0a", "out", 40);
    entry.thumbnail = Bytes{2};
    HorizonCatalog catalog;
    catalog.copies = {copy("c1", 40, std::vector<HorizonEntry>{entry})};
    const auto out = HorizonBoard::things(catalog, {}, {file}, {});
    ASSERT_EQ(out.size(), 1u);
    const auto& t = out[0];
    EXPECT_EQ(t.id, "chat:alice|0a|out");
    // The set of kept copies is empty in this call, so it is the matching device file alone that
    // lifts the tile from cloud to both.
    EXPECT_EQ(t.place, HorizonPlace::both);
    EXPECT_TRUE(t.original);
    EXPECT_TRUE(t.row.has_value());
    EXPECT_EQ(t.name, "Local.PNG");
    EXPECT_EQ(t.kind, HorizonKind::photo);
    EXPECT_EQ(t.thumbnail, (std::optional<Bytes>(Bytes{1})));
    EXPECT_EQ(t.time, 40);                 // the entry's time
    EXPECT_EQ(t.size, 7);                  // the entry's size
    EXPECT_EQ(t.incoming, std::optional<bool>(false));

    // The device file without a thumbnail leaves the entry's one; a copy in
    // `gone` puts even the matched tile on the device.
    file.info.thumbnail.reset();
    // "c1" is now listed as kept and as gone at once, and gone wins. The entry still supplies its
    // thumbnail, so a gone copy changes the place of the tile without dropping its data.
    const auto gone = HorizonBoard::things(catalog, {"c1"}, {file}, {"c1"});
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].place, HorizonPlace::phone);
    EXPECT_EQ(gone[0].thumbnail, (std::optional<Bytes>(Bytes{2})));
}

// The chat "alice" without "account:" yields no person, so the entry gets a copy id although
// message, direction and name agree with the file. The device tile comes first because 50'000 ms
// is 50 s, later than the entry's 40.
TEST(HorizonBoard, UnprefixedChatNeverMatchesADeviceFile) {
    const auto file = chatFile("alice", 0x0a, RecordDirection::outgoing, 50'000, "x.png");
    HorizonCatalog catalog;
    catalog.copies = {copy("c1", 40, std::vector<HorizonEntry>{fileEntry("f1", "x.png", "alice", "0a", "out", 40)})};
    const auto out = HorizonBoard::things(catalog, {}, {file}, {});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].id, "chat:alice|0a|out");
    EXPECT_EQ(out[0].place, HorizonPlace::phone);
    EXPECT_EQ(out[1].id, "copy:c1:f1");
    EXPECT_EQ(out[1].place, HorizonPlace::cloud);
    EXPECT_FALSE(out[1].row.has_value());
}

// Both entries resolve to "chat:al|01|in" with the same time 9. The copy listed first claims the
// id and supplies all the fields checked here; the later entry adds no second tile.
TEST(HorizonBoard, SameMessageInTwoCopiesTakesTheFirst) {
    HorizonCatalog catalog;
    catalog.copies = {copy("new", 200, std::vector<HorizonEntry>{fileEntry("n", "new.pdf", "account:al", "01", "in", 9)}),
                      copy("old", 100, std::vector<HorizonEntry>{fileEntry("o", "old.pdf", "account:al", "01", "in", 9)})};
    const auto out = HorizonBoard::things(catalog, {"old"}, {}, {});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].copy, std::optional<std::string>("new"));
    EXPECT_EQ(out[0].name, "new.pdf");
    EXPECT_EQ(out[0].place, HorizonPlace::cloud);  // only "old" is kept here
}

// An absent entry list means the contents are not known and gives one tile for the whole copy,
// with the copy's own time and size. An empty list is a known, empty copy and gives none.
TEST(HorizonBoard, UnknownCopiesAndTheirZones) {
    HorizonCatalog catalog;
    catalog.copies = {copy("a", 30, std::nullopt), copy("b", 20, std::nullopt), copy("c", 10, std::nullopt),
                      copy("empty", 5, std::vector<HorizonEntry>{})};
    // Copy "a" is neither kept nor gone and stays in the cloud, "b" is kept and so in both, and
    // "c" is kept but gone, which leaves it on the phone.
    const auto out = HorizonBoard::things(catalog, {"b", "c"}, {}, {"c"});
    ASSERT_EQ(out.size(), 3u);  // the empty entry list adds nothing
    EXPECT_EQ(out[0].id, "copy:a");
    EXPECT_EQ(out[0].place, HorizonPlace::cloud);
    EXPECT_EQ(out[1].place, HorizonPlace::both);
    EXPECT_EQ(out[2].place, HorizonPlace::phone);
    for (const auto& t : out) {
        EXPECT_TRUE(t.unknown);
        EXPECT_EQ(t.kind, HorizonKind::other);
        EXPECT_TRUE(t.name.empty());
        EXPECT_EQ(t.size, 1000);
        EXPECT_FALSE(t.original);
    }
    EXPECT_EQ(out[0].time, 30);
}

TEST(HorizonBoard, UnknownCopyTileDoesNotClaimItsId) {
    // The whole-copy tile of copy "a:b" and the entry "b" of copy "a" spell
    // the same id; the whole-copy tile claims nothing, so both are shown.
    HorizonCatalog catalog;
    catalog.copies = {copy("a:b", 30, std::nullopt),
                      copy("a", 20, std::vector<HorizonEntry>{fileEntry("b", "a.pdf", {}, {}, {}, 1)})};
    const auto out = HorizonBoard::things(catalog, {}, {}, {});
    // The tiles come out in this order because the whole copy has time 30 and the entry time 1.
    // Code that looks tiles up by id has to allow for such a pair.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].id, "copy:a:b");
    EXPECT_TRUE(out[0].unknown);
    EXPECT_EQ(out[1].id, "copy:a:b");
    EXPECT_FALSE(out[1].unknown);
}

// The last argument marks the copy as the device's own. Its entry with a person counts as an
// original and sits in both places although no kept copy or device file is passed; the entry
// without a person stays a plain cloud tile.
TEST(HorizonBoard, OwnCopyMarksPersonEntriesAsOriginals) {
    HorizonCatalog catalog;
    catalog.copies = {copy("c", 10,
                           std::vector<HorizonEntry>{fileEntry("f1", "a.pdf", "account:al", "01", "in", 1),
                                                     fileEntry("f2", "b.pdf", std::nullopt, {}, {}, 1)},
                           true)};
    const auto out = HorizonBoard::things(catalog, {}, {}, {});
    ASSERT_EQ(out.size(), 2u);
    for (const auto& t : out) {
        SCOPED_TRACE(t.id);
        EXPECT_EQ(t.original, t.person.has_value());
        EXPECT_EQ(t.place, t.original ? HorizonPlace::both : HorizonPlace::cloud);
        EXPECT_FALSE(t.row.has_value());
    }
}

// The direction word is compared exactly: "IN" is not "in", so it reads as not incoming, and the
// id keeps the word as it was written.
TEST(HorizonBoard, DirectionWordsAndLaterDuplicateFiles) {
    HorizonCatalog catalog;
    catalog.copies = {copy("c", 10,
                           std::vector<HorizonEntry>{fileEntry("f1", "a", "account:p", "01", "out", 1),
                                                     fileEntry("f2", "b", "account:p", "02", "IN", 1),
                                                     fileEntry("f3", "c", "account:p", "03", "in", 1)})};
    auto first = chatFile("z", 1, RecordDirection::incoming, 1000, "first.pdf");
    auto second = chatFile("z", 1, RecordDirection::incoming, 1000, "second.pdf");
    const auto out = HorizonBoard::things(catalog, {}, {first, second}, {});
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(tile(out, "chat:p|01|out").incoming, std::optional<bool>(false));
    EXPECT_EQ(tile(out, "chat:p|02|IN").incoming, std::optional<bool>(false));
    EXPECT_EQ(tile(out, "chat:p|03|in").incoming, std::optional<bool>(true));
    EXPECT_EQ(tile(out, "chat:z|01|in").name, "first.pdf");  // the first file keeps its tile
}

// Here the entry claims the id and looks its file up by that id, where the later of two equal
// files has replaced the earlier. Without a matching entry the first file wins instead, as the
// test above shows, so the two paths differ on duplicates.
TEST(HorizonBoard, LaterFileReplacesEarlierInTheIndex) {
    auto first = chatFile("z", 1, RecordDirection::incoming, 1000, "first.pdf");
    auto second = chatFile("z", 1, RecordDirection::incoming, 1000, "second.pdf");
    HorizonCatalog catalog;
    catalog.copies = {copy("c", 10, std::vector<HorizonEntry>{fileEntry("f", "cloud.pdf", "account:z", "01", "in", 1)})};
    const auto out = HorizonBoard::things(catalog, {}, {first, second}, {});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].name, "second.pdf");
}

TEST(HorizonBoard, SortsNewestFirstThenById) {
    const std::vector<ClassicHorizonFile> files = {
        chatFile("b", 1, RecordDirection::incoming, 5'000, "1"), chatFile("a", 1, RecordDirection::incoming, 5'999, "2"),
        chatFile("c", 1, RecordDirection::incoming, 9'000, "3"), chatFile("a", 2, RecordDirection::incoming, 5'500, "4")};
    const auto out = HorizonBoard::things({}, {}, files, {});
    std::vector<std::string> ids;
    for (const auto& t : out) ids.push_back(t.id);
    // Times are cut to seconds, so 5'000, 5'999 and 5'500 all become 5 and tie. The id then
    // decides in ascending order, after "c" with time 9.
    EXPECT_EQ(ids, (std::vector<std::string>{"chat:c|01|in", "chat:a|01|in", "chat:a|02|in", "chat:b|01|in"}));
    EXPECT_TRUE(HorizonBoard::things({}, {}, {}, {}).empty());
}

TEST(HorizonBoard, PeopleShownAndZones) {
    std::vector<HorizonThing> things(5);
    things[0].id = "0", things[0].person = "bob", things[0].place = HorizonPlace::cloud;
    things[1].id = "1", things[1].place = HorizonPlace::both;
    things[2].id = "2", things[2].person = "amy", things[2].place = HorizonPlace::phone;
    things[3].id = "3", things[3].person = "bob", things[3].place = HorizonPlace::phone;
    things[4].id = "4", things[4].person = "", things[4].place = HorizonPlace::cloud;
    // Names appear once each, in order of first appearance and not sorted. A tile without a person
    // is skipped, but an empty name counts as a person.
    EXPECT_EQ(HorizonBoard::people(things), (std::vector<std::string>{"bob", "amy", ""}));
    EXPECT_TRUE(HorizonBoard::people({}).empty());
    // Every id is a single character, so joining them checks membership and order in one string
    // comparison.
    auto ids = [](const std::vector<HorizonThing>& list) {
        std::string out;
        for (const auto& t : list) out += t.id;
        return out;
    };
    EXPECT_EQ(ids(HorizonBoard::shown(things, HorizonFilter::all())), "01234");
    // Own means that no person is set at all. Tile 4 has an empty name, which is still a person,
    // and is left out.
    EXPECT_EQ(ids(HorizonBoard::shown(things, HorizonFilter::own())), "1");
    EXPECT_EQ(ids(HorizonBoard::shown(things, HorizonFilter::person("bob"))), "03");
    EXPECT_EQ(ids(HorizonBoard::shown(things, HorizonFilter::person("nobody"))), "");
    // The three zones split the list without overlap or loss: "04", "1" and "23" cover all five
    // tiles, each in input order.
    EXPECT_EQ(ids(HorizonBoard::zone(things, HorizonPlace::cloud)), "04");
    EXPECT_EQ(ids(HorizonBoard::zone(things, HorizonPlace::both)), "1");
    EXPECT_EQ(ids(HorizonBoard::zone(things, HorizonPlace::phone)), "23");
    EXPECT_EQ(HorizonFilter::person("a"), HorizonFilter::person("a"));
    // Equality includes the name and not just the sort of filter, so switching from one person to
    // another counts as a change.
    EXPECT_NE(HorizonFilter::person("a"), HorizonFilter::person("b"));
    EXPECT_NE(HorizonFilter::own(), HorizonFilter::all());
}

// A move depends on the tile's place and the direction, with up meaning toward the cloud. The
// flags matter only in some places: original decides between release and chatOriginal for both up,
// and the row decides whether phone up can upload.
TEST(HorizonBoard, MoveDecisions) {
    struct Case {
        const char* name;
        HorizonPlace place;
        bool original, row, unknown, up;
        HorizonMove expected;
    };
    using P = HorizonPlace;
    using M = HorizonMove;
    // An unknown tile can only be downloaded from the cloud; every other unknown row stays.
    // "unknown both down" stays where a known tile would give cloudRemoval, so the unknown flag
    // has to be taken into account before that answer is given.
    const Case cases[] = {
        {"cloud up", P::cloud, false, false, false, true, M::stay},
        {"cloud down", P::cloud, false, false, false, false, M::download},
        {"both up, copy", P::both, false, false, false, true, M::release},
        {"both up, original", P::both, true, true, false, true, M::chatOriginal},
        {"both down", P::both, false, false, false, false, M::cloudRemoval},
        {"both down, original", P::both, true, true, false, false, M::cloudRemoval},
        {"phone up with row", P::phone, true, true, false, true, M::upload},
        {"phone up without row", P::phone, false, false, false, true, M::stay},
        {"phone down", P::phone, true, true, false, false, M::stay},
        {"unknown cloud down", P::cloud, false, false, true, false, M::download},
        {"unknown cloud up", P::cloud, false, false, true, true, M::stay},
        {"unknown both up", P::both, false, false, true, true, M::stay},
        {"unknown both down", P::both, false, false, true, false, M::stay},
        {"unknown phone down", P::phone, false, false, true, false, M::stay},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HorizonThing t;
        t.place = c.place;
        t.original = c.original;
        // A default StoredMessage is enough, since these cases turn on whether a row is present
        // and not on what it holds.
        if (c.row) t.row = StoredMessage{};
        t.unknown = c.unknown;
        EXPECT_EQ(HorizonBoard::move(t, c.up), c.expected);
    }
}

}  // namespace
}  // namespace qel
