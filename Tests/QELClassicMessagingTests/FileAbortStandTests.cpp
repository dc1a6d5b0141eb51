// Transfers cut short against a real qel-stand over TLS with 64 KiB chunks:
// a stand that cuts every blob write fails the record with "upload" after
// its third try, and "Повторить отправку" (the retry) then delivers it.
#include "FileStandClient.h"
#include "QELWire/Binary.h"
#include "QELWire/WireHash.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>

#include <chrono>
#include <fstream>

namespace qel::testing {
namespace {

void armBlobFault(asio::io_context& io, const LiveStand& stand, CanonicalValue::Object fields) {
    const ClassicLink link = stand.probe(io);
    const ProbeAnswer answer = ask(io, link, "test_blob_fault", std::move(fields));
    link.channel->close();
    ASSERT_TRUE(answer.reply) << answer.refused;
}

// Each cut also ends the connection and with it the sender; the try is
// counted all the same, so the third one fails the record.
TEST(FileAbortStand, AStandCuttingEveryUploadFailsTheRecordThenTheRetryDelivers) {
    useWordList();
    asio::io_context io;
    LiveStand stand({"--test-mode", "--limit", "chunk=65536"});
    FileStandClient alice(io, stand, "alice", true);
    FileStandClient bob(io, stand, "bob", true);
    runToEnd(io, alice.mailbox->addContact("bob"));
    runToEnd(io, bob.mailbox->addContact("alice"));

    // Every blob write that passes its first 1000 bytes is cut.
    armBlobFault(io, stand, {{"fault", CanonicalValue("cut_write")},
                             {"bytes", CanonicalValue(1000)},
                             {"count", CanonicalValue(1000)}});

    const Bytes plain = patterned(300'000, 5);
    const std::filesystem::path source = alice.device.dir.path() / "cut.bin";
    {
        std::ofstream out(source, std::ios::binary);
        out.write(reinterpret_cast<const char*>(plain.data()), static_cast<std::streamsize>(plain.size()));
    }
    const Bytes id = runToEnd(io, alice.mailbox->sendAttachment(source, "cut.bin", "bob", std::nullopt));
    auto row = [&] { return filesOf(io, alice, "bob", RecordDirection::outgoing).at(0); };
    ASSERT_EQ(row().id, id);

    // Each cut closes the connection; the application starts over on a new
    // one and tries again, until the third counted try fails the record.
    int openings = 0;
    while (row().status != MessageStatus::failed && openings < 4) {
        transferUntil(io, [&] {
            return row().status == MessageStatus::failed || !runToEnd(io, alice.mailbox->connectionStatus());
        }, std::chrono::seconds(25));
        if (row().status == MessageStatus::failed) break;
        alice.reopen(io, stand);
        ++openings;
    }
    const StoredMessage failed = row();
    ASSERT_EQ(failed.status, MessageStatus::failed);
    EXPECT_EQ(failed.content->failure.value_or(""), "upload");
    EXPECT_GE(openings, 2) << "three tries, each on its own connection";
    EXPECT_EQ(alice.device.sent->count("blob_begin"), 3u) << "no try after the third";
    EXPECT_TRUE(filesOf(io, bob, "alice", RecordDirection::incoming).empty());

    // The stand takes writes again; the retry sends the record once more.
    armBlobFault(io, stand, {{"fault", CanonicalValue("none")}});
    alice.reopen(io, stand);
    runToEnd(io, alice.mailbox->retryAttachment(row()));
    ASSERT_TRUE(transferUntil(io, [&] { return row().status == MessageStatus::sent || row().status == MessageStatus::delivered; }))
        << row().content->failure.value_or("");

    ASSERT_TRUE(transferUntil(io, [&] { return filesOf(io, bob, "alice", RecordDirection::incoming).size() == 1; }));
    const StoredMessage incoming = filesOf(io, bob, "alice", RecordDirection::incoming).at(0);
    EXPECT_EQ(incoming.id, id);
    runToEnd(io, bob.mailbox->downloadAttachment(incoming));
    EXPECT_EQ(Hex::encode(WireHash::sha256(runToEnd(io, bob.mailbox->attachmentBytes(incoming)))),
              Hex::encode(WireHash::sha256(plain)));

    runToEnd(io, alice.mailbox->stop());
    runToEnd(io, bob.mailbox->stop());
}

}  // namespace
}  // namespace qel::testing
