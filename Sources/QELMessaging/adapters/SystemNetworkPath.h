#pragma once

#include "QELMessaging/adapters/NetlinkMessages.h"
#include "QELMessaging/core/MessagingSeams.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace qel {

// Where the path source learns about links, addresses and routes.
class NetlinkFeed {
public:
    virtual ~NetlinkFeed() = default;
    // The network as it is now.
    virtual NetSnapshot snapshot() = 0;
    // Starts listening for changes.
    virtual void watch() = 0;
    // Blocks until something changed (true) or unwatch() was called (false).
    virtual bool waitChange() = 0;
    // Stops listening and wakes waitChange(); any thread. A later watch()
    // comes only after the waiting thread has left.
    virtual void unwatch() = 0;
};

// The kernel's routing socket: dumps for snapshots, multicast groups for
// changes, an event descriptor to wake the waiting thread.
class RtnetlinkFeed final : public NetlinkFeed {
public:
    RtnetlinkFeed() = default;
    ~RtnetlinkFeed() override;
    RtnetlinkFeed(const RtnetlinkFeed&) = delete;
    RtnetlinkFeed& operator=(const RtnetlinkFeed&) = delete;

    NetSnapshot snapshot() override;
    void watch() override;
    bool waitChange() override;
    void unwatch() override;

private:
    // Only once no thread waits in waitChange(); lock_ held.
    void closeDescriptors();

    std::mutex lock_;
    int socket_ = -1;  // guarded by lock_
    int wake_ = -1;    // guarded by lock_
};

// Network reachability from the feed, delivered on a thread of its own.
// Only the first start() of a running source gets updates; stop() ends them
// and a later start() begins again.
class SystemNetworkPath final : public NetworkPathSource {
public:
    explicit SystemNetworkPath(std::shared_ptr<NetlinkFeed> feed = std::make_shared<RtnetlinkFeed>());
    ~SystemNetworkPath() override;

    // Delivers the current state at once, then every change, on the
    // watching thread; `onChange` must not call stop(), which joins it.
    void start(std::function<void(NetworkPathState)> onChange) override;
    // Nothing unless started.
    std::optional<NetworkPathState> current() const override;
    void stop() override;

    bool started() const noexcept { return started_; }

private:
    const std::shared_ptr<NetlinkFeed> feed_;
    // Touched by the core's calls alone, one at a time.
    bool started_ = false;
    std::thread watcher_;
};

}  // namespace qel
