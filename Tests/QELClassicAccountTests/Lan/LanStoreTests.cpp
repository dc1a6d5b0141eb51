/*
 * Exercises LanStore on a real temporary folder with an in-memory keychain and a recorder in place
 * of the file attributes. The fixture's open() builds a new store over the same folder and
 * keychain, so a value read through a second open() must have come from what the first one saved.
 * Tests reach behind the store in two ways: they damage, copy or reseal its files on disk, and
 * they lock, break or erase its keychain items. They then check the LanStoreError code and, where
 * it matters, that the bytes on disk did not change. A write has to come before sealed() or any
 * direct use of the file key, because reading an empty store makes no key.
 */
#include "../../QELAccountKeysTests/TestSupport.h"
#include "CQELCrypto/qel_crypto.h"
#include "LanTestSupport.h"
#include "QELClassicAccount/Lan/LanStore.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace qel {
namespace {

// The two identifiers must give different history names, since one test copies the history of the
// first to the name of the second.
const std::string peerA(64, 'a');
const std::string peerB(64, 'b');

// Keeps what the store asked of the file attributes.
class RecordingAttributes final : public ChatFileAttributes {
public:
    void apply(ChatFileProtection protection, const std::filesystem::path& item) override {
        // Refuses before recording, so a failed call leaves no entry. The tests expect the store
        // to turn this runtime_error into a storage error.
        if (fail) throw std::runtime_error("refused");
        applied.emplace_back(protection, item);
    }
    // Not affected by fail: only apply() can be made to refuse.
    void excludeFromBackup(const std::filesystem::path& item) override { excluded.insert(item); }

    // Kept in call order because a test looks at the first entry, which has to be the root folder.
    std::vector<std::pair<ChatFileProtection, std::filesystem::path>> applied;
    // Only membership matters here, so excluding the same folder twice leaves one entry.
    std::set<std::filesystem::path> excluded;
    bool fail = false;
};

// The text is derived from the id, so records with different ids also differ in content. The
// outgoing flag and the file keep the defaults of LanRecord until a test sets them.
LanRecord text(std::string id, std::int64_t at, LanRecord::Status status = LanRecord::Status::received) {
    LanRecord record;
    record.id = std::move(id);
    record.text = "text " + record.id;
    record.at = at;
    record.status = status;
    return record;
}

// Holds the folder, keychain and attributes that outlive the stores made in a test body. Closing
// and reopening a store is therefore just another call to open(), while erasing a keychain item
// simulates the loss of a key.
class LanStoreTest : public ::testing::Test {
protected:
    std::shared_ptr<LanStore> open() { return std::make_shared<LanStore>(folder.path() / "QELLAN", keychain, LanStore::service(), attributes); }
    std::filesystem::path file(std::string_view name) const { return folder.path() / "QELLAN" / std::string(name); }
    // The file key and the identity are separate items of one service, "files" and "identity", so
    // a test can break one and leave the other working.
    std::pair<std::string, std::string> keyItem() const { return {LanStore::service(), "files"}; }

    // Seals `json` under the store's key the way its files are written.
    void sealed(std::string_view name, const std::string& json) {
        // at() throws std::out_of_range when no file key exists yet, so the store must have
        // written something before this helper is called.
        const Bytes& key = keychain->items.at(keyItem()).data;
        std::unique_ptr<qel_crypto_ctx, decltype(&qel_crypto_destroy)> ctx(qel_crypto_create(), &qel_crypto_destroy);
        // The layout is a 12-byte nonce, the ciphertext, which is as long as the JSON, and a
        // 16-byte tag. For 10 bytes of JSON that makes 38. The first 12 bytes keep the fill value
        // 9 and serve as the nonce; the sealing call writes behind them.
        Bytes box(12 + json.size() + 16, 9);
        // The file name is part of the authenticated data, so a box opens only under the name it
        // was sealed for. If this prefix differed from the store's, the readable cases would fail
        // along with the bad ones.
        const std::string aad = "qel-lan-v1/" + std::string(name);
        // A failed ASSERT returns from this helper only and the calling test goes on; the
        // unique_ptr still releases the context.
        ASSERT_EQ(qel_crypto_aes256gcm_seal(ctx.get(), key.data(), box.data(),
                                            reinterpret_cast<const std::uint8_t*>(aad.data()), aad.size(),
                                            reinterpret_cast<const std::uint8_t*>(json.data()), json.size(),
                                            box.data() + 12),
                  1);
        test::writeText(file(name), std::string(box.begin(), box.end()));
    }

    // Runs f and hands back the code of the LanStoreError it throws. Any other exception passes
    // through and fails the test in GoogleTest itself.
    LanStoreError::Code failure(const std::function<void()>& f) {
        try {
            f();
        } catch (const LanStoreError& e) {
            return e.code();
        }
        // ASSERT and FAIL cannot be used in a function that returns a value, so the failure is
        // added by hand. The code returned after it is only a filler: the test has failed already,
        // even if the caller expected conflict.
        ADD_FAILURE() << "no LanStoreError";
        return LanStoreError::Code::conflict;
    }

    test::LanTempFolder folder;
    std::shared_ptr<test::MemoryKeychain> keychain = std::make_shared<test::MemoryKeychain>();
    std::shared_ptr<RecordingAttributes> attributes = std::make_shared<RecordingAttributes>();
};

TEST_F(LanStoreTest, IdentityIsMadeOnceAndKeptInTheKeychain) {
    const LanIdentity first = open()->identity();
    const auto& item = keychain->items.at({LanStore::service(), "identity"});
    EXPECT_EQ(item.data.size(), 65u);
    EXPECT_EQ(item.accessible, std::string(Keychain::accessibleAfterFirstUnlockThisDeviceOnly));
    // A new store has no identity in memory, so equal identifiers and fingerprints show that it
    // read the item instead of generating another.
    const LanIdentity again = open()->identity();
    EXPECT_EQ(again.legacyID(), first.legacyID());
    EXPECT_EQ(again.fingerprint(), first.fingerprint());
    EXPECT_TRUE(LanStore::service().ends_with(".lan"));
}

TEST_F(LanStoreTest, KeychainStatusesBecomeTheirErrors) {
    auto store = open();
    // Creates the file key and one record for peerA. The cases below need both: one shortens the
    // key, and one expects the history to be still readable.
    store->update(peerA, [](std::vector<LanRecord>& records) { records.push_back(text("1", 1)); });
    // Which operations fail: the identity needs its item, the history the file key.
    struct Case {
        std::string name;
        // Applied after the keychain is back in a good state, so a case breaks just one thing.
        std::function<void()> arrange;
        LanStoreError::Code code;
        // The lock and the failing keychain hit both items. The short key spoils the history alone
        // and the bad identity spoils the identity alone, which shows that neither operation
        // depends on the other's item.
        bool identityFails;
        bool historyFails;
    };
    const std::vector<Case> cases = {
        {"locked", [&] { keychain->locked.insert(std::string(Keychain::accessibleAfterFirstUnlockThisDeviceOnly)); },
         LanStoreError::Code::locked, true, true},
        {"failing", [&] { keychain->failWith = Keychain::internalComponent; }, LanStoreError::Code::storage, true, true},
        {"short key", [&] { keychain->items.at(keyItem()).data.pop_back(); }, LanStoreError::Code::storage, false, true},
        {"bad identity", [&] { keychain->items[{LanStore::service(), "identity"}].data = Bytes(65, 2); },
         LanStoreError::Code::storage, true, false},
    };
    // A copy, not a reference, because the "short key" case removes a byte from the item itself.
    const Bytes key = keychain->items.at(keyItem()).data;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the previous case. Without this the lock of the first case would still be in
        // force for the others and hide their own errors.
        keychain->locked.clear();
        keychain->failWith.reset();
        keychain->items.at(keyItem()).data = key;
        // The identity has not been asked for before the first round, so operator[] also creates
        // the item here. A newly generated identity will do, as only its validity matters.
        keychain->items[{LanStore::service(), "identity"}] =
            test::MemoryKeychain::Item{Bytes(LanIdentity::generate().stored()),
                                       std::string(Keychain::accessibleAfterFirstUnlockThisDeviceOnly)};
        c.arrange();
        if (c.identityFails) {
            EXPECT_EQ(failure([&] { (void)open()->identity(); }), c.code);
        } else {
            EXPECT_NO_THROW((void)open()->identity());
        }
        if (c.historyFails) {
            EXPECT_EQ(failure([&] { (void)open()->records(peerA); }), c.code);
        } else {
            EXPECT_EQ(open()->records(peerA).size(), 1u);
        }
    }
    // With the original key back, the record must still be there. This shows that none of the
    // failures led the store to replace the key or move the history aside.
    keychain->failWith.reset();
    keychain->items.at(keyItem()).data = key;
    ASSERT_EQ(open()->records(peerA).size(), 1u);
}

TEST_F(LanStoreTest, MissingFilesReadEmptyAndCreateNothing) {
    auto store = open();
    // Reading must have no side effects: a missing file is an empty list, and neither the folder
    // nor a keychain item appears because of the question.
    EXPECT_TRUE(store->records(peerA).empty());
    EXPECT_TRUE(store->pins().empty());
    EXPECT_EQ(store->pin(peerA), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "QELLAN"));
    EXPECT_TRUE(keychain->items.empty());
}

TEST_F(LanStoreTest, HistoriesKeepTheNewestThousandInOrder) {
    auto store = open();
    store->update(peerA, [](std::vector<LanRecord>& records) {
        // Adds ids 0 to 1000, one more than the limit. The record with id 0 is dropped, so the
        // list runs from "1" to "1000".
        for (int i = 0; i < 1001; ++i) records.push_back(text(std::to_string(i), i));
    });
    const auto records = open()->records(peerA);
    ASSERT_EQ(records.size(), 1000u);
    EXPECT_EQ(records.front().id, "1");
    EXPECT_EQ(records.back().id, "1000");
    for (std::size_t i = 1; i < records.size(); ++i) ASSERT_LT(records[i - 1].at, records[i].at);
    EXPECT_TRUE(open()->records(peerB).empty());
}

TEST_F(LanStoreTest, AChangeThatThrowsWritesNothing) {
    auto store = open();
    store->update(peerA, [](std::vector<LanRecord>& records) { records.push_back(text("1", 1)); });
    // Compares the sealed bytes and not the decoded records, so that even rewriting the same
    // content with a different nonce would be noticed.
    const std::string before = test::fileText(file(LanStore::historyName(peerA)));
    EXPECT_THROW(store->update(peerA,
                               [](std::vector<LanRecord>& records) {
                                   // Empties the list before throwing, so saving the half-changed
                                   // list would lose the record.
                                   records.clear();
                                   throw std::logic_error("stop");
                               }),
                 std::logic_error);
    EXPECT_EQ(test::fileText(file(LanStore::historyName(peerA))), before);
    // update() passes on what the callback returns. The size of 1 also shows that the cleared list
    // was not kept in memory.
    const int result = store->update(peerA, [](std::vector<LanRecord>& records) { return static_cast<int>(records.size()); });
    EXPECT_EQ(result, 1);
}

TEST_F(LanStoreTest, RecordsRoundTripWithEveryStatusAndFilePart) {
    auto store = open();
    std::vector<LanRecord> written;
    for (const auto status : {LanRecord::Status::received, LanRecord::Status::pending, LanRecord::Status::delivered,
                              LanRecord::Status::unconfirmed, LanRecord::Status::offered, LanRecord::Status::rejected,
                              LanRecord::Status::busy, LanRecord::Status::cancelled, LanRecord::Status::failed}) {
        // The raw status serves as a unique id. The times run from -5 to 3 over the nine records,
        // so negative values and zero must survive as well.
        LanRecord record = text(std::string(LanRecord::rawValue(status)), -5 + static_cast<int>(written.size()), status);
        record.outgoing = written.size() % 2 == 1;
        // Records 0, 3 and 6 get a file of 1 TiB, a size that does not fit in 32 bits and has no
        // stored name.
        if (written.size() % 3 == 0) record.file = LanFileInfo{"a.txt", 1099511627776, std::nullopt};
        // Replaces the file of record 3, so the list also holds an empty file whose stored name
        // differs from its own name.
        if (written.size() == 3) record.file = LanFileInfo{"b.txt", 0, "b (2).txt"};
        written.push_back(record);
    }
    store->update(peerA, [&](std::vector<LanRecord>& records) { records = written; });
    EXPECT_EQ(open()->records(peerA), written);
}

TEST_F(LanStoreTest, TrustAppendsRefreshesAndRefusesAnotherFingerprint) {
    auto store = open();
    store->trust({peerA, std::string(64, '1'), "192.168.1.5", 45821});
    store->trust({peerB, std::string(64, '2'), "", 0});
    // The same peer with the same fingerprint updates host and port in place: peerA stays first
    // and no third pin is added.
    store->trust({peerA, std::string(64, '1'), "10.0.0.2", 4000});
    EXPECT_EQ(store->pins(), (std::vector<LanPeerPin>{{peerA, std::string(64, '1'), "10.0.0.2", 4000},
                                                       {peerB, std::string(64, '2'), "", 0}}));
    const std::string before = test::fileText(file("peers.bin"));
    // A different fingerprint for a known peer is a conflict, and the pin already on disk has to
    // stay byte for byte as it was.
    EXPECT_EQ(failure([&] { store->trust({peerA, std::string(64, '3'), "10.0.0.2", 4000}); }),
              LanStoreError::Code::conflict);
    EXPECT_EQ(test::fileText(file("peers.bin")), before);
    EXPECT_EQ(open()->pin(peerB), (LanPeerPin{peerB, std::string(64, '2'), "", 0}));
}

TEST_F(LanStoreTest, FilesOpenOnlyUnderTheirOwnName) {
    auto store = open();
    store->trust({peerB, std::string(64, '2'), "", 0});
    store->update(peerA, [](std::vector<LanRecord>& records) { records.push_back(text("1", 1)); });
    // Works without an overwrite option because peerB has no history yet. The copy is intact and
    // sealed under the right key, so only its name can make it fail.
    std::filesystem::copy_file(file(LanStore::historyName(peerA)), file(LanStore::historyName(peerB)));
    EXPECT_EQ(failure([&] { (void)store->records(peerB); }), LanStoreError::Code::storage);
    std::filesystem::copy_file(file(LanStore::historyName(peerA)), file("peers.bin"),
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(failure([&] { (void)store->pins(); }), LanStoreError::Code::storage);
    // Adding a pin reads the existing ones first. An unreadable list must therefore stop the
    // change, or the new pin would replace all the old ones.
    EXPECT_EQ(failure([&] { store->trust({peerA, std::string(64, '1'), "", 0}); }), LanStoreError::Code::storage);
}

TEST_F(LanStoreTest, ContentThatIsNotTheFormIsStorage) {
    auto store = open();
    // Only here to make the folder and the file key, which sealed() needs. The cases themselves
    // use the history of peerB.
    store->update(peerA, [](std::vector<LanRecord>& records) { records.push_back(text("1", 1)); });
    struct Case {
        std::string name;
        std::string json;
        bool readable;
    };
    // Unknown keys are ignored, and an absent or null file means no file. A missing field, a wrong
    // type, an unknown status or a fractional time makes the whole history unreadable.
    const std::vector<Case> cases = {
        {"no file key", R"([{"id":"x","outgoing":false,"text":"t","at":5,"status":"received","extra":1}])", true},
        {"null file", R"([{"id":"x","outgoing":false,"text":"t","at":5,"status":"received","file":null}])", true},
        {"unknown status", R"([{"id":"x","outgoing":false,"text":"t","at":5,"status":"read"}])", false},
        {"missing text", R"([{"id":"x","outgoing":false,"at":5,"status":"received"}])", false},
        {"text as number", R"([{"id":"x","outgoing":false,"text":1,"at":5,"status":"received"}])", false},
        {"fractional time", R"([{"id":"x","outgoing":false,"text":"t","at":5.5,"status":"received"}])", false},
        {"file without size", R"([{"id":"x","outgoing":false,"text":"t","at":5,"status":"received","file":{"name":"a"}}])", false},
        {"object", R"({"id":"x"})", false},
        {"not JSON", "[", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The store was opened before these files were written, so it has to read the file again
        // for each case and not answer from memory.
        sealed(LanStore::historyName(peerB), c.json);
        if (c.readable) {
            const auto records = store->records(peerB);
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].file, std::nullopt);
        } else {
            EXPECT_EQ(failure([&] { (void)store->records(peerB); }), LanStoreError::Code::storage);
        }
    }
    struct PinCase {
        std::string json;
        bool readable;
    };
    // A port must lie between 0 and 65535, so 65535 passes while 65536 and -1 fail. The host may
    // be empty but not absent. The one-letter identifier and fingerprint show that reading does
    // not check their length.
    for (const auto& c : std::vector<PinCase>{{R"([{"legacyID":"a","fingerprint":"b","host":"","port":65535}])", true},
                                              {R"([{"legacyID":"a","fingerprint":"b","host":"","port":65536}])", false},
                                              {R"([{"legacyID":"a","fingerprint":"b","host":"","port":-1}])", false},
                                              {R"([{"legacyID":"a","fingerprint":"b","port":1}])", false}}) {
        SCOPED_TRACE(c.json);
        sealed("peers.bin", c.json);
        if (c.readable) {
            EXPECT_EQ(store->pins().size(), 1u);
        } else {
            EXPECT_EQ(failure([&] { (void)store->pins(); }), LanStoreError::Code::storage);
        }
    }
}

TEST_F(LanStoreTest, DamagedFilesFailAndStayUnderAPresentKey) {
    auto store = open();
    store->update(peerA, [](std::vector<LanRecord>& records) { records.push_back(text("1", 1)); });
    const auto path = file(LanStore::historyName(peerA));
    const std::string good = test::fileText(path);
    // Three kinds of damage: 27 bytes, one short of the 28 that nonce and tag need without any
    // content; an empty file; and a full-length file with one bit changed in the middle, which
    // fails authentication.
    for (const std::string& damaged : {good.substr(0, 27), std::string(), [&] {
                                           std::string flipped = good;
                                           flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 1);
                                           return flipped;
                                       }()}) {
        SCOPED_TRACE(damaged.size());
        test::writeText(path, damaged);
        EXPECT_EQ(failure([&] { (void)open()->records(peerA); }), LanStoreError::Code::storage);
        // With its key still present, a damaged file is an error and not a lost store: it is
        // neither moved aside nor replaced by an empty history.
        EXPECT_EQ(test::fileText(path), damaged);
    }
}

TEST_F(LanStoreTest, ALostFileKeyMovesTheSealedFilesAsideAndStartsEmpty) {
    {
        auto store = open();
        store->trust({peerA, std::string(64, '1'), "192.168.1.5", 45821});
        store->update(peerA, [](std::vector<LanRecord>& records) { records.push_back(text("1", 1)); });
        store->update(peerB, [](std::vector<LanRecord>& records) { records.push_back(text("2", 2)); });
    }
    // A file that is not the store's own, to check that moving aside leaves other names alone.
    test::writeText(file("notes.txt"), "not ours");
    const std::string pins = test::fileText(file("peers.bin"));
    const std::string historyA = test::fileText(file(LanStore::historyName(peerA)));
    const std::string historyB = test::fileText(file(LanStore::historyName(peerB)));
    const Bytes oldKey = keychain->items.at(keyItem()).data;
    // From here the files on disk are sealed under a key that no longer exists.
    keychain->items.erase(keyItem());

    auto store = open();
    // This first read notices the loss, makes a new key and moves the sealed files aside. The
    // history of peerB goes too, although nobody asks for it in this test.
    EXPECT_TRUE(store->pins().empty());
    EXPECT_EQ(store->pin(peerA), std::nullopt);
    EXPECT_TRUE(store->records(peerA).empty());
    EXPECT_EQ(test::fileText(file("peers.bin.aside-1")), pins);
    EXPECT_EQ(test::fileText(file(LanStore::historyName(peerA) + ".aside-1")), historyA);
    EXPECT_EQ(test::fileText(file(LanStore::historyName(peerB) + ".aside-1")), historyB);
    EXPECT_EQ(test::fileText(file("notes.txt")), "not ours");
    EXPECT_NE(keychain->items.at(keyItem()).data, oldKey);

    // Writes a new peers.bin under the new key, which gives the second loss something to move. As
    // aside-1 is taken by then, it becomes aside-2.
    store->trust({peerA, std::string(64, '9'), "", 0});
    EXPECT_EQ(open()->pins().size(), 1u);

    // A second loss keeps the first set aside too.
    keychain->items.erase(keyItem());
    EXPECT_TRUE(open()->pins().empty());
    EXPECT_EQ(test::fileText(file("peers.bin.aside-1")), pins);
    EXPECT_TRUE(std::filesystem::exists(file("peers.bin.aside-2")));
}

TEST_F(LanStoreTest, ALockedKeychainMovesNothing) {
    open()->update(peerA, [](std::vector<LanRecord>& records) { records.push_back(text("1", 1)); });
    keychain->items.erase(keyItem());
    // The item is gone, but a locked keychain cannot tell that. The store has to report locked and
    // leave the history under its name, because treating this as a lost key would put good files
    // aside.
    keychain->locked.insert(std::string(Keychain::accessibleAfterFirstUnlockThisDeviceOnly));
    keychain->failWith = Keychain::interactionNotAllowed;
    EXPECT_EQ(failure([&] { (void)open()->records(peerA); }), LanStoreError::Code::locked);
    EXPECT_TRUE(std::filesystem::exists(file(LanStore::historyName(peerA))));
}

TEST_F(LanStoreTest, TheRootIsProtectedAndExcludedFromBackup) {
    auto store = open();
    store->trust({peerA, std::string(64, '1'), "", 0});
    // Guards the call to front() below, which is undefined on an empty vector.
    ASSERT_FALSE(attributes->applied.empty());
    EXPECT_EQ(attributes->applied.front(),
              std::make_pair(ChatFileProtection::completeUntilFirstUserAuthentication, folder.path() / "QELLAN"));
    EXPECT_TRUE(attributes->excluded.count(folder.path() / "QELLAN"));
    // The call itself creates the folder, which the next check relies on.
    EXPECT_EQ(store->receivedFolder(), folder.path() / "QELLAN" / "Files");
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "QELLAN" / "Files"));
    // The same store succeeded a moment ago. Both calls must fail now, so the attributes are
    // applied again on later use and a refusal is not ignored.
    attributes->fail = true;
    EXPECT_EQ(failure([&] { store->trust({peerB, std::string(64, '1'), "", 0}); }), LanStoreError::Code::storage);
    EXPECT_EQ(failure([&] { (void)store->receivedFolder(); }), LanStoreError::Code::storage);
}

TEST_F(LanStoreTest, ReceivedFilesAreFoundOnlyForPublishedIncomingRecords) {
    auto store = open();
    const auto files = store->receivedFolder();
    // The file exists throughout, so a record that finds nothing is refused for its own fields.
    // Only the "deleted" case names a file that is not there.
    test::writeText(files / "a.txt", "a");
    auto record = [](bool outgoing, LanRecord::Status status, std::optional<std::string> stored) {
        LanRecord r = text("f", 1, status);
        r.outgoing = outgoing;
        r.file = LanFileInfo{"a.txt", 1, std::move(stored)};
        return r;
    };
    struct Case {
        std::string name;
        LanRecord record;
        bool found;
    };
    LanRecord noFile = text("t", 1);
    // A file is found only if the record is incoming, has the status received and carries a plain
    // stored name. "../Files/a.txt" would lead to the existing file, yet it is refused because of
    // the slash.
    const std::vector<Case> cases = {
        {"published", record(false, LanRecord::Status::received, "a.txt"), true},
        {"outgoing", record(true, LanRecord::Status::received, "a.txt"), false},
        {"offered", record(false, LanRecord::Status::offered, "a.txt"), false},
        {"no stored name", record(false, LanRecord::Status::received, std::nullopt), false},
        {"empty stored name", record(false, LanRecord::Status::received, ""), false},
        {"slash", record(false, LanRecord::Status::received, "../Files/a.txt"), false},
        {"deleted", record(false, LanRecord::Status::received, "b.txt"), false},
        {"text", noFile, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = store->receivedFile(c.record);
        EXPECT_EQ(found.has_value(), c.found);
        if (found) {
            EXPECT_EQ(*found, files / "a.txt");
        }
    }
}

}  // namespace
}  // namespace qel
