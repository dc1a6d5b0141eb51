#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>

namespace qel {

// Monotonic nanoseconds and sleeping on them.
class ChannelClock {
public:
    virtual ~ChannelClock() = default;
    virtual std::uint64_t now() = 0;
    // Returns at or after `deadline`; throws when the waiting task is cancelled.
    virtual asio::awaitable<void> sleep(std::uint64_t deadline) = 0;
};

// The system's monotonic clock.
class SystemChannelClock : public ChannelClock {
public:
    std::uint64_t now() override;
    asio::awaitable<void> sleep(std::uint64_t deadline) override;
};

}  // namespace qel
