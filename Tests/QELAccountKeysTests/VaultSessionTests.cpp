/*
 * Follows a VaultSession through its states: closed, opened by account key, phrase or password,
 * resealed at a new revision, and wiped. Most tests start from a fixture that seals a small vault
 * for "alice" at revision 3 and opens it. Borrows taken from the session are the shared state
 * under test: they stay current through failed calls and end on a successful open or seal, on
 * wipe, or when the session is destroyed. Refusals are compared by code: "locked" for a missing
 * key or ended borrow, "auth" for a mismatch, "format" for bad input.
 */
#include "QELAccountKeys/VaultSession.h"

#include "QELAccountKeys/Phrase.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace qel {
namespace {

using test::bytesOf;
using test::wireCode;

// GoogleTest builds a new fixture for each test, so a test may wipe the key or session without
// affecting the others.
class OpenedSession : public ::testing::Test {
protected:
    void SetUp() override {
        // Must run before anything loads the word list. An already set environment variable is
        // kept, because setenv is called with overwrite 0.
        test::useSourceWordList();
        // The login and revision given here must be repeated when opening, since both are
        // authenticated with the ciphertext.
        sealed = Vault::seal(bytesOf("{\"v\":1}"), key, "alice", 3);
        session.open(key, sealed, 3);
    }

    AccountKey key = AccountKey::generate();
    Bytes sealed;
    VaultSession session{"alice"};
};

TEST(VaultSessionBasics, EmptyLoginAndClosedState) {
    EXPECT_EQ(wireCode([] { VaultSession(""); }), "format");
    VaultSession closed("alice");
    EXPECT_FALSE(closed.isOpen());
    // State queries on a closed session return empty values, while the calls below that need the
    // key throw "locked".
    EXPECT_FALSE(closed.rev().has_value());
    EXPECT_FALSE(closed.vault().has_value());
    EXPECT_EQ(closed.signingKey(), nullptr);
    const AccountKey key = AccountKey::generate();
    EXPECT_EQ(wireCode([&] { closed.borrow(key); }), "locked");
    EXPECT_EQ(wireCode([&] { closed.seal(bytesOf("{}"), 1); }), "locked");
    EXPECT_EQ(wireCode([&] { closed.copyAccountKey(); }), "locked");
}

TEST_F(OpenedSession, OpenKeepsItsOwnCopyOfTheKey) {
    EXPECT_TRUE(session.isOpen());
    EXPECT_EQ(session.rev(), 3);
    EXPECT_EQ(session.vault(), bytesOf("{\"v\":1}"));
    EXPECT_EQ(session.signingKey(), nullptr);
    // Wiping the caller's key leaves the session usable, which shows that it does not depend on
    // the caller's object.
    key.wipe();
    EXPECT_EQ(session.copyAccountKey().copyBytes().size(), 32u);
}

TEST_F(OpenedSession, BorrowIsSharedUntilEnded) {
    const auto first = session.borrow(key);
    EXPECT_EQ(session.borrow(key), first);
    EXPECT_TRUE(session.owns(*first));
    EXPECT_EQ(first->whileCurrent([] { return 42; }), 42);
    // This ends the borrow but not the session, so a new one can be taken below without opening
    // again.
    session.endBorrowing();
    EXPECT_FALSE(session.owns(*first));
    bool ran = false;
    EXPECT_EQ(wireCode([&] { first->whileCurrent([&] { ran = true; }); }), "locked");
    EXPECT_FALSE(ran);
    // The ended borrow is still held by first, so the new object cannot reuse its address and the
    // comparison is meaningful.
    const auto second = session.borrow(key);
    EXPECT_NE(second, first);
    EXPECT_TRUE(second->isCurrent());
}

TEST_F(OpenedSession, BorrowNeedsTheSessionKey) {
    EXPECT_EQ(wireCode([&] { session.borrow(AccountKey::generate()); }), "auth");
    // Built from copied bytes, so the fixture's key stays intact. A wiped key gives "locked"
    // rather than the "auth" of a wrong key.
    AccountKey wiped = AccountKey(key.copyBytes());
    wiped.wipe();
    EXPECT_EQ(wireCode([&] { session.borrow(wiped); }), "locked");
}

TEST_F(OpenedSession, WorkErrorsPassThroughAndKeepTheBorrow) {
    const auto borrow = session.borrow(key);
    // The return type is spelled out because a body that only throws would deduce void. The
    // exception arrives with its own type, not turned into a WireError.
    EXPECT_THROW(borrow->whileCurrent([]() -> int { throw std::runtime_error("work"); }), std::runtime_error);
    EXPECT_TRUE(borrow->isCurrent());
}

TEST_F(OpenedSession, SealReplacesVaultAndEndsBorrow) {
    const auto borrow = session.borrow(key);
    // An array is not a valid vault, so the call is refused before anything changes: revision 3
    // and the borrow both survive.
    EXPECT_EQ(wireCode([&] { session.seal(bytesOf("[1]"), 4); }), "format");
    EXPECT_TRUE(borrow->isCurrent());
    EXPECT_EQ(session.rev(), 3);
    const Bytes next = session.seal(bytesOf("{\"v\":2}"), 4);
    EXPECT_FALSE(borrow->isCurrent());
    EXPECT_EQ(session.rev(), 4);
    EXPECT_EQ(session.vault(), bytesOf("{\"v\":2}"));
    // The returned bytes open with the fixture's key at revision 4, so the session sealed with the
    // same account key and the new revision.
    EXPECT_EQ(Vault::open(next, key, "alice", 4), bytesOf("{\"v\":2}"));
}

TEST_F(OpenedSession, FailedOpenLeavesTheSessionAsItWas) {
    const auto borrow = session.borrow(key);
    const Bytes other = Vault::seal(bytesOf("{\"v\":9}"), key, "alice", 9);
    // The vault was sealed at revision 9, so 8 fails authentication, while -1 is refused as a
    // value. Neither failure may replace the open vault.
    EXPECT_EQ(wireCode([&] { session.open(key, other, 8); }), "auth");
    EXPECT_EQ(wireCode([&] { session.open(key, other, -1); }), "format");
    EXPECT_EQ(wireCode([&] { session.open(AccountKey::generate(), other, 9); }), "auth");
    EXPECT_EQ(session.rev(), 3);
    EXPECT_EQ(session.vault(), bytesOf("{\"v\":1}"));
    EXPECT_TRUE(borrow->isCurrent());
    // A successful open ends the borrow even though the account key is the same.
    session.open(key, other, 9);
    EXPECT_FALSE(borrow->isCurrent());
    EXPECT_EQ(session.rev(), 9);
}

TEST_F(OpenedSession, WipeForgetsEverythingButTheLogin) {
    const auto borrow = session.borrow(key);
    session.wipe();
    EXPECT_FALSE(session.isOpen());
    EXPECT_FALSE(session.rev().has_value());
    EXPECT_FALSE(session.vault().has_value());
    EXPECT_EQ(session.login(), "alice");
    EXPECT_EQ(wireCode([&] { borrow->whileCurrent([] {}); }), "locked");
    EXPECT_EQ(wireCode([&] { session.seal(bytesOf("{}"), 4); }), "locked");
    EXPECT_EQ(wireCode([&] { session.copyAccountKey(); }), "locked");
}

TEST_F(OpenedSession, ReleasedSessionEndsItsBorrow) {
    // Declared outside the block so that it outlives the session. The object stays valid through
    // shared ownership, but its work is refused.
    std::shared_ptr<VaultBorrow> borrow;
    {
        VaultSession temporary("alice");
        temporary.open(key, sealed, 3);
        borrow = temporary.borrow(key);
    }
    EXPECT_EQ(wireCode([&] { borrow->whileCurrent([] {}); }), "locked");
}

// Ending waits for a running work; the work finishes normally and nothing
// runs after the ending.
TEST_F(OpenedSession, EndingWaitsForRunningWork) {
    const auto borrow = session.borrow(key);
    // These flags fix the order: the wipe starts only after the work is running, and the work ends
    // only when the test lets it.
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        borrow->whileCurrent([&] {
            started = true;
            while (!release) std::this_thread::yield();
            finished = true;
        });
    });
    while (!started) std::this_thread::yield();
    std::atomic<bool> ended{false};
    std::thread owner([&] {
        session.wipe();
        ended = true;
    });
    // The owner cannot finish while the work holds the borrow.
    for (int i = 0; i < 1000 && !ended; ++i) std::this_thread::yield();
    // The wait above is bounded, so a wipe that correctly blocks does not hang the test.
    EXPECT_FALSE(ended);
    // Must come before the joins: the wipe waits for the work and the work waits for this flag, so
    // joining first would deadlock.
    release = true;
    owner.join();
    worker.join();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(ended);
    EXPECT_EQ(wireCode([&] { borrow->whileCurrent([] {}); }), "locked");
}

TEST_F(OpenedSession, PhraseOpeningHasPhraseSigningKey) {
    const std::vector<std::string> words = ClassicPhrase::generate();
    const PhraseKeys phrase = PhraseKeys::derive("alice", words);
    const Bytes wrap = session.wrap(phrase);
    VaultSession other("alice");
    other.open(words, wrap, sealed, 3);
    ASSERT_NE(other.signingKey(), nullptr);
    EXPECT_EQ(other.signingKey()->role(), KeyRole::phrase);
    EXPECT_EQ(other.signingKey()->fingerprint(), phrase.fingerprint());
    EXPECT_EQ(other.copyAccountKey().copyBytes(), key.copyBytes());
    // Opening by account key replaces the phrase-opened state, and the signing key goes with it.
    other.open(key, sealed, 3);
    EXPECT_EQ(other.signingKey(), nullptr);
    std::vector<std::string> wrong = words;
    // Reordering keeps every word a list word. The phrase may then be rejected as such with
    // PhraseError, or the wrap may fail with "auth"; both count as a refusal.
    std::swap(wrong[0], wrong[11]);
    try {
        other.open(wrong, wrap, sealed, 3);
        ADD_FAILURE() << "opened with a wrong phrase";
    } catch (const PhraseError&) {
    } catch (const WireError& e) {
        EXPECT_EQ(e.reject(), "auth");
    }
    // The failed attempt leaves the earlier opening in place.
    EXPECT_TRUE(other.isOpen());
}

TEST_F(OpenedSession, PasswordOpeningChecksThePassword) {
    const PasswordKeys password = PasswordKeys::derive("alice", "correct horse");
    const Bytes wrap = session.wrap(password);
    VaultSession other("alice");
    // Password and wrap are right here, so the negative revision alone causes the refusal.
    EXPECT_EQ(wireCode([&] { other.open("correct horse", wrap, sealed, -1); }), "format");
    other.open("correct horse", wrap, sealed, 3);
    ASSERT_NE(other.signingKey(), nullptr);
    EXPECT_EQ(other.signingKey()->role(), KeyRole::password);
    EXPECT_EQ(other.signingKey()->fingerprint(), password.fingerprint());
    // A session opened by password can wrap the account key again, and unwrapping gives the
    // original 32 bytes.
    const Bytes rewrap = other.wrap(password);
    EXPECT_EQ(KeyWrap::open(rewrap, password, "alice").copyBytes(), key.copyBytes());
}

}  // namespace
}  // namespace qel
