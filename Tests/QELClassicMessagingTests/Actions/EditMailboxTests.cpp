/*
 * Tests message edits through a whole mailbox in both directions: the user editing an own message
 * to bob, and edit letters from bob reaching the user. Outgoing tests call the mailbox and then
 * compare the requests seen by the channel with the stored record. Incoming tests seal a letter as
 * bob, pass it to the mailbox or put it in the store for a later start, and check the record and
 * the acknowledgements. Clock, account, store and channel are shared fixture state that tests
 * change in place, so the order of steps matters. Each scenario begins with a letter from bob,
 * which tells the mailbox what his side supports.
 */
#include "ActionMailboxFixture.h"

#include "QELClassicMessaging/Actions/Edits/ClassicEditRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace qel::test {
namespace {

// Adds bob's side of the chat to the shared fixture. The helpers write through the same store,
// account and clock that the mailbox under test reads, so whatever they set up stays in force for
// the rest of the test.
class EditMailbox : public ActionMailboxTest {
protected:
    // Bob's text letter received at the clock, and bob made a contact
    // (unless told otherwise): the record's id.
    Bytes fromBob(std::int64_t seq, bool contact = true,
                  std::optional<std::vector<std::string>> features = std::nullopt) {
        // Without a list the letter announces the classic features, which is enough for edits to
        // bob to be allowed. The text is the one tests look for when an edit had to be ignored.
        const Bytes payload = Payload::textBytes("привет", features.value_or(LetterFeatures::classic()), std::nullopt);
        const auto [id, blob] = bob.seal(alice, payload);
        // The clock counts milliseconds, while a letter event carries whole seconds.
        run(mailbox->receive(letterEvent(seq, "direct", bob.login, blob, clock->now / 1000)));
        if (contact) {
            // The document is edited as a local value and counts only once it is set again. Just
            // the flag is written, so anything else held in bob's entry stays.
            nlohmann::json document = account->document();
            document["contacts"][bob.login]["contact"] = true;
            account->setDocument(document);
        }
        return id;
    }
    // The record is dated startMS whatever the clock says, so a test sets the message's age by
    // moving the clock alone. Marking it sent is needed too: a message still queued is refused
    // with notSent.
    Bytes ownSent(const std::string& text = "своё") {
        const Bytes id = runOne(store->appendOutgoing(bob.login, text, startMS)).id;
        runOne(store->markSent(id));
        return id;
    }
    StoredMessage record(const Bytes& id) {
        const ChatID chat = runOne(store->chatID(bob.login));
        const std::optional<StoredMessage> r = runOne(store->record(chat, id));
        // Throws because a gtest ASSERT cannot be used in a function that returns a value. The
        // exception stops the test before an empty record is read.
        if (!r) throw std::runtime_error("no record");
        return *r;
    }
    // Counts requests, not successes: a send whose handler throws is counted as well.
    std::size_t sends() const { return channel->count("send"); }
    // The last sent letter as bob opens it.
    OpenedLetter sentLetter() {
        const SeenRequest* last = nullptr;
        for (const SeenRequest& r : channel->seen)
            if (r.op == "send") last = &r;
        if (!last) throw std::runtime_error("nothing sent");
        // Opening with bob's vault shows that the letter was really sealed for him. The lookup
        // below ignores the login it is asked for and always answers with alice's bundle.
        const Persona persona(bob.vault);
        const VerifiedBundle sender = alice.bundle;
        return SealedLetter::open(persona, *last->body, alice.login,
                                  [&](const std::string&) -> std::optional<VerifiedBundle> { return sender; });
    }
    // Reduces the outcome to one string: empty on success, the refusal's own message, or "other: "
    // and the error text. The prefix keeps an unexpected exception from passing for an expected
    // refusal.
    std::string refusalOf(asio::awaitable<void> work) {
        const std::exception_ptr error = failureOf(std::move(work));
        if (!error) return "";
        try {
            std::rethrow_exception(error);
        } catch (const ClassicEditRefusal& refusal) {
            return refusal.message();
        } catch (const std::exception& e) {
            return std::string("other: ") + e.what();
        }
    }
    // An edit letter from bob about `re`, signed at `signedAt`, reaching the
    // server at `serverSeconds`.
    ServerEvent editFromBob(std::int64_t seq, const std::string& re, const std::string& text, std::int64_t signedAt,
                            std::optional<std::int64_t> serverSeconds) {
        // The writer takes lower-case digits only: spell the letter with them, then put `re` in.
        const std::string lower = [&] {
            std::string out = re;
            for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            return out;
        }();
        Bytes payload = Payload::editBytes(lower, text, LetterFeatures::classic());
        const auto at = std::search(payload.begin(), payload.end(), lower.begin(), lower.end());
        if (at == payload.end()) throw std::runtime_error("no identifier in the letter");
        // Changing the case of hex digits keeps their number, so the copy overwrites exactly the
        // bytes that were found and the rest of the payload does not shift. It has to happen
        // before sealing, since the sealed letter can't be altered afterwards.
        std::copy(re.begin(), re.end(), at);
        // The two times go separate ways: signedAt is sealed into the letter in milliseconds,
        // while serverSeconds belongs only to the event around it. This lets a test break one
        // receiving window and keep the other.
        const auto [id, blob] = bob.seal(alice, payload, signedAt);
        return letterEvent(seq, "direct", bob.login, blob, serverSeconds);
    }

};

TEST_F(EditMailbox, EditSendsTheLetterAndRevisesTheOwnCopy) {
    fromBob(1);
    const Bytes own = ownSent();
    // One millisecond inside the limit of 300,000, so the edit is still allowed.
    clock->now = startMS + 299'999;
    // The login is given in capitals on purpose: the edit must still find bob's chat and his keys.
    run(mailbox->edit(own, "BOB", "новое"));
    ASSERT_EQ(sends(), 1u);
    const OpenedLetter letter = sentLetter();
    const std::optional<Payload::Edit> edit = Payload::edit(letter.payload);
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->reply, Hex::encode(own));
    EXPECT_EQ(edit->text, "новое");
    EXPECT_EQ(letter.timestampMS, static_cast<std::uint64_t>(startMS + 299'999));
    // The edit letter has a message id of its own, apart from the edited record's id, and it is
    // this id that the store has to know as quiet.
    EXPECT_TRUE(runOne(store->isQuietLetter(bob.login, letter.messageID)));
    const StoredMessage revised = record(own);
    EXPECT_EQ(revised.content->text, "новое");
    EXPECT_EQ(revised.content->editedMS, startMS + 299'999);
    // Both fields hold the same moment, editedMS in milliseconds and edited cut down to whole
    // seconds.
    EXPECT_EQ(revised.content->edited, (startMS + 299'999) / 1000);

    // A second edit in the same millisecond is signed one later.
    run(mailbox->edit(own, bob.login, "ещё новее"));
    // The clock has not moved since the first edit, which was signed at startMS + 299,999, so the
    // next free time is startMS + 300,000.
    EXPECT_EQ(sentLetter().timestampMS, static_cast<std::uint64_t>(startMS + 300'000));
    EXPECT_EQ(record(own).content->editedMS, startMS + 300'000);
}

// Runs one table of refusals against a single set of messages. Each case starts from a restored
// state, disturbs one thing, and must leave the own copy's text as it was, because the following
// cases edit the same message.
TEST_F(EditMailbox, EachRefusalFromItsOwnCase) {
    const Bytes theirs = fromBob(1);
    const Bytes own = ownSent();
    // Left queued by not calling markSent.
    const Bytes queued = runOne(store->appendOutgoing(bob.login, "в очереди", startMS)).id;
    MessageContent file;
    file.kind = "file";
    file.text = "report.pdf";
    const std::string_view descriptor = "descriptor";
    file.payload.emplace(descriptor.begin(), descriptor.end());
    const Bytes attachment = runOne(store->appendFile(bob.login, file, startMS, PlainBytes{'d', 'a', 't', 'a'})).id;
    // Marked sent so that its kind is the only ground left for refusing it.
    runOne(store->markSent(attachment));

    struct Case {
        const char* name;
        std::function<void()> arrange;
        Bytes id;
        std::string text;
        std::string_view refusal;
        bool sent;  // whether the letter went out before the refusal
    };
    const auto noop = [] {};
    const Case cases[] = {
        {"shortIdentifier", noop, Bytes(15, 1), "x", ClassicEditCopy::notMine, false},
        {"missingRecord", noop, Bytes(16, 9), "x", ClassicEditCopy::notMine, false},
        {"receivedMessage", noop, theirs, "x", ClassicEditCopy::notMine, false},
        {"sessionGone", [this] { account->locked = true; }, own, "x", ClassicEditCopy::serverOffline, false},
        {"notAContact",
         [this] {
             nlohmann::json document = account->document();
             document["contacts"][bob.login]["contact"] = false;
             account->setDocument(document);
         },
         own, "x", ClassicEditCopy::notFriend, false},
        {"blockedContact",
         [this] {
             nlohmann::json document = account->document();
             document["blocks"] = nlohmann::json::object({{"bob", true}});
             account->setDocument(document);
         },
         own, "x", ClassicEditCopy::notFriend, false},
        {"fileMessage", noop, attachment, "x", ClassicEditCopy::textOnly, false},
        {"queuedMessage", noop, queued, "x", ClassicEditCopy::notSent, false},
        {"late", [this] { clock->now = startMS + 300'001; }, own, "x", ClassicEditCopy::late, false},
        {"onlyWhiteSpace", noop, own, " \n\t ", ClassicEditCopy::empty, false},
        {"tooLong", noop, own, std::string(4001, 'a'), ClassicEditCopy::tooLong, false},
        {"keysUnreachable",
         [this] {
             // The keys are asked for before the letter goes out, so a failure here must end the
             // edit with nothing sent.
             channel->handlers["keys_get"] = [](const ChannelRequest&, const std::optional<Bytes>&) -> Reply {
                 throw ChannelError(ChannelError::Code::timeout);
             };
         },
         own, "x", ClassicEditCopy::serverOffline, false},
        {"serverRefusesTheLetter",
         [this] {
             channel->handlers["send"] = [](const ChannelRequest&, const std::optional<Bytes>&) -> Reply {
                 throw refused("limit");
             };
         },
         own, "x", ClassicEditCopy::failed, true},
        {"connectionClosedOnSend",
         [this] {
             channel->handlers["send"] = [](const ChannelRequest&, const std::optional<Bytes>&) -> Reply {
                 throw ChannelError(ChannelError::Code::closed);
             };
         },
         own, "x", ClassicEditCopy::serverOffline, true},
        {"ownCopyChangedMeanwhile", [this] { writes->neverWrite = true; }, own, "x", ClassicEditCopy::failed, true},
    };
    // Taken after fromBob made bob a contact and before a case alters it, so setting it again
    // undoes a removed contact or a block.
    const nlohmann::json document = account->document();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset must come before arrange, which changes these same things. A lock, block or
        // handler left from the previous case would otherwise cause the refusal in place of the
        // case's own condition.
        account->locked = false;
        account->setDocument(document);
        clock->now = startMS;
        writes->neverWrite = false;
        channel->handlers.erase("send");
        // Put back by assignment and not erased, because an edit needs bob's keys and an earlier
        // case replaced this handler with one that throws.
        channel->handlers["keys_get"] = [this](const ChannelRequest&, const std::optional<Bytes>&) {
            return bodyReply(bob.bundle.raw);
        };
        c.arrange();
        // The channel keeps its requests across cases, so only the difference can be checked.
        const std::size_t before = sends();
        EXPECT_EQ(refusalOf(mailbox->edit(c.id, bob.login, c.text)), c.refusal);
        EXPECT_EQ(sends(), before + (c.sent ? 1 : 0));
        EXPECT_EQ(record(own).content->text, "своё");
        // The mark must be there even when the send failed: on a closed connection the sender
        // can't tell whether the letter arrived.
        if (c.sent) {
            EXPECT_TRUE(runOne(store->isQuietLetter(bob.login, sentLetter().messageID)));
        }
    }
    // Exactly 4000 scalars are taken.
    writes->neverWrite = false;
    channel->handlers.erase("send");
    // The case above with 4001 characters was refused, so the two together fix the limit from both
    // sides.
    run(mailbox->edit(own, bob.login, std::string(4000, 'b')));
    EXPECT_EQ(record(own).content->text, std::string(4000, 'b'));
}

TEST_F(EditMailbox, RefusalAnswersInItsOrder) {
    // Bob is left without the contact flag and announces only the reply feature. Several grounds
    // for refusal then hold at once, and the answer shows which is tested first.
    const Bytes theirs = fromBob(1, false, std::vector<std::string>{std::string(LetterFeatures::reply)});
    const Bytes own = ownSent();
    // A received message is not the user's, whatever the peer announced.
    EXPECT_EQ(runOne(mailbox->editRefusal(record(theirs), bob.login)), ClassicEditCopy::notMine);
    // Without "edit-1" the old version is named before the contact test.
    EXPECT_EQ(runOne(mailbox->editRefusal(record(own), bob.login)), ClassicEditCopy::oldPeer);
    // A string that is no login gets the general failure, not a remark about the message.
    EXPECT_EQ(runOne(mailbox->editRefusal(record(own), "not a login!")), ClassicEditCopy::failed);
    // Another chat's record is not the user's either.
    run(store->ensureChat(carol.login));
    EXPECT_EQ(runOne(mailbox->editRefusal(record(own), carol.login)), ClassicEditCopy::notMine);
}

TEST_F(EditMailbox, RefusalAllowsAFreshOwnMessageOfAContact) {
    fromBob(1);
    const Bytes own = ownSent();
    // An empty answer means the edit is allowed. The record stays at startMS throughout this test
    // and only the clock moves around it.
    clock->now = startMS + 299'999;
    EXPECT_EQ(runOne(mailbox->editRefusal(record(own), bob.login)), std::nullopt);
    clock->now = startMS - 60'000;  // a record time ahead of the clock is not late
    EXPECT_EQ(runOne(mailbox->editRefusal(record(own), bob.login)), std::nullopt);
    clock->now = startMS + 300'001;
    EXPECT_EQ(runOne(mailbox->editRefusal(record(own), bob.login)), ClassicEditCopy::late);
    // The clock still stands past the limit, so the answer after the stop also shows that being
    // offline is named before being late.
    run(mailbox->stop());
    EXPECT_EQ(runOne(mailbox->editRefusal(record(own), bob.login)), ClassicEditCopy::serverOffline);
}

// Checks the two receiving windows apart from each other. A letter may be signed up to 600,000 ms
// after the message and may reach the server up to 600 seconds after the message arrived; one step
// beyond either and the edit is ignored.
TEST_F(EditMailbox, ReceivedEditsAppliedOrIgnored) {
    constexpr std::int64_t seconds = startMS / 1000;
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::int64_t signedAfter;                 // the edit's signed time after the message's
        std::optional<std::int64_t> serverAfter;  // seconds after the message arrived
        bool applied;
    };
    const auto noop = [] {};
    const Case cases[] = {
        {"withinBothWindows", noop, 1000, 10, true},
        {"reachedTheServerTenMinutesLater", noop, 1000, 600, true},
        {"reachedTheServerLaterStill", noop, 1000, 601, false},
        {"signedTenMinutesLater", noop, 600'000, 10, true},
        {"signedLaterStill", noop, 600'001, 10, false},
        {"noServerTimeMeasuresTheClock", [this] { clock->now = startMS + 600'001; }, 1000, std::nullopt, false},
        {"notAContact",
         [this] {
             nlohmann::json document = account->document();
             document["contacts"][bob.login].erase("contact");
             account->setDocument(document);
         },
         1000, 10, false},
    };
    // Begins well above the number used by fromBob, so the two letters of a case never share one.
    std::int64_t seq = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilds the fixture by hand for each case, so that the first letter can arrive again as
        // number 1 and no moved clock or removed contact carries over. The framework's own
        // TearDown then matches the last SetUp.
        TearDown();
        SetUp();
        const Bytes theirs = fromBob(1);
        c.arrange();
        const std::optional<std::int64_t> at =
            c.serverAfter ? std::optional<std::int64_t>(seconds + *c.serverAfter) : std::nullopt;
        run(mailbox->receive(editFromBob(++seq, Hex::encode(theirs), "исправлено", startMS + c.signedAfter, at)));
        // An ignored edit is acknowledged just like an applied one.
        EXPECT_EQ(channel->acks().back(), seq);
        const StoredMessage stored = record(theirs);
        EXPECT_EQ(stored.content->text, c.applied ? "исправлено" : "привет");
        if (c.applied) {
            // The stored edit time is the signed one, neither the clock nor the server's time.
            EXPECT_EQ(stored.content->editedMS, startMS + c.signedAfter);
        }
    }
}

TEST_F(EditMailbox, RepeatedOrOlderEditChangesNothing) {
    const Bytes theirs = fromBob(1);
    const std::string re = Hex::encode(theirs);
    const ServerEvent newer = editFromBob(2, re, "второе", startMS + 2000, startMS / 1000);
    run(mailbox->receive(newer));
    const StoredMessage once = record(theirs);
    ASSERT_EQ(once.content->text, "второе");
    // Moves the clock so that a second application using the current time would show up in the
    // comparison of the whole content below.
    clock->now += 5000;
    run(mailbox->receive(newer));
    run(mailbox->receive(editFromBob(3, re, "первое", startMS + 1000, startMS / 1000)));
    // The stored edit time is startMS + 2000. The repeat carries the same value and the older
    // letter startMS + 1000, so neither is greater and both are dropped.
    EXPECT_EQ(record(theirs).content, once.content);
    // An edit of the user's own message is not the peer's to make.
    const Bytes own = ownSent();
    run(mailbox->receive(editFromBob(4, Hex::encode(own), "чужое", startMS + 1000, startMS / 1000)));
    EXPECT_EQ(record(own).content->text, "своё");
    // The second 2 is the repeated delivery: it changes nothing in the record but is acknowledged
    // again.
    EXPECT_EQ(channel->acks(), (std::vector<std::int64_t>{1, 2, 2, 3, 4}));
}

TEST_F(EditMailbox, UpperCaseIdentifierIsDisposedOfOnceAndAcknowledged) {
    const Bytes theirs = fromBob(1);
    std::string upper = Hex::encode(theirs);
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    run(mailbox->receive(editFromBob(2, upper, "исправлено", startMS + 1000, startMS / 1000)));
    EXPECT_EQ(channel->acks(), (std::vector<std::int64_t>{1, 2}));
    // The letter must leave no trace in either place where frames can wait, or it would be tried
    // again later.
    EXPECT_TRUE(runOne(store->classicInbox(0)).empty());
    EXPECT_TRUE(runOne(store->classicHeld()).empty());
    EXPECT_EQ(record(theirs).content->text, "привет");

    // Nothing of it is left to come back at the next start.
    build();
    // A start goes through the frames still kept in the store. The unchanged list of
    // acknowledgements shows that nothing was left to process.
    run(mailbox->start());
    EXPECT_EQ(channel->acks(), (std::vector<std::int64_t>{1, 2}));
    EXPECT_TRUE(runOne(store->classicInbox(0)).empty());
    EXPECT_EQ(record(theirs).content->text, "привет");
}

TEST_F(EditMailbox, FramesKeptBeforeAreReplayedAtStartAndApplied) {
    const Bytes theirs = fromBob(1);
    std::string upper = Hex::encode(theirs);
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const ServerEvent good = editFromBob(7, Hex::encode(theirs), "исправлено", startMS + 1000, startMS / 1000);
    // Signed a second later than the good edit, so if the capitals were accepted this text would
    // replace the good one and the check below would fail.
    const ServerEvent bad = editFromBob(8, upper, "не то", startMS + 2000, startMS / 1000);
    // Writes the frames straight into the store, as if they had been kept but not finished before
    // a restart; the mailbox first meets them at its start.
    runOne(store->retainClassic(7, good.line, *good.body, std::nullopt));
    runOne(store->retainClassic(8, bad.line, *bad.body, std::nullopt));
    rebuild();
    run(mailbox->start());
    EXPECT_EQ(record(theirs).content->text, "исправлено");
    // Both frames are finished: neither comes back, and none is acknowledged again.
    EXPECT_TRUE(runOne(store->classicInbox(0)).empty());
    // The only entry comes from the letter delivered by fromBob.
    EXPECT_EQ(channel->acks(), std::vector<std::int64_t>{1});
}

}  // namespace
}  // namespace qel::test
