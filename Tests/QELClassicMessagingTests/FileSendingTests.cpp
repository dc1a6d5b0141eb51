// Queuing attachments and the upload of their sealed blobs.
#include "FileTransfersFixture.h"
#include "QELChatStore/ChatStoreError.h"
#include "QELChatStore/ChatStoreFiles.h"
#include "QELChatStore/Detail/SQLiteDatabase.h"
#include "QELClassicMessaging/Files/ClassicFileLimits.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace qel::test {
namespace {

using Code = ClassicAttachmentError::Code;
using Probe = ClassicMailboxProbe;

// Checks how attachments are queued, refused, cancelled and uploaded, against fakes for the
// account, the channel, the blob server and the picked files. Nothing leaves until the mailbox is
// started, so tests on FileSending look at the queued record, its descriptor and the stored parts,
// and some start the mailbox later. FileUpload starts it in SetUp, so there a send followed by
// settle() runs the upload: blob_begin, blob_write, blob_end, then the letter as send. Faults for
// blob requests must be pushed before that settle(). Several table tests call TearDown and SetUp
// by hand so that one case leaves no state for the next.
class FileSending : public FileTransfersTest {
protected:
    Bytes sendBytes(Bytes bytes, std::string kind = "file", std::optional<Bytes> thumbnail = std::nullopt,
                    std::string peer = "bob", std::optional<Bytes> replyTo = std::nullopt) {
        return runOne(mailbox->sendAttachment(plainOf(bytes), "doc.bin", std::move(kind), std::move(thumbnail),
                                              std::move(peer), std::move(replyTo)));
    }
    Bytes sendPicked(const std::string& path, std::string peer = "bob") {
        return runOne(mailbox->sendAttachment(std::filesystem::path(path), "picked.txt", std::move(peer), std::nullopt));
    }
    // The descriptor is parsed anew from the record's payload, so a later call shows what the
    // upload has written since, such as the blob identifier.
    ClassicFileDescriptor storedDescriptor(const Bytes& id) {
        const std::optional<StoredMessage> row = record(id);
        EXPECT_TRUE(row && row->content && row->content->payload);
        return ClassicFileDescriptor::stored(*row->content->payload);
    }
    std::size_t records() { return recordsWith("bob").size(); }
};

TEST_F(FileSending, BytesAreQueuedWithTheirDescriptorAndParts) {
    const Bytes plain = filePattern(100000);
    // 8192 bytes of thumbnail still pass, while 8193 is refused as damaged in the failure table
    // below.
    const Bytes id = sendBytes(plain, "image", Bytes(8192, 3));
    const std::optional<StoredMessage> row = record(id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->status, MessageStatus::queued);
    // The record says file for an image too; the descriptor holds the kind that was passed in.
    EXPECT_EQ(row->content->kind, "file");
    EXPECT_EQ(row->content->text, "doc.bin");
    const ClassicFileDescriptor d = storedDescriptor(id);
    EXPECT_EQ(d.size, 100000);
    EXPECT_EQ(d.kind, "image");
    EXPECT_FALSE(d.blob);
    EXPECT_EQ(runOne(mailbox->attachmentBytes(*row)), plain);
    EXPECT_EQ(channel->count("blob_begin"), 0u);  // nothing leaves before the sender runs
}

struct PickedCase {
    const char* name;
    std::size_t size;
};

TEST_F(FileSending, PickedFilesAreStoredPartByPart) {
    // Sizes sit on the edges of a 65536-byte part: 65536 fills one, 65537 needs a second for a
    // single byte, and 65 * 65536 + 3 leaves 3 bytes for part 66. The empty file has to queue as
    // well.
    const PickedCase cases[] = {{"empty", 0}, {"one part", 65536}, {"one byte more", 65537},
                                {"one full batch", 65 * 65536}, {"a batch and a rest", 65 * 65536 + 3}};
    for (const PickedCase& c : cases) {
        SCOPED_TRACE(c.name);
        files->picked["/p"] = FakePicked{filePattern(c.size, 9), {}, std::nullopt, 30000};
        const Bytes id = sendPicked("/p");
        const ClassicFileDescriptor d = storedDescriptor(id);
        EXPECT_EQ(d.size, static_cast<std::int64_t>(c.size));
        // The digest covers the plain bytes, not the sealed ones, so it can be computed here from
        // the same pattern.
        EXPECT_EQ(d.sha256, Hex::encode(WireHash::sha256(filePattern(c.size, 9))));
        EXPECT_EQ(d.kind, "file");
        EXPECT_EQ(d.name, "picked.txt");
        if (c.size <= ClassicFileLimits::memory) {
            EXPECT_EQ(runOne(mailbox->attachmentBytes(*record(id))), filePattern(c.size, 9));
        }
        EXPECT_EQ(strayFiles(), 0);
    }
}

TEST_F(FileSending, AFileThatGrowsIsTakenAsReadWithinTheLimit) {
    // 1000 bytes at first and 500 more that turn up while reading. The descriptor has to carry the
    // 1500 actually read, since the reader of the blob works out the sealed length from that size.
    files->picked["/grows"] = FakePicked{filePattern(1000), filePattern(500, 1)};
    const ClassicFileDescriptor d = storedDescriptor(sendPicked("/grows"));
    EXPECT_EQ(d.size, 1500);
}

// One row of the failure table: arrange changes the fresh fixture, act makes the send that has to
// throw, and expect judges what was thrown. An exception from arrange is not caught, so it cannot
// pass for the expected one.
struct FailureCase {
    const char* name;
    std::function<void()> arrange;
    std::function<void()> act;
    std::function<void(std::exception_ptr)> expect;
};

// Compares with an error built from both code and value, such as encryptedSize with the limit
// 65552; value stays 0 for refusals that carry no number. Another std::exception is reported with
// its text.
std::function<void(std::exception_ptr)> attachment(Code code, std::int64_t value = 0) {
    return [code, value](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const ClassicAttachmentError& error) {
            EXPECT_EQ(error, ClassicAttachmentError(code, value));
        } catch (const std::exception& other) {
            ADD_FAILURE() << other.what();
        }
    };
}
// The same check for other error types. Error is deduced from the expected value, which is copied
// into the closure because the table outlives the temporary it was built from.
template <class Error>
std::function<void(std::exception_ptr)> thrown(Error expected) {
    return [expected](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const Error& error) {
            EXPECT_EQ(error, expected);
        } catch (const std::exception& other) {
            ADD_FAILURE() << other.what();
        }
    };
}

TEST_F(FileSending, EveryFailureLeavesNothingQueued) {
    // The lambdas hold this and look up mailbox, files and account when called, so they reach the
    // objects SetUp has just rebuilt and not those present when the table was filled.
    const auto bytes = [this] { sendBytes(filePattern(10)); };
    const auto picked = [this] { sendPicked("/p"); };
    const auto nothing = [] {};
    // A row has to trip the check it names and no earlier one. The 32 MiB row, for example, first
    // raises the server's limit to 1 GiB, so that 33554433 bytes meet the memory limit and not
    // encryptedSize.
    const std::vector<FailureCase> cases = {
        {"mailbox stopped", [this] { run(mailbox->stop()); }, bytes,
         thrown(ClassicMailboxError(ClassicMailboxError::Code::disconnected))},
        {"session ended", [this] { account->locked = true; }, bytes,
         thrown(ClassicAccountError(ClassicAccountError::Code::locked))},
        {"bytes over the server's limit", [this] { rebuild(65536, 65552); },
         [this] { sendBytes(filePattern(65537)); }, attachment(Code::encryptedSize, 65552)},
        {"picked file over the server's limit",
         [this] {
             // The limit counts sealed bytes, with 16 added for each part. 65536 bytes seal to
             // 65552 and would just fit; 65537 bytes need two parts and seal to 65569.
             rebuild(65536, 65552);
             files->picked["/p"] = FakePicked{filePattern(65537)};
         },
         picked, attachment(Code::encryptedSize, 65552)},
        {"invalid login", nothing, [this] { sendBytes(filePattern(1), "file", std::nullopt, "no such!"); },
         thrown(WireError::loginInvalid)},
        {"more than 32 MiB in memory", [this] { rebuild(65536, std::int64_t{1} << 30); },
         [this] { sendBytes(Bytes(33554433, 0)); }, attachment(Code::tooLarge)},
        {"unknown kind", nothing, [this] { sendBytes(filePattern(1), "video"); },
         attachment(Code::damaged)},
        {"thumbnail too big", nothing, [this] { sendBytes(filePattern(1), "image", Bytes(8193, 0)); },
         attachment(Code::damaged)},
        {"too little room", [this] { files->space = ClassicFileLimits::roomNeeded(10) - 1; }, bytes,
         attachment(Code::noRoom)},
        {"room not measurable", [this] { files->space.reset(); }, bytes, attachment(Code::noRoom)},
        {"peer without a pinned key", nothing,
         [this] { sendBytes(filePattern(1), "file", std::nullopt, "carol"); },
         thrown(ClassicMailboxError(ClassicMailboxError::Code::unknownContact))},
        {"key conflict",
         [this] {
             nlohmann::json document = account->document();
             // Braces around one string give a JSON array with one entry. The pinned key stays as
             // it was, so the conflict alone blocks the send.
             document["contacts"]["bob"]["conflict"] = {std::string(64, 'c')};
             account->setDocument(document);
         },
         bytes, thrown(ClassicMailboxError(ClassicMailboxError::Code::keyChanged))},
        {"developer with a key outside the set",
         [this] {
             nlohmann::json document = account->document();
             // Bob's whole entry is copied, so the developer's login does have a pinned key and
             // the refusal is about which key it is.
             document["contacts"]["qel_developer"] = document["contacts"]["bob"];
             account->setDocument(document);
         },
         [this] { sendBytes(filePattern(1), "file", std::nullopt, "qel_developer"); },
         thrown(TrustRules::Refusal(TrustRules::Refusal::Code::developerMismatch))},
        {"reply not 16 bytes", nothing,
         [this] { sendBytes(filePattern(1), "file", std::nullopt, "bob", Bytes(8, 1)); },
         thrown(ClassicMailboxError(ClassicMailboxError::Code::invalid))},
        {"picked file missing", nothing, picked, attachment(Code::unreadable)},
        {"read error mid-file",
         [this] { files->picked["/p"] = FakePicked{filePattern(200000), {}, 140000}; }, picked,
         attachment(Code::unreadable)},
        {"grows past the limit while read",
         [this] {
             // 65 full parts seal to 65 * 65552 bytes, 16 below the limit, so the size at opening
             // fits. The one byte that follows adds a part of 17 sealed bytes and exceeds the
             // limit by one, which shows only while reading.
             rebuild(65536, 65 * 65552 + 16);
             files->picked["/p"] = FakePicked{filePattern(65 * 65536), filePattern(1)};
         },
         picked, attachment(Code::encryptedSize, 65 * 65552 + 16)},
        {"vault locked after the first batch",
         [this] {
             // 66 parts are more than one batch, so this failure comes when part of the file is
             // already stored, unlike the rows refused up front.
             files->picked["/p"] = FakePicked{filePattern(66 * 65536)};
             // Once part 65 is being read, parts 1 to 64 are in the store.
             files->picked["/p"].afterRead = [this](std::size_t at) {
                 if (at > 65 * 65536) account->endBorrow();
             };
         },
         picked, thrown(WireError::locked)},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // gtest has already run SetUp once and will run TearDown after the body, so this order
        // keeps the two paired for each case.
        TearDown();
        SetUp();
        c.arrange();
        std::exception_ptr failure;
        try {
            c.act();
        } catch (...) {
            failure = std::current_exception();
        }
        // A null pointer means that the send went through. Rethrowing a null exception_ptr is
        // undefined, so the test has to stop here.
        ASSERT_TRUE(failure);
        c.expect(failure);
        EXPECT_EQ(records(), 0u);
        EXPECT_EQ(strayFiles(), 0);
    }
}

// A streamed send cancelled half-way (a call starts, the screen goes)
// leaves neither a record nor its staged parts.
TEST_F(FileSending, ACancelledStreamedSendLeavesNoStagedPart) {
    files->picked["/p"] = FakePicked{filePattern(66 * 65536)};
    bool reached = false;
    // Cancelled while parts 1 to 64 are being written to the store.
    files->picked["/p"].afterRead = [&reached](std::size_t at) {
        if (at >= 64 * 65536) reached = true;
    };
    asio::cancellation_signal signal;
    // The outer optional tells whether the send has completed, the inner pointer whether it
    // failed: empty is still running, a null pointer inside is success.
    std::optional<std::exception_ptr> outcome;
    asio::co_spawn(io, mailbox->sendAttachment(std::filesystem::path("/p"), "picked.txt", "bob", std::nullopt),
                   asio::bind_cancellation_slot(signal.slot(),
                                                [&outcome](std::exception_ptr e, Bytes) { outcome = e; }));
    // An io_context that has run out of work stays stopped, and poll_one() would then return 0 at
    // once without this.
    io.restart();
    // One handler at a time, so that the loop stops right after the read that sets reached, with
    // the send still under way. It also ends when no handler is ready, and the next assertion then
    // fails instead of the test hanging.
    while (!reached && io.poll_one() > 0) {
    }
    ASSERT_TRUE(reached);
    ASSERT_FALSE(outcome);
    // An asio coroutine answers to terminal cancellation by default; the weaker kinds are ignored
    // unless it asks for them.
    signal.emit(asio::cancellation_type::terminal);
    settle();
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(*outcome);
    EXPECT_EQ(records(), 0u);
    EXPECT_EQ(strayFiles(), 0);
    // The next send of the same file goes through.
    files->picked["/p"].afterRead = nullptr;
    const Bytes id = sendPicked("/p");
    EXPECT_TRUE(record(id));
}

TEST_F(FileSending, AFifoIsUnreadableAtOnce) {
    DiskClassicFileSystem disk;
    // Opening a FIFO for reading normally waits until someone opens the other end. Nobody does
    // here, so a plain blocking open would hang the test instead of failing it.
    const std::filesystem::path fifo = folder / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    try {
        (void)disk.openPicked(fifo);
        ADD_FAILURE() << "opened";
    } catch (const ClassicAttachmentError& e) {
        EXPECT_EQ(e.code(), Code::unreadable);
    }
    try {
        (void)disk.openPicked(folder);
        ADD_FAILURE() << "opened a folder";
    } catch (const ClassicAttachmentError& e) {
        EXPECT_EQ(e.code(), Code::unreadable);
    }
    // An empty result stands for room that cannot be measured, which a send refuses as noRoom.
    EXPECT_TRUE(disk.freeSpace(folder).has_value());
    EXPECT_FALSE(disk.freeSpace(folder / "missing").has_value());
}

// ---- upload

class FileUpload : public FileSending {
protected:
    // The start belongs to SetUp so that the calls by hand in the table tests get a running
    // mailbox too.
    void SetUp() override {
        FileSending::SetUp();
        run(mailbox->start());
        settle();
    }
    // The blob requests as (op, offset or size, body length).
    std::vector<std::tuple<std::string, std::int64_t, std::size_t>> stream() const {
        std::vector<std::tuple<std::string, std::int64_t, std::size_t>> out;
        for (const SeenRequest* r : blobRequests()) {
            // blob_end has neither size nor offset to show and keeps -1.
            std::int64_t number = -1;
            if (r->op == "blob_begin") number = *r->fields.at("size").integerValue();
            if (r->op == "blob_write") number = *r->fields.at("offset").integerValue();
            out.emplace_back(r->op, number, r->body ? r->body->size() : 0);
            // Checked here so that a test comparing streams also covers the priority of the
            // requests in them.
            EXPECT_EQ(r->priority, ChannelPriority::attachments);
            EXPECT_EQ(r->limit, 0);
        }
        return out;
    }
};

struct UploadCase {
    std::size_t size;
    std::int64_t chunk;
    std::vector<std::tuple<std::string, std::int64_t, std::size_t>> requests;
};

TEST_F(FileUpload, RequestStreamsAndTheCompletedDescriptor) {
    using R = std::tuple<std::string, std::int64_t, std::size_t>;
    // Sealed size is the plain size plus 16 for each 65536-byte part, with one part even for an
    // empty file. 100000 bytes make two parts, so 100032 sealed bytes go out as 65536 and 34496.
    // 3145728 bytes make 48 parts and 768 extra bytes: with chunks of 1048576 that is three full
    // writes and one of 768. Writes are cut by the server's chunk, not at part borders.
    const UploadCase cases[] = {
        {0, 65536, {R{"blob_begin", 16, 0}, R{"blob_write", 0, 16}, R{"blob_end", -1, 0}}},
        {65536, 1048576, {R{"blob_begin", 65552, 0}, R{"blob_write", 0, 65552}, R{"blob_end", -1, 0}}},
        {100000, 65536,
         {R{"blob_begin", 100032, 0}, R{"blob_write", 0, 65536}, R{"blob_write", 65536, 34496}, R{"blob_end", -1, 0}}},
        {3145728, 1048576,
         {R{"blob_begin", 3146496, 0}, R{"blob_write", 0, 1048576}, R{"blob_write", 1048576, 1048576},
          R{"blob_write", 2097152, 1048576}, R{"blob_write", 3145728, 768}, R{"blob_end", -1, 0}}},
    };
    for (const UploadCase& c : cases) {
        SCOPED_TRACE(c.size);
        TearDown();
        SetUp();
        // The chunk differs by case, so the mailbox is rebuilt with it after SetUp and has to be
        // started again.
        rebuild(c.chunk, 33554432);
        run(mailbox->start());
        const Bytes plain = filePattern(c.size, 4);
        const Bytes id = sendBytes(plain);
        settle();
        EXPECT_EQ(stream(), c.requests);
        const ClassicFileDescriptor d = storedDescriptor(id);
        ASSERT_TRUE(d.blob);
        const FakeBlobs::Blob& blob = blobs.blobs.at(*d.blob);
        EXPECT_TRUE(blob.finished);
        // What the server holds opens with the descriptor's key.
        ClassicBlobReader reader(d.size, Hex::decode(d.key, 32));
        (void)reader.take(blob.bytes, reader.total());
        // finish() checks against the digest of the plain bytes, while the length to take came
        // from the plain size alone.
        EXPECT_NO_THROW((void)reader.finish(d.sha256));
        EXPECT_EQ(record(id)->status, MessageStatus::sent);
        EXPECT_EQ(channel->count("send"), 1u);
        EXPECT_FALSE(runOne(mailbox->attachment(*record(id)))->progress);
    }
}

TEST_F(FileUpload, ABadBlobIdentifierMeansNoWrite) {
    // The replies all say ok, so the identifier alone must be found unusable: wrong case, two
    // characters short of 32, wrong type or absent.
    const std::vector<std::pair<const char*, std::string>> replies = {
        {"upper case", "{\"ok\":true,\"blob_id\":\"" + std::string(32, 'A') + "\"}"},
        {"30 characters", "{\"ok\":true,\"blob_id\":\"" + std::string(30, 'a') + "\"}"},
        {"a number", "{\"ok\":true,\"blob_id\":12}"},
        {"missing", "{\"ok\":true}"},
    };
    for (const auto& [name, line] : replies) {
        SCOPED_TRACE(name);
        TearDown();
        SetUp();
        const std::string reply = line;
        blobs.beginFaults.push_back([reply](const ChannelRequest&, const std::optional<Bytes>&) { return fieldsReply(reply); });
        const Bytes id = sendBytes(filePattern(10));
        settle();
        EXPECT_EQ(channel->count("blob_begin"), 1u);
        EXPECT_EQ(channel->count("blob_write"), 0u);
        EXPECT_EQ(channel->count("send"), 0u);
        // An unusable reply is not held against the record: it stays queued instead of failing.
        EXPECT_EQ(record(id)->status, MessageStatus::queued);
        EXPECT_FALSE(storedDescriptor(id).blob);
    }
}

// A part the store no longer holds: the upload stops after its begin and
// the record fails as invalid; reading the whole file fails with the store's
// own error and hands out nothing.
TEST_F(FileSending, AStoredPartThatIsGoneFailsTheUploadAndTheBytes) {
    // The mailbox is not started yet, so the file waits in the store while a part is taken out.
    // 100000 bytes make two parts, and one of them remains.
    const Bytes id = sendBytes(filePattern(100000, 2));
    {
        // A second connection straight to the database; the block closes it before the mailbox
        // reads.
        SQLiteDatabase db((folder / "store" / ChatStoreFiles::databaseName).string());
        db.execute("DELETE FROM classic_files WHERE part = 1");
    }
    try {
        (void)runOne(mailbox->attachmentBytes(*record(id)));
        ADD_FAILURE() << "bytes handed out";
    } catch (const ChatStoreError& e) {
        EXPECT_EQ(e.code(), ChatStoreError::Code::corrupt);
    }
    run(mailbox->start());
    settle();
    const StoredMessage row = *record(id);
    EXPECT_EQ(row.status, MessageStatus::failed);
    EXPECT_EQ(row.content->failure, "invalid");
    // The begin goes out before the missing part is noticed. Without a blob_end the blob stays
    // unfinished, so no letter may follow.
    EXPECT_EQ(channel->count("blob_begin"), 1u);
    EXPECT_EQ(channel->count("blob_end"), 0u);
    EXPECT_EQ(channel->count("send"), 0u);
    EXPECT_FALSE(runOne(mailbox->attachment(row))->progress);
}

struct RefusalCase {
    const char* code;
    std::optional<std::string> failure;  // the record's reason, or still queued
};

TEST_F(FileUpload, RefusalsOfTheBeginAreMapped) {
    // too_large and full end the record with a reason of their own, while limit leaves it queued.
    const RefusalCase cases[] = {{"too_large", "blob_too_large"}, {"full", "blob_full"}, {"limit", std::nullopt}};
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.code);
        TearDown();
        SetUp();
        const std::string code = c.code;
        // The return type is spelled out because the lambda only throws and would otherwise be
        // deduced as void.
        blobs.beginFaults.push_back(
            [code](const ChannelRequest&, const std::optional<Bytes>&) -> Reply { throw refused(code, 5); });
        const Bytes id = sendBytes(filePattern(10));
        settle();
        const StoredMessage row = *record(id);
        EXPECT_EQ(channel->count("blob_write"), 0u);
        if (c.failure) {
            EXPECT_EQ(row.status, MessageStatus::failed);
            EXPECT_EQ(row.content->failure, c.failure);
            // The text made from the stored reason has to equal that of the matching exception, so
            // the same refusal reads alike on both routes.
            EXPECT_EQ(ClassicFileFailure::text(row.content->failure),
                      ClassicAttachmentError(code == "full" ? Code::serverFull : Code::serverLimitChanged).text());
        } else {
            EXPECT_EQ(row.status, MessageStatus::queued);
        }
    }
}

TEST_F(FileUpload, TheThirdCountedTimeoutFailsTheRecordWithUpload) {
    Bytes id;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        // One fault for each round, so that round's upload is cut by a timeout.
        blobs.writeFaults.push_back([](const ChannelRequest&, const std::optional<Bytes>&) -> Reply {
            throw ChannelError(ChannelError::Code::timeout);
        });
        if (attempt == 1) {
            id = sendBytes(filePattern(70000));
        } else {
            // No new send: the same record is woken, so its timeouts add up.
            run(Probe::wake(*mailbox));
        }
        settle();
        const StoredMessage row = *record(id);
        // A timed-out blob is not resumed: round 2 has seen two begins, round 3 three.
        EXPECT_EQ(channel->count("blob_begin"), static_cast<std::size_t>(attempt));
        EXPECT_EQ(row.status, attempt < 3 ? MessageStatus::queued : MessageStatus::failed);
        if (attempt == 3) {
            EXPECT_EQ(row.content->failure, "upload");
        }
    }
    EXPECT_EQ(channel->count("send"), 0u);

    // Sent again, the file goes up as a new blob from offset 0 and the
    // letter follows.
    run(mailbox->retryAttachment(*record(id)));
    settle();
    EXPECT_EQ(record(id)->status, MessageStatus::sent);
    EXPECT_EQ(channel->count("blob_begin"), 4u);
    // The last three requests are the second write, blob_end and send. 70000 bytes seal to 70032,
    // so the second write starts at 65536 and has 4496 bytes left to carry.
    EXPECT_EQ(*channel->seen[channel->seen.size() - 3].fields.at("offset").integerValue(), 65536);
}

TEST_F(FileUpload, ASessionReplacedBetweenWritesStopsItAndTheNextTryStartsAfresh) {
    rebuild(65536, 33554432);
    run(mailbox->start());
    const UUID own = account->id;
    blobs.writeFaults.push_back([this](const ChannelRequest& r, const std::optional<Bytes>& body) {
        account->id = UUID{{9, 9, 9}};  // another session is installed after the first write
        // The fault takes the place of the fake server's own write, so it stores the body itself
        // and answers ok. The upload then stops because of the session and not because a write
        // failed.
        FakeBlobs::Blob& blob = blobs.blobs.at(*r.fields().at("blob_id").stringValue());
        blob.bytes.insert(blob.bytes.end(), body->begin(), body->end());
        return okReply();
    });
    const Bytes id = sendBytes(filePattern(200000));
    settle();
    // 200000 bytes seal to 200064, which would take four writes of at most 65536; the upload stops
    // with three of them still to go.
    EXPECT_EQ(channel->count("blob_write"), 1u);
    EXPECT_EQ(channel->count("blob_end"), 0u);
    EXPECT_EQ(record(id)->status, MessageStatus::queued);
    EXPECT_FALSE(storedDescriptor(id).blob);

    account->id = own;
    rebuild(65536, 33554432);
    run(mailbox->start());
    settle();
    EXPECT_EQ(record(id)->status, MessageStatus::sent);
    // The channel's list spans both mailboxes: one begin from the stopped upload and one from the
    // new.
    EXPECT_EQ(channel->count("blob_begin"), 2u);
    const auto writes = std::count_if(channel->seen.begin(), channel->seen.end(), [](const SeenRequest& r) {
        return r.op == "blob_write" && *r.fields.at("offset").integerValue() == 0;
    });
    EXPECT_EQ(writes, 2);  // the second blob starts at offset 0 again
}

TEST_F(FileSending, AChangedKeyStopsTheUploadBeforeAnyRequest) {
    const Bytes id = sendBytes(filePattern(10));  // not started: nothing is sent yet
    nlohmann::json document = account->document();
    // The key is rejected after queuing, so the checks made by the send have already passed and
    // the uploader has to look at the key again.
    document["contacts"]["bob"]["rejected"] = {bob.bundle.fingerprint};
    account->setDocument(document);
    run(mailbox->start());
    settle();
    // Not even blob_begin goes out, and the record waits instead of failing.
    EXPECT_EQ(blobRequests().size(), 0u);
    EXPECT_EQ(record(id)->status, MessageStatus::queued);
}

}  // namespace
}  // namespace qel::test
