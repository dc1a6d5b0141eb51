#pragma once

#include "QELClassicMessaging/Mesh/Radio/MeshGatt.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace qel {

// A loop on virtual time: work runs in time order (and in order of posting
// at equal times) only when the owner runs the loop forward.
class MeshVirtualLoop final : public MeshLoop {
public:
    explicit MeshVirtualLoop(double start = 1000) : now_(start) {}

    double now() const override { return now_; }
    std::shared_ptr<void> after(double delay, std::function<void()> work) override {
        auto entry = std::make_shared<std::function<void()>>(std::move(work));
        queue_.emplace(std::make_pair(now_ + std::max(0.0, delay), next_++), entry);
        return entry;
    }
    // Runs everything due up to `until` and leaves the clock there.
    void runUntil(double until) {
        while (!queue_.empty() && queue_.begin()->first.first <= until) {
            auto [key, weak] = *queue_.begin();
            queue_.erase(queue_.begin());
            now_ = key.first;
            if (const auto work = weak.lock()) (*work)();
        }
        now_ = std::max(now_, until);
    }
    void runFor(double seconds) { runUntil(now_ + seconds); }
    std::size_t pending() const { return queue_.size(); }

private:
    double now_;
    std::uint64_t next_ = 0;
    std::map<std::pair<double, std::uint64_t>, std::weak_ptr<std::function<void()>>> queue_;
};

}  // namespace qel
