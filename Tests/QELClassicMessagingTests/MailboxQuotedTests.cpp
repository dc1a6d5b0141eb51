/*
 * Checks how the mailbox answers a request for one stored message, named by its conversation and
 * record identifier. The fixture writes records straight into the store, bypassing the mailbox,
 * and then asks through the mailbox. The tests settle which records are answered, that a later
 * edit shows in the answer, and which failures are thrown rather than passed off as an absent
 * record.
 */
#include "MailboxFixture.h"

#include "QELWire/WireError.h"

#include <gtest/gtest.h>

namespace qel::test {
namespace {

class MailboxQuoted : public MailboxTest {
protected:
    MessageContent content(std::string kind, std::optional<std::string> text) {
        MessageContent c;
        c.kind = std::move(kind);
        c.text = std::move(text);
        return c;
    }
    // Stores a record from bob of the given direction and content.
    Bytes fromBob(std::uint8_t n, RecordDirection direction, MessageContent c) {
        IncomingLetter letter;
        letter.receivedAt = startMS + n;
        // The byte n gives both the identifier, sixteen copies of it, and the time offset, so
        // calls within one test need different values. With 3, the record is sixteen bytes of 3 at
        // startMS + 3.
        letter.record = IncomingRecord{bob.login, Bytes(16, n), direction, startMS + n, std::move(c), false};
        EXPECT_TRUE(runOne(store->storeIncoming(letter)).recordStored);
        return Bytes(16, n);
    }
    std::optional<StoredMessage> quoted(const std::string& peer, const Bytes& id) {
        return runOne(mailbox->quoted(peer, id));
    }
};

TEST_F(MailboxQuoted, AnswersTextAndFileRecordsOfThatConversationOnly) {
    run(store->ensureChat(bob.login));
    // Carol's chat has to exist, so that asking her for bob's record misses because of the record
    // and not for want of a chat.
    run(store->ensureChat(carol.login));
    const Bytes own = runOne(store->appendOutgoing(bob.login, "своё", startMS)).id;
    MessageContent file = content("file", "report.pdf");
    const std::string_view descriptor = "descriptor";
    file.payload.emplace(descriptor.begin(), descriptor.end());
    const Bytes attachment = runOne(store->appendFile(bob.login, file, startMS + 1, PlainBytes{'d', 'a', 't', 'a'})).id;
    const Bytes theirs = fromBob(3, RecordDirection::incoming, content("text", "их"));
    const Bytes note = fromBob(4, RecordDirection::note, content("text", "заметка"));
    const Bytes other = fromBob(5, RecordDirection::incoming, content("poll", std::nullopt));

    struct Case {
        const char* name;
        std::string peer;
        Bytes id;
        std::optional<std::string> text;  // none: no record answered
    };
    // The same incoming record is found under bob's login and under "  BOB ", but not under
    // carol's. The note and the poll are in the store too, yet they get the same empty answer as
    // an identifier that was never stored.
    const Case cases[] = {
        {"ownText", bob.login, own, "своё"},
        {"ownFile", bob.login, attachment, "report.pdf"},
        {"incomingText", bob.login, theirs, "их"},
        {"loginInAnyCase", "  BOB ", theirs, "их"},
        {"note", bob.login, note, std::nullopt},
        {"otherKind", bob.login, other, std::nullopt},
        {"notStored", bob.login, Bytes(16, 99), std::nullopt},
        {"anotherConversation", carol.login, theirs, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<StoredMessage> record = quoted(c.peer, c.id);
        ASSERT_EQ(record.has_value(), c.text.has_value());
        if (record) {
            EXPECT_EQ(record->id, c.id);
            EXPECT_EQ(record->content->text, c.text);
        }
    }
}

TEST_F(MailboxQuoted, AnswersTheRecordAsItIsStoredNow) {
    const Bytes own = runOne(store->appendOutgoing(bob.login, "первый текст", startMS)).id;
    const ChatID chat = runOne(store->chatID(bob.login));
    const MessageContent before = *quoted(bob.login, own)->content;
    // The revision goes directly to the store, so a mailbox that kept its earlier answer would
    // still give the old text below.
    ASSERT_TRUE(runOne(store->reviseText(chat, own, RecordDirection::outgoing, before, "исправленный текст",
                                         startMS / 1000, startMS, std::nullopt)));
    EXPECT_EQ(quoted(bob.login, own)->content->text, "исправленный текст");
}

TEST_F(MailboxQuoted, AnIdentifierOfAnotherLengthIsNothingWithoutAskingTheStore) {
    // With the store closed, a question that reaches it throws, as the sixteen byte identifier
    // shows. The empty answers for fifteen and seventeen bytes therefore come from a length check
    // made before the store is asked.
    runOne(store->close());
    EXPECT_FALSE(quoted(bob.login, Bytes(15, 1)));
    EXPECT_FALSE(quoted(bob.login, Bytes(17, 1)));
    EXPECT_THROW(quoted(bob.login, Bytes(16, 1)), ChatStoreError);
}

TEST_F(MailboxQuoted, FailuresAreThrown) {
    EXPECT_THROW(quoted("no", Bytes(16, 1)), WireError);
    account->locked = true;
    EXPECT_THROW(quoted(bob.login, Bytes(16, 1)), ClassicAccountError);
    // Unlocked before the stop, so that the error caught below comes from the stopped mailbox and
    // not from the locked account.
    account->locked = false;
    run(mailbox->stop());
    try {
        quoted(bob.login, Bytes(16, 1));
        FAIL() << "a stopped mailbox answered";
    } catch (const ClassicMailboxError& e) {
        EXPECT_EQ(e.code(), ClassicMailboxError::Code::disconnected);
    }
}

}  // namespace
}  // namespace qel::test
