#pragma once

// A device with its account session and mailbox, registered and started
// against a real qel-stand, for the mailbox's end-to-end tests.

#include "../QELClassicAccountTests/LiveStandSupport.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"

#include <asio/steady_timer.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace qel::testing {

inline constexpr const char* standPassword = "long enough password";

// The mailbox reads the same wall clock as the account.
class AccountTime final : public ClassicMailboxClock {
public:
    explicit AccountTime(std::shared_ptr<FakeAccountClock> clock) : clock_(std::move(clock)) {}
    std::int64_t nowMS() override { return static_cast<std::int64_t>(clock_->unixSeconds()) * 1000; }
    asio::awaitable<void> sleep(std::int64_t milliseconds) override {
        asio::steady_timer timer(co_await asio::this_coro::executor);
        timer.expires_after(std::chrono::milliseconds(milliseconds));
        co_await timer.async_wait(asio::use_awaitable);
    }

private:
    std::shared_ptr<FakeAccountClock> clock_;
};

struct StandMailboxClient {
    // `adjust` may change the mailbox's settings before it is made.
    using Adjust = std::function<void(ClassicMailboxSettings&, StandMailboxClient&)>;

    StandMailboxClient(asio::io_context& io, const LiveStand& stand, const std::string& name,
                       const Adjust& adjust = nullptr)
        : device(io, stand), login(name) {
        auto words = runToEnd(io, device.account->registrationWords(login, standPassword));
        runToEnd(io, device.account->registerAccount(login, standPassword, words, std::nullopt));
        session = std::make_unique<ClassicSession>(runToEnd(io, device.account->session()));
        ClassicMailboxSettings settings;
        settings.clock = std::make_shared<AccountTime>(device.clock);
        if (adjust) adjust(settings, *this);
        mailbox = ClassicMailbox::create(io.get_executor(), std::make_shared<LiveMailboxAccount>(device.account),
                                         *session, settings);
        store = session->store;
        runToEnd(io, mailbox->start());
    }

    LiveDevice device;
    std::string login;
    std::unique_ptr<ClassicSession> session;
    std::shared_ptr<ClassicMailbox> mailbox;
    std::shared_ptr<ChatStore> store;
};

// Runs the context until `done` holds or a minute is up.
template <class Done>
bool until(asio::io_context& io, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        io.restart();
        io.run_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace qel::testing
