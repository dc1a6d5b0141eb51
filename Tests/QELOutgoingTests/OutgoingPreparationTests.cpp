/*
 * Builds outgoing letters from a fixed draft and checks what comes out, which failure each bad
 * input gives, and what ends up in the chat store. The first fixture works in memory: it pins a
 * fingerprint in Alice's vault, prepares a letter from a draft, and opens it with Bob's vault. The
 * second adds a real store in a temporary folder and a vault session, so that a draft goes from
 * queued row to preparation to commit under a borrow of the session. Both share three identities
 * made once per suite, with the clock and the random source supplied by the test.
 */
#include "../QELLettersTests/LetterTestSupport.h"
#include "SyncRun.h"

#include "QELAccountKeys/Vault.h"
#include "QELAccountKeys/VaultSession.h"
#include "QELChatStore/ChatStore.h"
#include "QELChatStore/ChatStoreError.h"
#include "QELLetters/Payload.h"
#include "QELLetters/SealedLetter.h"
#include "QELOutgoing/OutgoingPreparation.h"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <functional>

namespace qel::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Refusal = TrustRules::Refusal;
using Family = TrustRules::ServerFamily;

// Thirty-two hex digits, the text form in which Payload::replyID gives the reply back.
const std::string replyHex = "00112233445566778899aabbccddeeff";
// The extra 42 milliseconds make the time fall between whole seconds, so a letter that kept only
// seconds would fail the timestamp comparison.
constexpr std::int64_t at = static_cast<std::int64_t>(created) * 1000 + 42;

class FixedClock final : public OutgoingClock {
public:
    std::int64_t nowMS() override { return now; }
    std::int64_t now = at;
};

// The kind of failure a preparation threw.
std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Refusal& r) {
        return "refusal:" + std::string(r.codeText());
    } catch (const ChatStoreError& e) {
        // Only the invalid code is told apart; the rest share one text, so a case that expects
        // "store:invalid" cannot pass on some other store error.
        return e.code() == ChatStoreError::Code::invalid ? "store:invalid" : "store:other";
    } catch (const WireError& e) {
        return "wire:" + e.reject();
    } catch (const VaultContacts::DecodingError&) {
        return "decoding";
    } catch (const Payload::EncodingError&) {
        return "encoding";
    }
    return "";
}

class OutgoingTest : public ::testing::Test {
protected:
    // GoogleTest calls this once per suite, and the derived fixture inherits it. Each of the two
    // suites therefore makes its own identities, and the teardown deletes them before the next
    // suite assigns the pointers again.
    static void SetUpTestSuite() {
        alice = new Identity(Identity::make("alice", 31));
        bob = new Identity(Identity::make("bob", 32));
        // Same login as bob but made from another number, which gives the tests a changed key for
        // the same person.
        bobNew = new Identity(Identity::make("bob", 33));
    }
    static void TearDownTestSuite() {
        delete alice;
        delete bob;
        delete bobNew;
    }

    // Alice's vault with bob's record in the contact book.
    static Bytes vaultWith(const Json& record) {
        Json v = Json::parse(textOf(alice->vault));
        v["contacts"]["bob"] = record;
        return bytesOf(v.dump());
    }
    static Bytes pinnedVault(const Identity& who) { return vaultWith({{"fp", who.bundle.fingerprint}}); }

    // A draft that passes the checks when used with pinnedVault(*bob) and bob's bundle: chat pin,
    // cached bytes and cached epoch all describe the same key. Tests change one field at a time,
    // so the failure they see belongs to that field.
    static OutgoingDraft draft() {
        OutgoingDraft d;
        d.id = Bytes(16, 0x21);
        d.owner = "alice";
        d.peer = "bob";
        d.chatPin = bob->bundle.fingerprint;
        d.at = at;
        d.text = "hello bob";
        d.source = bytesOf("source");
        d.cache = CachedBundle{bob->bundle.raw, std::nullopt, {{bob->bundle.fingerprint, bob->bundle.epoch}}};
        d.reply = replyHex;
        return d;
    }

    // The recipient stands for the bundle served now, as opposed to the one cached in the draft.
    // Without nowMS the time comes from the fixture's clock. Without features the letter takes the
    // short form, which carries neither a feature list nor a reply, even when includeReply is
    // true.
    OutgoingPreparation prepare(const OutgoingDraft& d, const Bytes& vault, std::optional<VerifiedBundle> recipient,
                                std::optional<std::int64_t> nowMS = at, bool includeReply = true,
                                std::optional<std::vector<std::string>> features = LetterFeatures::classic()) {
        // The environment points at the fixture's own members, so a test can move clock.now before
        // the call, and successive letters in one test draw from the same random source.
        OutgoingEnvironment environment;
        environment.clock = &clock;
        environment.random = &random;
        return OutgoingPreparation(d, vault, recipient, Family::family, nowMS, false, features, includeReply, environment);
    }
    // The lookup hands out Alice's bundle for whatever login it is asked about, so a letter opens
    // here only if it was sealed by Alice for the key in Bob's vault.
    static OpenedLetter openAsBob(const Bytes& letter) {
        Persona persona(bob->vault);
        return SealedLetter::open(persona, letter, "alice",
                                  [](const std::string&) -> std::optional<VerifiedBundle> { return alice->bundle; });
    }

    FixedClock clock;
    SeededRandom random{5};
    static Identity* alice;
    static Identity* bob;
    static Identity* bobNew;
};

Identity* OutgoingTest::alice = nullptr;
Identity* OutgoingTest::bob = nullptr;
Identity* OutgoingTest::bobNew = nullptr;

TEST_F(OutgoingTest, ATextLetterIsSealedToThePinnedKey) {
    const OutgoingPreparation p = prepare(draft(), pinnedVault(*bob), bob->bundle);
    EXPECT_EQ(p.id, draft().id);
    EXPECT_EQ(p.source, bytesOf("source"));
    EXPECT_EQ(p.senderLogin, "alice");
    EXPECT_EQ(p.senderPin, alice->bundle.fingerprint);
    EXPECT_EQ(p.peer, "bob");
    EXPECT_EQ(p.pin, bob->bundle.fingerprint);
    ASSERT_TRUE(p.letter);
    const OpenedLetter opened = openAsBob(*p.letter);
    EXPECT_EQ(opened.messageID, draft().id);
    EXPECT_EQ(opened.timestampMS, static_cast<std::uint64_t>(at));
    EXPECT_EQ(Payload::parse(opened.payload), Payload::ofText("hello bob"));
    EXPECT_EQ(Payload::replyID(opened.payload), replyHex);
    EXPECT_EQ(Payload::letterFeatures(opened.payload), LetterFeatures::classic());
    // The login "alice" takes 5 bytes, so the payload itself must be 1019, 2043 or a further
    // multiple of 1024 less 5.
    EXPECT_EQ((5 + opened.payload.size()) % 1024, 0u);  // padded for the 5-byte login

    // The draft still names a reply here; includeReply alone keeps it out of the letter.
    const OutgoingPreparation noReply = prepare(draft(), pinnedVault(*bob), bob->bundle, at, false);
    EXPECT_FALSE(Payload::replyID(openAsBob(*noReply.letter).payload));
    const OutgoingPreparation shortForm = prepare(draft(), pinnedVault(*bob), bob->bundle, at, true, std::nullopt);
    const PlainBytes shortPayload = openAsBob(*shortForm.letter).payload;
    EXPECT_FALSE(Payload::replyID(shortPayload));
    EXPECT_TRUE(Payload::letterFeatures(shortPayload).empty());
}

TEST_F(OutgoingTest, EachCheckRefusesInItsOwnCase) {
    const Bytes vault = pinnedVault(*bob);
    // The key stays the same and only the login differs, which shows that a matching fingerprint
    // is not enough.
    VerifiedBundle otherLogin = bob->bundle;
    otherLogin.login = "bobby";
    const std::int64_t notAfterMS = static_cast<std::int64_t>(bob->bundle.notAfter.value) * 1000;
    // The contacts in this vault stay valid and only a persona key is spoiled. It is used twice:
    // with a differing chat pin the result is key_changed, with matching pins it is wire:format.
    // Together the two cases fix the order, pins first and persona second.
    Json brokenPersona = Json::parse(textOf(vault));
    brokenPersona["persona"]["mldsa"] = "x";
    struct Case {
        const char* name;
        std::function<void()> action;
        std::string failure;
    } cases[] = {
        {"no contact record", [&] { prepare(draft(), alice->vault, bob->bundle); }, "refusal:unknown"},
        {"a pending conflict", [&] { prepare(draft(), vaultWith({{"fp", bob->bundle.fingerprint}, {"conflict", {bobNew->bundle.fingerprint}}}), bob->bundle); },
         "refusal:key_changed"},
        {"chat pin differs, before the persona is read",
         [&] {
             OutgoingDraft d = draft();
             d.chatPin = bobNew->bundle.fingerprint;
             prepare(d, bytesOf(brokenPersona.dump()), bob->bundle);
         },
         "refusal:key_changed"},
        {"bundle of another key", [&] { prepare(draft(), vault, bobNew->bundle); }, "refusal:key_mismatch"},
        {"bundle of another login", [&] { prepare(draft(), vault, otherLogin); }, "refusal:key_mismatch"},
        {"broken persona", [&] { prepare(draft(), bytesOf(brokenPersona.dump()), bob->bundle); }, "wire:format"},
        {"vault of another account",
         [&] {
             OutgoingDraft d = draft();
             d.owner = "carol";
             prepare(d, vault, bob->bundle);
         },
         "store:invalid"},
        {"no recipient bundle", [&] { prepare(draft(), vault, std::nullopt); }, "refusal:keys"},
        {"no cached bundle",
         [&] {
             OutgoingDraft d = draft();
             d.cache.reset();
             prepare(d, vault, bob->bundle);
         },
         "refusal:keys"},
        {"cached bundle one byte off",
         [&] {
             OutgoingDraft d = draft();
             // One bit is flipped and the length kept, so the cached bytes have to be compared in
             // full with the served bundle.
             d.cache->bundle->back() ^= 1;
             prepare(d, vault, bob->bundle);
         },
         "refusal:keys"},
        {"cached epoch missing",
         [&] {
             OutgoingDraft d = draft();
             d.cache->epochs.clear();
             prepare(d, vault, bob->bundle);
         },
         "refusal:keys"},
        {"cached epoch different",
         [&] {
             OutgoingDraft d = draft();
             // The number must differ from the epoch in bob's bundle, or the case would prepare a
             // letter normally.
             d.cache->epochs[bob->bundle.fingerprint] = 2;
             prepare(d, vault, bob->bundle);
         },
         "refusal:keys"},
        {"expired", [&] { prepare(draft(), vault, bob->bundle, notAfterMS + 1000); }, "refusal:expired"},
        {"negative now", [&] { prepare(draft(), vault, bob->bundle, -1); }, "refusal:expired"},
        // A time before 1970 would be sealed as a huge unsigned one.
        {"negative draft time",
         [&] {
             OutgoingDraft d = draft();
             d.at = -1;
             prepare(d, vault, bob->bundle);
         },
         "store:invalid"},
        {"expired by the clock",
         [&] {
             // With no explicit time given, the preparation has to ask the clock, so moving the
             // clock is what makes the bundle expired.
             clock.now = notAfterMS + 1000;
             prepare(draft(), vault, bob->bundle, std::nullopt);
         },
         "refusal:expired"},
        {"blank text", [&] {
             OutgoingDraft d = draft();
             d.text = "   ";
             prepare(d, vault, bob->bundle);
         },
         "encoding"},
        {"contacts of the wrong type", [&] {
             Json v = Json::parse(textOf(alice->vault));
             v["contacts"] = Json::array();
             prepare(draft(), bytesOf(v.dump()), bob->bundle);
         },
         "decoding"},
        {"record with a numeric pin", [&] { prepare(draft(), vaultWith({{"fp", 3}}), bob->bundle); }, "decoding"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One case moves the clock forward; setting it back before each action keeps the cases
        // independent of their order.
        clock.now = at;
        EXPECT_EQ(failureOf(c.action), c.failure);
    }
    // The last moment still counts as valid: a time equal to notAfter is accepted, while the table
    // above refuses one 1000 ms later.
    EXPECT_EQ(failureOf([&] { prepare(draft(), vault, bob->bundle, notAfterMS); }), "");
}

TEST_F(OutgoingTest, NothingToSendNeedsNoBundle) {
    OutgoingDraft d = draft();
    // With neither text nor attachment there is nothing to seal, so the missing served and cached
    // bundles, each refused as "refusal:keys" when there is text, do no harm. The pins are still
    // filled in from the vault.
    d.text.reset();
    d.cache.reset();
    const OutgoingPreparation p = prepare(d, pinnedVault(*bob), std::nullopt);
    EXPECT_FALSE(p.letter);
    EXPECT_EQ(p.pin, bob->bundle.fingerprint);
    EXPECT_EQ(p.senderPin, alice->bundle.fingerprint);
}

TEST_F(OutgoingTest, AttachmentsAreSentAsFileLettersOnly) {
    // The hash and key fields have 64 characters and the blob field 32. The text goes in as an
    // attachment beside the draft's own "hello bob", and the file is what gets sent.
    const std::string file = R"({"k":"file","name":"a.txt","size":3,"sha256":")" + std::string(64, 'a') +
                             R"(","blob":")" + std::string(32, 'b') + R"(","key":")" + std::string(64, 'c') + "\"}";
    OutgoingDraft d = draft();
    d.attachment.emplace(file.begin(), file.end());
    const PlainBytes withFeatures = openAsBob(*prepare(d, pinnedVault(*bob), bob->bundle).letter).payload;
    EXPECT_EQ(Payload::parse(withFeatures).kind, Payload::Kind::file);
    EXPECT_EQ(Payload::replyID(withFeatures), replyHex);
    EXPECT_EQ(Payload::letterFeatures(withFeatures), LetterFeatures::classic());
    const PlainBytes asIs = openAsBob(*prepare(d, pinnedVault(*bob), bob->bundle, at, true, std::nullopt).letter).payload;
    EXPECT_EQ(Payload::parse(asIs).file->name, "a.txt");
    EXPECT_FALSE(Payload::replyID(asIs));

    // A well-formed text payload is still no file letter, so it is passed over and the draft's
    // text is sent in its place.
    const Bytes notAFile = Payload::textBytes("not a file", {}, std::nullopt);
    d.attachment.emplace(notAFile.begin(), notAFile.end());
    EXPECT_EQ(Payload::parse(openAsBob(*prepare(d, pinnedVault(*bob), bob->bundle).letter).payload),
              Payload::ofText("hello bob"));
    // Now the attachment is unusable and no text is left to fall back on. That is a failure,
    // unlike a draft with no attachment at all, which simply yields no letter.
    d.text.reset();
    EXPECT_EQ(failureOf([&] { prepare(d, pinnedVault(*bob), bob->bundle); }), "store:invalid");
}

// The chat store and the vault session beside it.
class OutgoingCommitTest : public OutgoingTest {
protected:
    void SetUp() override {
        // On Linux /dev/shm is normally held in memory, which keeps the database files off the
        // disk; elsewhere the usual temporary folder serves.
        const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (base / "qel-outgoing-XXXXXX").string();
        // mkdtemp writes the chosen name over the six X characters, so it needs a writable buffer,
        // and the folder path is read from that buffer afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        files.directory = folder / "store";
        store = run(ChatStore::open(io.get_executor(), files, ChatStoreKeys{"alice", Bytes(32, 7)}));
        sealedVault = Vault::seal(pinnedVault(*bob), accountKey, "alice", 1);
        session.open(accountKey, sealedVault, 1);
    }
    void TearDown() override {
        // The store is closed and released before its folder is deleted. The check covers a SetUp
        // that stopped before the store was opened.
        if (store) run(store->close());
        store.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    template <class T>
    T run(asio::awaitable<T> work) {
        return runAll(io, std::move(work));
    }
    // Bob pinned in the chat with his bundle cached, and one message queued.
    OutgoingDraft queue(const std::string& text) {
        run(store->updateChat("bob", std::nullopt, bob->bundle.fingerprint, ChatKeyState::normal));
        run(store->saveBundle("bob", CachedBundle{bob->bundle.raw, std::nullopt, {{bob->bundle.fingerprint, bob->bundle.epoch}}}, 1));
        const OutgoingMessage message = run(store->appendOutgoing("bob", text, at));
        // Reading the draft back through the store gives it the row's own source bytes, which the
        // commit later relies on to tell whether the row has changed.
        auto queued = run(store->queuedDraft(message.id));
        EXPECT_TRUE(queued);
        return *queued;
    }
    // Reads the letter kept with the first queued row. Since at(0) throws on an empty queue, this
    // also requires the row to remain queued after a commit.
    std::optional<Bytes> storedLetter() { return run(store->outgoingQueue(1)).at(0).letter; }

    // Declared before the store so that it is destroyed after it; the store is opened on this
    // context's executor.
    asio::io_context io;
    fs::path folder;
    ChatStoreFiles files;
    std::shared_ptr<ChatStore> store;
    AccountKey accountKey = AccountKey::generate();
    Bytes sealedVault;
    VaultSession session{"alice"};
};

TEST_F(OutgoingCommitTest, AQueuedMessageIsPreparedSealedAndCommittedBesideItsRow) {
    const OutgoingDraft queued = queue("from the store");
    EXPECT_EQ(queued.chatPin, bob->bundle.fingerprint);
    const auto borrow = session.borrow(accountKey);
    // A copy of the open vault, needed only while preparing and wiped right after. The commit
    // works from the preparation and the borrow alone.
    Bytes vault = *session.vault();
    const OutgoingPreparation p = prepare(queued, vault, bob->bundle);
    wipeBytes(vault);
    const auto sent = run(commitOutgoing(*store, p, borrow));
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent, p.letter);
    EXPECT_EQ(storedLetter(), p.letter);
    EXPECT_EQ(Payload::parse(openAsBob(*sent).payload), Payload::ofText("from the store"));
    // A second preparation of the same row hands back the letter already kept.
    const OutgoingPreparation again = prepare(queued, pinnedVault(*bob), bob->bundle);
    EXPECT_EQ(run(commitOutgoing(*store, again, borrow)), p.letter);
}

TEST_F(OutgoingCommitTest, AStoreRefusalUnderACurrentBorrowPassesThrough) {
    const OutgoingDraft queued = queue("changed underneath");
    const auto borrow = session.borrow(accountKey);
    OutgoingPreparation p = prepare(queued, pinnedVault(*bob), bob->bundle);
    p.source.back() ^= 1;  // the row as read no longer matches
    EXPECT_EQ(failureOf([&] { run(commitOutgoing(*store, p, borrow)); }), "store:invalid");
    // The borrow has to be current for the test to mean anything: the store's own error must come
    // through rather than the "locked" that an ended borrow gives.
    EXPECT_TRUE(borrow->isCurrent());
    EXPECT_FALSE(storedLetter());
}

TEST_F(OutgoingCommitTest, AnEndedBorrowCommitsNothing) {
    const OutgoingDraft queued = queue("late");
    const auto borrow = session.borrow(accountKey);
    const OutgoingPreparation p = prepare(queued, pinnedVault(*bob), bob->bundle);
    // Wiping the session ends the borrow. The letter is already complete at this point, yet the
    // commit has to refuse it.
    session.wipe();
    EXPECT_EQ(wireCode([&] { run(commitOutgoing(*store, p, borrow)); }), "locked");
    EXPECT_FALSE(storedLetter());
}

TEST_F(OutgoingCommitTest, ABorrowEndedAfterTheCheckButBeforeTheWriteCommitsNothing) {
    const OutgoingDraft queued = queue("raced");
    const auto borrow = session.borrow(accountKey);
    const OutgoingPreparation p = prepare(queued, pinnedVault(*bob), bob->bundle);
    // The commit runs on its own context, so the store's write waits on `io`
    // until the vault session has been wiped.
    asio::io_context caller;
    // Stays null if the commit succeeds. The rethrow below is then skipped, and the comparison
    // with "locked" fails.
    std::exception_ptr failure;
    bool finished = false;
    asio::co_spawn(caller, commitOutgoing(*store, p, borrow), [&](std::exception_ptr e, std::optional<Bytes>) {
        failure = e;
        finished = true;
    });
    // Runs what is ready without blocking. The commit gets past its first look at the borrow and
    // then waits for work on `io`, which nobody is running; the two assertions confirm that state
    // before the wipe.
    caller.poll();
    ASSERT_FALSE(finished);
    ASSERT_TRUE(borrow->isCurrent());
    session.wipe();
    // A context that has run out of work returns from run at once until it is restarted. `io` goes
    // first so the store can answer, then `caller`, where the commit receives the answer and
    // finishes.
    io.restart();
    io.run();
    caller.restart();
    caller.run();
    ASSERT_TRUE(finished);
    EXPECT_EQ(wireCode([&] {
                  if (failure) std::rethrow_exception(failure);
              }),
              "locked");
    EXPECT_FALSE(storedLetter());
}

// Follows a key change through three places where it can surface: the contact book, the served
// bundle and the cache. Each stops the message at a different point, and no letter is stored by
// the end.
TEST_F(OutgoingCommitTest, AKeyChangeBetweenQueueingAndSealingRefusesTheMessage) {
    const OutgoingDraft queued = queue("before the change");
    // The contact book now pins bob's new key; the chat still holds the old one.
    EXPECT_EQ(failureOf([&] { prepare(queued, pinnedVault(*bobNew), bobNew->bundle); }), "refusal:key_changed");
    // The server now serves the new key while the old one is pinned.
    EXPECT_EQ(failureOf([&] { prepare(queued, pinnedVault(*bob), bobNew->bundle); }), "refusal:key_mismatch");
    // A change set aside in the cache keeps the row from being read for sending at all.
    run(store->saveBundle("bob", CachedBundle{bob->bundle.raw, bobNew->bundle.raw, {{bob->bundle.fingerprint, 1}}}, 2));
    EXPECT_THROW(run(store->queuedDraft(queued.id)), ChatStoreError);
    EXPECT_FALSE(storedLetter());
}

}  // namespace
}  // namespace qel::testing
