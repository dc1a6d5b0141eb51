#pragma once

// Uptime the test moves by hand; sleepers wake when it passes their time.

#include "QELActor/Actor.h"
#include "QELChatUI/Transition/ConversationSettleClock.h"
#include "QtWait.h"

#include <utility>
#include <vector>

namespace qel::test {

class FakeSettleClock final : public ConversationSettleClock {
public:
    double uptime() override { return now; }
    asio::awaitable<void> sleep(std::uint64_t nanoseconds) override {
        const double due = now + static_cast<double>(nanoseconds) / 1e9;
        auto install = [this, due](Continuation<bool> c) { sleepers_.emplace_back(due, std::move(c)); };
        co_await suspend<bool>(std::move(install));
    }
    // Moves time on, wakes the sleepers that are due and runs what they post.
    void advance(double seconds) {
        now += seconds;
        std::vector<Continuation<bool>> due;
        for (auto it = sleepers_.begin(); it != sleepers_.end();) {
            if (it->first <= now + 1e-12) {
                due.push_back(std::move(it->second));
                it = sleepers_.erase(it);
            } else {
                ++it;
            }
        }
        for (auto& c : due) c.resume(true);
        drainEvents();
    }
    std::size_t sleeping() const { return sleepers_.size(); }

    double now = 1000;

private:
    std::vector<std::pair<double, Continuation<bool>>> sleepers_;
};

}  // namespace qel::test
