#pragma once

// The client's clock under the test's hand: every sleep waits until the
// test ticks, and the lengths asked for are kept.

#include "QELActor/Actor.h"
#include "QELChatUI/Model/ClassicClientClock.h"

#include <cstdint>
#include <vector>

namespace qel::test {

class FakeClock final : public ClassicClientClock {
public:
    asio::awaitable<void> sleep(std::uint64_t nanoseconds) override {
        requested.push_back(nanoseconds);
        auto install = [this](Continuation<bool> c) { sleepers_.push_back(std::move(c)); };
        co_await suspend<bool>(std::move(install));
    }
    // Ends every sleep now waiting; how many there were.
    int tick() {
        std::vector<Continuation<bool>> now;
        now.swap(sleepers_);
        int woken = 0;
        for (auto& c : now) woken += c.resume(true) ? 1 : 0;
        return woken;
    }
    std::vector<std::uint64_t> requested;

private:
    std::vector<Continuation<bool>> sleepers_;
};

}  // namespace qel::test
