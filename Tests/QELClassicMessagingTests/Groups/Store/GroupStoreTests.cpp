// The group store against files in memory and a keychain that can lock or
// fail, and once against the disk in a temporary folder.

#include "QELClassicMessaging/Groups/Store/GroupStore.h"
#include "QELClassicMessaging/Groups/Store/GroupStoreError.h"

#include "Groups/Store/GroupStoreSubstitutes.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qel::testing {
namespace {

using Code = GroupStoreError::Code;
using Status = ClassicGroupRecord::Status;

// Both are 32 lower-case hex digits, and groupA sorts before groupB, which the listing test relies
// on.
const std::string groupA = "0123456789abcdef0123456789abcdef";
const std::string groupB = "fedcba9876543210fedcba9876543210";
const std::filesystem::path root = "/data/QELGroups/aaaa";

// Only the id and the time vary, so tests steer duplicates by the first and order and trimming by
// the second.
ClassicGroupRecord record(const std::string& id, std::int64_t at) {
    return ClassicGroupRecord(id, "bob", false, "text", "hi", std::nullopt, at, Status::received);
}

GroupParkedLetter letter(const std::string& id) {
    return GroupParkedLetter{id, groupA, "bob", Bytes{1, 2, 3}, "roster", "d", 2, 1000};
}

// Passes only on a GroupStoreError with the given code. An exception of another type is not caught
// here and fails the test through GoogleTest.
template <typename Operation>
void expectCode(Operation operation, Code code) {
    try {
        operation();
        ADD_FAILURE() << "no error";
    } catch (const GroupStoreError& error) {
        EXPECT_EQ(error.code(), code);
    }
}

// The keychain and the files outlive each store opened on them, so a second open() acts like a
// restart: the new store has no key in memory and must look it up again.
struct GroupStoreFixture : ::testing::Test {
    std::shared_ptr<GroupTestKeychain> keychain = std::make_shared<GroupTestKeychain>();
    std::shared_ptr<GroupTestFiles> files = std::make_shared<GroupTestFiles>();

    std::unique_ptr<GroupStore> open(const std::string& login = "alice",
                                     const std::filesystem::path& where = root) {
        return std::make_unique<GroupStore>(where, login, keychain, files);
    }
    // A file with one record, written by a store of its own.
    void seed(const std::string& group = groupA, const std::string& login = "alice") {
        // The store ends with this statement, but its lookup, add and write remain in the shared
        // counters. Tests that seed first must count from there, not from zero.
        open(login)->update(group, "Группа", [](GroupChatFile& f) { f.add(record("r1", 1)); });
    }
};

TEST_F(GroupStoreFixture, OnlyGroupIdentifiersReachThePath) {
    struct Case {
        const char* name;
        std::string id;
    };
    // Some cases have exactly 32 characters, so a length check alone would let them through. The
    // NUL case gives its length because the text would otherwise end at the NUL, and its literal
    // is split so that the digit 1 is not read as part of the octal escape.
    const Case refused[] = {
        {"a parent step", "../x"},
        {"a parent step of identifier length", "../456789abcdef0123456789abcdef0"},
        {"a folder", "a/b"},
        {"empty", ""},
        {"a NUL", std::string("0123456789abcdef\0" "123456789abcdef", 32)},
        {"upper case", "0123456789ABCDEF0123456789ABCDEF"},
        {"31 digits", groupA.substr(1)},
        {"33 digits", groupA + "0"},
        {"not hex", "0123456789abcdef0123456789abcdeg"},
    };
    auto store = open();
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        expectCode([&] { (void)store->chat(c.id); }, Code::storage);
        bool ran = false;
        // The identifier must be refused before the callback runs, otherwise the caller's change
        // could have side effects for a group that cannot be stored.
        expectCode([&] { store->update(c.id, "t", [&](GroupChatFile& f) { ran = true; f.title = "x"; }); },
                   Code::storage);
        EXPECT_FALSE(ran);
        expectCode([&] { (void)GroupStore::chatName(c.id); }, Code::storage);
    }
    // Not even an existence check was made, so the refusal comes before a path is used.
    EXPECT_TRUE(files->touched.empty());
    EXPECT_EQ(keychain->lookups, 0);
    EXPECT_EQ(GroupStore::chatName(groupA), "group-" + groupA + ".bin");
}

TEST_F(GroupStoreFixture, AMissingFileTouchesNeitherFolderNorKeychain) {
    auto store = open();
    EXPECT_FALSE(store->chat(groupA).has_value());
    EXPECT_TRUE(store->parked().empty());
    EXPECT_TRUE(store->groups().empty());
    // With no file, the callback gets a fresh chat file carrying the given title. Leaving it
    // unchanged means there is nothing to save, yet the callback's result still comes back.
    const int result = store->update(groupA, "Группа", [](GroupChatFile& f) {
        EXPECT_EQ(f.title, "Группа");
        return 7;
    });
    EXPECT_EQ(result, 7);
    store->updateParked([](std::vector<GroupParkedLetter>& list) { EXPECT_TRUE(list.empty()); });
    EXPECT_EQ(keychain->lookups, 0);
    // The counters only go up, so a sum of zero means that each of them is zero.
    EXPECT_EQ(files->reads + files->writes + files->creates, 0);
    EXPECT_TRUE(files->folders.empty());
}

// Follows one store from an empty keychain and no folder to a sealed file, then checks how often
// the key is looked up afterwards.
TEST_F(GroupStoreFixture, AFirstWriteMakesTheKeyAndTheProtectedFolder) {
    auto store = open();
    store->update(groupA, "Группа", [](GroupChatFile& f) { f.add(record("r1", 1)); });
    ASSERT_EQ(keychain->added.size(), 1u);
    const KeychainQuery& item = keychain->added[0];
    EXPECT_EQ(std::get<std::string>(item.at(std::string(Keychain::attrService))), GroupStore::service());
    EXPECT_TRUE(GroupStore::service().ends_with(".groups"));
    EXPECT_EQ(std::get<std::string>(item.at(std::string(Keychain::attrAccount))), "alice");
    EXPECT_EQ(std::get<bool>(item.at(std::string(Keychain::attrSynchronizable))), false);
    EXPECT_EQ(std::get<bool>(item.at(std::string(Keychain::useDataProtectionKeychain))), true);
    EXPECT_EQ(std::get<std::string>(item.at(std::string(Keychain::attrAccessible))),
              Keychain::accessibleAfterFirstUnlockThisDeviceOnly);
    // AES-256 takes a key of 32 bytes.
    EXPECT_EQ(std::get<Bytes>(item.at(std::string(Keychain::valueData))).size(), 32u);
    EXPECT_EQ(files->protection.at(root), ChatFileProtection::completeUntilFirstUserAuthentication);
    EXPECT_EQ(files->noBackup.count(root), 1u);

    // The sealed file: nonce, the JSON's ciphertext, the tag.
    const Bytes& sealed = files->files.at(root / ("group-" + groupA + ".bin"));
    // Builds the same content by hand to learn its encoded length. GCM keeps the length of the
    // text, so the file is longer by exactly the 12-byte nonce and the 16-byte tag.
    const PlainString json = GroupChatFile("Группа", std::nullopt, {record("r1", 1)}).encode();
    EXPECT_EQ(sealed.size(), 12 + json.size() + 16);
    // The first eight bytes of the JSON must occur nowhere in the file, which they would if the
    // text had been stored unsealed.
    EXPECT_EQ(std::search(sealed.begin(), sealed.end(), json.begin(), json.begin() + 8), sealed.end());

    // Read back, changed again: the key is looked up no more.
    ASSERT_TRUE(store->chat(groupA).has_value());
    // The title "x" is for a file that does not exist yet, so it must have no effect here.
    store->update(groupA, "x", [](GroupChatFile& f) { f.add(record("r2", 2)); });
    // The single lookup belongs to the first update, which found no item and added one. The read
    // and the second update used the key held by the store.
    EXPECT_EQ(keychain->lookups, 1);
    const auto file = open()->chat(groupA);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->title, "Группа") << "an existing file keeps its title";
    EXPECT_EQ(file->records.size(), 2u);
    EXPECT_EQ(keychain->lookups, 2) << "a new store looks the key up once";
    EXPECT_EQ(keychain->adds, 1);
}

TEST_F(GroupStoreFixture, OnlyRealChangesAreWritten) {
    seed();
    auto store = open();
    // The seeding has already written, so the count is compared with this value.
    const int writes = files->writes;
    store->update(groupA, "t", [](GroupChatFile& f) { f.markRead(); });
    // The id r1 is taken, so add refuses the record although its time differs, and the file stays
    // equal to what was read.
    store->update(groupA, "t", [](GroupChatFile& f) { EXPECT_FALSE(f.add(record("r1", 5))); });
    store->updateParked([](std::vector<GroupParkedLetter>&) {});
    EXPECT_EQ(files->writes, writes);
    store->update(groupA, "t", [](GroupChatFile& f) { f.keep(record("r2", 5)); });
    EXPECT_EQ(files->writes, writes + 1);
}

TEST_F(GroupStoreFixture, KeepsTheLastThousandRecords) {
    auto store = open();
    store->update(groupA, "t", [](GroupChatFile& f) {
        // Records r0 to r1000 have the times 0 to 1000, one more than the cap of 1000, so the
        // oldest, r0, is dropped.
        for (int i = 0; i < 1001; ++i) f.add(record("r" + std::to_string(i), i));
    });
    const auto file = store->chat(groupA);
    ASSERT_TRUE(file.has_value());
    ASSERT_EQ(file->records.size(), 1000u);
    EXPECT_EQ(file->records.front().id, "r1");
    EXPECT_EQ(file->records.back().id, "r1000");
    // At time -1 the new record sorts before r1 and is the one over the cap, so r1 stays in front.
    store->update(groupA, "t", [](GroupChatFile& f) { f.add(record("old", -1)); });
    EXPECT_EQ(store->chat(groupA)->records.front().id, "r1") << "an older record than all is the one trimmed";
}

// A letter older than every record the cap keeps is trimmed in the change
// that keeps it: nothing is written, and it counts as unread neither then
// nor when it is delivered again; one inside the kept range counts once.
TEST_F(GroupStoreFixture, ALetterTrimmedAtOnceIsNotCountedUnread) {
    auto store = open();
    store->update(groupA, "t", [](GroupChatFile& f) {
        // Fills the file to the cap with the times 100 to 1099. A record at time 5 then falls
        // before them all, and one at 500 falls among them.
        for (int i = 0; i < 1000; ++i) f.add(record("r" + std::to_string(i), 100 + i));
        f.unread = 0;
    });
    const int writes = files->writes;
    for (int delivery = 0; delivery < 2; ++delivery) {
        SCOPED_TRACE(delivery);
        // keep reports whether the letter counted as unread, and update passes that answer out.
        const bool counted = store->update(groupA, "t", [](GroupChatFile& f) { return f.keep(record("old", 5)); });
        EXPECT_FALSE(counted);
        EXPECT_EQ(store->chat(groupA)->unread, 0);
        EXPECT_EQ(files->writes, writes);
    }
    // The late record takes a place inside the range and pushes out r0, at time 100. The count
    // stays at 1000 and r1 becomes the first.
    EXPECT_TRUE(store->update(groupA, "t", [](GroupChatFile& f) { return f.keep(record("late", 500)); }));
    const auto file = store->chat(groupA);
    EXPECT_EQ(file->unread, 1);
    EXPECT_EQ(file->records.size(), 1000u);
    EXPECT_EQ(file->records.front().id, "r1");
}

TEST_F(GroupStoreFixture, ListsOnlyChatFilesOfIdentifiers) {
    seed(groupB);
    seed(groupA);
    // Puts parked.bin in the same folder, which must not be taken for a group's chat.
    open()->updateParked([](std::vector<GroupParkedLetter>& list) { list.push_back(letter("p")); });
    const Bytes some{1};
    // Near misses of the chat file name: upper-case digits, 31 digits, 33 digits, no suffix, no
    // digits, another prefix and the name of a temporary file.
    const std::vector<std::string> foreign = {"group-0123456789ABCDEF0123456789ABCDEF.bin",
                                              "group-" + groupA.substr(1) + ".bin",
                                              "group-" + groupA + "0.bin",
                                              "group-" + groupA,
                                              "group-.bin",
                                              "x-" + groupA + ".bin",
                                              ".group-" + groupA + ".bin.1234.tmp"};
    for (const std::string& name : foreign) files->files[root / name] = some;
    auto store = open();
    // The identifiers come back in ascending order, although groupB was written first.
    EXPECT_EQ(store->groups(), (std::vector<std::string>{groupA, groupB}));
    files->failList = true;
    expectCode([&] { (void)store->groups(); }, Code::storage);
}

TEST_F(GroupStoreFixture, AFileIsBoundToItsNameAndLogin) {
    seed(groupA);
    const Bytes sealed = files->files.at(root / ("group-" + groupA + ".bin"));
    // Under another group's name.
    files->files[root / ("group-" + groupB + ".bin")] = sealed;
    // The key and the bytes are the right ones, and only the name differs. The name is part of the
    // data the tag covers, so opening fails.
    expectCode([&] { (void)open()->chat(groupB); }, Code::storage);
    files->files[root / "parked.bin"] = sealed;
    expectCode([&] { (void)open()->parked(); }, Code::storage);
    // Into another login's store, whose key is the same item's twin.
    const std::filesystem::path other = "/data/QELGroups/bbbb";
    // Bob's item gets the same key bytes as Alice's, so the refusal below cannot come from a
    // different key.
    keychain->items[{GroupStore::service(), "bob"}] = keychain->items.at({GroupStore::service(), "alice"});
    files->folders.insert(other);
    files->files[other / ("group-" + groupA + ".bin")] = sealed;
    expectCode([&] { (void)open("bob", other)->chat(groupA); }, Code::storage);
    // And a damaged one.
    Bytes flipped = sealed;
    flipped[20] ^= 1;
    files->files[root / ("group-" + groupB + ".bin")] = flipped;
    expectCode([&] { (void)open()->chat(groupB); }, Code::storage);
    // The nonce and the tag alone take 12 + 16 = 28 bytes, so 27 cannot hold a sealed file of any
    // length.
    files->files[root / ("group-" + groupB + ".bin")] = Bytes(27, 0);
    expectCode([&] { (void)open()->chat(groupB); }, Code::storage);
    // The original still opens, so the refusals above come from the changed places and bytes and
    // not from the key.
    ASSERT_TRUE(open()->chat(groupA).has_value());
}

// Only a missing item may lead to a new key. An item of the wrong size, or a lookup that fails,
// must stop the operation, because a replaced key would leave the existing files unreadable.
TEST_F(GroupStoreFixture, TheKeyItemDecidesEveryReadAndWrite) {
    seed(groupA);
    const std::pair<std::string, std::string> id{GroupStore::service(), "alice"};
    struct Case {
        const char* name;
        std::optional<Bytes> item;
        std::optional<std::int32_t> status;
        Code code;
    };
    // Each case either replaces the stored item or sets the status that lookups answer. A locked
    // keychain has its own code, so a caller can tell it from lasting damage.
    const Case cases[] = {
        {"31 bytes", Bytes(31, 1), std::nullopt, Code::storage},
        {"33 bytes", Bytes(33, 1), std::nullopt, Code::storage},
        {"no data", Bytes{}, std::nullopt, Code::storage},
        {"locked", std::nullopt, Keychain::interactionNotAllowed, Code::locked},
        {"another failure", std::nullopt, Keychain::internalComponent, Code::storage},
    };
    const Bytes good = keychain->items.at(id);
    const Bytes before = files->files.at(root / ("group-" + groupA + ".bin"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.item) keychain->items[id] = *c.item;
        keychain->lookupStatus = c.status;
        // Each case needs a new store, since one that already holds the key would not look at the
        // keychain again.
        auto store = open();
        expectCode([&] { (void)store->chat(groupA); }, c.code);
        // groupB has no file to open, so here it is the write that asks for the key and must fail
        // before anything is stored.
        expectCode([&] { store->update(groupB, "t", [](GroupChatFile& f) { f.title = "new"; }); }, c.code);
        expectCode([&] { store->updateParked([](auto& list) { list.push_back(letter("p")); }); }, c.code);
        // A missing file still reads as nothing.
        EXPECT_FALSE(store->chat(groupB).has_value());
        if (c.item) {
            EXPECT_EQ(keychain->items.at(id), *c.item) << "the item is left as it is";
        }
        // The one add is from the seeding: no case tried to put a new key in place.
        EXPECT_EQ(keychain->adds, 1);
        EXPECT_EQ(files->files.at(root / ("group-" + groupA + ".bin")), before);
        EXPECT_EQ(files->files.count(root / ("group-" + groupB + ".bin")), 0u);
        // Puts the good key back and clears the status, so that the next case starts from the
        // seeded state.
        keychain->items[id] = good;
        keychain->lookupStatus.reset();
    }
}

TEST_F(GroupStoreFixture, AFailedAddKeepsNoKey) {
    keychain->addStatus = Keychain::interactionNotAllowed;
    auto store = open();
    // The lookup finds no item, so a key is made and its add is refused. The code is storage even
    // though the same status from a lookup gives locked.
    expectCode([&] { store->update(groupA, "t", [](GroupChatFile& f) { f.title = "x"; }); }, Code::storage);
    keychain->addStatus.reset();
    // The refused key must not linger in the store: this update has to make and add a key again,
    // which gives the second add counted below.
    store->update(groupA, "t", [](GroupChatFile& f) { f.title = "x"; });
    EXPECT_EQ(keychain->adds, 2);
    // The new store gets its key from the keychain, so the file opens only if it was sealed with
    // the key that was really added.
    EXPECT_EQ(open()->chat(groupA)->title, "x") << "the key kept is the one the keychain holds";
}

TEST_F(GroupStoreFixture, FailuresLeaveTheFileByteForByte) {
    seed(groupA);
    open()->updateParked([](std::vector<GroupParkedLetter>& list) { list.push_back(letter("p1")); });
    // Copies the whole map, so the later comparison covers the names and the contents of both
    // files.
    const auto before = files->files;
    auto store = open();
    // A type the store cannot know, which shows that an exception from the callback reaches the
    // caller as it was thrown.
    struct Refused : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    EXPECT_THROW(store->update(groupA, "t",
                               [](GroupChatFile& f) {
                                   // The record is added before the throw, so the store must drop
                                   // the changed copy instead of saving it.
                                   f.add(record("r2", 2));
                                   throw Refused("no");
                               }),
                 Refused);
    EXPECT_THROW(store->updateParked([](std::vector<GroupParkedLetter>& list) {
        list.clear();
        throw Refused("no");
    }),
                 Refused);
    // The same change is tried after each failure. It stays a real change only if the store does
    // not remember r3 from a failed attempt; otherwise the next update would find nothing to write
    // and raise no error.
    const auto change = [](GroupChatFile& f) { f.add(record("r3", 3)); };
    files->failWrite = true;
    expectCode([&] { store->update(groupA, "t", change); }, Code::storage);
    files->failWrite = false;
    // The folder exists since the seeding, yet the store protects it again before a write, so a
    // failure here must keep the file from being written.
    files->failProtect = true;
    expectCode([&] { store->update(groupA, "t", change); }, Code::storage);
    files->failProtect = false;
    files->failCreate = true;
    expectCode([&] { store->update(groupA, "t", change); }, Code::storage);
    files->failCreate = false;
    EXPECT_EQ(files->files, before);
    // A file that does not open refuses every change.
    files->files[root / "parked.bin"] = files->files.at(root / ("group-" + groupA + ".bin"));
    bool ran = false;
    // The callback must not run on a file that does not open. If it were handed an empty list
    // instead, saving the result would replace the held letters.
    expectCode([&] { open()->updateParked([&](auto&) { ran = true; }); }, Code::storage);
    EXPECT_FALSE(ran);
}

TEST_F(GroupStoreFixture, HeldLettersGoThroughTheSealedFile) {
    auto store = open();
    // The result of park travels out through updateParked, as a callback's result does through
    // update.
    const auto kept = store->updateParked([](std::vector<GroupParkedLetter>& list) {
        return GroupParking::park(letter("p1"), list);
    });
    EXPECT_TRUE(kept.kept);
    store->updateParked([](std::vector<GroupParkedLetter>& list) { list.push_back(letter("p2")); });
    // A new store has to open the file from its bytes, and the letters come back in the order they
    // were held.
    EXPECT_EQ(open()->parked(), (std::vector<GroupParkedLetter>{letter("p1"), letter("p2")}));
    EXPECT_EQ(files->files.count(root / "parked.bin"), 1u);
}

// Both threads share one store, and the substitutes have no lock of their own, so the store must
// keep each read, change and write together.
TEST_F(GroupStoreFixture, ChangesFromTwoThreadsNeverInterleave) {
    auto store = open();
    const auto add = [&](const std::string& prefix) {
        for (int i = 0; i < 100; ++i) {
            // The prefixes keep the ids apart and 200 records stay below the cap, so a smaller
            // total would mean that one thread overwrote the other's change.
            store->update(groupA, "t", [&](GroupChatFile& f) { f.add(record(prefix + std::to_string(i), i)); });
            // These letters go in by push_back and share an id within a thread, so the final size
            // counts the changes and not distinct ids.
            store->updateParked([&](std::vector<GroupParkedLetter>& list) { list.push_back(letter(prefix)); });
        }
    };
    std::thread first(add, "a");
    std::thread second(add, "b");
    first.join();
    second.join();
    EXPECT_EQ(store->chat(groupA)->records.size(), 200u);
    EXPECT_EQ(store->parked().size(), 200u);
    EXPECT_EQ(keychain->adds, 1) << "one key, made once";
}

TEST(GroupStoreStandard, RootUnderApplicationSupport) {
    // mkdtemp writes the generated name over the X characters, so this has to be an array that can
    // be changed.
    char pattern[] = "/tmp/qel-group-standard-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path data = pattern;
    const char* saved = std::getenv("XDG_DATA_HOME");
    // Takes a copy, because the text getenv points to may change once setenv is called.
    const std::string previous = saved != nullptr ? saved : "";
    setenv("XDG_DATA_HOME", pattern, 1);
    const auto store = GroupStore::standard("alice");
    // The environment is put back before the first check, so a failed expectation cannot leave
    // later tests with the temporary folder.
    if (saved != nullptr) {
        setenv("XDG_DATA_HOME", previous.c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
    // SHA-256("alice") begins 2bd806c97f0e00af1a1fc3328fa763a9.
    EXPECT_EQ(store->root(), data / "qel" / "QELGroups" / "2bd806c97f0e00af1a1fc3328fa763a9");
    EXPECT_EQ(store->login(), "alice");
    EXPECT_TRUE(std::filesystem::is_directory(data / "qel"));
    // Opening the standard store makes only the folder above; the store's own root has to wait for
    // a first write.
    EXPECT_FALSE(std::filesystem::exists(data / "qel" / "QELGroups"));
    std::filesystem::remove_all(data);
}

TEST(GroupStoreDisk, WritesOwnerOnlyFilesAndReadsThemBack) {
    char pattern[] = "/tmp/qel-group-disk-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // Neither of the last two folders exists yet, so the first write must create both.
    const std::filesystem::path where = std::filesystem::path(pattern) / "QELGroups" / "aaaa";
    // Shared by both stores below, since the second can open the files only with the key the first
    // one added.
    auto keychain = std::make_shared<GroupTestKeychain>();
    {
        GroupStore store(where, "alice", keychain, std::make_shared<DiskGroupFiles>());
        EXPECT_FALSE(store.chat(groupA).has_value());
        EXPECT_TRUE(store.groups().empty());
        // Reading and listing a store that is not there must not create its folder.
        EXPECT_FALSE(std::filesystem::exists(where));
        store.update(groupA, "Группа", [](GroupChatFile& f) { f.add(record("r1", 1)); });
        // The second write replaces a file that already exists, the case in which a temporary
        // could be left behind.
        store.update(groupA, "Группа", [](GroupChatFile& f) { f.add(record("r2", 2)); });
        store.updateParked([](std::vector<GroupParkedLetter>& list) { list.push_back(letter("p1")); });
    }
    GroupStore again(where, "alice", keychain, std::make_shared<DiskGroupFiles>());
    EXPECT_EQ(again.groups(), std::vector<std::string>{groupA});
    ASSERT_TRUE(again.chat(groupA).has_value());
    EXPECT_EQ(again.chat(groupA)->records.size(), 2u);
    EXPECT_EQ(again.parked(), std::vector<GroupParkedLetter>{letter("p1")});
    // The keyword struct is needed because stat is also the name of the function.
    struct stat info {};
    ASSERT_EQ(::stat(where.c_str(), &info), 0);
    // The mask keeps the nine permission bits. 0700 lets only the owner in, and the files below
    // have 0600.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(where)) {
        names.push_back(entry.path().filename().string());
        ASSERT_EQ(::stat(entry.path().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << entry.path();
    }
    // A directory iterator gives no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"group-" + groupA + ".bin", "parked.bin"})) << "no temporary is left";
    std::filesystem::remove_all(pattern);
}

}  // namespace
}  // namespace qel::testing
