#pragma once

// The clock of the page transition's short timing windows (the swipe's
// half-second start window and its settle animation): the system's
// monotonic uptime, never wall time, and frame-sized sleeps on the main
// thread.

#include "QELChatUI/Model/ClassicClientClock.h"

#include <asio/awaitable.hpp>

#include <cstdint>

namespace qel {

class ConversationSettleClock {
public:
    virtual ~ConversationSettleClock() = default;
    // Seconds of monotonic uptime.
    virtual double uptime() = 0;
    // Returns after `nanoseconds` on the caller's executor; throws the
    // cancellation error when the waiting task is cancelled first.
    virtual asio::awaitable<void> sleep(std::uint64_t nanoseconds) = 0;
};

// CLOCK_MONOTONIC, and the sleeps of the client's own clock.
class SystemConversationSettleClock final : public ConversationSettleClock {
public:
    double uptime() override;
    asio::awaitable<void> sleep(std::uint64_t nanoseconds) override { return sleeps_.sleep(nanoseconds); }

private:
    SystemClientClock sleeps_;
};

}  // namespace qel
