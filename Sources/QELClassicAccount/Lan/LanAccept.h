#pragma once

#include "QELActor/ChannelClock.h"
#include "QELChannel/Transport.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/strand.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qel {

// What the reception listens with. Both callbacks may run on any thread.
class LanListener {
public:
    using Accepted = std::function<void(std::shared_ptr<ChannelTransport>)>;
    using Failed = std::function<void()>;

    virtual ~LanListener() = default;
    // Listens on `port`: `accepted` once per ready connection, `failed` when
    // the listener cannot be made or fails (possibly from inside start).
    virtual void start(std::uint16_t port, Accepted accepted, Failed failed) = 0;
    virtual void stop() = 0;
};

// A connection that arrived and is being taken over.
class LanArrival {
public:
    virtual ~LanArrival() = default;
    // Returns the transport once the connection is ready.
    virtual asio::awaitable<std::shared_ptr<ChannelTransport>> ready() = 0;
    // Drops the connection without a word to the peer.
    virtual void cancel() = 0;
};

// The bound on takeovers: at most 4 arrivals wait for readiness at a time,
// each for at most 15 s; a fifth is cancelled at once, a late one is
// cancelled and forgotten. Thread-safe.
class LanTakeovers : public std::enable_shared_from_this<LanTakeovers> {
public:
    static constexpr int maxWaiting = 4;
    static constexpr std::uint64_t limit = 15'000'000'000ULL;

    LanTakeovers(asio::any_io_executor executor, std::shared_ptr<ChannelClock> clock);

    void admit(std::shared_ptr<LanArrival> arrival, LanListener::Accepted accepted);
    int waiting();

private:
    void left();

    asio::any_io_executor executor_;
    std::shared_ptr<ChannelClock> clock_;
    std::mutex lock_;
    int waiting_ = 0;
};

// The TCP listener: IPv4 on 0.0.0.0, address reuse, no delay and
// keep-alive on every accepted connection. A connection that fails while it
// is being accepted, or a lack of descriptors (after a short pause), does
// not fail the listener: it goes on accepting.
//
// start and stop may be called from any thread; the socket is opened, bound,
// accepted on and closed only on the listener's strand, in the order of the
// calls, so a start right after a stop binds once the old socket is closed,
// and `failed` is called there too, only for a start not yet stopped or
// replaced. Destroying the listener closes its socket there as well.
class LanTCPListener final : public LanListener, public std::enable_shared_from_this<LanTCPListener> {
public:
    LanTCPListener(asio::any_io_executor executor, std::shared_ptr<ChannelClock> clock);
    ~LanTCPListener() override;

    void start(std::uint16_t port, Accepted accepted, Failed failed) override;
    void stop() override;
    // The port actually bound (the given one, or the system's pick for 0);
    // 0 until the start has run on the strand, and after a stop.
    std::uint16_t boundPort();

private:
    struct Running;
    static void closeOnStrand(const asio::strand<asio::any_io_executor>& strand, std::shared_ptr<Running> running);
    // Whether `running` is still the listener's run (not stopped or replaced).
    bool current(const std::shared_ptr<Running>& running);

    asio::strand<asio::any_io_executor> strand_;
    std::shared_ptr<ChannelClock> clock_;
    std::shared_ptr<LanTakeovers> takeovers_;
    std::mutex lock_;
    std::shared_ptr<Running> running_;
};

// When the device listens: the user's switch, the foreground, and the LAN
// screen shown or a session a peer opened still going.
class LanReception : public std::enable_shared_from_this<LanReception> {
public:
    static constexpr std::uint16_t port = 45821;

    // `accept` takes each ready transport (the link's accept); `failed` is
    // called after the listener failed and was stopped, on any thread.
    static std::shared_ptr<LanReception> make(std::shared_ptr<LanListener> listener, LanListener::Accepted accept,
                                              std::function<void()> failed, std::uint16_t listenPort = port);

    // Absent values leave their flag; then the rule is applied.
    void set(std::optional<bool> wanted, std::optional<bool> foreground, std::optional<bool> screen,
             std::optional<bool> session);
    bool isListening();

    LanReception(std::shared_ptr<LanListener> listener, LanListener::Accepted accept, std::function<void()> failed,
                 std::uint16_t listenPort);

private:
    void listenerFailed();

    std::shared_ptr<LanListener> listener_;
    LanListener::Accepted accept_;
    std::function<void()> failed_;
    std::uint16_t port_;
    std::mutex lock_;
    bool wanted_ = false;
    bool foreground_ = false;
    bool screen_ = false;
    bool session_ = false;
    bool running_ = false;
};

// This device's own IPv4 address on its Wi-Fi interface.
namespace LanAddress {

using Entry = std::pair<std::string, std::string>;

// The first address on "en0" that the LAN host rule allows and that is not
// loopback; addresses on other interfaces are never chosen.
std::optional<std::string> pick(const std::vector<Entry>& entries);
// Names the Wi-Fi interface "en0": the one `named` when given, else the
// first for which `wireless` holds.
std::vector<Entry> labelled(std::vector<Entry> entries, const std::function<bool(const std::string&)>& wireless,
                            const std::string& named);
// Up, running, non-loopback IPv4 interface addresses in the system's order.
std::vector<Entry> interfaces();
// pick(labelled(interfaces())), with the kernel's wireless marker.
std::optional<std::string> wifiIPv4(const std::string& named = {});

}  // namespace LanAddress

}  // namespace qel
