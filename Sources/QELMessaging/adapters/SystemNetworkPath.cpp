/*
 * Reports the network state from the kernel's routing socket and reports it again after changes.
 * SystemNetworkPath runs a thread that takes a snapshot, delivers its state, and blocks in
 * waitChange() until the feed signals a change or a stop. Change messages serve only as a signal:
 * their content is discarded and the state is read anew through a separate socket. Stopping has a
 * fixed order, unwatch() to wake the thread and then join, because the descriptors must stay open
 * while it waits on them.
 */
#include "QELMessaging/adapters/SystemNetworkPath.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace qel {

namespace {

// A group mask of 0 gives a socket that receives only replies to its own requests; snapshot() uses
// that, while watch() subscribes to groups.
int routingSocket(std::uint32_t groups) {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return -1;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = groups;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends one dump request and reads its replies into `into`.
void dump(int fd, std::uint16_t type, std::uint8_t family, std::uint32_t seq, NetSnapshot& into) {
    struct {
        nlmsghdr header;
        rtgenmsg body;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = seq;
    request.body.rtgen_family = family;
    if (::send(fd, &request, sizeof request, 0) < 0) return;
    std::array<std::uint8_t, 32768> buffer;
    // The number of rounds is bounded, so a stream of replies that brings no end marker cannot
    // hold the caller in this loop without limit.
    for (int rounds = 0; rounds < 1024; ++rounds) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        if (NetlinkMessages::read(ByteView(buffer.data(), static_cast<std::size_t>(n)), into)) return;
    }
}

}  // namespace

RtnetlinkFeed::~RtnetlinkFeed() {
    std::lock_guard hold(lock_);
    closeDescriptors();
}

void RtnetlinkFeed::closeDescriptors() {
    if (socket_ >= 0) ::close(socket_);
    if (wake_ >= 0) ::close(wake_);
    socket_ = -1;
    wake_ = -1;
}

NetSnapshot RtnetlinkFeed::snapshot() {
    NetSnapshot snapshot;
    const int fd = routingSocket(0);
    if (fd < 0) return snapshot;
    dump(fd, RTM_GETLINK, AF_UNSPEC, 1, snapshot);
    dump(fd, RTM_GETADDR, AF_UNSPEC, 2, snapshot);
    // IPv4 is asked for before IPv6, which gives defaultRoutes its order and lets pathState()
    // prefer the IPv4 route.
    dump(fd, RTM_GETROUTE, AF_INET, 3, snapshot);
    dump(fd, RTM_GETROUTE, AF_INET6, 4, snapshot);
    ::close(fd);
    for (NetSnapshot::Link& link : snapshot.links) {
        std::error_code ec;
        // The directory in sysfs marks a wireless interface even when no link attribute did. A
        // name with a slash would lead to another path, and the error code turns a failed lookup
        // into "not wireless" instead of an exception.
        if (!link.name.empty() && link.name.find('/') == std::string::npos &&
            std::filesystem::exists(std::filesystem::path("/sys/class/net") / link.name / "wireless", ec)) {
            link.wireless = true;
        }
    }
    return snapshot;
}

void RtnetlinkFeed::watch() {
    std::lock_guard hold(lock_);
    // Descriptors of an earlier watch are closed here, not in unwatch(). The new event descriptor
    // starts at 0, so an old wake-up does not end the new watch.
    closeDescriptors();
    socket_ = routingSocket(RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE |
                            RTMGRP_IPV6_ROUTE);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

bool RtnetlinkFeed::waitChange() {
    int fd;
    int wake;
    {
        // The descriptors are copied and the lock released before blocking; unwatch() needs the
        // same lock to wake this thread and would otherwise wait forever.
        std::lock_guard hold(lock_);
        fd = socket_;
        wake = wake_;
    }
    if (fd < 0 || wake < 0) return false;
    for (;;) {
        pollfd watched[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        const int ready = ::poll(watched, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        // The wake-up is tested before the socket, so a stop wins over a change that arrived at
        // the same time.
        if (ready < 0 || (watched[1].revents & POLLIN)) return false;
        if (watched[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
        if (watched[0].revents & POLLIN) {
            std::array<std::uint8_t, 8192> buffer;
            // Drain what is there; the snapshot reads the whole state again.
            while (::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT) > 0) {
            }
            return true;
        }
    }
}

void RtnetlinkFeed::unwatch() {
    std::lock_guard hold(lock_);
    if (wake_ >= 0) {
        // Nothing reads this counter back, so the descriptor stays readable and the stop is
        // noticed even if the thread is not yet in poll().
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
    }
    // The descriptors close once the watcher has left waitChange(): the
    // owner joins it before watching again or destroying the feed.
}

SystemNetworkPath::SystemNetworkPath(std::shared_ptr<NetlinkFeed> feed) : feed_(std::move(feed)) {}

SystemNetworkPath::~SystemNetworkPath() { stop(); }

void SystemNetworkPath::start(std::function<void(NetworkPathState)> onChange) {
    if (started_) return;
    started_ = true;
    // Listening begins before the thread takes its first snapshot; a change in between is queued
    // on the socket and makes waitChange() return at once.
    feed_->watch();
    watcher_ = std::thread([feed = feed_, onChange = std::move(onChange)] {
        if (onChange) onChange(NetlinkMessages::pathState(feed->snapshot()));
        while (feed->waitChange()) {
            if (onChange) onChange(NetlinkMessages::pathState(feed->snapshot()));
        }
    });
}

std::optional<NetworkPathState> SystemNetworkPath::current() const {
    if (!started_) return std::nullopt;
    // Takes a fresh snapshot on the calling thread and does not reuse the last delivered state.
    return NetlinkMessages::pathState(feed_->snapshot());
}

void SystemNetworkPath::stop() {
    if (!started_) return;
    started_ = false;
    feed_->unwatch();
    if (watcher_.joinable()) watcher_.join();
}

}  // namespace qel
