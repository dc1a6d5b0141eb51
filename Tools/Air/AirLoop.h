#pragma once

#include "QELClassicMessaging/Mesh/Radio/MeshGatt.h"

#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace qel {

// The mesh's loop in a plain process: monotonic seconds, timers, and file
// descriptors watched with poll(2). Everything runs on the thread that
// calls run().
class AirLoop final : public MeshLoop {
public:
    AirLoop();

    double now() const override;
    std::shared_ptr<void> after(double delay, std::function<void()> work) override;

    // Calls `readable` whenever `fd` has bytes or was closed by its peer.
    void watch(int fd, std::function<void()> readable);
    void unwatch(int fd);
    // Runs on every turn to send buffered bytes; true while some still
    // wait, which makes the next poll short.
    void onTurn(std::function<bool()> flush) { flush_ = std::move(flush); }
    // Runs until stop() or until `running` turns false.
    void run(const volatile bool* running = nullptr);
    void stop() { stopped_ = true; }

private:
    double start_;
    bool stopped_ = false;
    std::uint64_t next_ = 0;
    std::map<std::pair<double, std::uint64_t>, std::weak_ptr<std::function<void()>>> timers_;
    std::map<int, std::shared_ptr<std::function<void()>>> watched_;
    std::function<bool()> flush_;
};

}  // namespace qel
