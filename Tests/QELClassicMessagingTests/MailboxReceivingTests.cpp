/*
 * Feeds letter events to the mailbox and checks what becomes of them: stored as a record, kept for
 * a later attempt, held behind a changed key, or rejected. The acknowledgement is checked along
 * with the storage, because an unacknowledged letter is still the server's to deliver again. A
 * table covers the fate of single letters, while the later tests follow a letter through key
 * confirmation, a restart, and a vault that locks or changes halfway. They share the fixture's
 * store, account and channel, and look at those rather than at the mailbox's internals.
 */
#include "Events.h"
#include "MailboxFixture.h"
#include "QELClassicMessaging/Receiving/ClassicDisposition.h"

#include <gtest/gtest.h>

namespace qel::test {
namespace {

class MailboxReceiving : public MailboxTest {
protected:
    // Kept and held letters are separate queues in the store. The first has frames that could not
    // be dealt with yet or are retained with a notice, the second has letters waiting behind a
    // changed chat key.
    std::size_t kept() { return runOne(store->classicInbox(0)).size(); }
    std::size_t held() { return runOne(store->classicHeld()).size(); }
    std::optional<std::string> notice() { return runOne(mailbox->retainedNotice()); }
    std::optional<std::string> problem() { return runOne(mailbox->queueProblem(std::nullopt)); }
};

// The expected outcome of one event. An empty ack means that no acknowledgement at all may be
// sent, and fails means that receive throws. The two vary separately from kept: an anonymous
// letter is kept and acknowledged, while one whose sender's keys are busy is kept, not
// acknowledged, and throws.
struct FateCase {
    const char* name;
    // A function, so that the event is built inside the running test with its fixture at hand, not
    // when the table is initialised.
    std::function<ServerEvent(MailboxTest&)> make;
    std::optional<std::int64_t> ack;
    std::size_t kept;
    bool fails;
    std::optional<std::string> notice;
    std::optional<std::string> problem;
};

class LetterFate : public MailboxReceiving, public ::testing::WithParamInterface<FateCase> {
protected:
    // For the cases that need their own peer answers.
    void SetUp() override {
        // The base set-up comes first, because the handler below is installed on the channel and
        // replaces the keys_get answer for these cases.
        MailboxReceiving::SetUp();
        channel->handlers["keys_get"] = [this](const ChannelRequest& request, const std::optional<Bytes>&) {
            const std::string login = *request.fields().at("login").stringValue();
            // The two refusals lead to opposite fates. With "busy" the letter waits
            // unacknowledged, whereas "unknown" is final, so the letter is rejected and
            // acknowledged.
            if (login == "busy_one") throw refused("busy");
            if (!bundles.contains(login)) throw refused("unknown");
            return bodyReply(bundles.at(login));
        };
    }
};

TEST_P(LetterFate, IsStoredAndAcknowledgedAsItMust) {
    const FateCase& c = GetParam();
    // The failure is caught rather than left to end the test, since the state after a failed
    // receive is what the remaining checks are about.
    const std::exception_ptr error = failureOf(mailbox->receive(c.make(*this)));
    EXPECT_EQ(error != nullptr, c.fails);
    if (c.ack) {
        // Comparing the whole list also catches a letter acknowledged twice.
        EXPECT_EQ(channel->acks(), std::vector<std::int64_t>{*c.ack});
    } else {
        EXPECT_TRUE(channel->acks().empty());
    }
    EXPECT_EQ(kept(), c.kept);
    EXPECT_EQ(notice(), c.notice);
    EXPECT_EQ(problem(), c.problem);
}

// These strings must stay above the table. Objects in one source file are initialised in order of
// definition, and fateCases copies their values during its own initialisation.
const std::string rejectedText(ClassicReceiving::rejectedNotice);
std::string keptText(const char* label) { return ClassicReceiving::retainedNotice(label); }
const std::string pendingText(ClassicReceiving::pendingIssue);

ServerEvent raw(const std::string& line, std::optional<Bytes> body = std::nullopt) { return event(line, body); }

// A sequence that is zero, negative, a string or as large as 9007199254740992, which is 2^53,
// makes receive throw with nothing kept: without a usable number there is nothing to acknowledge.
// With a valid sequence, a letter that cannot be handled is acknowledged and either kept with a
// notice or rejected.
const FateCase fateCases[] = {
    {"SeqZero", [](MailboxTest&) { return raw(R"({"e":"letter","seq":0,"kind":"anon"})"); }, std::nullopt, 0, true,
     std::nullopt, std::nullopt},
    {"SeqNegative", [](MailboxTest&) { return raw(R"({"e":"letter","seq":-5,"kind":"anon"})"); }, std::nullopt, 0,
     true, std::nullopt, std::nullopt},
    {"SeqTooLarge", [](MailboxTest&) { return raw(R"({"e":"letter","seq":9007199254740992,"kind":"anon"})"); },
     std::nullopt, 0, true, std::nullopt, std::nullopt},
    {"SeqString", [](MailboxTest&) { return raw(R"({"e":"letter","seq":"5","kind":"anon"})"); }, std::nullopt, 0,
     true, std::nullopt, std::nullopt},
    {"Anon", [](MailboxTest&) { return raw(R"({"e":"letter","seq":3,"kind":"anon"})"); }, 3, 1, false,
     keptText("анонимное письмо"), std::nullopt},
    {"UnknownKind", [](MailboxTest&) { return raw(R"({"e":"letter","seq":4,"kind":"zap"})"); }, 4, 1, false,
     keptText("неизвестное"), std::nullopt},
    {"GroupShortID",
     [](MailboxTest&) {
         // This group identifier has 31 hexadecimal digits, and the next case has 32. The missing
         // digit alone turns an accepted letter into one that is retained with a notice.
         return raw(R"({"e":"letter","seq":5,"kind":"group","group":"0123456789abcdef0123456789abcde"})");
     },
     5, 1, false, keptText("сообщение группы"), std::nullopt},
    {"GroupLetter",
     [](MailboxTest&) {
         return raw(R"({"e":"letter","seq":6,"kind":"group","group":"0123456789abcdef0123456789abcdef"})");
     },
     6, 0, false, std::nullopt, std::nullopt},
    {"SystemEmpty",
     [](MailboxTest&) { return raw(R"({"e":"letter","seq":7,"kind":"system","from":"","blob":2})", bytesOf("{}")); },
     7, 1, false, keptText("неизвестное"), std::nullopt},
    {"SystemWithoutFrom",
     [](MailboxTest&) { return raw(R"({"e":"letter","seq":8,"kind":"system","blob":2})", bytesOf("{}")); }, 8, 0,
     false, rejectedText, std::nullopt},
    {"ReceiptBeforeItsRecord",
     [](MailboxTest&) {
         // The receipt names a record that is not in the store, so it is kept for when that record
         // appears. That is no trouble for the user to hear of, hence neither a notice nor a
         // problem.
         return raw(R"({"e":"letter","seq":9,"kind":"system","from":"","blob":66})",
                    bytesOf(R"({"what":"delivered","to":"bob","id":"000102030405060708090a0b0c0d0e0f"})"));
     },
     9, 1, false, std::nullopt, std::nullopt},
    {"DirectUpperCaseSender",
     [](MailboxTest&) { return raw(R"({"e":"letter","seq":10,"kind":"direct","from":"Bob","blob":1})", Bytes{1}); },
     10, 0, false, rejectedText, std::nullopt},
    {"DirectEmptyBody",
     [](MailboxTest&) { return raw(R"({"e":"letter","seq":11,"kind":"direct","from":"bob","blob":0})", Bytes{}); },
     11, 0, false, rejectedText, std::nullopt},
    {"DirectTooLarge",
     [](MailboxTest&) {
         return raw(R"({"e":"letter","seq":12,"kind":"direct","from":"bob","blob":65537})", Bytes(65537, 1));
     },
     12, 0, false, rejectedText, std::nullopt},
    {"DirectGarbage",
     [](MailboxTest&) { return raw(R"({"e":"letter","seq":13,"kind":"direct","from":"bob","blob":3})", Bytes{1, 2, 3}); },
     13, 0, false, rejectedText, std::nullopt},
    {"SenderKeysBusy",
     [](MailboxTest&) {
         return raw(R"({"e":"letter","seq":14,"kind":"direct","from":"busy_one","blob":3})", Bytes{1, 2, 3});
     },
     std::nullopt, 1, true, std::nullopt, pendingText},
    {"SenderUnknown",
     [](MailboxTest&) {
         return raw(R"({"e":"letter","seq":15,"kind":"direct","from":"nobody","blob":3})", Bytes{1, 2, 3});
     },
     15, 0, false, rejectedText, std::nullopt},
    {"NotALetter", [](MailboxTest&) { return event(R"({"e":"ping"})", std::nullopt, "ping"); }, std::nullopt, 0, false,
     std::nullopt, std::nullopt},
};
// GoogleTest builds the test names from this, so a case name has to be unique and made of letters,
// digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Cases, LetterFate, ::testing::ValuesIn(fateCases),
                         [](const ::testing::TestParamInfo<FateCase>& c) { return std::string(c.param.name); });

// A letter kept after a temporary failure waits no longer than what kept
// it: confirming the sender's key takes it again at once, in this
// connection, and acknowledges it.
TEST_F(MailboxReceiving, AKeptLetterIsTakenOnceTheSendersKeyIsConfirmed) {
    bool busy = true;
    // Holds busy by reference, so clearing the flag later changes the answer without installing
    // another handler.
    channel->handlers["keys_get"] = [this, &busy](const ChannelRequest& request, const std::optional<Bytes>&) {
        if (busy) throw refused("busy");
        return bodyReply(bundles.at(*request.fields().at("login").stringValue()));
    };
    EXPECT_TRUE(failureOf(mailbox->receive(textLetter(31, bob, "подождёт"))));
    EXPECT_EQ(kept(), 1U);
    EXPECT_TRUE(channel->acks().empty());
    EXPECT_EQ(problem(), pendingText);

    busy = false;
    // Nothing is pushed again here. The record and the acknowledgement of 31 can only come from
    // the kept frame.
    run(mailbox->confirm(bob.login, bob.bundle.fingerprint));
    EXPECT_EQ(kept(), 0U);
    EXPECT_EQ(channel->acks(), std::vector<std::int64_t>{31});
    const auto records = recordsWith("bob");
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].content->text, "подождёт");
    EXPECT_EQ(problem(), std::nullopt);
}

TEST_F(MailboxReceiving, FirstLetterIsStoredAndPinsTheSenderUnconfirmed) {
    run(mailbox->receive(textLetter(21, bob, "привет")));
    EXPECT_EQ(channel->acks(), std::vector<std::int64_t>{21});
    const auto records = recordsWith("bob");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].direction, RecordDirection::incoming);
    EXPECT_EQ(records[0].content->text, "привет");
    EXPECT_EQ(records[0].id, lastID);
    // The key is pinned on first sight, but confirmed stays false until someone compares
    // fingerprints and calls confirm.
    const nlohmann::json entry = account->document()["contacts"]["bob"];
    EXPECT_EQ(entry["fp"], bob.bundle.fingerprint);
    EXPECT_EQ(entry["confirmed"], false);
    // An incoming letter never makes its sender a contact.
    EXPECT_FALSE(entry.contains("contact"));
    EXPECT_EQ(kept(), 0u);
}

TEST_F(MailboxReceiving, FutureTimesAreClampedToFiveMinutesAhead) {
    // The sender claims a time 3,600,000 ms, one hour, ahead. The record gets startMS + 300,000,
    // which is five minutes, so a wrong clock cannot push a message far beyond the others.
    run(mailbox->receive(textLetter(22, bob, "later", startMS + 3'600'000)));
    const auto records = recordsWith("bob");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].at, startMS + 300'000);
}

TEST_F(MailboxReceiving, ChangedChatKeyHoldsTextAndDropsReactions) {
    pinInVault(bob);
    // The fingerprint in the chat is still bob's own. The changed state by itself is enough to
    // hold his letters back.
    run(store->updateChat("bob", std::nullopt, bob.bundle.fingerprint, ChatKeyState::changed));
    run(mailbox->receive(textLetter(31, bob, "held back")));
    EXPECT_EQ(held(), 1u);
    const Bytes reaction = bytesOf(R"({"k":"react","re":"000102030405060708090a0b0c0d0e0f","e":[128077]})");
    const auto [id, blob] = bob.seal(alice, reaction);
    run(mailbox->receive(letterEvent(32, "direct", bob.login, blob)));
    EXPECT_EQ(held(), 1u);
    // Both are acknowledged: the text is safe in the held queue, and the reaction is dropped for
    // good, so the server need not send either again.
    EXPECT_EQ(channel->acks(), (std::vector<std::int64_t>{31, 32}));
    EXPECT_TRUE(recordsWith("bob").empty());

    // Confirming the key releases the held letter at once.
    run(store->updateChat("bob", std::nullopt, bob.bundle.fingerprint, ChatKeyState::normal));
    run(mailbox->confirm("bob", bob.bundle.fingerprint));
    EXPECT_EQ(held(), 0u);
    ASSERT_EQ(recordsWith("bob").size(), 1u);
    EXPECT_EQ(recordsWith("bob")[0].content->text, "held back");
    EXPECT_EQ(account->document()["contacts"]["bob"]["confirmed"], true);
}

TEST_F(MailboxReceiving, HeldLettersKeepTheirOrderAndConfirmReleasesThemInOrder) {
    pinInVault(bob);
    run(store->updateChat("bob", std::nullopt, bob.bundle.fingerprint, ChatKeyState::changed));
    run(mailbox->receive(textLetter(34, bob, "first", startMS + 1)));
    run(mailbox->receive(textLetter(35, bob, "second", startMS + 2)));
    const auto frames = runOne(store->classicHeld());
    ASSERT_EQ(frames.size(), 2u);
    // The sequence numbers show the order in the held queue, and the texts further down show that
    // the release keeps it.
    EXPECT_EQ(frames[0].sequence, 34);
    EXPECT_EQ(frames[1].sequence, 35);
    EXPECT_EQ(channel->acks(), (std::vector<std::int64_t>{34, 35}));

    run(store->updateChat("bob", std::nullopt, bob.bundle.fingerprint, ChatKeyState::normal));
    run(mailbox->confirm("bob", bob.bundle.fingerprint));
    EXPECT_TRUE(runOne(store->classicHeld()).empty());
    const auto records = recordsWith("bob");
    ASSERT_EQ(records.size(), 2u);
    std::vector<std::string> texts;
    for (const StoredMessage& m : records) texts.push_back(*m.content->text);
    EXPECT_EQ(texts, (std::vector<std::string>{"first", "second"}));
}

TEST_F(MailboxReceiving, ConfirmingAnotherFingerprintReleasesNothing) {
    pinInVault(bob);
    run(store->updateChat("bob", std::nullopt, bob.bundle.fingerprint, ChatKeyState::changed));
    run(mailbox->receive(textLetter(33, bob, "held back")));
    // Carol's fingerprint is a genuine key, only not bob's, so the refusal rests on the comparison
    // and not on a malformed value.
    const std::exception_ptr error = failureOf(mailbox->confirm("bob", carol.bundle.fingerprint));
    ASSERT_TRUE(error);
    EXPECT_THROW(std::rethrow_exception(error), ClassicMailboxError);
    EXPECT_EQ(held(), 1u);
}

TEST_F(MailboxReceiving, OwnVaultThatDoesNotReadKeepsTheLetterOnTheServer) {
    nlohmann::json document = account->document();
    // The unreadable entry is carol's although the letter is from bob. One bad contact makes the
    // whole vault unreadable, which counts as a temporary failure: the letter is kept,
    // unacknowledged, and shown as a problem without a notice.
    document["contacts"]["carol"] = {{"fp", carol.bundle.fingerprint}, {"verified", "yes"}};
    account->setDocument(document);
    const ServerEvent letter = textLetter(41, bob, "once");
    EXPECT_TRUE(failureOf(mailbox->receive(letter)));
    EXPECT_TRUE(channel->acks().empty());
    EXPECT_EQ(kept(), 1u);
    EXPECT_EQ(problem(), pendingText);
    EXPECT_EQ(notice(), std::nullopt);
    EXPECT_TRUE(recordsWith("bob").empty());

    // Repaired and restarted: the kept frame is replayed, and the copy the
    // server sends again is not stored twice.
    document["contacts"]["carol"]["verified"] = false;
    account->setDocument(document);
    // A new mailbox is built over the same store, so the kept frame has to come from storage and
    // not from the memory of the old one.
    run(mailbox->stop());
    build();
    run(mailbox->start());
    EXPECT_EQ(kept(), 0u);
    // The same event with the same sequence and message, as a server would resend it. The single
    // record below shows that the replayed copy was recognised.
    channel->push(letter);
    settle();
    EXPECT_EQ(recordsWith("bob").size(), 1u);
    EXPECT_EQ(channel->acks(), std::vector<std::int64_t>{41});
}

TEST_F(MailboxReceiving, LockedVaultMakesTheLetterWait) {
    account->locked = true;
    EXPECT_TRUE(failureOf(mailbox->receive(textLetter(42, bob, "later"))));
    EXPECT_TRUE(channel->acks().empty());
}

// The store on a context of its own: a write the mailbox asked for waits
// there while the test locks the vault.
class MailboxReceivingApart : public MailboxReceiving {
protected:
    // Set in the constructor, because GoogleTest runs SetUp only after it and the store is created
    // with this choice.
    MailboxReceivingApart() { storeApart = true; }
};

// A lock or a vault update that lands once the letter is opened, while the
// mailbox waits for the store on its way to writing the letter: the letter
// is not stored and waits on the server.
TEST_F(MailboxReceivingApart, ALockBetweenOpeningAndWritingTheLetterStoresNothing) {
    // The update writes back the same document, so its content cannot be the reason for the
    // refusal. That the vault was written at all after the letter was opened is enough.
    const std::pair<const char*, std::function<void(FakeAccount&)>> landings[] = {
        {"lock",
         [](FakeAccount& a) {
             a.endBorrow();
             a.locked = true;
         }},
        {"vault update", [](FakeAccount& a) { a.setDocument(a.document()); }},
    };
    for (const auto& [name, land] : landings) {
        SCOPED_TRACE(name);
        // Rebuilds the fixture so that the second landing starts without the first one's lock or
        // leftovers. GoogleTest calls TearDown once more after the loop, which pairs with the last
        // SetUp.
        TearDown();
        SetUp();
        pinInVault(bob);
        const ServerEvent letter = textLetter(43, bob, "not now");
        // The sender's keys are fetched first; the vault access after that
        // opens the letter.
        bool fetched = false;
        bool landed = false;
        channel->beforeRequest = [&](const ChannelRequest& r) {
            if (r.op() == "keys_get") fetched = true;
        };
        account->onVaultAccess = [&] {
            // Arms the landing once, at the first vault access after the keys were fetched.
            // Earlier accesses are passed over, and so are later ones while a landing is armed or
            // already done.
            if (!fetched || landed || whenStoreWaits) return;
            whenStoreWaits = [&] {
                land(*account);
                landed = true;
            };
        };
        EXPECT_TRUE(failureOf(mailbox->receive(letter)));
        // Both hooks refer to locals of this loop pass and must be gone before those locals are.
        channel->beforeRequest = nullptr;
        account->onVaultAccess = nullptr;
        // Proves that the landing really took place in the gap. Without this, an unrelated earlier
        // failure would satisfy the other checks.
        EXPECT_TRUE(landed);
        EXPECT_TRUE(channel->acks().empty());
        EXPECT_TRUE(recordsWith("bob").empty());
    }
}

}  // namespace
}  // namespace qel::test
