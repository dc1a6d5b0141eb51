// The records of a chat turned into an archive's plain content: texts and
// file bytes in the order chosen, and the whole request refused when a record
// changed since it was shown or a file does not fit.
#include "FileTransfersFixture.h"
#include "QELPrivateCloud/Requests/CloudR1Values.h"

#include <gtest/gtest.h>

namespace qel::test {
namespace {

using Code = CloudR1Error::Code;

// Rows are created through the mailbox or the store and then read back, so each test starts from
// the snapshot a chat would show. The tests change only copies of those rows or the request
// itself, which leaves the stored record as the thing to compare against.
class CloudSelection : public FileTransfersTest {
protected:
    CloudR1Selection select(std::vector<StoredMessage> rows, std::string peer, std::int64_t limit) {
        return runOne(mailbox->cloudSelection(std::move(rows), std::move(peer), limit));
    }
    StoredMessage text(const std::string& t) {
        return *record(runOne(mailbox->send(t, bob.login, std::nullopt, std::nullopt)));
    }
    StoredMessage file(Bytes bytes) {
        return *record(runOne(
            mailbox->sendAttachment(plainOf(bytes), "doc.bin", "file", std::nullopt, bob.login, std::nullopt)));
    }
    // The value n fills all 16 bytes of the id and also shifts both times, so two calls in one
    // test need different values. The letter goes straight into the store, past the mailbox, which
    // lets a test choose a kind such as "system" or the note direction.
    StoredMessage incomingText(const std::string& t, std::uint8_t n, const std::string& kind = "text",
                               RecordDirection direction = RecordDirection::incoming) {
        MessageContent content;
        content.kind = kind;
        content.text = t;
        run(store->ensureChat(bob.login));
        IncomingLetter letter;
        letter.receivedAt = startMS + n;
        letter.record = IncomingRecord{bob.login, Bytes(16, n), direction, startMS + 1234 + n, content, false};
        EXPECT_TRUE(runOne(store->storeIncoming(letter)).recordStored);
        return *record(Bytes(16, n));
    }
};

TEST_F(CloudSelection, TextsAndFilesComeInTheChosenOrder) {
    const StoredMessage hello = text("hello");
    const StoredMessage doc = file(filePattern(1000));
    const StoredMessage answer = incomingText("привет", 7);
    // The limit equals the file's 1000 bytes, so a full budget is still accepted. The padded,
    // capitalised login has to lead to the same chat as bob.login, and the rows are passed newest
    // first to show that nothing sorts them by time.
    const CloudR1Selection got = select({answer, doc, hello}, " Bob ", 1000);

    const std::string chat = "account:direct:" + bob.login;
    // The file id is the direction and the record id in hex; the message refers to its file by
    // this same string, so both must change together.
    const std::string docID = "out-" + Hex::encode(doc.id);
    const std::vector<CloudR1Message> messages = {
        {chat, Hex::encode(answer.id), "in", answer.at / 1000, "привет", {}},
        {chat, Hex::encode(doc.id), "out", doc.at / 1000, "doc.bin", {docID}},
        {chat, Hex::encode(hello.id), "out", hello.at / 1000, "hello", {}},
    };
    EXPECT_EQ(got.messages, messages);
    ASSERT_EQ(got.files.size(), 1u);
    EXPECT_EQ(got.files[0].id, docID);
    EXPECT_EQ(got.files[0].name, "doc.bin");
    EXPECT_EQ(Bytes(got.files[0].bytes.begin(), got.files[0].bytes.end()), filePattern(1000));
    // Seconds are the milliseconds cut toward zero, never rounded up.
    EXPECT_EQ(messages[0].time, (startMS + 1234 + 7) / 1000);
    // Texts take nothing from the budget, and neither does an empty file.
    EXPECT_EQ(select({hello}, bob.login, 0).messages.size(), 1u);
    // With a budget of 0 an empty file still yields a file entry, only without bytes, so two
    // messages and one file come back.
    const CloudR1Selection empty = select({file(Bytes{}), hello}, bob.login, 0);
    EXPECT_EQ(empty.messages.size(), 2u);
    ASSERT_EQ(empty.files.size(), 1u);
    EXPECT_TRUE(empty.files[0].bytes.empty());
}

struct Refusal {
    const char* name;
    // The rows come from a function because some cases write to the store; that happens only when
    // the case's turn comes, inside its trace.
    std::function<std::vector<StoredMessage>()> rows;
    std::int64_t limit;
    Code code;
};

TEST_F(CloudSelection, AnyChangedOrOversizedRecordRefusesTheWhole) {
    const StoredMessage hello = text("hello");
    const StoredMessage doc = file(filePattern(1000));
    const StoredMessage second = file(filePattern(10, 4));
    // The sizes sit one byte past the budget: 1000 against 999, and 1000 + 10 = 1010 against 1009,
    // where each of the two files would fit alone.
    const Refusal cases[] = {
        {"the budget one byte short", [&] { return std::vector{hello, doc}; }, 999, Code::tooLarge},
        {"two files over the budget together", [&] { return std::vector{doc, second}; }, 1009, Code::tooLarge},
        {"an incoming file not on the device", [&] { return std::vector{incomingFile(filePattern(50), 9)}; }, 1000,
         Code::tooLarge},
        {"a text edited since it was shown",
         [&] {
             StoredMessage shown = hello;
             shown.content->text = "hell";
             return std::vector{shown};
         },
         1000, Code::changed},
        {"a record no longer there",
         [&] {
             StoredMessage shown = hello;
             shown.id = Bytes(16, 0xEE);
             // The sound file comes first, so a bad record later in the list must still refuse
             // what was already gathered.
             return std::vector{doc, shown};
         },
         1000, Code::changed},
        {"a record of another chat",
         [&] {
             // Carol's chat really exists, so the refusal comes from the row naming a chat other
             // than the requested one, not from an unknown chat id.
             run(store->ensureChat("carol"));
             StoredMessage shown = hello;
             shown.chat = runOne(store->chatID("carol"));
             return std::vector{shown};
         },
         1000, Code::changed},
        {"a record of another kind", [&] { return std::vector{incomingText("joined", 11, "system")}; }, 1000,
         Code::changed},
        {"a note", [&] { return std::vector{incomingText("to self", 12, "text", RecordDirection::note)}; }, 1000,
         Code::changed},
        {"the direction turned",
         [&] {
             StoredMessage shown = hello;
             shown.direction = RecordDirection::incoming;
             return std::vector{shown};
         },
         1000, Code::changed},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            (void)select(c.rows(), bob.login, c.limit);
            // Reached only when select returns normally, which would mean that part of a bad
            // request got through.
            ADD_FAILURE() << "selected";
        } catch (const CloudR1Error& e) {
            EXPECT_EQ(e.code(), c.code);
        }
    }
}

TEST_F(CloudSelection, AnInvalidLoginOrAStoppedMailboxSelectsNothing) {
    const StoredMessage hello = text("hello");
    try {
        (void)select({hello}, "no such login!", 1000);
        ADD_FAILURE() << "selected";
    } catch (const WireError& e) {
        EXPECT_EQ(e.code(), WireError::Code::loginInvalid);
    }
    // The stop comes last because the mailbox is of no use to the test afterwards. The row and
    // login are valid here, so only the stopped state can cause the refusal.
    run(mailbox->stop());
    try {
        (void)select({hello}, bob.login, 1000);
        ADD_FAILURE() << "selected";
    } catch (const ClassicMailboxError& e) {
        EXPECT_EQ(e, ClassicMailboxError(ClassicMailboxError::Code::disconnected));
    }
}

}  // namespace
}  // namespace qel::test
