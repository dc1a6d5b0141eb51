/*
 * Runs a real mailbox and store against a scripted channel to check how reactions are sent,
 * stored, received and refused. For outgoing ones, a test taps an emoji through react, opens the
 * last sent letter with bob's keys and compares it with the stored entry. For incoming ones, bob
 * seals a letter that goes through receive, and the record and the acknowledgements are checked.
 * Most tests begin with a text letter from bob, which gives the chat a message to react to and
 * tells the mailbox which features his client has.
 */
#include "ActionMailboxFixture.h"

#include "QELClassicMessaging/Actions/Reactions/ClassicReactionRules.h"
#include "QELClassicMessaging/Actions/Reactions/ReactionForms.h"
#include "QELClassicMessaging/Sending/ClassicSendingCopy.h"

#include <gtest/gtest.h>

#include <cctype>

namespace qel::test {
namespace {

constexpr std::uint32_t thumbsUp = 0x1F44D;
constexpr std::uint32_t heart = 0x2764;

class ReactMailbox : public ActionMailboxTest {
protected:
    // Bob's text letter, received: its record id. `features` none: this client's words.
    Bytes fromBob(std::int64_t seq, std::optional<std::vector<std::string>> features = std::nullopt) {
        // The letter takes the normal receiving path, so the record, the chat and bob's features
        // come about as they would in use. The id from seal is the one the record is later found
        // by.
        const Bytes payload = Payload::textBytes("привет", features.value_or(LetterFeatures::classic()), std::nullopt);
        const auto [id, blob] = bob.seal(alice, payload);
        run(mailbox->receive(letterEvent(seq, "direct", bob.login, blob)));
        return id;
    }
    Bytes ownSent() {
        const Bytes id = runOne(store->appendOutgoing(bob.login, "своё", startMS)).id;
        // A message that is appended but not marked as sent counts as queued, and reacting to it
        // is refused; this step makes it a valid target.
        runOne(store->markSent(id));
        return id;
    }
    std::optional<StoredMessage> record(const Bytes& id) {
        const ChatID chat = runOne(store->chatID(bob.login));
        return runOne(store->record(chat, id));
    }
    std::vector<RecordReaction> reactionsOn(const Bytes& id) {
        const std::optional<StoredMessage> r = record(id);
        // A missing record, missing content and missing reactions all become an empty list. An
        // entry whose emoji list is empty is something else: it is still returned, and it stands
        // for a reaction that was taken back.
        if (!r || !r->content || !r->content->reactions) return {};
        return *r->content->reactions;
    }
    // Lists every send request the channel saw, including those whose handler threw. The result
    // points into channel->seen, so tests call this again after each action instead of holding on
    // to it.
    std::vector<const SeenRequest*> sends() const {
        std::vector<const SeenRequest*> out;
        for (const SeenRequest& r : channel->seen)
            if (r.op == "send") out.push_back(&r);
        return out;
    }
    // The last sent letter as bob reads it.
    ReactionLetter sentLetter(OpenedLetter* opened = nullptr) {
        // Opens the letter as its receiver would: bob's vault as the reader, alice's bundle as the
        // sender's keys. The strict reader then gets bob as own login and alice as sender. With
        // nothing sent it throws, so a missing letter cannot be mistaken for an empty one.
        const std::vector<const SeenRequest*> all = sends();
        if (all.empty()) throw std::runtime_error("nothing sent");
        const Persona persona(bob.vault);
        const VerifiedBundle sender = alice.bundle;
        const OpenedLetter letter = SealedLetter::open(
            persona, *all.back()->body, alice.login,
            [&](const std::string&) -> std::optional<VerifiedBundle> { return sender; });
        if (opened) *opened = letter;
        return ReactionForms::letter(letter.payload, bob.login, alice.login);
    }
    // An empty string means the work succeeded. Unexpected exceptions get a prefix, so their text
    // cannot equal one of the refusal texts the tests compare with.
    std::string refusalOf(asio::awaitable<void> work) {
        const std::exception_ptr error = failureOf(std::move(work));
        if (!error) return "";
        try {
            std::rethrow_exception(error);
        } catch (const ClassicReactionRefusal& refusal) {
            return refusal.message();
        } catch (const std::exception& e) {
            return std::string("other: ") + e.what();
        }
    }
    // A reaction letter from bob about `re`, sealed at `at`.
    ServerEvent reactionFromBob(std::int64_t seq, const std::string& re, const std::string& a,
                                std::vector<std::uint32_t> e, std::int64_t at, Bytes* id = nullptr) {
        const Bytes text = ClassicReactionRules::letter(re, a, e);
        // The signed time is passed in separately from the clock, which lets a test make a letter
        // older than another or place it in the future.
        const auto [letterID, blob] = bob.seal(alice, text, at);
        if (id) *id = letterID;
        return letterEvent(seq, "direct", bob.login, blob);
    }

};

TEST_F(ReactMailbox, TogglingSendsTheWholeListAndStoresItAsTheLetterSaysIt) {
    const Bytes theirs = fromBob(1);
    // The login is given with a capital letter on purpose. The letter must still go to the chat
    // with bob, as the check of the "to" field shows.
    run(mailbox->react(theirs, "Bob", thumbsUp));
    ASSERT_EQ(sends().size(), 1u);
    OpenedLetter opened;
    const ReactionLetter letter = sentLetter(&opened);
    EXPECT_EQ(letter.re, Hex::encode(theirs));
    EXPECT_EQ(letter.a, bob.login);  // bob wrote the message
    EXPECT_EQ(letter.e, std::vector<std::uint32_t>{thumbsUp});
    EXPECT_EQ(*sends()[0]->fields.at("to").stringValue(), bob.login);
    EXPECT_EQ(*sends()[0]->fields.at("id").stringValue(), Hex::encode(opened.messageID));
    EXPECT_EQ(opened.timestampMS, static_cast<std::uint64_t>(startMS));
    EXPECT_TRUE(runOne(store->isQuietLetter(bob.login, opened.messageID)));
    const std::vector<RecordReaction> stored = reactionsOn(theirs);
    ASSERT_EQ(stored.size(), 1u);
    // The stored entry repeats the letter: its author, its list, its signed time and its id. If
    // these differed, the two sides could disagree about which reaction is newer.
    EXPECT_EQ(stored[0], (RecordReaction{alice.login, {thumbsUp}, static_cast<std::uint64_t>(startMS),
                                         Hex::encode(opened.messageID)}));

    // Again within the same millisecond: the empty list, signed one later.
    run(mailbox->react(theirs, bob.login, thumbsUp));
    ASSERT_EQ(sends().size(), 2u);
    EXPECT_TRUE(sentLetter(&opened).e.empty());
    EXPECT_EQ(opened.timestampMS, static_cast<std::uint64_t>(startMS + 1));
    EXPECT_EQ(reactionsOn(theirs).at(0).e, std::vector<std::uint32_t>{});

    // Clearing an empty list sends and stores nothing.
    run(mailbox->react(theirs, bob.login, std::nullopt));
    EXPECT_EQ(sends().size(), 2u);
    EXPECT_EQ(reactionsOn(theirs).at(0).t, static_cast<std::uint64_t>(startMS + 1));
}

TEST_F(ReactMailbox, OwnMessageNamesTheUserAsAuthor) {
    // Reactions need to know what bob's client supports, and that comes from his letters, so one
    // has to arrive before alice reacts to her own message.
    fromBob(1);
    const Bytes own = ownSent();
    run(mailbox->react(own, bob.login, heart));
    EXPECT_EQ(sentLetter().a, alice.login);
    EXPECT_EQ(reactionsOn(own).at(0).e, std::vector<std::uint32_t>{heart});
}

TEST_F(ReactMailbox, EachRefusalFromItsOwnCase) {
    const Bytes theirs = fromBob(1);
    const Bytes queued = runOne(store->appendOutgoing(bob.login, "в очереди", startMS)).id;
    struct Case {
        const char* name;
        std::function<void()> arrange;
        Bytes id;
        std::optional<std::uint32_t> toggle;
        std::string_view refusal;
        bool sent;  // whether the letter went out before the refusal
    };
    const auto noop = [] {};
    // Three rows differ only in the id: 15 bytes is one too short, 16 bytes of the value 9 has the
    // right length but matches no record, and the queued message exists but was not sent. All give
    // the same refusal, and no letter leaves.
    const Case cases[] = {
        {"emojiOutsideTheSet", noop, theirs, 0x263A, ClassicReactionCopy::notHere, false},
        {"shortIdentifier", noop, Bytes(15, 1), thumbsUp, ClassicReactionCopy::notHere, false},
        {"missingRecord", noop, Bytes(16, 9), thumbsUp, ClassicReactionCopy::notHere, false},
        {"queuedOwnMessage", noop, queued, thumbsUp, ClassicReactionCopy::notHere, false},
        {"sessionGone", [this] { account->locked = true; }, theirs, thumbsUp,
         ClassicReactionCopy::serverOffline, false},
        {"keysUnreachable",
         [this] {
             channel->handlers["keys_get"] = [](const ChannelRequest&, const std::optional<Bytes>&) -> Reply {
                 throw ChannelError(ChannelError::Code::timeout);
             };
         },
         theirs, thumbsUp, ClassicReactionCopy::serverOffline, false},
        {"serverRefusesTheLetter",
         [this] {
             // An answer from the server that it will not take the letter is reported as failed.
             // The row below, where the connection closes instead, is reported as the server being
             // offline.
             channel->handlers["send"] = [](const ChannelRequest&, const std::optional<Bytes>&) -> Reply {
                 throw refused("limit");
             };
         },
         theirs, thumbsUp, ClassicReactionCopy::failed, true},
        {"connectionClosedOnSend",
         [this] {
             channel->handlers["send"] = [](const ChannelRequest&, const std::optional<Bytes>&) -> Reply {
                 throw ChannelError(ChannelError::Code::closed);
             };
         },
         theirs, thumbsUp, ClassicReactionCopy::serverOffline, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one fixture, so a lock or handler set by an earlier row has to be undone
        // first. Otherwise sessionGone, for example, would decide the result of every row after
        // it.
        account->locked = false;
        channel->handlers.erase("send");
        channel->handlers["keys_get"] = [this](const ChannelRequest&, const std::optional<Bytes>&) {
            return bodyReply(bob.bundle.raw);
        };
        c.arrange();
        const std::size_t before = sends().size();
        EXPECT_EQ(refusalOf(mailbox->react(c.id, bob.login, c.toggle)), c.refusal);
        // A request counts as sent once the channel has seen it, even when its handler throws. The
        // flag therefore separates refusals made before the send from those that come out of it.
        EXPECT_EQ(sends().size(), before + (c.sent ? 1 : 0));
        EXPECT_TRUE(reactionsOn(theirs).empty());
        if (c.sent) {
            // A refused send leaves only the quiet mark.
            OpenedLetter opened;
            sentLetter(&opened);
            // The mark is present although the send failed, so it has to be set before the letter
            // leaves and is not taken back afterwards.
            EXPECT_TRUE(runOne(store->isQuietLetter(bob.login, opened.messageID)));
        }
    }
}

TEST_F(ReactMailbox, PeerWithoutReactionsAndStoppedMailboxAreRefused) {
    // This letter lists only the reply feature, so bob's client is taken as one that cannot read
    // reactions.
    const Bytes theirs = fromBob(1, std::vector<std::string>{std::string(LetterFeatures::reply)});
    EXPECT_EQ(refusalOf(mailbox->react(theirs, bob.login, thumbsUp)), ClassicReactionCopy::oldPeer);
    run(mailbox->stop());
    // Bob's features have not changed, yet the answer is now that the server is offline: a stopped
    // mailbox is noticed before the peer's abilities are looked at.
    EXPECT_EQ(refusalOf(mailbox->react(theirs, bob.login, thumbsUp)), ClassicReactionCopy::serverOffline);
    EXPECT_TRUE(sends().empty());
}

// The letter went out, so the user is not told it failed; the device keeps
// what it found, and the next tap carries the whole list again.
TEST_F(ReactMailbox, LetterOutButEveryStoreTryFoundTheRecordChangedStandsAsSent) {
    const Bytes theirs = fromBob(1);
    // Each attempt to write the reaction finds the record changed, so the mailbox uses up its
    // limited number of tries and then gives up without an error.
    writes->neverWrite = true;
    EXPECT_EQ(refusalOf(mailbox->react(theirs, bob.login, thumbsUp)), "");
    EXPECT_EQ(sends().size(), 1u);
    EXPECT_EQ(writes->reactionWrites, ClassicReactionRules::storeTries);
    EXPECT_TRUE(reactionsOn(theirs).empty());

    writes->neverWrite = false;
    EXPECT_EQ(refusalOf(mailbox->react(theirs, bob.login, heart)), "");
    ASSERT_EQ(sends().size(), 2u);
    // The thumb from the first tap was not stored, so the new list is built without it and holds
    // the heart alone.
    EXPECT_EQ(sentLetter().e, std::vector<std::uint32_t>{heart});
    ASSERT_EQ(reactionsOn(theirs).size(), 1u);
    EXPECT_EQ(reactionsOn(theirs)[0].e, std::vector<std::uint32_t>{heart});
}

TEST_F(ReactMailbox, ReceivedLettersAppliedOrIgnored) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool own;                       // about alice's message rather than bob's
        std::optional<std::string> a;   // none: the message's author
        std::int64_t ahead;             // signed time after the clock
        bool applied;
    };
    const auto noop = [] {};
    // The limit for a letter signed ahead of the clock is 36 hours: 36 * 60 * 60 * 1000 =
    // 129,600,000 ms. That exact value is applied and one millisecond more is ignored. The row
    // authorIsTheOtherSide is about bob's message but names alice as its author, so it does not
    // match the record.
    const Case cases[] = {
        {"aboutBobsMessage", noop, false, std::nullopt, 0, true},
        {"aboutAlicesMessage", noop, true, std::nullopt, 0, true},
        {"authorIsTheOtherSide", noop, false, "alice", 0, false},
        {"thirtySixHoursAhead", noop, false, std::nullopt, 129'600'000, true},
        {"thirtySixHoursAndOneMillisecondAhead", noop, false, std::nullopt, 129'600'001, false},
        {"blockedPeer",
         [this] {
             nlohmann::json document = account->document();
             document["blocks"] = nlohmann::json::array({"bob"});
             account->setDocument(document);
         },
         false, std::nullopt, 0, false},
        {"chatPinnedToAnotherKey",
         [this] {
             run(store->updateChat("bob", std::nullopt, carol.bundle.fingerprint, ChatKeyState::normal));
         },
         false, std::nullopt, 0, false},
    };
    std::int64_t seq = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilds the whole fixture for every row, so a block or a pinned key from one row cannot
        // affect the next.
        TearDown();
        SetUp();
        const Bytes theirs = fromBob(1);
        const Bytes own = ownSent();
        // Runs after both messages are stored. Blocking bob or pinning another key earlier could
        // have kept the target message itself from arriving.
        c.arrange();
        const Bytes& target = c.own ? own : theirs;
        const std::string author = c.a.value_or(c.own ? alice.login : bob.login);
        Bytes letterID;
        run(mailbox->receive(reactionFromBob(++seq, Hex::encode(target), author, {heart, thumbsUp},
                                             startMS + c.ahead, &letterID)));
        // The acknowledgement is expected in every row, before the result is looked at: an ignored
        // letter is acknowledged as well as an applied one.
        EXPECT_EQ(channel->acks().back(), seq);
        const std::vector<RecordReaction> stored = reactionsOn(target);
        if (!c.applied) {
            EXPECT_TRUE(stored.empty());
            continue;
        }
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0], (RecordReaction{bob.login, {heart, thumbsUp},
                                             static_cast<std::uint64_t>(startMS + c.ahead), Hex::encode(letterID)}));
    }
}

TEST_F(ReactMailbox, OnlyANewerLetterReplacesThePeersEntry) {
    const Bytes theirs = fromBob(1);
    const std::string re = Hex::encode(theirs);
    run(mailbox->receive(reactionFromBob(2, re, bob.login, {heart}, startMS)));
    // Older: nothing changes.
    run(mailbox->receive(reactionFromBob(3, re, bob.login, {thumbsUp}, startMS - 1)));
    EXPECT_EQ(reactionsOn(theirs).at(0).e, std::vector<std::uint32_t>{heart});
    // The same letter again: nothing changes.
    Bytes id;
    // An empty list signed 5 ms later is a real change: it replaces the heart with an entry that
    // has no emoji. Delivering the same event again must leave that one entry with the same id and
    // time.
    const ServerEvent newer = reactionFromBob(4, re, bob.login, {}, startMS + 5, &id);
    run(mailbox->receive(newer));
    ServerEvent repeated = newer;
    run(mailbox->receive(repeated));
    ASSERT_EQ(reactionsOn(theirs).size(), 1u);
    EXPECT_EQ(reactionsOn(theirs).at(0), (RecordReaction{bob.login, {}, static_cast<std::uint64_t>(startMS + 5),
                                                         Hex::encode(id)}));
    // An own reaction stays beside the peer's entry, which is kept last.
    run(mailbox->react(theirs, bob.login, thumbsUp));
    run(mailbox->receive(reactionFromBob(5, re, bob.login, {thumbsUp}, startMS + 6)));
    const std::vector<RecordReaction> both = reactionsOn(theirs);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].author, alice.login);
    EXPECT_EQ(both[1].author, bob.login);
    // Alice and bob both chose the thumb, so the two entries add up to a single chip with a count
    // of 2.
    EXPECT_EQ(ClassicReactionRules::chips(*record(theirs), bob.login),
              (std::vector<ClassicReactionChip>{{thumbsUp, 2, true}}));
}

TEST_F(ReactMailbox, UnreadableLetterIsAcknowledgedAndChangesNothing) {
    const Bytes theirs = fromBob(1);
    const std::string upper = [&] {
        std::string s = Hex::encode(theirs);
        // The cast to unsigned char is needed because toupper is undefined for negative char
        // values.
        for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        return s;
    }();
    run(mailbox->receive(reactionFromBob(2, upper, bob.login, {heart}, startMS)));
    // Looks like a reaction but lacks two required keys, has an identifier that is too short and a
    // number in place of an emoji string. It still has to be acknowledged and must not show up in
    // the inbox, as a text message would.
    const auto [id, blob] = bob.seal(alice, bytesOf(R"({"k":"react","re":"00","e":[1]})"));
    run(mailbox->receive(letterEvent(3, "direct", bob.login, blob)));
    EXPECT_EQ(channel->acks(), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_TRUE(reactionsOn(theirs).empty());
    EXPECT_EQ(runOne(store->classicInbox(0)).size(), 0u);
}

}  // namespace
}  // namespace qel::test
