/*
 * Checks how a mesh node's state survives on disk: opening and loading the store, trimming the
 * message history, and the JSON form of the state. A store pairs one file with one keychain item
 * per scope, and the item's mark moves from 0x00 at construction to 0x01 once a load has
 * succeeded. The store tests share a fixture whose folder and keychain outlive single store
 * objects, so a second store built with the same scope acts as a restart. The history and JSON
 * tests work on MeshNodeState alone and need neither folder nor keychain.
 */
#include "QELClassicMessaging/Mesh/Node/MeshNodeError.h"
#include "QELClassicMessaging/Mesh/Node/MeshNodeStore.h"
#include "QELWire/Binary.h"

#include "MeshTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>

namespace qel {
namespace {

using Code = MeshNodeError::Code;

using test::MarkedKeychain;

// Only MeshNodeError is caught, so an exception of another type escapes and fails the test. The
// failures recorded here are non-fatal: the caller's loop goes on with its next case.
void expectNodeError(const std::function<void()>& run, Code code) {
    try {
        run();
        ADD_FAILURE() << "no error";
    } catch (const MeshNodeError& e) {
        EXPECT_EQ(e.code(), code) << e.what();
    }
}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/qel-mesh-store-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        // Only root_ exists so far; the QELMesh folder inside it is left for the store to create.
        setting_ = {root_ / "QELMesh", keychain_, "net.qel.test"};
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    std::filesystem::path root_;
    // Held by the fixture and not by a store, so a reopened store finds the mark its predecessor
    // left.
    std::shared_ptr<MarkedKeychain> keychain_ = std::make_shared<MarkedKeychain>();
    MeshNodeStoreSetting setting_;
};

TEST_F(StoreTest, FirstStartAndReopen) {
    MeshNodeStore store("scope-1", setting_);
    EXPECT_TRUE(store.initializing());
    // Construction alone adds the item, marked 0x00; the first load creates the identity and turns
    // the mark to 0x01.
    EXPECT_EQ(keychain_->mark(store.accountID()), Bytes{0x00});
    const MeshNodeState first = store.load();
    EXPECT_EQ(keychain_->mark(store.accountID()), Bytes{0x01});
    EXPECT_EQ(first.identity.spki.size(), 91u);
    EXPECT_EQ(store.file().filename(), store.accountID() + ".bin");
    EXPECT_EQ(store.accountID().size(), 64u);
    MeshNodeState changed;
    changed.identity = first.identity.copy();
    changed.replayIDs["x"] = 12.5;
    MeshNodeMessage m;
    m.wireID = Bytes(16, 3);
    m.peerID = "peer";
    m.text = "привет";
    m.outgoing = true;
    // A quarter is exact in binary, so the fraction must come back unchanged and not merely close.
    m.time = 788'000'000.25;
    changed.appendHistory(m, 1'800'000'000, 10, 1 << 20);
    store.save(changed);

    MeshNodeStore again("scope-1", setting_);
    EXPECT_FALSE(again.initializing());
    const MeshNodeState back = again.load();
    EXPECT_EQ(back.identity.spki, first.identity.spki);
    ASSERT_EQ(back.messages.size(), 1u);
    EXPECT_EQ(back.messages[0].text, "привет");
    EXPECT_DOUBLE_EQ(back.messages[0].time, 788'000'000.25);
    EXPECT_EQ(back.messages[0].recordedAt, 1'800'000'000.0);
    // The identifier joins peer, direction and the Base64 of the wire ID: sixteen bytes of 0x03
    // give five groups "AwMD" and a last "Aw==".
    EXPECT_EQ(back.messages[0].id(), "peer/out/AwMDAwMDAwMDAwMDAwMDAw==");
    EXPECT_EQ(back.replayIDs.at("x"), 12.5);

    MeshNodeStore other("scope-2", setting_);
    EXPECT_NE(other.file(), store.file());
    // One item per scope: reopening scope-1 added none, while constructing the scope-2 store added
    // its own before any load.
    EXPECT_EQ(keychain_->items.size(), 2u);
}

// The mark tells a first start from a loss. With no file, a pending mark leads to a new identity,
// but a done mark makes load fail, so a lost identity is not silently replaced. A file whose key
// is gone is refused earlier, by the constructor.
TEST_F(StoreTest, OpenLoadMatrix) {
    enum class Item { absent, pending, done };
    struct Case {
        const char* name;
        Item item;
        bool file;
        bool opens;
        bool loads;  // when it opens
        // Read only for cases that load; the others leave the loop before it is compared.
        bool newIdentity;
    } cases[] = {
        {"nothing", Item::absent, false, true, true, true},
        {"file without key", Item::absent, true, false, false, false},
        {"pending, no file", Item::pending, false, true, true, true},
        {"pending with file", Item::pending, true, true, true, false},
        {"done with file", Item::done, true, true, true, false},
        {"done, file lost", Item::done, false, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        keychain_->items.clear();
        std::filesystem::remove_all(setting_.folder);
        // Make a finished store, then take away what the case lacks.
        Bytes spki;
        std::string accountID;
        {
            // The inner block ends this store's life before the case is opened again, so nothing
            // held in memory can stand in for the file or the item.
            MeshNodeStore store("scope", setting_);
            spki = store.load().identity.spki;
            accountID = store.accountID();
            if (!c.file) std::filesystem::remove(store.file());
        }
        const auto itemKey = std::make_pair(std::string("net.qel.test.mesh"), accountID);
        if (c.item == Item::absent) keychain_->items.erase(itemKey);
        // Puts a finished item back to pending. With the file still there this is a start cut
        // short after the write but before the mark changed; load must then keep the identity and
        // finish the mark.
        if (c.item == Item::pending) keychain_->items.at(itemKey).generic = Bytes{0x00};
        if (!c.opens) {
            expectNodeError([&] { MeshNodeStore("scope", setting_); }, Code::storage);
            continue;
        }
        MeshNodeStore store("scope", setting_);
        if (!c.loads) {
            expectNodeError([&] { store.load(); }, Code::storage);
            continue;
        }
        const MeshNodeState state = store.load();
        // Compared both ways: the key must differ where a new identity is expected and must be the
        // same everywhere else.
        EXPECT_EQ(state.identity.spki != spki, c.newIdentity);
        EXPECT_EQ(keychain_->mark(accountID), Bytes{0x01});
    }
}

TEST_F(StoreTest, DamageAndOtherScopes) {
    std::filesystem::path file;
    {
        MeshNodeStore store("scope-a", setting_);
        store.load();
        file = store.file();
    }
    std::ifstream in(file, std::ios::binary);
    Bytes sealed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    // Flips one bit at the start, at byte 20 and at the very end, each time in a fresh copy of the
    // good bytes, so that each failure comes from a single change.
    for (std::size_t at : {std::size_t{0}, std::size_t{20}, sealed.size() - 1}) {
        SCOPED_TRACE(at);
        Bytes damaged = sealed;
        damaged[at] ^= 1;
        // The stream is a temporary, closed at the end of the statement, so the bytes are on file
        // before the store reads them.
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(damaged.data()), static_cast<std::streamsize>(damaged.size()));
        MeshNodeStore store("scope-a", setting_);
        expectNodeError([&] { store.load(); }, Code::storage);
        std::ifstream check(file, std::ios::binary);
        // A failed load must leave the file as it found it, without writing a new state over it.
        EXPECT_EQ(Bytes((std::istreambuf_iterator<char>(check)), std::istreambuf_iterator<char>()), damaged);
    }
    // The same bytes under another scope's name and key do not open either.
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(sealed.data()), static_cast<std::streamsize>(sealed.size()));
    MeshNodeStore other("scope-b", setting_);
    // Loading first gives scope-b a file and a finished mark of its own, so the failure below can
    // come only from the foreign bytes copied over that file.
    other.load();
    std::filesystem::copy_file(file, other.file(), std::filesystem::copy_options::overwrite_existing);
    expectNodeError([&] { other.load(); }, Code::storage);
}

TEST_F(StoreTest, KeychainFailuresAndErase) {
    keychain_->failAdd = true;
    expectNodeError([&] { MeshNodeStore("s", setting_); }, Code::storage);
    keychain_->failAdd = false;
    // The constructor adds the item and load updates its mark, so with only updates failing the
    // store still opens and the error appears at load.
    keychain_->failUpdate = true;
    MeshNodeStore store("s", setting_);
    expectNodeError([&] { store.load(); }, Code::storage);
    keychain_->failUpdate = false;
    expectNodeError([&] { MeshNodeStore("", setting_); }, Code::storage);

    EXPECT_NO_THROW(MeshNodeStore::erase("never-used", setting_));
    // The store object is still alive here, but erase works from scope and setting; afterwards the
    // object serves only to name the path that must be gone.
    MeshNodeStore::erase("s", setting_);
    EXPECT_TRUE(keychain_->items.empty());
    EXPECT_FALSE(std::filesystem::exists(store.file()));
}

// Wire ID, peer and text are the same for each message, so the history cases differ only in
// direction, delivery and age.
MeshNodeMessage message(bool outgoing, bool delivered, std::optional<double> recordedAt) {
    MeshNodeMessage m;
    m.wireID = Bytes(16, 1);
    m.peerID = "p";
    m.text = "t";
    m.outgoing = outgoing;
    m.delivered = delivered;
    m.recordedAt = recordedAt;
    return m;
}

// The limit is three entries and each history already holds three, so an append must free one or
// fail. An entry may go once it is finished, meaning incoming or delivered, and was recorded at
// least 777600 seconds (nine days) ago. In the first case two entries qualify but only one is
// removed, giving 3 + 1 - 1 = 3.
TEST(MeshNodeHistory, FreesOldFinishedEntries) {
    const double now = 2'000'000'000;
    struct Case {
        const char* name;
        std::vector<MeshNodeMessage> history;
        bool fits;
        std::size_t freedFront;  // entries removed from the front
    } cases[] = {
        {"old finished", {message(false, false, now - 777600), message(true, true, now - 800000), message(true, false, 0)}, true, 1},
        {"a second too young", {message(false, false, now - 777599), message(true, false, 0), message(true, false, 0)}, false, 0},
        {"in delivery", {message(true, false, now - 900000), message(true, false, now - 900000), message(true, false, now - 900000)}, false, 0},
        {"never recorded", {message(false, false, std::nullopt), message(false, false, std::nullopt), message(false, false, std::nullopt)}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MeshNodeState state;
        state.messages = c.history;
        const auto before = state.messages.size();
        if (!c.fits) {
            expectNodeError([&] { state.appendHistory(message(false, false, std::nullopt), now, 3, 1 << 20); },
                            Code::historyFull);
            // A refused append leaves the list as it was.
            EXPECT_EQ(state.messages.size(), before);
            continue;
        }
        state.appendHistory(message(false, false, std::nullopt), now, 3, 1 << 20);
        EXPECT_EQ(state.messages.size(), before + 1 - c.freedFront);
        // The message came in without a recording time; appending stamps it with now.
        EXPECT_EQ(state.messages.back().recordedAt, now);
    }
    // The byte limit frees too.
    MeshNodeState state;
    state.messages = {message(false, false, now - 800000), message(false, false, now - 800000)};
    const std::size_t one = state.messages[0].encodeJSON().size();
    // Room for a JSON array of exactly two such entries: two brackets, two bodies and one comma.
    // The new entry's time has as many digits as the old ones, so a third entry would not fit and
    // one old entry goes, though the count limit of 100 is far off.
    state.appendHistory(message(false, false, std::nullopt), now, 100, 2 + one * 2 + 1);
    EXPECT_EQ(state.messages.size(), 2u);
}

// A state as the node has always written it, keys and all: it reads, and is
// written back byte for byte.
TEST(MeshNodeStoredForm, AnEarlierWrittenStateReadsAndWritesBackTheSame) {
    const auto b64 = [](int byte, std::size_t count) {
        return Base64::encode(Bytes(count, static_cast<std::uint8_t>(byte)));
    };
    // Each key is filled with its own byte counted from the seed, so two swapped fields would
    // show. Seed 0x10 gives header 0x11 up to incomingChain 0x15, then the skipped keys 0x16 and
    // 0x17.
    const auto record = [&](int seed, const std::string& name, char legacy) {
        std::string keys;
        const char* names[] = {"header", "outgoingTag", "incomingTag", "outgoingChain", "incomingChain"};
        for (int i = 0; i < 5; ++i) {
            keys += std::string("\"") + names[i] + "\":\"" + b64(seed + 1 + i, 32) + "\",";
        }
        // The skipped list is flat, a number followed by its key object, and decodes to a map: 7
        // leads to seed + 6 and 9 to seed + 7.
        return R"({"fingerprint":")" + b64(seed, 32) + R"(","legacyID":")" + std::string(64, legacy) +
               R"(","name":")" + name + R"(","generation":3,)" + keys +
               R"("outCounter":5,"inCounter":4,"acknowledged":2,"skipped":[7,{"key":")" + b64(seed + 6, 32) +
               R"(","time":1800000001},9,{"key":")" + b64(seed + 7, 32) + R"(","time":1800000002}],"seenPrefixes":[")" +
               b64(seed, 8) + R"("],"stopped":false})";
    };
    // Field order, the lack of spaces and the way numbers are written all matter, because the
    // encoder's output is compared with this text whole. In the raw string the backslashes before
    // the inner quotes are part of the JSON.
    const std::string text =
        R"({"identity":{"scalar":")" + b64(0x51, 32) + R"(","seed":")" + b64(0x52, 32) + R"(","spki":")" +
        b64(0x53, 91) + R"(","pq":")" + b64(0x54, 40) + R"("},"pairs":{"peer-1":)" + record(0x10, "Борис", 'a') +
        R"(},"earlier":{"peer-2":[{"record":)" + record(0x20, "Вера", 'b') +
        R"(,"expires":1800000100}]},"messages":[{"wireID":")" + b64(3, 16) +
        R"(","peerID":"peer-1","text":"привет \"друг\"","outgoing":true,"delivered":false,"time":788000000.25,)"
        R"("expired":false,"recordedAt":1800000000,"nextTry":0,"attempts":1}],"replayIDs":{"seen":12.5}})";

    const MeshNodeState state = MeshNodeState::decodeJSON(bytesOf(text));
    const auto is = [](const Secret& key, std::uint8_t byte) {
        return Bytes(key.view().begin(), key.view().end()) == Bytes(32, byte);
    };
    EXPECT_TRUE(is(state.identity.scalar, 0x51));
    EXPECT_TRUE(is(state.identity.seed, 0x52));
    EXPECT_EQ(state.identity.spki, Bytes(91, 0x53));
    const MeshPairRecord& peer = state.pairs.at("peer-1");
    EXPECT_EQ(peer.name, "Борис");
    EXPECT_TRUE(is(peer.header, 0x11));
    EXPECT_TRUE(is(peer.incomingChain, 0x15));
    EXPECT_TRUE(is(peer.skipped.at(7).key, 0x16));
    EXPECT_TRUE(is(peer.skipped.at(9).key, 0x17));
    EXPECT_EQ(peer.skipped.at(9).time, 1'800'000'002u);
    ASSERT_EQ(state.earlier.at("peer-2").size(), 1u);
    EXPECT_TRUE(is(state.earlier.at("peer-2")[0].record.outgoingTag, 0x22));
    EXPECT_EQ(state.earlier.at("peer-2")[0].expires, 1'800'000'100);
    ASSERT_EQ(state.messages.size(), 1u);
    EXPECT_EQ(state.messages[0].text, "привет \"друг\"");
    EXPECT_EQ(state.replayIDs.at("seen"), 12.5);

    const PlainBytes again = state.encodeJSON();
    // Comparing text and not fields also catches a renamed, added or reordered field that a decode
    // followed by an encode would otherwise hide.
    EXPECT_EQ(std::string(textOf(again)), text);
}

TEST(MeshNodeErrorTexts, AreTheUsersWords) {
    // The wording is matched in full, so a change to a message has to be made here too.
    EXPECT_EQ(MeshNodeError(Code::off).text(), "Включите «Bluetooth рядом».");
    EXPECT_EQ(MeshNodeError(Code::paused).text(), "После трёх неудачных согласований подождите 10 минут.");
}

}  // namespace
}  // namespace qel
