/*
 * Tests the preparation of a queued letter directly against a chat store on disk and a vault
 * session, without the core around it. A text is queued for bob, the preparation reads the vault
 * through a reader, seals the letter and commits it to the queued row. The tests check that one
 * row gets one letter, that wrong requests stop before the vault is read, and that nothing is
 * committed once the borrow has ended.
 */
#include "QELOutgoing/QueuedOutgoing.h"

#include "../../QELLettersTests/LetterTestSupport.h"
#include "SyncRun.h"

#include "QELAccountKeys/Vault.h"
#include "QELChatStore/ChatStoreError.h"
#include "QELLetters/Payload.h"
#include "QELLetters/SealedLetter.h"

#include <asio/io_context.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <stdexcept>

namespace qel::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The time the test identities' bundles were made at.
class FixedClock final : public OutgoingClock {
public:
    std::int64_t nowMS() override { return static_cast<std::int64_t>(created) * 1000 + 42; }
};

// Each test has its own folder, store, account key and vault session, while the two identities are
// shared by the suite.
class QueuedOutgoingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        alice = new Identity(Identity::make("alice", 41));
        bob = new Identity(Identity::make("bob", 42));
    }
    static void TearDownTestSuite() {
        delete alice;
        delete bob;
    }

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qel-queued-XXXXXX").string();
        // mkdtemp creates the folder and writes the final name over the X characters in place, so
        // the pattern has to be a writable string.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        files.directory = folder / "store";
        store = run(ChatStore::open(io.get_executor(), files, ChatStoreKeys{"alice", Bytes(32, 7)}));
        Json v = Json::parse(textOf(alice->vault));
        v["contacts"]["bob"] = {{"fp", bob->bundle.fingerprint}};
        session.open(accountKey, Vault::seal(bytesOf(v.dump()), accountKey, "alice", 1), 1);
        environment.random = &random;
        environment.clock = &clock;
    }
    void TearDown() override {
        // The store is closed before its folder is deleted. It may be null if SetUp stopped early,
        // and the error code keeps a failed deletion from throwing.
        if (store) run(store->close());
        store.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    template <class T>
    T run(asio::awaitable<T> work) {
        return runAll(io, std::move(work));
    }
    // Pins bob's fingerprint in the chat and saves his bundle before the text is appended. Returns
    // the id of the new row, under which the letter is prepared later.
    Bytes queue(const std::string& text) {
        run(store->updateChat("bob", std::nullopt, bob->bundle.fingerprint, ChatKeyState::normal));
        run(store->saveBundle("bob", CachedBundle{bob->bundle.raw, std::nullopt, {{bob->bundle.fingerprint, bob->bundle.epoch}}}, 1));
        return run(store->appendOutgoing("bob", text, 1700000000000)).id;
    }
    // The session's vault, counted, as the core hands it over.
    OutgoingVaultReader reader() {
        return [this](const std::shared_ptr<VaultBorrow>& borrow, const std::function<void(ByteView)>& use) {
            // Counted before the ownership check, so a refused read counts as well and zero means
            // that the reader was never called.
            ++reads;
            if (!session.owns(*borrow)) throw std::runtime_error("superseded");
            Bytes copy = *session.vault();
            // The callback gets only a view of a temporary copy, which is wiped right afterwards,
            // so it must not keep the view.
            use(copy);
            AccountKey::wipeCopy(copy);
        };
    }
    // Takes a new borrow for each call, as a later session would.
    std::optional<Bytes> prepare(const Bytes& id, const std::string& peer = "bob") {
        return run(prepareOutgoingLetter(store, session.borrow(accountKey), peer, false, id, bob->bundle, reader(),
                                         environment));
    }
    std::optional<Bytes> storedLetter() { return run(store->outgoingQueue(1)).at(0).letter; }

    asio::io_context io;
    fs::path folder;
    ChatStoreFiles files;
    std::shared_ptr<ChatStore> store;
    AccountKey accountKey = AccountKey::generate();
    VaultSession session{"alice"};
    SeededRandom random{9};
    FixedClock clock;
    OutgoingEnvironment environment;
    int reads = 0;
    static Identity* alice;
    static Identity* bob;
};

Identity* QueuedOutgoingTest::alice = nullptr;
Identity* QueuedOutgoingTest::bob = nullptr;

TEST_F(QueuedOutgoingTest, PreparesSealsAndCommitsOnceAndHandsTheKeptLetterBackAfter) {
    const Bytes id = queue("hello bob");
    const std::optional<Bytes> letter = prepare(id);
    ASSERT_TRUE(letter);
    EXPECT_EQ(storedLetter(), letter);
    Persona persona(bob->vault);
    // Opens the letter from bob's side with his own vault and alice's bundle, which shows that the
    // committed bytes are a letter he can really read.
    const OpenedLetter opened = SealedLetter::open(
        persona, *letter, "alice", [](const std::string&) -> std::optional<VerifiedBundle> { return alice->bundle; });
    EXPECT_EQ(Payload::parse(opened.payload), Payload::ofText("hello bob"));

    // A second run for the same row (its first caller was superseded after
    // the commit) hands back the letter kept, not a second sealing.
    EXPECT_EQ(prepare(id), letter);
    EXPECT_EQ(storedLetter(), letter);
    // The second run also reads the vault, although it returns the stored letter.
    EXPECT_EQ(reads, 2);
}

TEST_F(QueuedOutgoingTest, WhatIsNotQueuedOrQueuedForAnotherPeerNeverReachesTheVault) {
    const Bytes id = queue("hello bob");
    // An unknown id is an ordinary empty result, whereas a known row with another peer is an
    // error. Neither calls the reader nor changes the queued row.
    EXPECT_EQ(prepare(Bytes(16, 0x99)), std::nullopt);
    try {
        prepare(id, "carol");
        ADD_FAILURE() << "prepared for another peer";
    } catch (const ChatStoreError& error) {
        EXPECT_EQ(error.code(), ChatStoreError::Code::invalid);
    }
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(storedLetter(), std::nullopt);
}

TEST_F(QueuedOutgoingTest, AnEndedBorrowCommitsNothing) {
    const Bytes id = queue("hello bob");
    const std::shared_ptr<VaultBorrow> borrow = session.borrow(accountKey);
    session.endBorrowing();
    // Here the reader itself notices the ended borrow and throws, so the preparation fails before
    // it has seen the vault.
    EXPECT_THROW(run(prepareOutgoingLetter(store, borrow, "bob", false, id, bob->bundle, reader(), environment)),
                 std::runtime_error);
    EXPECT_EQ(storedLetter(), std::nullopt);

    // A reader that lets the preparation through while the borrow has ended.
    const std::shared_ptr<VaultBorrow> next = session.borrow(accountKey);
    // This reader delivers the vault first and ends the borrow only then. The preparation has all
    // it needs, so the refusal must come from a later check of the borrow, before the commit, and
    // it carries the code "locked".
    auto lateEnd = [this, next](const std::shared_ptr<VaultBorrow>&, const std::function<void(ByteView)>& use) {
        Bytes copy = *session.vault();
        use(copy);
        AccountKey::wipeCopy(copy);
        session.endBorrowing();
    };
    EXPECT_EQ(wireCode([&] { run(prepareOutgoingLetter(store, next, "bob", false, id, bob->bundle, lateEnd, environment)); }),
              "locked");
    EXPECT_EQ(storedLetter(), std::nullopt);
}

}  // namespace
}  // namespace qel::testing
