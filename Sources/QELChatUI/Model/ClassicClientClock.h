#pragma once

// Time as the client model waits on it: the 2 s poll, the repair's growing
// retry delay and the short wait for a desk to stop before a call shows.

#include <asio/awaitable.hpp>

#include <cstdint>

namespace qel {

class ClassicClientClock {
public:
    virtual ~ClassicClientClock() = default;
    // Returns after `nanoseconds`, on the caller's executor; throws the
    // cancellation error when the waiting task is cancelled first.
    virtual asio::awaitable<void> sleep(std::uint64_t nanoseconds) = 0;
};

// Sleeps on a precise Qt timer of the main thread (millisecond resolution,
// rounded up). The page transition's clock sleeps with it too.
class SystemClientClock final : public ClassicClientClock {
public:
    asio::awaitable<void> sleep(std::uint64_t nanoseconds) override;
};

}  // namespace qel
