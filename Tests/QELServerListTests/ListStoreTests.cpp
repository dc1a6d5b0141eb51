/*
 * Exercises a store that keeps signed server lists and revocations as files in one directory,
 * against a real temporary directory. Test data flows from makeList, which builds a list, through
 * fileOf, which signs it, into accept, or through storeRaw and writeRaw straight onto the disk to
 * stage what the next open will find. Time is passed into each call as a number, so waits of days
 * are tested without a real clock. A store answers accept, revoke and effective only after open
 * has succeeded, and most scenarios end in expectReopenHolds, which checks that memory and disk
 * tell the same story.
 */
#include "QELServerList/ListStore.h"

#include "SignedDocuments.h"

#include "QELServerList/DiskListStoreFiles.h"
#include "QELServerList/ListStoreFileError.h"
#include "QELWire/Binary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace qel {
namespace {

namespace fs = std::filesystem;
using test::errorOf;
using Object = CanonicalValue::Object;
using Array = CanonicalValue::Array;
using FileCode = ListStoreFileError::Code;

constexpr std::int64_t day = EffectiveList::secondsPerDay;
constexpr std::int64_t t0 = 1700000000;

// Owns a unique temporary directory for one test and deletes it with everything inside when the
// object goes out of scope.
class Folder {
public:
    Folder() {
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // string, and path_ is taken from it only after the call.
        std::string pattern = (fs::temp_directory_path() / "qel-store-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        path_ = pattern;
    }
    ~Folder() {
        std::error_code ec;
        // The error_code overload reports trouble through ec instead of throwing, which matters
        // because an exception leaving a destructor would end the test program.
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The real directory behind switches that fail chosen operations on
// chosen names, and a log of what was written and removed.
class FlakyFiles final : public ListStoreFiles {
public:
    explicit FlakyFiles(const fs::path& directory) : disk_(directory, ListFileProtection::noProtection) {}

    // Each set holds file names whose operation is to fail, or one of the two patterns that hits
    // understands. Tests assign whole sets, which replaces the earlier switches of that kind.
    std::set<std::string> failReads;
    std::set<std::string> failWrites;
    std::set<std::string> failRemoves;
    bool failNames = false;
    // Both logs run on for the life of the object; heal leaves them alone. A test that wants to
    // see only the effects of its next step clears them first.
    std::vector<std::string> written;
    std::vector<std::string> removed;

    // Matches every name.
    static constexpr const char* any = "*";

    void heal() {
        failReads.clear();
        failWrites.clear();
        failRemoves.clear();
        failNames = false;
    }

    Bytes read(const std::string& name) override {
        if (hits(failReads, name)) throw ListStoreFileError(FileCode::unavailable);
        return disk_.read(name);
    }
    void write(const std::string& name, ByteView data) override {
        if (hits(failWrites, name)) throw ListStoreFileError(FileCode::unavailable);
        // The log entry comes after the disk call, so a write that throws, by a switch or by the
        // disk itself, is never logged. remove keeps the same order.
        disk_.write(name, data);
        written.push_back(name);
    }
    void remove(const std::string& name) override {
        if (hits(failRemoves, name)) throw ListStoreFileError(FileCode::unavailable);
        disk_.remove(name);
        removed.push_back(name);
    }
    std::vector<std::string> names() override {
        if (failNames) throw ListStoreFileError(FileCode::unavailable);
        return disk_.names();
    }

private:
    // Matches an exact name, the wildcard, or the literal entry "list-*", which stands for names
    // beginning with "list-". No other patterns are expanded: "list-a*" would match only a file of
    // exactly that name.
    static bool hits(const std::set<std::string>& names, const std::string& name) {
        return names.contains(name) || names.contains(any) ||
               (names.contains("list-*") && name.starts_with("list-"));
    }
    DiskListStoreFiles disk_;
};

const ReleaseKeyset& releaseKeyset() {
    // Built on first use and kept until the program ends, so references to it stay valid,
    // including the address the overflow test wraps in a span.
    static const ReleaseKeyset keyset = test::keyset(3, 2);
    return keyset;
}
// Has to equal the wait the fixture's store applies. A list first seen at t0 is still pending at
// t0 + delay - 1 and in force at t0 + delay.
const std::int64_t delay = 3 * day;

// A list of `count` servers under `seq`; different counts give different
// lists of one seq.
ServerList makeList(std::int64_t seq, std::size_t count = 3) {
    return ServerList(CanonicalValue(test::listValue(count, seq)));
}

// Signs with the test signers at the given indexes. Two signatures are enough for this keyset, so
// the default verifies, while {0} alone gives a signature error.
Bytes fileOf(const ServerList& list, const std::vector<std::size_t>& signers = {0, 1}) {
    return test::listFile(list.canonical(), signers);
}

// The list every fixture store is built with: seq 1 and the default three servers. makeList(1) is
// therefore the same list, and makeList(1, 2) is a different one under the same seq.
const ServerList& baked() {
    static const ServerList list = makeList(1);
    return list;
}

// Keeps the order of the sightings, so comparisons against a literal vector also check that the
// store holds its lists in ascending seq.
std::vector<std::int64_t> seqs(const std::vector<ListSighting>& sightings) {
    std::vector<std::int64_t> out;
    for (const ListSighting& s : sightings) out.push_back(s.list.seq());
    return out;
}

std::set<std::string> listFiles(const fs::path& directory) {
    std::set<std::string> out;
    // The store's directory may not have been created yet, and directory_iterator would throw on a
    // missing path, so that case counts as no files.
    if (!fs::exists(directory)) return out;
    for (const auto& e : fs::directory_iterator(directory)) {
        const std::string name = e.path().filename().string();
        // Looks at the prefix only, so leftovers with a malformed list name show up too and make
        // an exact comparison with namesOf fail.
        if (name.starts_with("list-")) out.insert(name);
    }
    return out;
}

std::set<std::string> namesOf(const std::vector<ListSighting>& sightings) {
    std::set<std::string> out;
    for (const ListSighting& s : sightings) out.insert(ListStore::fileName(s.list.fingerprint()));
    return out;
}

// Runs the call and returns the code of the ListStoreError it must throw. Any other exception
// passes through, so a verifier's WireError is not mistaken for a store error; those go through
// errorOf.
ListStoreError::Code storeError(const std::function<void()>& call) {
    try {
        call();
    } catch (const ListStoreError& e) {
        return e.code();
    }
    // Reached only when the call returned normally. Throwing here makes the test fail instead of
    // handing back some arbitrary code.
    throw std::logic_error("no ListStoreError");
}

// GoogleTest builds a new fixture for each test, so none inherits files or memory from another.
// Members are initialised in declaration order and each uses the one before it; destruction runs
// backwards, so the folder is deleted last.
class ListStoreTest : public ::testing::Test {
protected:
    Folder folder;
    // A subfolder that does not exist yet, which lets a test see whether the store creates it.
    fs::path directory = folder.path() / "servers";
    std::shared_ptr<FlakyFiles> files = std::make_shared<FlakyFiles>(directory);
    ListStore store{files, baked(), releaseKeyset()};

    // A second store on the same directory, opened a little later, must
    // hold exactly what this one holds, and the directory exactly the files
    // its lists use.
    void expectReopenHolds(std::int64_t now) {
        SCOPED_TRACE("reopen");
        // Reads through its own plain DiskListStoreFiles, so failure switches still set on files
        // do not disturb this check and its operations do not appear in the logs.
        ListStore again(std::make_shared<DiskListStoreFiles>(directory, ListFileProtection::noProtection), baked(),
                        releaseKeyset());
        EXPECT_EQ(again.open(now + 1), store.condition());
        // ASSERT leaves only this helper, not the calling test, but it protects the loop below
        // from indexing past the end of the shorter vector.
        ASSERT_EQ(again.stored().size(), store.stored().size());
        for (std::size_t n = 0; n < store.stored().size(); ++n) {
            EXPECT_EQ(again.stored()[n].list, store.stored()[n].list);
            // The second open runs one second later, so a first-seen time that was made up again
            // on opening, rather than read from disk, would differ here.
            EXPECT_EQ(again.stored()[n].seen, store.stored()[n].seen);
        }
        EXPECT_EQ(again.memory(), store.memory());
        EXPECT_EQ(listFiles(directory), namesOf(store.stored()));
    }

    // Puts bytes on disk behind the store's back, creating the directory if needed. The store
    // learns of them only at its next open or reset.
    void writeRaw(const std::string& name, const Bytes& bytes) {
        fs::create_directories(directory);
        DiskListStoreFiles(directory, ListFileProtection::noProtection).write(name, bytes);
    }
    // Writes the list file under its proper name but leaves the pointer file alone. If a pointer
    // file exists and does not name the list, the next open treats it as an orphan and removes it.
    void storeRaw(const ServerList& list) { writeRaw(ListStore::fileName(list.fingerprint()), fileOf(list)); }

    // Accepts lists seq first..last, list k first seen at t0 + k days.
    void acceptRange(std::int64_t first, std::int64_t last) {
        for (std::int64_t seq = first; seq <= last; ++seq) {
            // The exact result is asserted, so this works only while nothing has to be refused as
            // full. Seq 2 is seen at t0 + 2 days and so comes into force at t0 + 2 days + delay.
            ASSERT_EQ(store.accept(fileOf(makeList(seq)), t0 + seq * day), ListAcceptance::newList) << seq;
        }
    }

    // Builds a revocation file signed by signers 0 and 1 that names lists and release keys by
    // fingerprint. With no arguments it is a valid file that revokes nothing.
    Bytes revocationOf(const std::vector<Bytes>& lists, const std::vector<Fingerprint>& keys = {}) {
        Array listArray, keyArray;
        std::vector<std::string> listHex, keyHex;
        for (const Bytes& l : lists) listHex.push_back(Hex::encode(l));
        for (const Fingerprint& k : keys) keyHex.push_back(k.hex());
        // Sorting the hex strings makes the document independent of the order in which a test
        // names its fingerprints.
        std::sort(listHex.begin(), listHex.end());
        std::sort(keyHex.begin(), keyHex.end());
        for (const std::string& h : listHex) listArray.emplace_back(h);
        for (const std::string& h : keyHex) keyArray.emplace_back(h);
        const Object doc{{"digests", Array{}}, {"issued", t0}, {"keys", keyArray}, {"kind", "revoked"},
                         {"lists", listArray}, {"notes", ""}, {"product", "Yelto"}, {"sha256", Array{}}, {"v", 2}};
        return test::revocationFile(doc, {0, 1});
    }
};

TEST_F(ListStoreTest, FreshDirectory) {
    EXPECT_EQ(store.condition(), ListStoreCondition::unavailable);
    // Before the first open each of these calls is refused, even with validly signed input,
    // because the store does not know yet what the disk remembers.
    EXPECT_EQ(storeError([&] { store.effective(t0, {}, {}); }), ListStoreError::Code::unavailable);
    EXPECT_EQ(storeError([&] { store.accept(fileOf(makeList(2)), t0); }), ListStoreError::Code::unavailable);
    EXPECT_EQ(storeError([&] { store.revoke(revocationOf({}), t0); }), ListStoreError::Code::unavailable);

    EXPECT_EQ(store.open(t0), ListStoreCondition::ready);
    // Opening an empty place must leave no trace: no file is written and even the directory is not
    // created.
    EXPECT_TRUE(files->written.empty());
    EXPECT_FALSE(fs::exists(directory));
    ASSERT_EQ(store.history().size(), 1u);
    EXPECT_EQ(store.history()[0].list, baked());
    // The baked list has no first-seen time, and it is in force at once without any wait.
    EXPECT_FALSE(store.history()[0].seen.has_value());
    EXPECT_EQ(store.effective(t0, {}, {}).seq(), std::optional<std::int64_t>(1));
    // With nothing stored there is no recorded time to be behind, so even clock 0 is accepted.
    EXPECT_FALSE(store.clockBehind(0));
}

TEST_F(ListStoreTest, AcceptanceOutcomes) {
    ASSERT_EQ(store.open(t0), ListStoreCondition::ready);
    // One accept call with its expected answer and the seqs stored afterwards. The steps share one
    // store and build on each other, so their order matters: seq 3 is "older" only because seq 5
    // went in before it.
    struct Step {
        const char* name;
        Bytes file;
        ListAcceptance expected;
        std::vector<std::int64_t> stored;
    };
    const Step steps[] = {
        {"the baked list's own file", fileOf(baked()), ListAcceptance::known, {}},
        {"another list under the baked seq", fileOf(makeList(1, 2)), ListAcceptance::clash, {}},
        {"a newer list", fileOf(makeList(5)), ListAcceptance::newList, {5}},
        {"the same list signed by others", fileOf(makeList(5), {1, 2}), ListAcceptance::known, {5}},
        {"an older list than the newest held", fileOf(makeList(3)), ListAcceptance::older, {5}},
        {"another list under a stored seq", fileOf(makeList(5, 2)), ListAcceptance::clash, {5}},
        {"a newer one again", fileOf(makeList(6)), ListAcceptance::newList, {5, 6}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(store.accept(step.file, t0 + 10), step.expected);
        EXPECT_EQ(seqs(store.stored()), step.stored);
        // Repeated after each step, so a refused file that still left something on disk is caught
        // at the step that caused it.
        expectReopenHolds(t0 + 10);
    }
    EXPECT_EQ(rawValue(ListAcceptance::newList), "new");
    // The text form converts back to the same value, and the match is case-sensitive: "New" gives
    // no value.
    EXPECT_EQ(listAcceptance("new"), ListAcceptance::newList);
    EXPECT_FALSE(listAcceptance("New").has_value());

    // A file that does not verify passes the verifier's error and stores nothing.
    EXPECT_EQ(errorOf([&] { store.accept(fileOf(makeList(9), {0}), t0); }), WireError::signature);
    EXPECT_EQ(errorOf([&] { store.accept(bytesOf("QEL-SERVERS-1\n"), t0); }), WireError::format);
    EXPECT_EQ(seqs(store.stored()), (std::vector<std::int64_t>{5, 6}));
    expectReopenHolds(t0 + 10);
}

TEST_F(ListStoreTest, DelayOnTheGivenClock) {
    ASSERT_EQ(store.open(t0), ListStoreCondition::ready);
    ASSERT_EQ(store.accept(fileOf(makeList(5)), t0), ListAcceptance::newList);
    // One second before the wait ends the baked list is still in force and seq 5 is reported as
    // pending. At exactly t0 + delay it takes over, so the boundary itself counts as waited.
    const EffectiveList waiting = store.effective(t0 + delay - 1, {}, {});
    EXPECT_EQ(waiting.seq(), std::optional<std::int64_t>(1));
    EXPECT_EQ(waiting.pending(), std::vector<std::int64_t>{5});
    EXPECT_EQ(store.effective(t0 + delay, {}, {}).seq(), std::optional<std::int64_t>(5));
}

TEST_F(ListStoreTest, ClockGoingBack) {
    ASSERT_EQ(store.open(t0), ListStoreCondition::ready);
    ASSERT_EQ(store.accept(fileOf(makeList(5)), t0 + 1000), ListAcceptance::newList);
    // Accepted while the clock reads 1000 seconds earlier than for seq 5. The store raises the
    // first-seen time to the latest one held, so times never fall as seq rises.
    ASSERT_EQ(store.accept(fileOf(makeList(6)), t0), ListAcceptance::newList);
    EXPECT_EQ(store.stored().back().seen, std::optional<std::int64_t>(t0 + 1000));
    EXPECT_TRUE(store.clockBehind(t0));
    EXPECT_FALSE(store.clockBehind(t0 + 1000));
    // The wait of the newer list still counts from the later time.
    EXPECT_EQ(store.effective(t0 + delay + 999, {}, {}).seq(), std::optional<std::int64_t>(1));
    // Both lists end their wait at this second, since both carry t0 + 1000, and the higher seq
    // wins.
    EXPECT_EQ(store.effective(t0 + delay + 1000, {}, {}).seq(), std::optional<std::int64_t>(6));
    expectReopenHolds(t0);
}

TEST_F(ListStoreTest, EvictionOrder) {
    ASSERT_EQ(store.open(t0), ListStoreCondition::ready);
    acceptRange(2, 8);
    ASSERT_EQ(store.stored().size(), 7u);
    // With 7 stored a newer list goes in without eviction.
    ASSERT_EQ(store.accept(fileOf(makeList(9)), t0 + 9 * day), ListAcceptance::newList);
    EXPECT_EQ(store.stored().size(), 8u);
    // The log is emptied here so that the later check sees only the removal caused by accepting
    // seq 10.
    files->removed.clear();

    // All eight are still waiting: none may go, and nothing is written.
    const std::set<std::string> before = listFiles(directory);
    files->written.clear();
    // At t0 + 4 days even seq 2, seen at t0 + 2 days, has a day left to wait. The baked list is in
    // force, and evicting a waiting list would lose one that may still take over.
    EXPECT_EQ(store.accept(fileOf(makeList(10)), t0 + 4 * day), ListAcceptance::full);
    EXPECT_TRUE(files->written.empty());
    EXPECT_EQ(listFiles(directory), before);

    // Once seq 5 is in force, 2, 3 and 4 may go, the oldest first.
    const std::int64_t now = t0 + 5 * day + delay;
    // Seq 5 was seen at t0 + 5 days, so its wait ends exactly now, while seq 6 needs one more day.
    // Only lists below the one in force are free to go, and one eviction brings eight back to
    // seven before seq 10 goes in.
    ASSERT_EQ(store.effective(now, {}, {}).seq(), std::optional<std::int64_t>(5));
    ASSERT_EQ(store.accept(fileOf(makeList(10)), now), ListAcceptance::newList);
    EXPECT_EQ(seqs(store.stored()), (std::vector<std::int64_t>{3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(files->removed, std::vector<std::string>{ListStore::fileName(makeList(2).fingerprint())});
    expectReopenHolds(now);
}

TEST_F(ListStoreTest, StoredCopyOfTheBakedListGoesFirst) {
    // A copy of the baked list found on disk is stored beside seqs 2..8.
    storeRaw(baked());
    // There is no pointer file yet, so open takes up the list file it finds instead of treating it
    // as an orphan.
    ASSERT_EQ(store.open(t0), ListStoreCondition::ready);
    ASSERT_EQ(seqs(store.stored()), std::vector<std::int64_t>{1});
    acceptRange(2, 8);
    const std::int64_t now = t0 + 8 * day + delay;
    // By now seq 8 is in force and the store holds eight lists, seqs 1 to 8. The copy of seq 1 is
    // the one to give up, since the store has the baked list built in anyway.
    ASSERT_EQ(store.accept(fileOf(makeList(9)), now), ListAcceptance::newList);
    EXPECT_EQ(seqs(store.stored()), (std::vector<std::int64_t>{2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_FALSE(listFiles(directory).contains(ListStore::fileName(baked().fingerprint())));
    expectReopenHolds(now);
}

TEST_F(ListStoreTest, BakedCopyGoesBeforeOlderLists) {
    // The baked list is seq 5 here; lists 2..4 found on disk are older.
    const ServerList five = makeList(5);
    for (std::int64_t seq : {2, 3, 4}) storeRaw(makeList(seq));
    storeRaw(five);
    // A second store on the same directory with seq 5 as its baked list. The fixture's own store
    // stays unopened in this test.
    ListStore high(files, five, releaseKeyset());
    ASSERT_EQ(high.open(t0), ListStoreCondition::ready);
    ASSERT_EQ(seqs(high.stored()), (std::vector<std::int64_t>{2, 3, 4, 5}));
    for (std::int64_t seq = 6; seq <= 9; ++seq) {
        ASSERT_EQ(high.accept(fileOf(makeList(seq)), t0), ListAcceptance::newList);
    }
    // Seqs 2 to 9 fill all eight places, and 6 to 9 are still waiting. The copy of seq 5 goes
    // although 2, 3 and 4 are older, because dropping a duplicate of the baked list loses nothing.
    ASSERT_EQ(high.accept(fileOf(makeList(10)), t0), ListAcceptance::newList);
    EXPECT_EQ(seqs(high.stored()), (std::vector<std::int64_t>{2, 3, 4, 6, 7, 8, 9, 10}));
    EXPECT_FALSE(fs::exists(directory / ListStore::fileName(five.fingerprint())));
}

TEST_F(ListStoreTest, TenStoredListsNeedThreeEvictions) {
    std::vector<ListSighting> ten;
    for (std::int64_t seq = 2; seq <= 11; ++seq) {
        const ServerList list = makeList(seq);
        storeRaw(list);
        ten.push_back({list, t0});
    }
    // The pointer file names all ten, seen at t0. Opening does not trim them to eight; the limit
    // is applied only when a new list is accepted.
    writeRaw(std::string(ListStore::pointerName), ListStore::encodePointer(ten));
    ASSERT_EQ(store.open(t0), ListStoreCondition::ready);
    EXPECT_EQ(store.stored().size(), 10u);
    files->written.clear();

    // All waiting: full.
    EXPECT_EQ(store.accept(fileOf(makeList(12)), t0), ListAcceptance::full);
    EXPECT_TRUE(files->written.empty());
    // Seq 11 in force: 2, 3 and 4 go.
    ASSERT_EQ(store.accept(fileOf(makeList(12)), t0 + delay), ListAcceptance::newList);
    // Ten held plus one new makes eleven, so three must go to end at eight. Seq 12 is not in force
    // itself yet; seq 11 is, which frees the lists below it.
    EXPECT_EQ(seqs(store.stored()), (std::vector<std::int64_t>{5, 6, 7, 8, 9, 10, 11, 12}));
    expectReopenHolds(t0 + delay);
}

TEST_F(ListStoreTest, PointerFileRepairs) {
    ASSERT_EQ(store.open(t0), ListStoreCondition::ready);
    acceptRange(2, 4);
    const std::string two = ListStore::fileName(makeList(2).fingerprint());
    const std::string three = ListStore::fileName(makeList(3).fingerprint());

    // A line naming a missing file is dropped and the file rewritten.
    fs::remove(directory / two);
    files->written.clear();
    EXPECT_EQ(store.open(t0 + 50 * day), ListStoreCondition::ready);
    EXPECT_EQ(seqs(store.stored()), (std::vector<std::int64_t>{3, 4}));
    // Only the pointer file is written; the list files that are still good are not rewritten.
    EXPECT_EQ(files->written, std::vector<std::string>{"index"});
    expectReopenHolds(t0 + 50 * day);

    // A list file no line names is removed; a damaged line is dropped.
    storeRaw(makeList(7));
    const Bytes raw = DiskListStoreFiles(directory, ListFileProtection::noProtection).read("index");
    const std::string pointer(textOf(raw));
    // The valid lines stay in front of the bad one. One unreadable line costs only itself, unlike
    // a bad header, which makes the whole file useless.
    writeRaw("index", bytesOf(pointer + "x y z\n"));
    EXPECT_EQ(store.open(t0 + 50 * day), ListStoreCondition::ready);
    EXPECT_EQ(seqs(store.stored()), (std::vector<std::int64_t>{3, 4}));
    // The removed log has not been cleared in this test, so this also shows that nothing was
    // removed earlier. Seq 2 was deleted directly through the file system and does not count.
    EXPECT_EQ(files->removed, std::vector<std::string>{ListStore::fileName(makeList(7).fingerprint())});
    expectReopenHolds(t0 + 50 * day);

    // A damaged pointer file is rebuilt from every valid list file, each
    // seen now; a file under another list's name and an unsigned one are
    // skipped and removed.
    const ServerList wrong = makeList(8);
    writeRaw(ListStore::fileName(wrong.fingerprint()), fileOf(makeList(9)));
    writeRaw(ListStore::fileName(makeList(10).fingerprint()), fileOf(makeList(10), {0}));
    // The carriage return alone makes the header line wrong, so the file counts as damaged as a
    // whole.
    writeRaw("index", bytesOf("QEL-SERVERS-INDEX-1\r\n"));
    writeRaw("notes.txt", bytesOf("kept"));
    const std::int64_t later = t0 + 60 * day;
    EXPECT_EQ(store.open(later), ListStoreCondition::ready);
    EXPECT_EQ(seqs(store.stored()), (std::vector<std::int64_t>{3, 4}));
    // The original times went with the pointer file, so the wait of each list starts again from
    // this open. That errs towards waiting longer, never shorter.
    for (const ListSighting& s : store.stored()) EXPECT_EQ(s.seen, std::optional<std::int64_t>(later));
    EXPECT_EQ(listFiles(directory), (std::set<std::string>{three, ListStore::fileName(makeList(4).fingerprint())}));
    // Cleaning up touches list files only; a file with an unrelated name survives.
    EXPECT_TRUE(fs::exists(directory / "notes.txt"));
    const auto lines = ListStore::parsePointer(DiskListStoreFiles(directory, ListFileProtection::noProtection).read("index"));
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(lines->size(), 2u);
    expectReopenHolds(later);

    // Without a pointer file the lists found are written into a new one.
    fs::remove(directory / "index");
    files->written.clear();
    EXPECT_EQ(store.open(later + 5), ListStoreCondition::ready);
    EXPECT_EQ(seqs(store.stored()), (std::vector<std::int64_t>{3, 4}));
    EXPECT_EQ(store.stored()[0].seen, std::optional<std::int64_t>(later + 5));
    EXPECT_EQ(files->written, std::vector<std::string>{"index"});
    expectReopenHolds(later + 5);

    // A pointer file with the header alone makes every list file an orphan.
    writeRaw("index", ListStore::encodePointer({}));
    EXPECT_EQ(store.open(later), ListStoreCondition::ready);
    EXPECT_TRUE(store.stored().empty());
    EXPECT_TRUE(listFiles(directory).empty());
}

TEST_F(ListStoreTest, OrphansWaitWhileThePointerFileCannotBeRewritten) {
    ASSERT_EQ(store.open(t0), ListStoreCondition::ready);
    acceptRange(2, 3);
    const std::string two = ListStore::fileName(makeList(2).fingerprint());
    // The old pointer file still names seq 2, whose file went bad.
    writeRaw(two, fileOf(makeList(2), {0}));
    files->failWrites = {"index"};
    // The failed rewrite does not stop the open: memory already holds the right lists. The bad
    // file must stay, though, as long as the pointer file on disk still names it.
    EXPECT_EQ(store.open(t0), ListStoreCondition::ready);
    EXPECT_EQ(seqs(store.stored()), std::vector<std::int64_t>{3});
    EXPECT_TRUE(fs::exists(directory / two));
    files->heal();
    // Now the pointer file can be rewritten without seq 2, and only then is the file itself
    // removed.
    EXPECT_EQ(store.open(t0), ListStoreCondition::ready);
    EXPECT_FALSE(fs::exists(directory / two));
    expectReopenHolds(t0);
}

TEST_F(ListStoreTest, OnlyExactListFileNamesCount) {
    const ServerList five = makeList(5);
    const std::string hex = Hex::encode(five.fingerprint());
    std::string upper = hex;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
    // In turn: upper-case hex, one digit too few, a trailing suffix, a cut extension and an extra
    // prefix. All hold a validly signed list, so only the name can be the reason to pass them
    // over.
    const std::vector<std::string> others = {"list-" + upper + ".qelsrv", "list-" + hex.substr(1) + ".qelsrv",
                                             "list-" + hex + ".qelsrv.tmp", "list-" + hex + ".qelsr",
                                             "xlist-" + hex + ".qelsrv"};
    for (const std::string& name : others) writeRaw(name, fileOf(five));
    EXPECT_EQ(store.open(t0), ListStoreCondition::ready);
    EXPECT_TRUE(store.stored().empty());
    // Files with such names are ignored, not cleaned up, since only exact list names belong to the
    // store.
    for (const std::string& name : others) EXPECT_TRUE(fs::exists(directory / name)) << name;
    storeRaw(five);
    // The list is taken up rather than removed as an orphan, so the first open, which found no
    // lists, cannot have left an empty pointer file behind.
    EXPECT_EQ(store.open(t0), ListStoreCondition::ready);
    EXPECT_EQ(seqs(store.stored()), std::vector<std::int64_t>{5});
}

TEST_F(ListStoreTest, RepeatedPointerLinesKeepTheLaterTime) {
    const ServerList five = makeList(5);
    storeRaw(five);
    // The latest time stands in the middle line, so neither keeping the first line nor keeping the
    // last would give t0 + 9.
    writeRaw("index", ListStore::encodePointer(std::vector<ListSighting>{{five, t0}, {five, t0 + 9}, {five, t0 + 3}}));
    ASSERT_EQ(store.open(t0), ListStoreCondition::ready);
    ASSERT_EQ(store.stored().size(), 1u);
    EXPECT_EQ(store.stored()[0].seen, std::optional<std::int64_t>(t0 + 9));
    expectReopenHolds(t0);
}

TEST_F(ListStoreTest, FailuresBetweenListAndPointerFile) {
    ASSERT_EQ(store.open(t0), ListStoreCondition::ready);
    acceptRange(2, 3);
    const std::string four = ListStore::fileName(makeList(4).fingerprint());

    // The list file cannot be written: nothing changes.
    files->failWrites = {"list-*"};
    EXPECT_EQ(storeError([&] { store.accept(fileOf(makeList(4)), t0); }), ListStoreError::Code::unavailable);
    EXPECT_EQ(seqs(store.stored()), (std::vector<std::int64_t>{2, 3}));
    // The failure switch is still set here; the check works because the reopened store reads the
    // disk directly.
    expectReopenHolds(t0);

    // The pointer file cannot be written: the list file is taken back.
    files->failWrites = {"index"};
    EXPECT_EQ(storeError([&] { store.accept(fileOf(makeList(4)), t0); }), ListStoreError::Code::unavailable);
    EXPECT_EQ(seqs(store.stored()), (std::vector<std::int64_t>{2, 3}));
    // The list file is written before the pointer file, so at this point it already existed and
    // had to be deleted again to match the unchanged pointer file.
    EXPECT_FALSE(fs::exists(directory / four));

    // And when taking it back fails too, the orphan waits for the next open.
    files->failRemoves = {four};
    EXPECT_EQ(storeError([&] { store.accept(fileOf(makeList(4)), t0); }), ListStoreError::Code::unavailable);
    EXPECT_TRUE(fs::exists(directory / four));
    files->failWrites.clear();
    files->failRemoves.clear();
    // The pointer file never named seq 4, so open finds an orphan, removes it and does not take it
    // for an accepted list.
    EXPECT_EQ(store.open(t0), ListStoreCondition::ready);
    EXPECT_EQ(seqs(store.stored()), (std::vector<std::int64_t>{2, 3}));
    EXPECT_FALSE(fs::exists(directory / four));
    expectReopenHolds(t0);
}

TEST_F(ListStoreTest, UnreadableDirectory) {
    ASSERT_EQ(store.open(t0), ListStoreCondition::ready);
    acceptRange(2, 3);
    // Each case makes a different read of open fail. The store must not take "cannot be read" for
    // "not there", or it would drop lists or forget revocations.
    struct Case {
        const char* name;
        std::function<void(FlakyFiles&)> fail;
    };
    const Case cases[] = {
        {"state file", [](FlakyFiles& f) { f.failReads = {"revoked"}; }},
        {"listing", [](FlakyFiles& f) { f.failNames = true; }},
        {"pointer file", [](FlakyFiles& f) { f.failReads = {"index"}; }},
        {"a list file", [](FlakyFiles& f) { f.failReads = {"list-*"}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.fail(*files);
        EXPECT_EQ(store.open(t0), ListStoreCondition::unavailable);
        // A failed open leaves the lists from the last good one in memory, but accept and revoke
        // are refused until an open succeeds again.
        EXPECT_EQ(seqs(store.stored()), (std::vector<std::int64_t>{2, 3}));
        EXPECT_EQ(storeError([&] { store.accept(fileOf(makeList(4)), t0); }), ListStoreError::Code::unavailable);
        EXPECT_EQ(storeError([&] { store.revoke(revocationOf({}), t0); }), ListStoreError::Code::unavailable);
        files->heal();
        EXPECT_EQ(store.open(t0), ListStoreCondition::ready);
        expectReopenHolds(t0);
    }
}

TEST_F(ListStoreTest, RevokingAStoredList) {
    ASSERT_EQ(store.open(t0), ListStoreCondition::ready);
    acceptRange(2, 4);
    const ServerList three = makeList(3);
    EXPECT_EQ(store.revoke(revocationOf({three.fingerprint()}), t0), ListStoreCondition::ready);
    EXPECT_EQ(seqs(store.stored()), (std::vector<std::int64_t>{2, 4}));
    EXPECT_FALSE(fs::exists(directory / ListStore::fileName(three.fingerprint())));
    EXPECT_EQ(store.revokedLists(), std::set<Bytes>{three.fingerprint()});
    // A copy was held when it was revoked, so its revocation is never forgotten.
    EXPECT_EQ(store.pinnedLists(), std::set<Bytes>{three.fingerprint()});
    // The file is properly signed, so it is the remembered fingerprint that makes it fail, and the
    // error comes from the verifier, not from the store.
    EXPECT_EQ(errorOf([&] { store.accept(fileOf(three), t0); }), WireError::revoked);
    expectReopenHolds(t0);

    // A copy brought back onto the disk is skipped and removed.
    storeRaw(three);
    // The pointer file names the revoked list again and leaves out seq 2. Open drops seq 3 as
    // revoked and seq 2 as an orphan, so one list file is left.
    writeRaw("index", ListStore::encodePointer(std::vector<ListSighting>{{three, t0}, {makeList(4), t0 + 4 * day}}));
    EXPECT_EQ(store.open(t0), ListStoreCondition::ready);
    EXPECT_EQ(seqs(store.stored()), std::vector<std::int64_t>{4});
    EXPECT_TRUE(listFiles(directory).size() == 1);

    // A revocation file that does not verify changes nothing.
    const RevocationMemory before = store.memory();
    EXPECT_EQ(errorOf([&] { store.revoke(bytesOf("QEL-REVOKED-2\n"), t0); }), WireError::format);
    EXPECT_EQ(store.memory(), before);
}

TEST_F(ListStoreTest, RevokingTheBakedListAndReleaseKeys) {
    ASSERT_EQ(store.open(t0), ListStoreCondition::ready);
    acceptRange(2, 2);
    const Fingerprint key = test::signer(2).fingerprint();
    const Fingerprint foreign = test::stranger().fingerprint();
    // Withdrawing a key takes the threshold of cosigners (two).
    EXPECT_EQ(store.revoke(revocationOf({baked().fingerprint()}, {key, foreign}), t0), ListStoreCondition::ready);
    EXPECT_TRUE(store.bakedRevoked());
    // With the baked list revoked, the history starts at the stored seq 2 and no longer has an
    // entry without a first-seen time.
    EXPECT_EQ(seqs(store.history()), std::vector<std::int64_t>{2});
    EXPECT_TRUE(store.pinnedLists().contains(baked().fingerprint()));
    // Only the store's own release keys are remembered.
    EXPECT_EQ(store.revoked(), std::unordered_set<Fingerprint>{key});
    expectReopenHolds(t0);
    // A list signed with the withdrawn key no longer counts it.
    EXPECT_EQ(errorOf([&] { store.accept(fileOf(makeList(3), {0, 2}), t0); }), WireError::revoked);
    EXPECT_EQ(store.accept(fileOf(makeList(3), {0, 1}), t0), ListAcceptance::newList);
}

TEST_F(ListStoreTest, OpenPinsRevokedListsStillHeld) {
    // A state file that remembers the baked list and seq 3 as revoked
    // without pinning them, while a copy of seq 3 is still on disk.
    const ServerList three = makeList(3);
    const ServerList four = makeList(4);
    RevocationMemory memory;
    // Seq 4 is revoked too but held nowhere. It is the counterexample: it must not end up among
    // the pinned lists, while the baked list counts as held without any file.
    memory.lists = {four.fingerprint(), baked().fingerprint(), three.fingerprint()};
    writeRaw("revoked", ListStore::encodeRevocations(memory));
    storeRaw(three);
    EXPECT_EQ(store.open(t0), ListStoreCondition::ready);
    EXPECT_TRUE(store.stored().empty());
    EXPECT_TRUE(store.bakedRevoked());
    EXPECT_TRUE(store.history().empty());
    EXPECT_EQ(store.pinnedLists(), (std::set<Bytes>{baked().fingerprint(), three.fingerprint()}));
    EXPECT_FALSE(fs::exists(directory / ListStore::fileName(three.fingerprint())));
    expectReopenHolds(t0);
}

TEST_F(ListStoreTest, StateFileFailures) {
    ASSERT_EQ(store.open(t0), ListStoreCondition::ready);
    acceptRange(2, 3);
    const ServerList two = makeList(2);

    // The state file cannot be written: the revocation is kept in memory and
    // written by the next open that can.
    files->failWrites = {"revoked"};
    EXPECT_EQ(storeError([&] { store.revoke(revocationOf({two.fingerprint()}), t0); }),
              ListStoreError::Code::unavailable);
    // The call threw, yet the revocation already holds in memory. Losing it because of a full or
    // locked disk would let a revoked list back in.
    EXPECT_EQ(store.revokedLists(), std::set<Bytes>{two.fingerprint()});
    // Open cannot save the pending revocation while the write still fails, so it does not report
    // ready.
    EXPECT_EQ(store.open(t0), ListStoreCondition::unavailable);
    files->failWrites.clear();
    EXPECT_EQ(store.open(t0), ListStoreCondition::ready);
    EXPECT_EQ(seqs(store.stored()), std::vector<std::int64_t>{3});
    expectReopenHolds(t0);

    // The state file is lost: the memory held is written again.
    fs::remove(directory / "revoked");
    EXPECT_EQ(store.open(t0), ListStoreCondition::ready);
    expectReopenHolds(t0);

    // The state file is damaged after it was loaded: the memory held stays
    // and replaces it.
    writeRaw("revoked", bytesOf("garbage"));
    EXPECT_EQ(store.open(t0), ListStoreCondition::ready);
    EXPECT_EQ(store.revokedLists(), std::set<Bytes>{two.fingerprint()});
    expectReopenHolds(t0);
}

TEST_F(ListStoreTest, DamagedStateFileThenReset) {
    // The header is right but the negative count makes the file invalid. This store has never
    // loaded revocations, so unlike after an earlier good open there is no memory to put in its
    // place.
    writeRaw("revoked", bytesOf("QEL-REVOCATIONS-STATE-2\nevicted -4\n"));
    storeRaw(makeList(2));
    EXPECT_EQ(store.open(t0), ListStoreCondition::damaged);
    EXPECT_TRUE(store.revocationsDamaged());
    // The list on disk is valid, but without knowing what was revoked the store takes up no lists
    // at all.
    EXPECT_TRUE(store.stored().empty());
    EXPECT_EQ(storeError([&] { store.revoke(revocationOf({}), t0); }), ListStoreError::Code::damaged);
    EXPECT_EQ(storeError([&] { store.accept(fileOf(makeList(3)), t0); }), ListStoreError::Code::damaged);
    // Opening again does not clear the damage; only reset does, because it gives up whatever the
    // file remembered.
    EXPECT_EQ(store.open(t0), ListStoreCondition::damaged);

    files->failWrites = {"revoked"};
    // Reset must get a fresh state file onto the disk before it may drop the damaged mark.
    // Otherwise the next start would meet the bad file again.
    EXPECT_EQ(storeError([&] { store.reset(t0); }), ListStoreError::Code::unavailable);
    EXPECT_TRUE(store.revocationsDamaged());
    files->failWrites.clear();
    EXPECT_EQ(store.reset(t0), ListStoreCondition::ready);
    EXPECT_FALSE(store.revocationsDamaged());
    EXPECT_EQ(textOf(DiskListStoreFiles(directory, ListFileProtection::noProtection).read("revoked")),
              "QEL-REVOCATIONS-STATE-2\nevicted 0\n");
    EXPECT_TRUE(listFiles(directory).empty());
    EXPECT_EQ(store.revoke(revocationOf({}), t0), ListStoreCondition::ready);
    expectReopenHolds(t0);
}

TEST_F(ListStoreTest, ResetKeepsRevocationsAndRemovesEveryListFile) {
    ASSERT_EQ(store.open(t0), ListStoreCondition::ready);
    acceptRange(2, 4);
    // Revokes a list that was never held, so a revocation without any matching file also has to
    // survive the reset.
    ASSERT_EQ(store.revoke(revocationOf({makeList(9).fingerprint()}), t0), ListStoreCondition::ready);
    const RevocationMemory memory = store.memory();
    const std::string six = ListStore::fileName(makeList(6).fingerprint());
    storeRaw(makeList(6));  // an orphan no open has met yet
    // A listing that fails still removes the stored lists' files.
    files->failNames = true;
    // Stored lists are deleted by the names the store knows, but the orphan can be found only by
    // listing the directory. It stays, and the result is unavailable instead of an exception.
    EXPECT_EQ(store.reset(t0), ListStoreCondition::unavailable);
    EXPECT_TRUE(store.stored().empty());
    EXPECT_EQ(listFiles(directory), std::set<std::string>{six});
    files->failNames = false;
    EXPECT_EQ(store.reset(t0), ListStoreCondition::ready);
    EXPECT_EQ(store.memory(), memory);
    EXPECT_TRUE(listFiles(directory).empty());
    expectReopenHolds(t0);

    files->failWrites = {"index"};
    // In contrast to a failed listing, a pointer file that cannot be written makes reset throw.
    EXPECT_EQ(storeError([&] { store.reset(t0); }), ListStoreError::Code::unavailable);
}

TEST_F(ListStoreTest, TwoListsOfOneSeqAreDamage) {
    const ServerList a = makeList(4);
    const ServerList b = makeList(4, 2);
    storeRaw(a);
    storeRaw(b);
    EXPECT_EQ(store.open(t0), ListStoreCondition::damaged);
    // Both lists are kept in memory although only one can be right: the store does not pick a
    // winner, and accept and effective are refused.
    EXPECT_EQ(store.stored().size(), 2u);
    EXPECT_EQ(storeError([&] { store.accept(fileOf(makeList(5)), t0); }), ListStoreError::Code::damaged);
    EXPECT_EQ(storeError([&] { store.effective(t0, {}, {}); }), ListStoreError::Code::damaged);
    // A revocation still goes through, and takes one of them away.
    EXPECT_EQ(store.revoke(revocationOf({b.fingerprint()}), t0), ListStoreCondition::ready);
    EXPECT_EQ(store.stored().size(), 1u);
    EXPECT_EQ(store.stored()[0].list, a);

    // A stored list under the baked seq clashes with the baked list.
    storeRaw(makeList(1, 2));
    // The unreadable pointer file forces a rebuild from the list files. Without that, the new file
    // would be an orphan and would be removed instead of clashing with the baked list.
    writeRaw("index", bytesOf("garbage"));
    EXPECT_EQ(store.open(t0), ListStoreCondition::damaged);
    EXPECT_EQ(store.reset(t0), ListStoreCondition::ready);
}

// A store with many release keys of its own, to reach the overflow.
TEST(ListStoreOverflowTest, TooManyRevokedKeysStopAcceptance) {
    Folder folder;
    auto files = std::make_shared<DiskListStoreFiles>(folder.path(), ListFileProtection::noProtection);
    std::unordered_set<Fingerprint> keys;
    std::string state = "QEL-REVOCATIONS-STATE-2\nevicted 0\n";
    // One key more than the limit, which is the smallest number that overflows.
    for (std::size_t n = 0; n < ListStore::maxRevoked + 1; ++n) {
        Bytes b(32, 0);
        // The counter is spread over the first two bytes, high byte first, so fingerprints stay
        // distinct up to 65536 keys. n = 300 gives the bytes 1 and 44.
        b[0] = static_cast<std::uint8_t>(n >> 8);
        b[1] = static_cast<std::uint8_t>(n);
        // The same fingerprints go into the store's own key set and into the state file. Both are
        // needed, since the store remembers revocations only for keys it knows.
        keys.insert(Fingerprint::fromBytes(b));
        state += "key " + Hex::encode(b) + "\n";
    }
    files->write("revoked", bytesOf(state));
    int verified = 0;
    const auto verify = [&](ByteView file, const std::unordered_set<Fingerprint>& revoked) {
        // Counts the calls, to show below whether the store looked at a file at all.
        ++verified;
        return ListFile::verify(file, std::span<const ReleaseKeyset>(&releaseKeyset(), 1), revoked);
    };
    const auto never = [](ByteView, const std::unordered_set<Fingerprint>&, const std::set<Bytes>&) -> RevocationList {
        throw WireError::signature;
    };
    ListStore store(files, baked(), 3, keys, verify, never);
    ASSERT_EQ(store.open(t0), ListStoreCondition::ready);
    EXPECT_TRUE(store.revocationOverflow());
    EXPECT_TRUE(store.revocationsStopped());
    // The overflow is a normal result, not an exception, and the store still opens as ready. The
    // zero count below shows that it is answered before the file is verified.
    EXPECT_EQ(store.accept(fileOf(makeList(2)), t0), ListAcceptance::overflow);
    EXPECT_EQ(verified, 0);

    // Without release keys none of those is kept, and revocations are refused.
    ListStore keyless(files, baked(), 3, verify);
    ASSERT_EQ(keyless.open(t0), ListStoreCondition::ready);
    EXPECT_FALSE(keyless.revocationOverflow());
    EXPECT_EQ(keyless.accept(fileOf(makeList(2)), t0), ListAcceptance::newList);
    // This store was built without a revocation verifier, so any revocation file fails as a
    // signature error whatever it contains.
    EXPECT_EQ(errorOf([&] { keyless.revoke(bytesOf("anything"), t0); }), WireError::signature);
}

}  // namespace
}  // namespace qel
