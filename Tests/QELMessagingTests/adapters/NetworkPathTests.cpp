/*
 * Checks how netlink datagrams become a NetSnapshot, how a snapshot is reduced to a
 * NetworkPathState, and how SystemNetworkPath delivers such states. The parsing tests pass
 * NetlinkBuilder bytes straight to NetlinkMessages. The delivery test replaces the kernel with
 * ScriptedFeed, whose change() wakes the caller blocked in waitChange(), while Deliveries holds
 * the test back until the resulting state has arrived. The last test reads the real kernel tables
 * and so checks only the form of the answer and the presence of a loopback link.
 */
#include "QELMessaging/adapters/SystemNetworkPath.h"

#include "adapters/NetlinkBuilder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace qel {
namespace {

using test::NetlinkBuilder;

constexpr std::uint32_t upRunning = IFF_UP | IFF_RUNNING;
const Bytes lanAddress{192, 168, 1, 5};
const Bytes loopAddress{127, 0, 0, 1};

// Parses into a fresh snapshot. done, if given, receives the parser's result, which is true once
// the closing NLMSG_DONE has been met.
NetSnapshot read(const Bytes& datagram, bool* done = nullptr) {
    NetSnapshot snapshot;
    const bool ended = NetlinkMessages::read(datagram, snapshot);
    if (done) *done = ended;
    return snapshot;
}

TEST(NetlinkMessagesTest, ReadsLinksAddressesAndDefaultRoutes) {
    NetlinkBuilder b;
    b.link(1, "lo", ARPHRD_LOOPBACK, upRunning | IFF_LOOPBACK).link(2, "eth0", ARPHRD_ETHER, upRunning);
    b.address(1, loopAddress).address(2, lanAddress).defaultRoute(2).done();
    bool done = false;
    const NetSnapshot s = read(b.bytes(), &done);
    EXPECT_TRUE(done);
    ASSERT_EQ(s.links.size(), 2u);
    // Entries keep the order of the messages, so position 1 is eth0 although its interface index
    // is 2.
    EXPECT_EQ(s.links[1].name, "eth0");
    EXPECT_EQ(s.links[1].type, ARPHRD_ETHER);
    ASSERT_EQ(s.addresses.size(), 2u);
    EXPECT_TRUE(s.addresses[0].loopback);
    EXPECT_FALSE(s.addresses[1].loopback);
    EXPECT_EQ(s.defaultRoutes, (std::vector<int>{2}));
}

TEST(NetlinkMessagesTest, IndexesOutOfRangeAreLeftOut) {
    NetlinkBuilder b;
    b.link(0, "zero", ARPHRD_ETHER, upRunning).link(-4, "minus", ARPHRD_ETHER, upRunning);
    // 0x80000000 becomes the lowest int here and turns back into 0x80000000 when the builder
    // stores it unsigned, one more than the largest int an index can hold.
    b.address(0, lanAddress).address(static_cast<int>(0x80000000u), lanAddress).defaultRoute(-1);
    const NetSnapshot s = read(b.bytes());
    EXPECT_TRUE(s.links.empty());
    EXPECT_TRUE(s.addresses.empty());
    EXPECT_TRUE(s.defaultRoutes.empty());
}

TEST(NetlinkMessagesTest, TruncatedDatagramsStopQuietly) {
    NetlinkBuilder b;
    b.link(2, "eth0", ARPHRD_ETHER, upRunning).address(2, lanAddress).defaultRoute(2);
    const Bytes whole = b.bytes();
    // cut stays below the full size, so the last of the three messages is never complete and at
    // most two entries can be read. Cuts fall inside headers, attributes and values alike.
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        const NetSnapshot s = read(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
        EXPECT_LE(s.links.size() + s.addresses.size() + s.defaultRoutes.size(), 2u);
    }
    EXPECT_EQ(read(whole).links.size(), 1u);
}

TEST(NetlinkMessagesTest, PathStateAndSignature) {
    struct Case {
        const char* name;
        Bytes datagram;
        NetworkPathState expected;
    };
    // Builds loopback plus one running link with an address and the default route, so only the
    // link's name and type vary between the first four cases.
    const auto lan = [](const char* link, std::uint16_t type) {
        NetlinkBuilder b;
        b.link(1, "lo", ARPHRD_LOOPBACK, upRunning | IFF_LOOPBACK).address(1, loopAddress);
        b.link(3, link, type, upRunning).address(3, lanAddress).defaultRoute(3);
        return b.bytes();
    };
    NetlinkBuilder loopOnly;
    loopOnly.link(1, "lo", ARPHRD_LOOPBACK, upRunning | IFF_LOOPBACK).address(1, loopAddress).defaultRoute(1);
    NetlinkBuilder down;
    down.link(3, "eth0", ARPHRD_ETHER, IFF_UP).address(3, lanAddress).defaultRoute(3);
    NetlinkBuilder noRoute;
    noRoute.link(3, "eth0", ARPHRD_ETHER, upRunning).address(3, lanAddress);
    NetlinkBuilder noAddress;
    noAddress.link(3, "eth0", ARPHRD_ETHER, upRunning).defaultRoute(3);
    // The two parts of a state vary separately. The flag needs a running link other than loopback
    // with an address, while the signature describes such a link behind the default route: without
    // a route it is {true, "none"}, without an address {false, "wiredEthernet"}. The name matters
    // besides the type, as wlan0 and eth0 share ARPHRD_ETHER, and wwan0 and tun0 share
    // ARPHRD_NONE.
    const Case cases[] = {
        {"wired", lan("eth0", ARPHRD_ETHER), {true, "wiredEthernet"}},
        {"wireless", lan("wlan0", ARPHRD_ETHER), {true, "wifi"}},
        {"cellular", lan("wwan0", ARPHRD_NONE), {true, "cellular"}},
        {"tunnel", lan("tun0", ARPHRD_NONE), {true, "other"}},
        {"loopback only", loopOnly.bytes(), {false, "none"}},
        {"link not running", down.bytes(), {false, "none"}},
        {"no default route", noRoute.bytes(), {true, "none"}},
        {"no address", noAddress.bytes(), {false, "wiredEthernet"}},
        {"nothing", Bytes{}, {false, "none"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NetlinkMessages::pathState(read(c.datagram)), c.expected);
    }
}

// A feed whose snapshots and changes the test hands in.
class ScriptedFeed final : public NetlinkFeed {
public:
    NetSnapshot snapshot() override {
        std::lock_guard hold(lock_);
        return now_;
    }
    void watch() override {
        std::lock_guard hold(lock_);
        watching_ = true;
        ++watches;
    }
    // Returns true once for each change(), since pending_ is a count and not a flag, so changes
    // made before the wait begins are not lost. After unwatch() it returns false, even with
    // changes pending.
    bool waitChange() override {
        std::unique_lock hold(lock_);
        changed_.wait(hold, [&] { return !watching_ || pending_ > 0; });
        if (!watching_) return false;
        --pending_;
        return true;
    }
    void unwatch() override {
        std::lock_guard hold(lock_);
        watching_ = false;
        // Without this wake-up a thread waiting with nothing pending would stay blocked after the
        // watch has ended.
        changed_.notify_all();
    }
    void change(NetSnapshot next) {
        std::lock_guard hold(lock_);
        // The snapshot is replaced under the same lock that raises the count, so a woken reader
        // cannot pick up the old one.
        now_ = std::move(next);
        ++pending_;
        changed_.notify_all();
    }

    int watches = 0;

private:
    std::mutex lock_;
    std::condition_variable changed_;
    NetSnapshot now_;
    bool watching_ = false;
    int pending_ = 0;
};

// Collects delivered states and lets the test wait for the n-th.
class Deliveries {
public:
    // The returned function holds a plain pointer to this object, which must outlive the last
    // delivery.
    std::function<void(NetworkPathState)> sink() {
        return [this](NetworkPathState state) {
            std::lock_guard hold(lock_);
            states_.push_back(std::move(state));
            arrived_.notify_all();
        };
    }
    // n counts from 1 and must not be 0. The call blocks without a timeout until n states are
    // there, then returns a copy of the n-th, even if more have come since.
    NetworkPathState await(std::size_t n) {
        std::unique_lock hold(lock_);
        arrived_.wait(hold, [&] { return states_.size() >= n; });
        return states_[n - 1];
    }
    std::size_t count() {
        std::lock_guard hold(lock_);
        return states_.size();
    }

private:
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<NetworkPathState> states_;
};

NetSnapshot wired() {
    NetlinkBuilder b;
    b.link(3, "eth0", ARPHRD_ETHER, upRunning).address(3, lanAddress).defaultRoute(3);
    return read(b.bytes());
}

TEST(SystemNetworkPathTest, DeliversTheStateThenEveryChangeToTheFirstStarter) {
    auto feed = std::make_shared<ScriptedFeed>();
    SystemNetworkPath path(feed);
    EXPECT_EQ(path.current(), std::nullopt);

    Deliveries first;
    Deliveries second;
    path.start(first.sink());
    // The feed still holds an empty snapshot, which reads as not connected with no signature.
    EXPECT_EQ(first.await(1), (NetworkPathState{false, "none"}));
    // A second start while running neither replaces the first sink nor watches the feed again;
    // second is expected to stay empty to the end.
    path.start(second.sink());
    EXPECT_EQ(feed->watches, 1);

    feed->change(wired());
    EXPECT_EQ(first.await(2), (NetworkPathState{true, "wiredEthernet"}));
    EXPECT_EQ(path.current(), (NetworkPathState{true, "wiredEthernet"}));

    path.stop();
    EXPECT_EQ(path.current(), std::nullopt);
    EXPECT_EQ(first.count(), 2u);
    EXPECT_EQ(second.count(), 0u);

    Deliveries again;
    path.start(again.sink());
    // stop() is not final. The feed kept its wired snapshot, so the new sink gets that as its
    // first state.
    EXPECT_EQ(again.await(1), (NetworkPathState{true, "wiredEthernet"}));
    path.stop();
}

TEST(SystemNetworkPathTest, ReadsTheKernelsOwnTables) {
    SystemNetworkPath path;
    Deliveries seen;
    path.start(seen.sink());
    const NetworkPathState state = seen.await(1);
    const std::set<std::string> words{"wifi", "cellular", "wiredEthernet", "loopback", "other", "none"};
    EXPECT_TRUE(words.count(state.signature)) << state.signature;
    const std::optional<NetworkPathState> current = path.current();
    ASSERT_TRUE(current.has_value());
    // The network may change between the delivery and current(), so the two are not compared with
    // each other, only checked against the known words.
    EXPECT_TRUE(words.count(current->signature));
    // The loopback link is always there.
    const NetSnapshot snapshot = RtnetlinkFeed().snapshot();
    EXPECT_TRUE(std::any_of(snapshot.links.begin(), snapshot.links.end(),
                            [](const NetSnapshot::Link& l) { return NetlinkMessages::kind(l) == "loopback"; }));
    path.stop();
}

}  // namespace
}  // namespace qel
