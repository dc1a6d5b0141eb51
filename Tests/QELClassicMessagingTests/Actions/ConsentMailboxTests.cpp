// The delete consent on a mailbox over a real store and a scripted channel:
// switching on and off, keeping a switch-off owed, the owed pass at start,
// and the peer's consent letters heard through the receiving pipeline.
#include "../MailboxFixture.h"

#include "QELClassicMessaging/Actions/Delete/ClassicDeleteCopy.h"

#include <gtest/gtest.h>

namespace qel::test {
namespace {

// Each test seeds bob's chat with `fromBob`, writes a starting record straight into the store,
// drives the mailbox, then compares the whole stored record and the consent letters decrypted from
// the channel's requests. Comparing the whole record also catches a field that changed by
// accident.
class ConsentMailbox : public MailboxTest {
protected:
    // Bob's text letter received at the clock, and bob made a contact unless
    // told otherwise; then the consent record set to `consent`.
    void fromBob(std::int64_t seq, bool contact = true,
                 std::optional<std::vector<std::string>> features = std::nullopt) {
        // A letter carries its sender's feature list, and a switch-on is later judged by it.
        // Passing a list without deletion makes bob a peer who cannot be switched on.
        const Bytes payload = Payload::textBytes("привет", features.value_or(LetterFeatures::classic()), std::nullopt);
        const auto [id, blob] = bob.seal(alice, payload);
        // The clock runs in milliseconds while a server event is stamped in seconds, hence the
        // division.
        run(mailbox->receive(letterEvent(seq, "direct", bob.login, blob, clock->now / 1000)));
        if (contact) makeContact(bob, true);
    }
    void makeContact(const Person& peer, bool contact) {
        // `document` is a copy, so the change counts once `setDocument` puts it back. Only the
        // contact flag moves: an entry under "blocks" survives and must be removed separately.
        nlohmann::json document = account->document();
        document["contacts"][peer.login]["contact"] = contact;
        account->setDocument(document);
    }
    DeleteConsent record(const std::string& peer = "bob") { return runOne(store->deleteConsent(peer)); }
    // Bypasses the mailbox, so no letter leaves and the record may hold states that would
    // otherwise take several exchanges to reach.
    void setRecord(const DeleteConsent& consent, const std::string& peer = "bob") {
        runOne(store->setDeleteConsent(peer, consent));
    }
    // The consent flags of the letters sent since `from` (index into the
    // channel's requests), in order, and the peer each was sealed to.
    std::vector<bool> consentLetters(std::size_t from = 0, const Person* to = nullptr) {
        const Person& peer = to ? *to : bob;
        std::vector<bool> out;
        for (std::size_t i = from; i < channel->seen.size(); ++i) {
            const SeenRequest& r = channel->seen[i];
            if (r.op != "send") continue;
            // Letters to others are skipped before opening, since only the addressee's vault can
            // open them.
            if (*r.fields.at("to").stringValue() != peer.login) continue;
            const Persona persona(peer.vault);
            const VerifiedBundle sender = alice.bundle;
            // Opening with the peer's own vault and alice's bundle as the sender proves who the
            // letter was sealed to, beyond what the "to" field claims.
            const OpenedLetter letter = SealedLetter::open(
                persona, *r.body, alice.login, [&](const std::string&) -> std::optional<VerifiedBundle> { return sender; });
            const std::optional<bool> on = Payload::deleteConsent(letter.payload);
            // A letter of another kind fails the test instead of being skipped, so `from` must lie
            // past any ordinary text sent to that peer.
            if (!on) throw std::runtime_error("not a consent letter");
            out.push_back(*on);
        }
        return out;
    }
    // Gives an empty string when the work succeeds and the refusal's text when it is refused.
    // Other exceptions get the "other: " prefix, so they cannot pass for one of the expected
    // texts.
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
    // `answer` is written after the await, so it stays empty if the switch throws. It must outlive
    // the run, as the coroutine holds a bare pointer.
    asio::awaitable<void> switchTo(std::string peer, bool on, std::optional<bool>* answer = nullptr) {
        auto op = mailbox->setDeleteConsent(std::move(peer), on);
        const bool told = co_await std::move(op);
        if (answer) *answer = told;
    }
    // A consent letter from `from` arriving with the server time `atSeconds`.
    ServerEvent consentFrom(const Person& from, std::int64_t seq, bool on, std::optional<std::int64_t> atSeconds) {
        // Sealed by the sender's own vault, so the letter passes through the same opening steps as
        // a real one. An empty `atSeconds` yields an event without a server time.
        const Bytes payload = Payload::deleteConsentBytes(on, LetterFeatures::classic());
        const auto [id, blob] = from.seal(alice, payload);
        return letterEvent(seq, "direct", from.login, blob, atSeconds);
    }
    void failSends(std::function<Reply()> reply) {
        // A failed attempt still shows up in `seen` and in the "send" count, which is why cases
        // with a throwing handler expect one letter. Erasing the handler brings back the channel's
        // normal answer.
        channel->handlers["send"] = [reply](const ChannelRequest&, const std::optional<Bytes>&) { return reply(); };
    }
};

TEST_F(ConsentMailbox, FirstSwitchOnSendsOffThenOnAndLaterOnlyOn) {
    fromBob(1);
    std::optional<bool> answer;
    // The capital letter is deliberate: the letters and the record are then looked up under "bob",
    // so the switch has to normalise the login.
    run(switchTo("Bob", true, &answer));
    EXPECT_EQ(answer, true);
    EXPECT_EQ(consentLetters(), (std::vector<bool>{false, true}));
    DeleteConsent expected;
    expected.mine = true;
    EXPECT_EQ(record(), expected);
    // The four flags read in the order mine, theirs, asked, owed.
    EXPECT_EQ(runOne(mailbox->deleteConsent("bob")), (ClassicDeleteConsent{true, false, false, false}));

    // Once a consent letter was heard from bob, a switch-on sends only "on".
    DeleteConsent heard;
    // A set `consentMS` is what marks bob as heard from. The switch-on must also clear `asked` and
    // `owe`, which is why `expected` below gains the time alone.
    heard.consentMS = startMS;
    heard.asked = true;
    heard.owe = true;
    setRecord(heard);
    const std::size_t before = channel->seen.size();
    run(switchTo("bob", true));
    EXPECT_EQ(consentLetters(before), std::vector<bool>{true});
    expected.consentMS = startMS;
    EXPECT_EQ(record(), expected);
}

TEST_F(ConsentMailbox, SwitchOnRefusalsLeaveTheRecordAsItWas) {
    fromBob(1);
    // Carol gets a chat but is no contact, so she is refused as not a friend; dave, with no chat
    // at all, is refused one check earlier.
    run(store->ensureChat(carol.login));
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string peer;
        std::string_view refusal;
        std::size_t sent;  // letters that left before the refusal
    };
    const auto noop = [] {};
    // Where a send fails, the count is 1 and not 2: the opening "off" fails and the "on" after it
    // is never tried. A refusal by the server and a lost link give different texts.
    const Case cases[] = {
        {"noChat", noop, "dave", ClassicDeleteCopy::directOnly, 0},
        {"notAContact", noop, carol.login, ClassicDeleteCopy::notFriend, 0},
        {"changedKey",
         [this] { run(store->updateChat(bob.login, std::nullopt, bob.bundle.fingerprint, ChatKeyState::changed)); },
         bob.login, ClassicDeleteCopy::keyChanged, 0},
        {"blockedContact",
         [this] {
             nlohmann::json document = account->document();
             document["blocks"] = nlohmann::json::array({bob.login});
             account->setDocument(document);
         },
         bob.login, ClassicDeleteCopy::notFriend, 0},
        {"signedOut", [this] { account->locked = true; }, bob.login, ClassicDeleteCopy::noLink, 0},
        {"serverRefusesTheFirstLetter", [this] { failSends([]() -> Reply { throw refused("limit"); }); }, bob.login,
         ClassicDeleteCopy::consentFailed, 1},
        {"timeOutOnSend", [this] { failSends([]() -> Reply { throw ChannelError(ChannelError::Code::timeout); }); },
         bob.login, ClassicDeleteCopy::noLink, 1},
        {"keysCannotBeFetched",
         [this] {
             // Failing the key fetch stops the switch before anything is sealed, so not even one
             // send is attempted.
             channel->handlers["keys_get"] = [](const ChannelRequest&, const std::optional<Bytes>&) -> Reply {
                 throw ChannelError(ChannelError::Code::closed);
             };
         },
         bob.login, ClassicDeleteCopy::noLink, 0},
    };
    // Saved because a case below overwrites this handler, and erasing it would lose the fixture's
    // key answers to the later cases.
    const auto keys = channel->handlers["keys_get"];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Everything a case may disturb is put back before the next one is arranged: lock,
        // contact, blocks, key state, both handlers and the record.
        account->locked = false;
        makeContact(bob, true);
        {
            nlohmann::json document = account->document();
            document.erase("blocks");
            account->setDocument(document);
        }
        run(store->updateChat(bob.login, std::nullopt, bob.bundle.fingerprint, ChatKeyState::normal));
        channel->handlers.erase("send");
        channel->handlers["keys_get"] = keys;
        setRecord(DeleteConsent{});
        c.arrange();
        const std::size_t before = channel->count("send");
        EXPECT_EQ(refusalOf(switchTo(c.peer, true)), c.refusal);
        EXPECT_EQ(channel->count("send"), before + c.sent);
        // This reads bob's record even in the cases aimed at dave or carol. In the send failures
        // it shows that `mine` is not stored before the letters have gone out.
        EXPECT_EQ(record(), DeleteConsent{});
    }
}

TEST_F(ConsentMailbox, PeerWithoutDeletionCannotBeSwitchedOn) {
    // Bob's letter announces replies alone, so the refusal comes from what he last declared and no
    // letter is spent on finding out.
    fromBob(1, true, std::vector<std::string>{std::string(LetterFeatures::reply)});
    EXPECT_EQ(refusalOf(switchTo("bob", true)), ClassicDeleteCopy::oldPeer);
    EXPECT_EQ(runOne(mailbox->deleteConsentRefusal("bob")), ClassicDeleteCopy::oldPeer);
    EXPECT_EQ(channel->count("send"), 0u);
}

TEST_F(ConsentMailbox, RefusalReadNeverThrows) {
    fromBob(1);
    EXPECT_EQ(runOne(mailbox->deleteConsentRefusal("bob")), std::nullopt);
    // A malformed login gets the general failure text, while a valid login without a chat gets the
    // direct-chats-only text.
    EXPECT_EQ(runOne(mailbox->deleteConsentRefusal("not a login!")), ClassicDeleteCopy::failed);
    EXPECT_EQ(runOne(mailbox->deleteConsentRefusal("dave")), ClassicDeleteCopy::directOnly);
    EXPECT_EQ(runOne(mailbox->deleteConsent("dave")), ClassicDeleteConsent{});
    makeContact(bob, false);
    EXPECT_EQ(runOne(mailbox->deleteConsentRefusal("bob")), ClassicDeleteCopy::notFriend);
    // Bob is still not a contact here, yet the answer changes from not-a-friend to direct-only, so
    // the lock takes precedence. Reading the consent itself throws under the same lock.
    account->locked = true;
    EXPECT_EQ(runOne(mailbox->deleteConsentRefusal("bob")), ClassicDeleteCopy::directOnly);
    EXPECT_NE(failureOf([this]() -> asio::awaitable<void> {
                  auto op = mailbox->deleteConsent("bob");
                  (void)co_await std::move(op);
              }()),
              nullptr);
}

TEST_F(ConsentMailbox, SwitchOffToldAtOnceOrKeptOwed) {
    fromBob(1);
    DeleteConsent both;
    both.mine = true;
    both.theirs = startMS;
    both.consentMS = startMS;
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool told;
        std::size_t sent;
    };
    // Unlike a switch-on, a switch-off is not refused for a bad link, a server refusal, a lock or
    // a lost contact. It takes effect on this side and the untold peer becomes a debt.
    const Case cases[] = {
        {"online", [] {}, true, 1},
        {"timeOut", [this] { failSends([]() -> Reply { throw ChannelError(ChannelError::Code::timeout); }); }, false,
         1},
        {"refused", [this] { failSends([]() -> Reply { throw refused("limit"); }); }, false, 1},
        {"signedOut", [this] { account->locked = true; }, false, 0},
        {"notAContactAnyMore", [this] { makeContact(bob, false); }, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        account->locked = false;
        makeContact(bob, true);
        channel->handlers.erase("send");
        setRecord(both);
        c.arrange();
        const std::size_t before = channel->seen.size();
        std::optional<bool> answer;
        run(switchTo("bob", false, &answer));
        EXPECT_EQ(answer, c.told);
        EXPECT_EQ(consentLetters(before).size(), c.sent);
        // Guards `front()`, which is undefined on an empty vector, in the cases where nothing was
        // sent.
        if (c.sent) {
            EXPECT_EQ(consentLetters(before).front(), false);
        }
        // Bob's half and its time stay: switching off here withdraws alice's consent, not his.
        // `owe` is the opposite of the returned answer.
        DeleteConsent expected = both;
        expected.mine = false;
        expected.owe = !c.told;
        EXPECT_EQ(record(), expected);
    }
    // Without a chat nothing is stored.
    EXPECT_EQ(refusalOf(switchTo("dave", false)), ClassicDeleteCopy::directOnly);
    // The refused switch must not create a chat as a side effect.
    EXPECT_FALSE(runOne(store->chatExists("dave")));
}

TEST_F(ConsentMailbox, KeptSwitchOffSendsNothingAndIsToldByTheOwedPassAtStart) {
    fromBob(1);
    run(store->ensureChat(carol.login));
    DeleteConsent waiting;
    waiting.mine = true;
    waiting.asked = true;
    setRecord(waiting);
    setRecord(waiting, carol.login);
    // Sends nothing though the channel is working. It clears `mine` and `asked` and sets `owe`,
    // leaving the telling to a later owed pass.
    run(mailbox->keepDeleteConsentOff("Bob"));
    run(mailbox->keepDeleteConsentOff("carol"));
    EXPECT_EQ(refusalOf(mailbox->keepDeleteConsentOff("dave")), ClassicDeleteCopy::directOnly);
    EXPECT_EQ(channel->count("send"), 0u);
    DeleteConsent owed;
    owed.owe = true;
    EXPECT_EQ(record(), owed);
    EXPECT_EQ(runOne(mailbox->deleteConsent("bob")), (ClassicDeleteConsent{false, false, false, true}));

    // A new mailbox tells bob at start; carol, no contact, stays owed and
    // does not stop the pass.
    run(mailbox->stop());
    build();
    run(mailbox->start());
    EXPECT_EQ(consentLetters(), std::vector<bool>{false});
    EXPECT_EQ(consentLetters(0, &carol), std::vector<bool>{});
    EXPECT_EQ(record(), DeleteConsent{});
    EXPECT_EQ(record(carol.login), owed);
}

TEST_F(ConsentMailbox, TheOwedPassCanBeAskedForOnARunningMailbox) {
    fromBob(1);
    failSends([]() -> Reply { throw ChannelError(ChannelError::Code::timeout); });
    std::optional<bool> answer;
    // The record was already off, yet the switch still tries to tell bob, and the failure is
    // enough to create a debt.
    run(switchTo("bob", false, &answer));
    EXPECT_EQ(answer, false);
    EXPECT_TRUE(record().owe);
    channel->handlers.erase("send");
    const std::size_t before = channel->seen.size();
    run(mailbox->tellOwedDeleteConsents());
    EXPECT_EQ(consentLetters(before), std::vector<bool>{false});
    EXPECT_EQ(record(), DeleteConsent{});
    // Nothing owed: a second pass sends nothing.
    run(mailbox->tellOwedDeleteConsents());
    EXPECT_EQ(consentLetters(before).size(), 1u);
}

TEST_F(ConsentMailbox, OwedPassFailureKeepsTheDebtForTheNextStart) {
    fromBob(1);
    DeleteConsent owed;
    // With `mine` on, the debt is an "on" letter: the pass tells the current state, not
    // necessarily a switch-off.
    owed.mine = true;
    owed.owe = true;
    setRecord(owed);
    failSends([]() -> Reply { throw ChannelError(ChannelError::Code::timeout); });
    build();
    // The start completes despite the failed send, and the debt stays exactly as it was.
    run(mailbox->start());
    EXPECT_EQ(record(), owed);
    channel->handlers.erase("send");
    // Taken after the failed attempt, which is in `seen` too and would otherwise count as a second
    // letter.
    const std::size_t before = channel->seen.size();
    run(mailbox->stop());
    build();
    run(mailbox->start());
    EXPECT_EQ(consentLetters(before), std::vector<bool>{true});
    owed.owe = false;
    EXPECT_EQ(record(), owed);
}

TEST_F(ConsentMailbox, PeerLettersMoveTheRecord) {
    // Seconds, as the server stamps them. The records expect this to come back as exactly
    // `startMS`, so `startMS` has to be a whole number of seconds.
    const std::int64_t at = startMS / 1000;
    struct Case {
        const char* name;
        DeleteConsent before;
        bool on;
        std::optional<std::int64_t> atSeconds;
        DeleteConsent after;
        std::vector<bool> answered;  // letters sent back
    };
    DeleteConsent off;
    DeleteConsent offered;
    offered.theirs = startMS;
    offered.asked = true;
    offered.consentMS = startMS;
    DeleteConsent waiting;
    waiting.mine = true;
    DeleteConsent both;
    both.mine = true;
    both.theirs = startMS;
    both.consentMS = startMS;
    // Last heard five seconds after the letter that will arrive, so an "on" stamped `startMS` is
    // stale and must not revive the offer.
    DeleteConsent newer = off;
    newer.consentMS = startMS + 5000;
    DeleteConsent offeredLater = offered;
    offeredLater.consentMS = startMS + 5000;
    // A stale "off" still withdraws the offer, but the time stays at `startMS + 5000` and does not
    // move back to `startMS`.
    DeleteConsent offLater = off;
    offLater.consentMS = startMS + 5000;
    DeleteConsent waitingHeard = waiting;
    waitingHeard.consentMS = startMS;
    DeleteConsent offeredByClock = offered;
    offeredByClock.theirs = startMS + 777;
    offeredByClock.consentMS = startMS + 777;
    // An "on" becomes an offer when alice's half is off, and completes the pair with an answering
    // "on" when it is on. A repeat at `at + 9` leaves the times at `startMS`, not `startMS +
    // 9000`.
    const Case cases[] = {
        {"offIsOffered", off, true, at, offered, {}},
        {"waitingCompletesThePairAndAnswers", waiting, true, at, both, {true}},
        {"repeatedOnChangesNothing", offered, true, at + 9, offered, {}},
        {"olderOnIsDropped", newer, true, at, newer, {}},
        {"olderOffStillClears", offeredLater, false, at, offLater, {}},
        {"bothBackToWaiting", both, false, at + 1, [&] {
             // The "off" stamped `at + 1` clears bob's half and moves the time by 1000 ms, while
             // alice's own half stays on.
             DeleteConsent d = waiting;
             d.consentMS = startMS + 1000;
             return d;
         }(), {}},
        {"offWhileWaitingOnlyAdvances", waiting, false, at, waitingHeard, {}},
        {"noServerTimeUsesTheClock", off, true, std::nullopt, offeredByClock, {}},
        {"zeroServerTimeUsesTheClock", off, true, 0, offeredByClock, {}},
    };
    std::int64_t seq = 10;
    // The extra 777 ms tell the two time sources apart: a server stamp gives `startMS`, the clock
    // fallback `startMS + 777`. A server time of zero counts as absent.
    clock->now = startMS + 777;
    fromBob(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setRecord(c.before);
        const std::size_t before = channel->seen.size();
        run(mailbox->receive(consentFrom(bob, ++seq, c.on, c.atSeconds)));
        // Dropped and unchanged letters are acknowledged as well.
        EXPECT_EQ(channel->acks().back(), seq);
        EXPECT_EQ(record(), c.after);
        EXPECT_EQ(consentLetters(before), c.answered);
    }
    // None of the letters, the stale ones included, may be left in the inbox or raise a notice.
    EXPECT_TRUE(runOne(store->classicInbox(0)).empty());
    EXPECT_EQ(runOne(mailbox->retainedNotice()), std::nullopt);
}

TEST_F(ConsentMailbox, AFailedAnswerLeavesItOwedForTheNextStart) {
    fromBob(1);
    DeleteConsent waiting;
    waiting.mine = true;
    setRecord(waiting);
    failSends([]() -> Reply { throw ChannelError(ChannelError::Code::timeout); });
    run(mailbox->receive(consentFrom(bob, 2, true, startMS / 1000)));
    // The incoming letter is acknowledged and bob's half stored even though the answer failed;
    // only the answer is owed.
    EXPECT_EQ(channel->acks().back(), 2);
    DeleteConsent owed;
    owed.mine = true;
    owed.theirs = startMS;
    owed.consentMS = startMS;
    owed.owe = true;
    EXPECT_EQ(record(), owed);
    channel->handlers.erase("send");
    const std::size_t before = channel->seen.size();
    run(mailbox->stop());
    build();
    run(mailbox->start());
    EXPECT_EQ(consentLetters(before), std::vector<bool>{true});
    owed.owe = false;
    EXPECT_EQ(record(), owed);
}

TEST_F(ConsentMailbox, LettersFromUntrustedSendersOrWithoutAChatAreDropped) {
    struct Case {
        const char* name;
        std::function<ServerEvent(std::int64_t)> letter;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"malformed",
         [this](std::int64_t seq) {
             // The flag is a string where a boolean belongs, so the letter opens properly and
             // fails on its content.
             const std::string text = R"({"k":"delete-consent","on":"yes"})";
             const auto [id, blob] = bob.seal(alice, Bytes(text.begin(), text.end()));
             return letterEvent(seq, "direct", bob.login, blob, startMS / 1000);
         },
         [] {}},
        {"notAContact", [this](std::int64_t seq) { return consentFrom(bob, seq, true, startMS / 1000); },
         [this] { makeContact(bob, false); }},
        {"blocked", [this](std::int64_t seq) { return consentFrom(bob, seq, true, startMS / 1000); },
         [this] {
             nlohmann::json document = account->document();
             document["blocks"] = nlohmann::json::array({bob.login});
             account->setDocument(document);
         }},
    };
    std::int64_t seq = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilds the fixture by hand so that a block or a lost contact does not leak into the
        // next case. The calls stay paired, as the framework runs the final teardown.
        TearDown();
        SetUp();
        fromBob(1);
        c.arrange();
        run(mailbox->receive(c.letter(++seq)));
        EXPECT_EQ(channel->acks().back(), seq);
        EXPECT_EQ(record(), DeleteConsent{});
    }
    // Carol has no chat (her letter only creates none).
    TearDown();
    SetUp();
    pinInVault(carol, true);
    run(mailbox->receive(consentFrom(carol, 5, true, startMS / 1000)));
    // A text letter opens a chat, as `fromBob` relies on, but a consent letter must not.
    EXPECT_FALSE(runOne(store->chatExists(carol.login)));
}

TEST_F(ConsentMailbox, FramesKeptBeforeAreReplayedAtStartAndApplied) {
    fromBob(1);
    DeleteConsent waiting;
    waiting.mine = true;
    setRecord(waiting);
    const ServerEvent kept = consentFrom(bob, 7, true, startMS / 1000);
    // Puts the raw frame and its body in the inbox as if an earlier run had kept them; the start
    // then has to open, apply and remove it.
    runOne(store->retainClassic(7, kept.line, *kept.body, std::nullopt));
    build();
    run(mailbox->start());
    EXPECT_TRUE(runOne(store->classicInbox(0)).empty());
    // The pair completed: the answer went out and nothing is owed.
    EXPECT_EQ(consentLetters(), std::vector<bool>{true});
    DeleteConsent both = waiting;
    both.theirs = startMS;
    both.consentMS = startMS;
    EXPECT_EQ(record(), both);
}

}  // namespace
}  // namespace qel::test
