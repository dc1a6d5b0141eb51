// Downloading received files, their state and bytes, retrying a failed
// upload, export and the listing of stored files.
#include "FileTransfersFixture.h"
#include "QELChatStore/ChatStoreError.h"
#include "QELClassicMessaging/Files/ClassicFileLimits.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qel::test {
namespace {

using Code = ClassicAttachmentError::Code;

class FileDownload : public FileTransfersTest {
protected:
    // Lists offset and size of the blob reads in the order they were sent, counted from the last
    // time channel->seen was cleared. On the way it checks that every read allows a reply no
    // longer than the bytes it asks for and runs at attachment priority.
    std::vector<std::pair<std::int64_t, std::int64_t>> reads() const {
        std::vector<std::pair<std::int64_t, std::int64_t>> out;
        for (const SeenRequest* r : blobRequests()) {
            if (r->op != "blob_read") continue;
            out.emplace_back(*r->fields.at("offset").integerValue(), *r->fields.at("size").integerValue());
            EXPECT_EQ(r->limit, *r->fields.at("size").integerValue());
            EXPECT_EQ(r->priority, ChannelPriority::attachments);
        }
        return out;
    }
    // Starts a download that parks on the clock's sleep; returns its outcome slot.
    std::shared_ptr<std::optional<std::exception_ptr>> startDownload(const StoredMessage& row) {
        // The slot is shared because the completion handler outlives this function. An empty
        // optional means the download is still running, a null exception_ptr inside it means
        // success, and a set one carries the failure.
        auto outcome = std::make_shared<std::optional<std::exception_ptr>>();
        asio::co_spawn(io, mailbox->downloadAttachment(row), [outcome](std::exception_ptr e) { *outcome = e; });
        settle();
        return outcome;
    }
};

// An empty reads list means that only the resulting bytes are checked, not how they were
// requested.
struct SplitCase {
    const char* name;
    std::size_t size;
    std::int64_t chunk;
    std::int64_t replyCap;
    std::vector<std::pair<std::int64_t, std::int64_t>> reads;
};

TEST_F(FileDownload, ReassemblesWhateverTheRepliesCarry) {
    // Each 65536-byte part is sealed with 16 more bytes, so even an empty file is read as 16. In
    // "straddled" the 131073 bytes seal to 65552 + 65552 + 17 = 131121, read as 65536 + 65536 + 49
    // without regard to part borders. In "short replies" the sealed size is 70032; only 40000
    // bytes come back from the first read, so the next one starts at 40000 and asks for the
    // remaining 30032.
    const std::vector<SplitCase> cases = {
        {"empty", 0, 65536, 0, {{0, 16}}},
        {"one part", 65536, 1048576, 0, {{0, 65552}}},
        {"two parts", 65537, 1048576, 0, {{0, 65569}}},
        {"one sealed part per reply", 2 * 65536 + 1, 65552, 0, {{0, 65552}, {65552, 65552}, {131104, 17}}},
        {"straddled", 2 * 65536 + 1, 65536, 0, {{0, 65536}, {65536, 65536}, {131072, 49}}},
        {"short replies", 70000, 65536, 40000, {{0, 65536}, {40000, 30032}}},
        {"a batch", 65 * 65536, 1048576, 0, {}},
        {"a batch and one byte", 65 * 65536 + 1, 1048576, 0, {}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets a fresh fixture, so blobs and requests of the case before cannot mix in.
        // The limits and the reply cap are set after SetUp, on the new objects.
        TearDown();
        SetUp();
        rebuild(c.chunk, 33554432);
        blobs.replyCap = c.replyCap;
        const Bytes plain = filePattern(c.size, 2);
        const StoredMessage row = incomingFile(plain);
        EXPECT_FALSE(hasFile(row));
        run(mailbox->downloadAttachment(row));
        EXPECT_TRUE(hasFile(row));
        if (!c.reads.empty()) {
            EXPECT_EQ(reads(), c.reads);
        }
        // Cleared after the reads were compared, so the check at the end covers both the reading
        // of the bytes and the second download.
        channel->seen.clear();
        EXPECT_EQ(runOne(mailbox->attachmentBytes(row)), plain);
        // Already on the device: no request at all.
        run(mailbox->downloadAttachment(row));
        EXPECT_TRUE(reads().empty());
    }
}

struct BadReplyCase {
    const char* name;
    // A case either returns a faulty reply or throws a refusal, just as the channel would report
    // them.
    std::function<Reply(const ChannelRequest&, const std::optional<Bytes>&)> reply;
    Code error;
};

TEST_F(FileDownload, FailuresLeaveNoPart) {
    const std::vector<BadReplyCase> cases = {
        {"empty reply", [](const ChannelRequest&, const std::optional<Bytes>&) { return bodyReply({}); }, Code::damaged},
        {"no body", [](const ChannelRequest&, const std::optional<Bytes>&) { return okReply(); }, Code::damaged},
        {"longer than asked",
         [](const ChannelRequest& r, const std::optional<Bytes>&) {
             // One byte more than asked for: the length alone must refuse the reply.
             return bodyReply(Bytes(static_cast<std::size_t>(*r.fields().at("size").integerValue() + 1), 0));
         },
         Code::damaged},
        {"changed bytes",
         [](const ChannelRequest& r, const std::optional<Bytes>&) {
             // The length is right and only the content is wrong, so this must be caught when the
             // sealed part is opened.
             return bodyReply(Bytes(static_cast<std::size_t>(*r.fields().at("size").integerValue()), 7));
         },
         Code::damaged},
        {"gone", [](const ChannelRequest&, const std::optional<Bytes>&) -> Reply { throw refused("unknown"); },
         Code::unavailable},
        {"refused otherwise", [](const ChannelRequest&, const std::optional<Bytes>&) -> Reply { throw refused("nope"); },
         Code::network},
    };
    for (const BadReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const StoredMessage row = incomingFile(filePattern(3 * 65536));
        // The first reply is sound, so parts exist before the fault.
        blobs.readFaults.push_back([this](const ChannelRequest& r, const std::optional<Bytes>&) {
            // The fresh fixture holds a single blob, so begin() is the file of this row. The slice
            // starts at 0, which is right only for the first read.
            const Bytes& all = blobs.blobs.begin()->second.bytes;
            return bodyReply(Bytes(all.begin(), all.begin() + *r.fields().at("size").integerValue()));
        });
        // Scripted replies are used up one per read, in the order they were pushed. The fault
        // therefore hits the second read, and the later retry gets ordinary replies.
        blobs.readFaults.push_back(c.reply);
        EXPECT_EQ(attachmentError(mailbox->downloadAttachment(row)).code(), c.error);
        EXPECT_FALSE(hasFile(row));
        EXPECT_EQ(strayFiles(), 0);
        EXPECT_FALSE(runOne(mailbox->attachment(row))->progress);
        // Nothing is left busy: the next try works.
        run(mailbox->downloadAttachment(row));
        EXPECT_TRUE(hasFile(row));
    }
}

TEST_F(FileDownload, AVaultLockedMidDownloadEndsItWithoutParts) {
    const Bytes plain = filePattern(70 * 65536);
    const StoredMessage row = incomingFile(plain);
    // A chunk of 65552 is exactly one sealed part, so the number of a reply is also the number of
    // its part. That is what lets the test place the lock at a known point of the 70 parts.
    rebuild(65552, 33554432);
    // Parts 1 to 64 are in the store when the vault is locked.
    for (int reply = 0; reply < 66; ++reply) {
        blobs.readFaults.push_back([this, reply](const ChannelRequest& r, const std::optional<Bytes>&) {
            // The vault is locked inside the reply, which still carries sound bytes. The download
            // can then fail only because of the lock, not because of its data.
            if (reply == 65) account->endBorrow();
            const Bytes& all = blobs.blobs.begin()->second.bytes;
            const auto offset = *r.fields().at("offset").integerValue();
            return bodyReply(Bytes(all.begin() + offset, all.begin() + offset + *r.fields().at("size").integerValue()));
        });
    }
    try {
        run(mailbox->downloadAttachment(row));
        ADD_FAILURE() << "downloaded across a lock";
    } catch (const WireError& e) {
        EXPECT_EQ(e, WireError::locked);
    }
    EXPECT_FALSE(hasFile(row));
    EXPECT_EQ(strayFiles(), 0);
    blobs.readFaults.clear();
    run(mailbox->downloadAttachment(row));
    EXPECT_EQ(runOne(mailbox->attachmentBytes(row)), plain);
}

// The card leaving the screen cancels its download: the parts already in
// the store go with it, and the next download of the same file works.
TEST_F(FileDownload, ACancelledDownloadLeavesNoPartAndTheNextOneWorks) {
    const Bytes plain = filePattern(70 * 65536);
    const StoredMessage row = incomingFile(plain);
    rebuild(65552, 33554432);
    // Cancelled while parts 1 to 64 are being written to the store.
    bool reached = false;
    for (int reply = 0; reply < 65; ++reply) {
        // The reply numbered 64 only raises a flag. The signal is sent from the test's own loop,
        // once the handler that was running has returned.
        blobs.readFaults.push_back([this, reply, &reached](const ChannelRequest& r, const std::optional<Bytes>&) {
            if (reply == 64) reached = true;
            const Bytes& all = blobs.blobs.begin()->second.bytes;
            const auto offset = *r.fields().at("offset").integerValue();
            return bodyReply(Bytes(all.begin() + offset, all.begin() + offset + *r.fields().at("size").integerValue()));
        });
    }
    asio::cancellation_signal signal;
    std::optional<std::exception_ptr> outcome;
    // The slot ties the signal to this one coroutine. The signal is declared before the spawn and
    // has to live until the download has ended.
    asio::co_spawn(io, mailbox->downloadAttachment(row),
                   asio::bind_cancellation_slot(signal.slot(), [&outcome](std::exception_ptr e) { outcome = e; }));
    // An io_context that ran out of work stays stopped, and poll_one would do nothing without this
    // restart.
    io.restart();
    // Handlers are run one at a time so that the loop can stop right after the flag is raised.
    // Running until idle would let the download finish before it could be cancelled.
    while (!reached && io.poll_one() > 0) {
    }
    ASSERT_TRUE(reached);
    // The download must still be under way here, otherwise the cancellation would test nothing.
    ASSERT_FALSE(outcome);
    // A coroutine started with co_spawn reacts to terminal cancellation by default, so no special
    // setup is needed in the download for this type.
    signal.emit(asio::cancellation_type::terminal);
    settle();
    ASSERT_TRUE(outcome);
    // The outer optional says that the coroutine ended, the inner pointer that it ended with an
    // error and not as a finished download.
    EXPECT_TRUE(*outcome);
    EXPECT_FALSE(hasFile(row));
    EXPECT_FALSE(runOne(mailbox->attachment(row))->progress);

    blobs.readFaults.clear();
    run(mailbox->downloadAttachment(row));
    EXPECT_EQ(runOne(mailbox->attachmentBytes(row)), plain);
    EXPECT_EQ(strayFiles(), 0);
}

TEST_F(FileDownload, ADigestMismatchLeavesNoPart) {
    const StoredMessage row = incomingFile(filePattern(70000), 1, [](ClassicFileDescriptor& d) {
        // Every part is sound and opens; only the digest of the whole file belongs to other bytes.
        // It can be compared only after the last part, so all parts have to be taken back.
        d.sha256 = Hex::encode(WireHash::sha256(filePattern(3)));
    });
    EXPECT_EQ(attachmentError(mailbox->downloadAttachment(row)).code(), Code::damaged);
    EXPECT_FALSE(hasFile(row));
    EXPECT_EQ(strayFiles(), 0);
}

TEST_F(FileDownload, GuardsBeforeAnyRequest) {
    // The server limit of 33554432 counts sealed bytes. A file of 512 parts carries 512 * 16 =
    // 8192 extra bytes, so 33546240 is the largest that fits and this size is one byte over. The
    // error names the server's limit, not the largest file.
    const StoredMessage big = incomingFile(filePattern(10), 1, [](ClassicFileDescriptor& d) { d.size = 33546241; });
    EXPECT_EQ(attachmentError(mailbox->downloadAttachment(big)), ClassicAttachmentError(Code::overServer, 33554432));
    const StoredMessage noBlob = incomingFile(filePattern(10), 2, [](ClassicFileDescriptor& d) { d.blob.reset(); });
    EXPECT_EQ(attachmentError(mailbox->downloadAttachment(noBlob)).code(), Code::unavailable);
    const StoredMessage row = incomingFile(filePattern(10), 3);
    // A file of 10 bytes is refused with 100 bytes free, so the room check asks for more than the
    // bare size of the file.
    files->space = 100;
    EXPECT_EQ(attachmentError(mailbox->downloadAttachment(row)).code(), Code::noRoom);
    // One byte over 32 MiB. This guard belongs to attachmentBytes, which returns the whole file in
    // memory, and has its own error code.
    const StoredMessage huge = incomingFile(filePattern(10), 4, [](ClassicFileDescriptor& d) { d.size = 33554433; });
    EXPECT_EQ(attachmentError(mailbox->attachmentBytes(huge)).code(), Code::notInMemory);
    // None of the four refusals may have cost a blob read.
    EXPECT_TRUE(reads().empty());
}

TEST_F(FileDownload, LimitRefusalsWaitOnTheClockThenGiveUp) {
    const StoredMessage row = incomingFile(filePattern(10));
    // One refusal with 5 s: a wait of 5 s, then the read succeeds.
    blobs.readFaults.push_back([](const ChannelRequest&, const std::optional<Bytes>&) -> Reply { throw refused("limit", 5); });
    const auto first = startDownload(row);
    // The empty slot shows that the refusal was not passed on: the download is parked on the
    // clock, and the 5 seconds appear there as 5000 ms.
    EXPECT_FALSE(*first);
    EXPECT_EQ(clock->pending(), std::vector<std::int64_t>{5000});
    // While it waits, the file shows progress 0 and a second download is busy.
    EXPECT_EQ(runOne(mailbox->attachment(row))->progress, 0.0);
    // A different record is refused too, so the download slot is shared by the whole mailbox and
    // not kept per file.
    const StoredMessage other = incomingFile(filePattern(20), 2);
    EXPECT_EQ(attachmentError(mailbox->downloadAttachment(other)).code(), Code::busy);
    clock->fire(5000);
    settle();
    ASSERT_TRUE(*first);
    // The slot is filled with a null pointer, so the download ended well after its single wait.
    EXPECT_FALSE(**first);
    EXPECT_TRUE(hasFile(row));
    EXPECT_FALSE(runOne(mailbox->attachment(row))->progress);

    // Four refusals in a row end with limited 5.
    clock->now += 60'000;
    for (int i = 0; i < 4; ++i) {
        blobs.readFaults.push_back(
            [](const ChannelRequest&, const std::optional<Bytes>&) -> Reply { throw refused("limit", 0); });
    }
    const auto second = startDownload(other);
    // A refusal that names 0 seconds is still waited out for 1000 ms, which prevents a tight loop
    // of requests. Three waits lie between four refusals, and the fourth one ends the download.
    for (int wait = 0; wait < 3; ++wait) {
        EXPECT_EQ(clock->pending(), std::vector<std::int64_t>{1000});
        clock->fire(1000);
        settle();
    }
    ASSERT_TRUE(*second);
    ASSERT_TRUE(**second);
    try {
        std::rethrow_exception(**second);
    } catch (const ClassicAttachmentError& e) {
        // The error carries 1 and not the 0 of the refusal, the same minimum as in the waits
        // above.
        EXPECT_EQ(e, ClassicAttachmentError(Code::limited, 1));
    }
    EXPECT_EQ(strayFiles(), 0);

    // A wait over 10 s is not sat out, and a new download inside the window
    // fails without a request.
    clock->now += 60'000;
    blobs.readFaults.push_back([](const ChannelRequest&, const std::optional<Bytes>&) -> Reply { throw refused("limit", 30); });
    EXPECT_EQ(attachmentError(mailbox->downloadAttachment(other)), ClassicAttachmentError(Code::limited, 30));
    // The 30 seconds are counted from the refusal, so 10 seconds later the mailbox itself answers
    // with the remaining 20.
    clock->now += 10'000;
    channel->seen.clear();
    EXPECT_EQ(attachmentError(mailbox->downloadAttachment(other)), ClassicAttachmentError(Code::limited, 20));
    EXPECT_TRUE(reads().empty());
    // A file on the device is not held up by the window.
    EXPECT_EQ(runOne(mailbox->attachmentBytes(row)), filePattern(10));
}

TEST_F(FileDownload, AnOutgoingRecordWithoutItsFileIsUnavailable) {
    const Bytes id = runOne(mailbox->sendAttachment(plainOf(filePattern(10)), "a", "file", std::nullopt, "bob", std::nullopt));
    const StoredMessage row = *record(id);
    // Without its parts an outgoing file has no local copy, and the download reports that instead
    // of fetching the uploaded blob.
    run(store->deleteFileParts(row.chat, row.id));
    EXPECT_EQ(attachmentError(mailbox->downloadAttachment(row)).code(), Code::unavailable);
}

// ---- state

TEST_F(FileDownload, StateOfRecords) {
    run(store->ensureChat(bob.login));
    const OutgoingMessage text = runOne(store->appendOutgoing(bob.login, "hi", startMS));
    // A text record has no attachment info at all, which is different from info that is not ready.
    EXPECT_FALSE(runOne(mailbox->attachment(*record(text.id))));

    const StoredMessage big = incomingFile(filePattern(10), 1, [](ClassicFileDescriptor& d) { d.size = 33546241; });
    const ClassicAttachmentInfo bigInfo = *runOne(mailbox->attachment(big));
    EXPECT_FALSE(bigInfo.ready);
    // The note is the text of the very error a download would give, so the card and a failed
    // attempt cannot say different things.
    EXPECT_EQ(bigInfo.note, ClassicAttachmentError(Code::overServer, 33554432).text());

    // The descriptor is stored with the odd duration in it, and the limits are applied when it is
    // shown: 86400 passes, while 86400.5 and -1 come out as no duration.
    const std::pair<std::optional<double>, std::optional<double>> seconds[] = {
        {86400.0, 86400.0}, {86400.5, std::nullopt}, {-1.0, std::nullopt}, {std::nullopt, std::nullopt}};
    // The ids run from 11 to 14, clear of the 1 used above and the 20 used below.
    std::uint8_t n = 10;
    for (const auto& [given, shown] : seconds) {
        const StoredMessage row =
            incomingFile(filePattern(10), ++n, [given = given](ClassicFileDescriptor& d) { d.seconds = given; });
        EXPECT_EQ(runOne(mailbox->attachment(row))->seconds, shown);
    }
    // A thumbnail that cannot be decoded is left out, and the name and size are still shown.
    const StoredMessage thumbed =
        incomingFile(filePattern(10), 20, [](ClassicFileDescriptor& d) { d.thumb = "not base64!"; });
    const ClassicAttachmentInfo info = *runOne(mailbox->attachment(thumbed));
    EXPECT_FALSE(info.thumbnail);
    EXPECT_EQ(info.name, "file.bin");
    EXPECT_EQ(info.size, 10);
    EXPECT_FALSE(info.note);
}

// The note says why an incoming file cannot be fetched; a file that is
// already on the device, or an outgoing one, never carries it, even when the
// server's limit has since shrunk below its size.
TEST_F(FileDownload, OnlyAnIncomingFileNotOnTheDeviceCarriesANote) {
    const StoredMessage kept = incomingFile(filePattern(10), 1);
    // This has to happen before the limit shrinks, as the file could not be fetched afterwards.
    run(mailbox->downloadAttachment(kept));
    ASSERT_TRUE(hasFile(kept));
    const StoredMessage missing = incomingFile(filePattern(10), 2);
    const Bytes sentID =
        runOne(mailbox->sendAttachment(plainOf(filePattern(10)), "a", "file", std::nullopt, "bob", std::nullopt));
    const StoredMessage sentOnDevice = *record(sentID);
    const Bytes goneID =
        runOne(mailbox->sendAttachment(plainOf(filePattern(10)), "b", "file", std::nullopt, "bob", std::nullopt));
    const StoredMessage sentGone = *record(goneID);
    run(store->deleteFileParts(sentGone.chat, sentGone.id));

    // A sealed limit of 15 bytes admits no file at all, not even an empty one.
    rebuild(65536, 15);
    const std::string overServer = "Файл больше 15 Б — это больше предела сервера, скачать его нельзя.";
    struct Case {
        const char* name;
        // The rows are held by reference and must outlive the table.
        const StoredMessage& row;
        bool ready;
        std::optional<std::string> note;
    };
    const Case cases[] = {
        {"incoming, not on the device", missing, false, overServer},
        {"incoming, on the device", kept, true, std::nullopt},
        {"outgoing, on the device", sentOnDevice, true, std::nullopt},
        {"outgoing, parts removed", sentGone, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ClassicAttachmentInfo info = *runOne(mailbox->attachment(c.row));
        EXPECT_EQ(info.ready, c.ready);
        EXPECT_EQ(info.note, c.note);
        EXPECT_EQ(info.size, 10);
    }
}

TEST_F(FileDownload, EmptyFileBytes) {
    const StoredMessage empty = incomingFile({});
    // No download is asked for first: this call alone has to give the empty content and leave the
    // record ready.
    EXPECT_TRUE(runOne(mailbox->attachmentBytes(empty)).empty());
    EXPECT_TRUE(runOne(mailbox->attachment(empty))->ready);
}

// ---- retry

TEST_F(FileDownload, RetryOnlyFailedOutgoingFiles) {
    // The upload runs only in a started mailbox; without this the record would never reach the
    // failed state the test needs.
    run(mailbox->start());
    // One scripted refusal fails the first upload. It is used up by then, so the retry further
    // down meets a server that accepts the file.
    blobs.beginFaults.push_back([](const ChannelRequest&, const std::optional<Bytes>&) -> Reply { throw refused("full"); });
    const Bytes id = runOne(mailbox->sendAttachment(plainOf(filePattern(10)), "a", "file", std::nullopt, "bob", std::nullopt));
    settle();
    ASSERT_EQ(record(id)->status, MessageStatus::failed);

    const StoredMessage incoming = incomingFile(filePattern(10), 9);
    try {
        run(mailbox->retryAttachment(incoming));
        ADD_FAILURE();
    } catch (const ClassicMailboxError& e) {
        EXPECT_EQ(e.code(), ClassicMailboxError::Code::invalid);
    }

    // The record is read again, because the retry needs the failed row as it is stored now.
    run(mailbox->retryAttachment(*record(id)));
    settle();
    const StoredMessage sent = *record(id);
    EXPECT_EQ(sent.status, MessageStatus::sent);
    // A successful retry also clears the reason of the earlier failure, otherwise a sent file
    // would still show one.
    EXPECT_FALSE(sent.content->failure);
    // Retrying what is no longer failed changes nothing.
    try {
        run(mailbox->retryAttachment(sent));
        ADD_FAILURE();
    } catch (const ChatStoreError& e) {
        // The direction is refused by the mailbox, the status by the store, hence the two error
        // types for one method.
        EXPECT_EQ(e.code(), ChatStoreError::Code::invalid);
    }
    EXPECT_EQ(record(id)->status, MessageStatus::sent);
}

TEST_F(FileDownload, RetryRefusesADamagedDescriptor) {
    run(store->ensureChat(bob.login));
    ClassicFileDescriptor d = ClassicFileDescriptor::inMemory(filePattern(3), "a", "file", std::nullopt);
    // A blob id has 32 hex digits, and these 30 make the descriptor invalid. It is written
    // directly to the store and marked failed there, since the mailbox would not produce such a
    // record.
    d.blob = std::string(30, 'a');
    MessageContent content;
    content.kind = "file";
    content.text = "a";
    content.payload = d.encode();
    const OutgoingMessage message = runOne(store->appendFile(bob.login, content, startMS, plainOf(filePattern(3))));
    (void)runOne(store->markFailed(message.id, "upload"));
    EXPECT_EQ(attachmentError(mailbox->retryAttachment(*record(message.id))).code(), Code::damaged);
    // The refusal comes before the status is touched, so the record does not return to the queue
    // with a descriptor that cannot be sent.
    EXPECT_EQ(record(message.id)->status, MessageStatus::failed);
}

// ---- export

TEST_F(FileDownload, ExportWritesTheVerifiedCopyOrNothing) {
    const Bytes plain = filePattern(200000, 5);
    const StoredMessage row = incomingFile(plain);
    run(mailbox->exportAttachment(row, "/out/a"));  // downloads first
    EXPECT_EQ(files->targets.at("/out/a"), plain);
    channel->seen.clear();
    run(mailbox->exportAttachment(row, "/out/a"));  // replaces, no request
    EXPECT_EQ(files->targets.at("/out/a"), plain);
    EXPECT_TRUE(reads().empty());

    // The file is written in parts of 65536 bytes, so the first write succeeds and the limit of
    // 70000 is hit in the second. A partial copy therefore exists and has to be removed.
    files->failWriteAfter = 70000;
    try {
        run(mailbox->exportAttachment(row, "/out/b"));
        ADD_FAILURE();
    } catch (const std::system_error& e) {
        // The system's own error reaches the caller unchanged, so a full disk can be told from a
        // target that could not be created.
        EXPECT_EQ(e.code().value(), ENOSPC);
    }
    EXPECT_FALSE(files->targets.contains("/out/b"));
    files->failWriteAfter.reset();

    files->refuseCreate = true;
    EXPECT_EQ(attachmentError(mailbox->exportAttachment(row, "/out/c")).code(), Code::unwritable);
    files->refuseCreate = false;

    // The vault locked during the export: the copy is removed even though
    // every part was written.
    files->onWrite = [this] { account->endBorrow(); };
    try {
        run(mailbox->exportAttachment(row, "/out/d"));
        ADD_FAILURE() << "exported across a lock";
    } catch (const WireError& e) {
        EXPECT_EQ(e, WireError::locked);
    }
    EXPECT_FALSE(files->targets.contains("/out/d"));
    // The hook would lock the vault again in the export below.
    files->onWrite = nullptr;

    const StoredMessage empty = incomingFile({}, 2);
    run(mailbox->exportAttachment(empty, "/out/e"));
    // An empty file must still create its target; at() throws when there is none.
    EXPECT_TRUE(files->targets.at("/out/e").empty());
}

// The copy reaches the device before the export returns (and before the
// screens rename it into place); a failed flush leaves no copy.
TEST_F(FileDownload, ExportFlushesTheCopyBeforeItIsClosed) {
    const Bytes plain = filePattern(150000, 7);
    const StoredMessage row = incomingFile(plain);
    run(mailbox->exportAttachment(row, "/out/a"));
    // 150000 bytes are two full parts of 65536 and a rest of 18928, hence three writes. The sync
    // has to stand between the last write and the close.
    const std::vector<std::string> expected = {"write /out/a", "write /out/a", "write /out/a", "sync /out/a",
                                               "close /out/a"};
    EXPECT_EQ(files->steps, expected);

    files->steps.clear();
    files->failSync = true;
    try {
        run(mailbox->exportAttachment(row, "/out/b"));
        ADD_FAILURE() << "exported without its flush";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), EIO);
    }
    EXPECT_FALSE(files->targets.contains("/out/b"));
    ASSERT_FALSE(files->steps.empty());
    // The target is closed even when its flush failed, and only then may the copy be gone.
    EXPECT_EQ(files->steps.back(), "close /out/b");
}

TEST_F(FileDownload, AnExportRefusedByTheDownloadLeavesNoTarget) {
    const StoredMessage first = incomingFile(filePattern(10), 1);
    const StoredMessage second = incomingFile(filePattern(10), 2);
    blobs.readFaults.push_back([](const ChannelRequest&, const std::optional<Bytes>&) -> Reply { throw refused("limit", 5); });
    (void)startDownload(first);
    EXPECT_EQ(attachmentError(mailbox->exportAttachment(second, "/out/x")).code(), Code::busy);
    EXPECT_FALSE(files->targets.contains("/out/x"));
    // Lets the parked download finish, so no coroutine is still waiting when the fixture is taken
    // down.
    clock->fire(5000);
    settle();
}

TEST_F(FileDownload, ExportOnDiskIsPrivate) {
    DiskClassicFileSystem disk;
    const std::filesystem::path target = folder / "copy.bin";
    {
        const auto file = disk.createTarget(target);
        file->write(filePattern(5));
        file->close();
    }
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // The copy holds decrypted bytes, so only its owner may read or write it.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 5);
    const std::filesystem::path link = folder / "link";
    std::filesystem::create_symlink(target, link);
    // A link is refused although it points to a file that may be written; otherwise the export
    // could end up in a place the path does not show.
    EXPECT_THROW((void)disk.createTarget(link), ClassicAttachmentError);
    disk.remove(target);
    EXPECT_FALSE(std::filesystem::exists(target));
}

// A target the checks refuse keeps its bytes: here a file of another user
// that this user may write but not make private (the check runs as nobody).
TEST_F(FileDownload, ARefusedExportTargetIsLeftUntouched) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs to run as root to act as another user";
    char pattern[] = "/tmp/qel-refused-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path shared(pattern);
    // mkdtemp creates the folder with mode 0700. Without this change the other user could not even
    // enter it, and the refusal would say nothing about the file.
    ASSERT_EQ(::chmod(shared.c_str(), 0755), 0);
    const std::filesystem::path target = shared / "theirs.txt";
    {
        std::ofstream out(target, std::ios::binary);
        out << "kept bytes";
    }
    // Set explicitly, as the umask usually takes the write bit for others away when a file is
    // created.
    ASSERT_EQ(::chmod(target.c_str(), 0666), 0);

    // Dropping root cannot be undone, so it happens in a child and the test process keeps its
    // rights for the cleanup.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first, because after setuid the process may no longer change it. The exit
        // codes tell the outcomes apart: 0 refused as unwritable, 1 target opened, 2 rights not
        // dropped, 3 another error code. With _exit the child runs none of the handlers or buffer
        // flushes inherited from the test program.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        try {
            DiskClassicFileSystem disk;
            (void)disk.createTarget(target);
        } catch (const ClassicAttachmentError& e) {
            ::_exit(e.code() == Code::unwritable ? 0 : 3);
        }
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "refused as unwritable";
    std::ifstream in(target, std::ios::binary);
    const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The refusal alone is not enough: a target opened with truncation before the checks would be
    // refused too, but empty.
    EXPECT_EQ(kept, "kept bytes");
    std::filesystem::remove_all(shared);
}

// ---- listing

TEST_F(FileDownload, ListingShowsOnlyFilesOnTheDevice) {
    run(store->ensureChat(bob.login));
    (void)runOne(store->appendOutgoing(bob.login, "text", startMS));
    // A chat that has records but no files gives an empty page and not an error.
    const ClassicHorizonPage textOnly = runOne(mailbox->horizonFiles("bob", std::nullopt));
    EXPECT_TRUE(textOnly.files.empty());

    const Bytes sent = runOne(mailbox->sendAttachment(plainOf(filePattern(10)), "mine", "file", std::nullopt, "bob", std::nullopt));
    const StoredMessage notDownloaded = incomingFile(filePattern(10), 1);
    const StoredMessage downloaded = incomingFile(filePattern(20), 2);
    run(mailbox->downloadAttachment(downloaded));
    (void)storeIncoming(bytesOf("{\"k\":\"image\"}"), 3);  // not a descriptor: left out

    const ClassicHorizonPage page = runOne(mailbox->horizonFiles("Bob", std::nullopt));
    std::vector<Bytes> listed;
    for (const ClassicHorizonFile& file : page.files) {
        listed.push_back(file.row.id);
        // The chat is found under "Bob" although its login is in lower case, and each entry
        // repeats the peer as the caller wrote it.
        EXPECT_EQ(file.peer, "Bob");
        EXPECT_TRUE(file.info.ready);
        EXPECT_EQ(file.message(), Hex::encode(file.row.id));
    }
    // What remains is the sent file and the downloaded one, in that order; the file that was never
    // fetched and the unreadable descriptor are skipped without failing the page.
    EXPECT_EQ(listed, (std::vector<Bytes>{sent, downloaded.id}));
    (void)notDownloaded;
}

}  // namespace
}  // namespace qel::test
