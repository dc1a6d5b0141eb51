#include "../MailboxFixture.h"

#include "QELClassicMessaging/Actions/Delete/ClassicDeleteCopy.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace qel::test {
namespace {

class DeleteMailbox : public MailboxTest {
protected:
    // Bob's text letter received at the clock; bob made a contact and both
    // consents switched on unless told otherwise: the record's id.
    Bytes fromBob(std::int64_t seq, bool contact = true, bool consent = true,
                  std::optional<std::vector<std::string>> features = std::nullopt) {
        const Bytes payload = Payload::textBytes("привет", features.value_or(LetterFeatures::classic()), std::nullopt);
        const auto [id, blob] = bob.seal(alice, payload);
        run(mailbox->receive(letterEvent(seq, "direct", bob.login, blob, clock->now / 1000)));
        if (contact) {
            nlohmann::json document = account->document();
            document["contacts"][bob.login]["contact"] = true;
            account->setDocument(document);
        }
        if (consent) setConsent(true, startMS);
        return id;
    }
    void setConsent(bool mine, std::optional<std::int64_t> theirs) {
        DeleteConsent consent;
        consent.mine = mine;
        consent.theirs = theirs;
        runOne(store->setDeleteConsent(bob.login, consent));
    }
    Bytes ownSent() {
        const Bytes id = runOne(store->appendOutgoing(bob.login, "своё", startMS)).id;
        runOne(store->markSent(id));
        return id;
    }
    bool stored(const Bytes& id) {
        const ChatID chat = runOne(store->chatID(bob.login));
        return runOne(store->record(chat, id)).has_value();
    }
    std::size_t sends() const { return channel->count("send"); }
    OpenedLetter sentLetter() {
        const SeenRequest* last = nullptr;
        for (const SeenRequest& r : channel->seen)
            if (r.op == "send") last = &r;
        if (!last) throw std::runtime_error("nothing sent");
        const Persona persona(bob.vault);
        const VerifiedBundle sender = alice.bundle;
        return SealedLetter::open(persona, *last->body, alice.login,
                                  [&](const std::string&) -> std::optional<VerifiedBundle> { return sender; });
    }
    std::string refusalOf(asio::awaitable<void> work) {
        const std::exception_ptr error = failureOf(std::move(work));
        if (!error) return "";
        try {
            std::rethrow_exception(error);
        } catch (const ClassicDeleteRefusal& refusal) {
            return refusal.message();
        } catch (const std::exception& e) {
            return std::string("other: ") + e.what();
        }
    }
    // A delete letter from bob naming `re` (spelled as given).
    ServerEvent deleteFromBob(std::int64_t seq, const std::string& re) {
        std::string lower = re;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        Bytes payload = Payload::deleteBytes(lower, LetterFeatures::classic());
        const auto at = std::search(payload.begin(), payload.end(), lower.begin(), lower.end());
        if (at == payload.end()) throw std::runtime_error("no identifier in the letter");
        std::copy(re.begin(), re.end(), at);
        const auto [id, blob] = bob.seal(alice, payload);
        return letterEvent(seq, "direct", bob.login, blob, startMS / 1000);
    }
    ClassicDeletionCount counts() { return runOne(mailbox->deletionCount(bob.login)); }
};

TEST_F(DeleteMailbox, ForEveryoneTellsThePeerAndDeletesTheOwnCopy) {
    fromBob(1);
    const Bytes own = ownSent();
    run(mailbox->deleteMessage(own, "Bob", true));
    ASSERT_EQ(sends(), 1u);
    const OpenedLetter letter = sentLetter();
    EXPECT_EQ(Payload::deleted(letter.payload), Hex::encode(own));
    EXPECT_TRUE(runOne(store->isQuietLetter(bob.login, letter.messageID)));
    EXPECT_FALSE(stored(own));
    EXPECT_EQ(counts(), (ClassicDeletionCount{1, 0}));
}

TEST_F(DeleteMailbox, OnlyHereSendsNothing) {
    const Bytes theirs = fromBob(1);
    run(mailbox->deleteMessage(theirs, bob.login, false));
    EXPECT_EQ(sends(), 0u);
    EXPECT_FALSE(stored(theirs));
    EXPECT_EQ(counts(), (ClassicDeletionCount{1, 0}));
    // Gone now: a second try says so.
    EXPECT_EQ(refusalOf(mailbox->deleteMessage(theirs, bob.login, false)), ClassicDeleteCopy::gone);
}

TEST_F(DeleteMailbox, EachRefusalFromItsOwnCase) {
    const Bytes theirs = fromBob(1);
    const Bytes own = ownSent();
    const Bytes queued = runOne(store->appendOutgoing(bob.login, "в очереди", startMS)).id;
    run(store->ensureChat(carol.login));
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string peer;
        Bytes id;
        bool everyone;
        std::string_view refusal;  // empty: allowed
        bool sent;
    };
    const auto noop = [] {};
    const auto changedKey = [this] {
        run(store->updateChat(bob.login, std::nullopt, bob.bundle.fingerprint, ChatKeyState::changed));
    };
    const Case cases[] = {
        {"noChat", noop, "dave", own, true, ClassicDeleteCopy::directOnly, false},
        {"notAContact", noop, carol.login, own, false, ClassicDeleteCopy::notFriend, false},
        {"mineOff", [this] { setConsent(false, startMS); }, bob.login, own, false, ClassicDeleteCopy::off, false},
        {"theirsOff", [this] { setConsent(true, std::nullopt); }, bob.login, own, true, ClassicDeleteCopy::theirsOff,
         false},
        {"notMineForEveryone", noop, bob.login, theirs, true, ClassicDeleteCopy::notMine, false},
        {"unsent", noop, bob.login, queued, true, ClassicDeleteCopy::unsent, false},
        {"missing", noop, bob.login, Bytes(16, 9), false, ClassicDeleteCopy::gone, false},
        {"changedKeyForEveryone", changedKey, bob.login, own, true, ClassicDeleteCopy::keyChanged, false},
        {"stoppedForEveryone", [this] { account->locked = true; }, bob.login, own, true,
         ClassicDeleteCopy::serverOffline, false},
        {"serverRefusesTheLetter",
         [this] {
             channel->handlers["send"] = [](const ChannelRequest&, const std::optional<Bytes>&) -> Reply {
                 throw refused("limit");
             };
         },
         bob.login, own, true, ClassicDeleteCopy::failed, true},
        {"timeOutOnSend",
         [this] {
             channel->handlers["send"] = [](const ChannelRequest&, const std::optional<Bytes>&) -> Reply {
                 throw ChannelError(ChannelError::Code::timeout);
             };
         },
         bob.login, own, true, ClassicDeleteCopy::serverOffline, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        account->locked = false;
        setConsent(true, startMS);
        run(store->updateChat(bob.login, std::nullopt, bob.bundle.fingerprint, ChatKeyState::normal));
        channel->handlers.erase("send");
        c.arrange();
        const std::size_t before = sends();
        EXPECT_EQ(refusalOf(mailbox->deleteMessage(c.id, c.peer, c.everyone)), c.refusal);
        EXPECT_EQ(sends(), before + (c.sent ? 1 : 0));
        if (c.sent) {
            EXPECT_TRUE(runOne(store->isQuietLetter(bob.login, sentLetter().messageID)));
        }
        EXPECT_TRUE(stored(own));
        EXPECT_TRUE(stored(theirs));
    }
    EXPECT_EQ(counts(), (ClassicDeletionCount{0, 0}));
    // Only here, conflicting keys do not matter; for everyone they refuse.
    nlohmann::json document = account->document();
    document["contacts"][bob.login]["conflict"] = nlohmann::json::array({carol.bundle.fingerprint});
    account->setDocument(document);
    EXPECT_EQ(refusalOf(mailbox->deleteMessage(own, bob.login, true)), ClassicDeleteCopy::keyChanged);
    EXPECT_EQ(sends(), 2u);
    run(mailbox->deleteMessage(theirs, bob.login, false));
    EXPECT_FALSE(stored(theirs));
}

TEST_F(DeleteMailbox, OnlyHereNeedsTheAccountsSessionNotARunningMailbox) {
    const Bytes theirs = fromBob(1);
    const Bytes own = ownSent();
    run(mailbox->stop());
    const ChatID chat = runOne(store->chatID(bob.login));
    const StoredMessage ownRecord = *runOne(store->record(chat, own));
    EXPECT_EQ(runOne(mailbox->deleteRefusal(ownRecord, bob.login, true)), std::string(ClassicDeleteCopy::serverOffline));
    EXPECT_EQ(refusalOf(mailbox->deleteMessage(own, bob.login, true)), ClassicDeleteCopy::serverOffline);
    EXPECT_EQ(runOne(mailbox->deleteRefusal(ownRecord, bob.login, false)), std::nullopt);
    run(mailbox->deleteMessage(theirs, bob.login, false));
    EXPECT_FALSE(stored(theirs));
    EXPECT_TRUE(stored(own));
}

TEST_F(DeleteMailbox, OnlyHereIsRefusedOnceTheAccountsSessionIsAnother) {
    const Bytes theirs = fromBob(1);
    const ChatID chat = runOne(store->chatID(bob.login));
    const StoredMessage record = *runOne(store->record(chat, theirs));
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"replacedByANewSignIn", [this] { account->id = UUID{{7, 7, 7}}; }},
        {"locked", [this] { account->locked = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UUID own = account->id;
        c.arrange();
        EXPECT_EQ(runOne(mailbox->deleteRefusal(record, bob.login, false)), std::string(ClassicDeleteCopy::failed));
        EXPECT_EQ(refusalOf(mailbox->deleteMessage(theirs, bob.login, false)), ClassicDeleteCopy::failed);
        EXPECT_TRUE(stored(theirs));
        account->id = own;
        account->locked = false;
    }
    EXPECT_EQ(counts(), (ClassicDeletionCount{0, 0}));
}

TEST_F(DeleteMailbox, OnlyHereFromACancelledCallerDeletesNothing) {
    const Bytes theirs = fromBob(1);
    // The deletion waits for the lock; its caller gives up meanwhile.
    run(ClassicMailboxProbe::enter(*mailbox));
    asio::cancellation_signal signal;
    std::exception_ptr failure;
    bool done = false;
    asio::co_spawn(io, mailbox->deleteMessage(theirs, bob.login, false),
                   asio::bind_cancellation_slot(signal.slot(), [&](std::exception_ptr e) {
                       failure = e;
                       done = true;
                   }));
    settle();
    ASSERT_FALSE(done);
    signal.emit(asio::cancellation_type::terminal);
    settle();
    run(ClassicMailboxProbe::leave(*mailbox));
    ASSERT_TRUE(done);
    EXPECT_TRUE(failure);
    EXPECT_TRUE(stored(theirs));
    EXPECT_EQ(counts(), (ClassicDeletionCount{0, 0}));
}

TEST_F(DeleteMailbox, PeerWithoutDeletionIsAnOldVersion) {
    const Bytes theirs = fromBob(1, true, true, std::vector<std::string>{std::string(LetterFeatures::reply)});
    EXPECT_EQ(refusalOf(mailbox->deleteMessage(theirs, bob.login, false)), ClassicDeleteCopy::oldPeer);
    StoredMessage record;
    record.id = theirs;
    EXPECT_EQ(runOne(mailbox->deleteRefusal(record, bob.login, false)), ClassicDeleteCopy::oldPeer);
    EXPECT_EQ(runOne(mailbox->deleteRefusal(record, "not a login!", false)), ClassicDeleteCopy::failed);
    EXPECT_TRUE(stored(theirs));
}

TEST_F(DeleteMailbox, ReceivedDeleteLettersAppliedOrIgnored) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool own;  // names alice's own message
        bool applied;
    };
    const Case cases[] = {
        {"bobsMessage", [] {}, false, true},
        {"theirsOffStillApplies", [this] { setConsent(true, std::nullopt); }, false, true},
        {"alicesMessage", [] {}, true, false},
        {"mineOff", [this] { setConsent(false, startMS); }, false, false},
        {"notAContact",
         [this] {
             nlohmann::json document = account->document();
             document["contacts"][bob.login]["contact"] = false;
             account->setDocument(document);
         },
         false, false},
    };
    std::int64_t seq = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const Bytes theirs = fromBob(1);
        const Bytes own = ownSent();
        c.arrange();
        const Bytes& target = c.own ? own : theirs;
        run(mailbox->receive(deleteFromBob(++seq, Hex::encode(target))));
        EXPECT_EQ(channel->acks().back(), seq);
        EXPECT_EQ(stored(target), !c.applied);
        EXPECT_EQ(counts(), (ClassicDeletionCount{0, c.applied ? 1 : 0}));
    }
}

TEST_F(DeleteMailbox, UpperCaseIdentifierIsDisposedOfOnceAndAcknowledged) {
    const Bytes theirs = fromBob(1);
    std::string upper = Hex::encode(theirs);
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    run(mailbox->receive(deleteFromBob(2, upper)));
    EXPECT_EQ(channel->acks(), (std::vector<std::int64_t>{1, 2}));
    EXPECT_TRUE(runOne(store->classicInbox(0)).empty());
    EXPECT_TRUE(runOne(store->classicHeld()).empty());
    EXPECT_TRUE(stored(theirs));
    build();
    run(mailbox->start());
    EXPECT_EQ(channel->acks(), (std::vector<std::int64_t>{1, 2}));
    EXPECT_TRUE(stored(theirs));
}

TEST_F(DeleteMailbox, FramesKeptBeforeAreReplayedAtStartAndApplied) {
    const Bytes theirs = fromBob(1);
    const ServerEvent kept = deleteFromBob(7, Hex::encode(theirs));
    runOne(store->retainClassic(7, kept.line, *kept.body, std::nullopt));
    build();
    run(mailbox->start());
    EXPECT_FALSE(stored(theirs));
    EXPECT_TRUE(runOne(store->classicInbox(0)).empty());
    EXPECT_EQ(channel->acks(), std::vector<std::int64_t>{1});
}

}  // namespace
}  // namespace qel::test
