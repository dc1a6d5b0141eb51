#pragma once

// A classic client (account session and mailbox) against a real qel-stand
// for the file transfer tests, and what those tests read of its store.

#include "../QELClassicAccountTests/LiveStandSupport.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"

#include <asio/steady_timer.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qel::testing {

// The mailbox reads the account's clock; with `quick`, a wait passes in at
// most 20 ms and moves the mailbox's time on by what was asked, so a retry
// planned for later comes at once.
class FileStandTime final : public ClassicMailboxClock {
public:
    FileStandTime(std::shared_ptr<FakeAccountClock> clock, bool quick) : clock_(std::move(clock)), quick_(quick) {}
    std::int64_t nowMS() override { return static_cast<std::int64_t>(clock_->unixSeconds()) * 1000 + extra_; }
    asio::awaitable<void> sleep(std::int64_t milliseconds) override {
        asio::steady_timer timer(co_await asio::this_coro::executor);
        timer.expires_after(std::chrono::milliseconds(quick_ ? std::min<std::int64_t>(milliseconds, 20) : milliseconds));
        co_await timer.async_wait(asio::use_awaitable);
        if (quick_) extra_ += milliseconds;
    }

private:
    std::shared_ptr<FakeAccountClock> clock_;
    bool quick_;
    std::int64_t extra_ = 0;
};

struct FileStandClient {
    FileStandClient(asio::io_context& io, const LiveStand& stand, const std::string& name, bool quickTime = false)
        : device(io, stand), login(name), quick(quickTime) {
        const char* password = "long enough password";
        auto words = runToEnd(io, device.account->registrationWords(login, password));
        runToEnd(io, device.account->registerAccount(login, password, words, std::nullopt));
        open(io);
    }
    // The application starting again on the same folder after the stand
    // restarted: the session is restored and a new mailbox takes over the
    // store.
    void reopen(asio::io_context& io, const LiveStand& stand) {
        runToEnd(io, mailbox->stop());
        device.restart(stand);
        ASSERT_TRUE(runToEnd(io, device.account->restore()));
        open(io);
    }
    void open(asio::io_context& io) {
        session = runToEnd(io, device.account->session());
        ClassicMailboxSettings settings;
        settings.clock = std::make_shared<FileStandTime>(device.clock, quick);
        settings.fileFolder = device.account->local().root();
        mailbox = ClassicMailbox::create(io.get_executor(), std::make_shared<LiveMailboxAccount>(device.account),
                                         session, settings);
        runToEnd(io, mailbox->start());
    }

    LiveDevice device;
    std::string login;
    bool quick;
    ClassicSession session;
    std::shared_ptr<ClassicMailbox> mailbox;
};

// Runs the context until `done` answers true; false after `limit`.
inline bool transferUntil(asio::io_context& io, const std::function<bool()>& done,
                     std::chrono::seconds limit = std::chrono::seconds(90)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        io.restart();
        io.run_for(std::chrono::milliseconds(5));
    }
    return true;
}

inline std::vector<StoredMessage> filesOf(asio::io_context& io, const FileStandClient& client, const std::string& peer,
                                          RecordDirection direction) {
    std::vector<StoredMessage> out;
    if (!runToEnd(io, client.session.store->chatExists(peer))) return out;
    const ChatID chat = runToEnd(io, client.session.store->chatID(peer));
    for (const StoredMessage& m : runToEnd(io, client.session.store->chatPage(chat, std::nullopt)).records) {
        if (m.direction == direction && m.content && m.content->kind == "file") out.push_back(m);
    }
    return out;
}

inline Bytes patterned(std::size_t size, std::uint8_t seed) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>((i * 131 + seed) ^ (i >> 13));
    return out;
}

}  // namespace qel::testing
