// Transfers cut short against a real qel-stand over TLS with 64 KiB chunks:
// a stand that cuts every blob write fails the record with "upload" after
// its third try, and "Повторить отправку" (the retry) then delivers it.
#include "../QELClassicAccountTests/LiveStandSupport.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"
#include "QELWire/Binary.h"
#include "QELWire/WireHash.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <fstream>

namespace qel::testing {
namespace {

constexpr const char* password = "long enough password";

// The mailbox's time: the account clock's seconds, and waits that pass in
// a few milliseconds while moving that clock on by what was asked, so a
// retry planned for later comes at once.
class QuickTime final : public ClassicMailboxClock {
public:
    explicit QuickTime(std::shared_ptr<FakeAccountClock> clock) : clock_(std::move(clock)) {}
    std::int64_t nowMS() override { return static_cast<std::int64_t>(clock_->unixSeconds()) * 1000 + extra_; }
    asio::awaitable<void> sleep(std::int64_t milliseconds) override {
        asio::steady_timer timer(co_await asio::this_coro::executor);
        timer.expires_after(std::chrono::milliseconds(std::min<std::int64_t>(milliseconds, 20)));
        co_await timer.async_wait(asio::use_awaitable);
        extra_ += milliseconds;
    }

private:
    std::shared_ptr<FakeAccountClock> clock_;
    std::int64_t extra_ = 0;
};

struct Client {
    Client(asio::io_context& io, const LiveStand& stand, const std::string& name) : device(io, stand), login(name) {
        auto words = runToEnd(io, device.account->registrationWords(login, password));
        runToEnd(io, device.account->registerAccount(login, password, words, std::nullopt));
        open(io);
    }
    // The application starting again on the same folder: the session is
    // restored and a new mailbox takes over the store.
    void reopen(asio::io_context& io, const LiveStand& stand) {
        runToEnd(io, mailbox->stop());
        device.restart(stand);
        ASSERT_TRUE(runToEnd(io, device.account->restore()));
        open(io);
    }
    void open(asio::io_context& io) {
        session = runToEnd(io, device.account->session());
        ClassicMailboxSettings settings;
        settings.clock = std::make_shared<QuickTime>(device.clock);
        settings.fileFolder = device.account->local().root();
        mailbox = ClassicMailbox::create(io.get_executor(), std::make_shared<LiveMailboxAccount>(device.account),
                                         session, settings);
        runToEnd(io, mailbox->start());
    }

    LiveDevice device;
    std::string login;
    ClassicSession session;
    std::shared_ptr<ClassicMailbox> mailbox;
};

template <class Done>
bool until(asio::io_context& io, Done done, std::chrono::seconds limit = std::chrono::seconds(90)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        io.restart();
        io.run_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::vector<StoredMessage> filesOf(asio::io_context& io, const Client& client, const std::string& peer,
                                   RecordDirection direction) {
    std::vector<StoredMessage> out;
    if (!runToEnd(io, client.session.store->chatExists(peer))) return out;
    const ChatID chat = runToEnd(io, client.session.store->chatID(peer));
    for (const StoredMessage& m : runToEnd(io, client.session.store->chatPage(chat, std::nullopt)).records) {
        if (m.direction == direction && m.content && m.content->kind == "file") out.push_back(m);
    }
    return out;
}

Bytes patterned(std::size_t size, std::uint8_t seed) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>((i * 131 + seed) ^ (i >> 13));
    return out;
}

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
    Client alice(io, stand, "alice");
    Client bob(io, stand, "bob");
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
        until(io, [&] {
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
    ASSERT_TRUE(until(io, [&] { return row().status == MessageStatus::sent || row().status == MessageStatus::delivered; }))
        << row().content->failure.value_or("");

    ASSERT_TRUE(until(io, [&] { return filesOf(io, bob, "alice", RecordDirection::incoming).size() == 1; }));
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
