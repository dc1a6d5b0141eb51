// Two devices exchange files through a real qel-stand over TLS, with the
// stand's write and read chunk at 64 KiB: a photo from memory and a 10 MiB
// file read from disk part by part.
#include "FileStandClient.h"
#include "QELWire/Binary.h"
#include "QELWire/WireHash.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>

#include <chrono>
#include <fstream>

namespace qel::testing {
namespace {

// Runs a transfer while polling its record's state; the progress seen.
std::vector<double> watched(asio::io_context& io, FileStandClient& client, const StoredMessage& row,
                            const std::function<bool()>& finished) {
    // Neighbouring equal readings are dropped, so 0.1, 0.1, 0.2 is kept as 0.1, 0.2. A step back
    // would still be kept, which lets callers test with is_sorted that progress does not fall.
    std::vector<double> seen;
    const bool ended = transferUntil(io, [&] {
        // transferUntil calls this between its rounds and not from inside a handler, so it may run
        // the context itself; the transfer can move on during these calls as well.
        if (auto info = runToEnd(io, client.mailbox->attachment(row)); info && info->progress) {
            if (seen.empty() || seen.back() != *info->progress) seen.push_back(*info->progress);
        }
        // Asked after the reading, so the progress is looked at once more even when the transfer
        // is just over.
        return finished();
    });
    // False means that transferUntil ran out of time. EXPECT lets the readings gathered so far
    // still be returned.
    EXPECT_TRUE(ended);
    return seen;
}

TEST(FileStand, PhotoAndStreamedFileCrossTheStand) {
    useWordList();
    asio::io_context io;
    LiveStand stand({"--test-mode", "--limit", "chunk=65536"});
    FileStandClient alice(io, stand, "alice");
    FileStandClient bob(io, stand, "bob");
    // The session has to have taken over the stand's chunk; with a much larger one the upload
    // could give too few progress steps for the checks below.
    ASSERT_EQ(alice.session.attachmentChunk, 65536);
    runToEnd(io, alice.mailbox->addContact("bob"));
    runToEnd(io, bob.mailbox->addContact("alice"));

    // Different seeds keep the three contents apart, so mixed-up files would not compare equal.
    // 300000 bytes span five parts, 10 MiB makes 160.
    const Bytes photo = patterned(300'000, 1);
    const Bytes thumbnail = patterned(2000, 2);
    const Bytes big = patterned(10 * 1048576, 3);
    const std::filesystem::path source = alice.device.dir.path() / "big.bin";
    {
        // The block closes the stream, which flushes it, before the path is sent.
        std::ofstream out(source, std::ios::binary);
        out.write(reinterpret_cast<const char*>(big.data()), static_cast<std::streamsize>(big.size()));
    }

    const Bytes photoID = runToEnd(io, alice.mailbox->sendAttachment(PlainBytes(photo.begin(), photo.end()), "photo.jpg", "image", thumbnail, "bob",
                                                                     std::nullopt));
    const Bytes bigID = runToEnd(io, alice.mailbox->sendAttachment(source, "big.bin", "bob", std::nullopt));
    const std::vector<StoredMessage> outgoing = filesOf(io, alice, "bob", RecordDirection::outgoing);
    ASSERT_EQ(outgoing.size(), 2u);
    // The order of the page is not relied on; the row is picked by its identifier.
    const StoredMessage& bigRow = outgoing[1].id == bigID ? outgoing[1] : outgoing[0];
    const std::vector<double> upload = watched(io, alice, bigRow, [&] {
        for (const StoredMessage& m : filesOf(io, alice, "bob", RecordDirection::outgoing)) {
            // Leaving queued ends the wait, even as failed, which is ruled out afterwards.
            if (m.status == MessageStatus::queued) return false;
        }
        return true;
    });
    // At least three different readings show progress along the way. 10 MiB seals to 10488320
    // bytes and needs 161 writes, so there are plenty to catch.
    EXPECT_GT(upload.size(), 2u);
    EXPECT_TRUE(std::is_sorted(upload.begin(), upload.end()));
    EXPECT_FALSE(runToEnd(io, alice.mailbox->attachment(bigRow))->progress);
    for (const StoredMessage& m : filesOf(io, alice, "bob", RecordDirection::outgoing)) {
        EXPECT_NE(m.status, MessageStatus::failed) << m.content->failure.value_or("");
    }

    // Alice's record can be sent before bob has stored the letter, so his store is polled until
    // both records are there.
    ASSERT_TRUE(transferUntil(io, [&] { return filesOf(io, bob, "alice", RecordDirection::incoming).size() == 2; }));
    const std::vector<StoredMessage> incoming = filesOf(io, bob, "alice", RecordDirection::incoming);
    const StoredMessage& photoIn = incoming[0].id == photoID ? incoming[0] : incoming[1];
    const StoredMessage& bigIn = incoming[0].id == bigID ? incoming[0] : incoming[1];
    // The choice above falls back to the other row, so the identifiers are confirmed before the
    // rows are used.
    ASSERT_EQ(photoIn.id, photoID);
    ASSERT_EQ(bigIn.id, bigID);
    const ClassicAttachmentInfo photoInfo = *runToEnd(io, bob.mailbox->attachment(photoIn));
    EXPECT_EQ(photoInfo.kind, "image");
    EXPECT_EQ(photoInfo.thumbnail, thumbnail);
    // Kind and thumbnail are known before the photo itself has been fetched.
    EXPECT_FALSE(photoInfo.ready);

    // The photo is not ready at this point, so this call has to fetch the blob before it can
    // return the bytes.
    EXPECT_EQ(runToEnd(io, bob.mailbox->attachmentBytes(photoIn)), photo);

    bool downloaded = false;
    std::exception_ptr failure;
    // Spawned rather than run to its end, so that watched() can read the progress meanwhile.
    asio::co_spawn(io, bob.mailbox->downloadAttachment(bigIn), [&](std::exception_ptr e) {
        failure = e;
        downloaded = true;
    });
    const std::vector<double> download = watched(io, bob, bigIn, [&] { return downloaded; });
    ASSERT_FALSE(failure);
    EXPECT_GT(download.size(), 2u);
    EXPECT_TRUE(std::is_sorted(download.begin(), download.end()));
    const ClassicAttachmentInfo bigInfo = *runToEnd(io, bob.mailbox->attachment(bigIn));
    EXPECT_TRUE(bigInfo.ready);
    EXPECT_FALSE(bigInfo.progress);

    const std::filesystem::path copy = bob.device.dir.path() / "copy.bin";
    runToEnd(io, bob.mailbox->exportAttachment(bigIn, copy));
    std::ifstream in(copy, std::ios::binary);
    const Bytes exported((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A mismatch prints two digests instead of file contents.
    EXPECT_EQ(Hex::encode(WireHash::sha256(exported)), Hex::encode(WireHash::sha256(big)));

    runToEnd(io, alice.mailbox->stop());
    runToEnd(io, bob.mailbox->stop());
}

// The stand killed mid-upload and started again on its state: the sender
// begins a new blob from offset 0 and the file arrives intact; killed
// mid-download: the channel's error and no part, then the download works.
TEST(FileStand, TransfersCutByAKilledStandStartOver) {
    useWordList();
    asio::io_context io;
    LiveStand stand({"--test-mode", "--limit", "chunk=65536"});
    FileStandClient alice(io, stand, "alice");
    FileStandClient bob(io, stand, "bob");
    runToEnd(io, alice.mailbox->addContact("bob"));
    runToEnd(io, bob.mailbox->addContact("alice"));

    const Bytes big = patterned(10 * 1048576, 7);
    const std::filesystem::path source = alice.device.dir.path() / "big.bin";
    {
        std::ofstream out(source, std::ios::binary);
        out.write(reinterpret_cast<const char*>(big.data()), static_cast<std::streamsize>(big.size()));
    }
    const Bytes id = runToEnd(io, alice.mailbox->sendAttachment(source, "big.bin", "bob", std::nullopt));
    const StoredMessage row = filesOf(io, alice, "bob", RecordDirection::outgoing).at(0);
    double before = 0;
    ASSERT_TRUE(transferUntil(io, [&] {
        const auto info = runToEnd(io, alice.mailbox->attachment(row));
        before = info && info->progress ? *info->progress : 0;
        // At 0.3 about 3 MiB are up and most of the file is still to go, so the kill lands in
        // mid-upload.
        return before > 0.3;
    }));
    stand.kill();
    stand.start();
    // reopen() replaces the mailbox and restores the session from the same folder, so the second
    // upload has to work from the stored record and parts.
    alice.reopen(io, stand);
    bob.reopen(io, stand);
    std::vector<double> again;
    ASSERT_TRUE(transferUntil(io, [&] {
        if (const auto info = runToEnd(io, alice.mailbox->attachment(row)); info && info->progress) {
            again.push_back(*info->progress);
        }
        // Taken by the server; bob may already have it by the next look.
        const MessageStatus status = filesOf(io, alice, "bob", RecordDirection::outgoing).at(0).status;
        // A failed record does not end the loop, so it shows as a timeout here.
        return status == MessageStatus::sent || status == MessageStatus::delivered;
    }));
    // front() needs at least one reading.
    ASSERT_FALSE(again.empty());
    EXPECT_LT(again.front(), before);  // not resumed: a new blob from the start

    ASSERT_TRUE(transferUntil(io, [&] { return filesOf(io, bob, "alice", RecordDirection::incoming).size() == 1; }));
    const StoredMessage incoming = filesOf(io, bob, "alice", RecordDirection::incoming).at(0);
    ASSERT_EQ(incoming.id, id);

    bool ended = false;
    std::exception_ptr failure;
    asio::co_spawn(io, bob.mailbox->downloadAttachment(incoming), [&](std::exception_ptr e) {
        failure = e;
        ended = true;
    });
    ASSERT_TRUE(transferUntil(io, [&] {
        const auto info = runToEnd(io, bob.mailbox->attachment(incoming));
        // A download that finishes or fails early leaves the loop at once and is caught by the
        // next assertion.
        return ended || (info && info->progress && *info->progress > 0.3);
    }));
    ASSERT_FALSE(ended);
    stand.kill();
    ASSERT_TRUE(transferUntil(io, [&] { return ended; }));
    try {
        ASSERT_TRUE(failure);
        std::rethrow_exception(failure);
    } catch (const ChannelError& e) {
        // Either is accepted: the lost connection may show as closed or as a request that got no
        // answer in time.
        EXPECT_TRUE(e.code() == ChannelError::Code::closed || e.code() == ChannelError::Code::timeout);
    }
    EXPECT_FALSE(runToEnd(io, bob.session.store->hasFile(incoming.chat, incoming.id)));
    // Zero means that the failed download left nothing for the sweep to remove.
    EXPECT_EQ(runToEnd(io, bob.session.store->sweepIncompleteFiles()), 0);

    stand.start();
    alice.reopen(io, stand);
    bob.reopen(io, stand);
    // incoming was read before the restart but still names the record, since the store lies in the
    // same folder.
    runToEnd(io, bob.mailbox->downloadAttachment(incoming));
    const std::filesystem::path copy = bob.device.dir.path() / "copy.bin";
    runToEnd(io, bob.mailbox->exportAttachment(incoming, copy));
    std::ifstream in(copy, std::ios::binary);
    const Bytes exported((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(Hex::encode(WireHash::sha256(exported)), Hex::encode(WireHash::sha256(big)));

    runToEnd(io, alice.mailbox->stop());
    runToEnd(io, bob.mailbox->stop());
}

}  // namespace
}  // namespace qel::testing
