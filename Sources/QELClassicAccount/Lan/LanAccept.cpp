/*
 * Accepts TCP connections from the local network, hands each one on as a transport, and works out
 * the address at which this machine can be reached over Wi-Fi. LanReception turns its conditions
 * into start and stop calls on a listener. LanTCPListener does its socket work on one strand and
 * gives every accepted socket to LanTakeovers, which limits how many wait at once and how long
 * each may take. Each start makes a new Running object, and comparing pointers to it tells work
 * queued for an earlier run that it is no longer wanted. Mutexes guard the state that other
 * threads read.
 */
#include "QELClassicAccount/Lan/LanAccept.h"

#include "QELClassicAccount/Calls/Wire/VoiceDeadline.h"
#include "QELClassicAccount/Lan/LanTCP.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace qel {

namespace {

// The deadline helper closes what it races; closing an arrival cancels it.
class ArrivalCloser final : public ChannelTransport {
public:
    explicit ArrivalCloser(std::shared_ptr<LanArrival> arrival) : arrival_(std::move(arrival)) {}
    // Reading and writing do nothing here: the deadline helper needs a transport to close, and
    // close is the one call with an effect.
    asio::awaitable<std::optional<Bytes>> read() override { co_return std::nullopt; }
    asio::awaitable<void> write(Bytes) override { co_return; }
    void close() override { arrival_->cancel(); }

private:
    std::shared_ptr<LanArrival> arrival_;
};

// An accepted socket: ready as soon as it is accepted.
class SocketArrival final : public LanArrival {
public:
    explicit SocketArrival(asio::ip::tcp::socket socket) : socket_(std::move(socket)) {}
    asio::awaitable<std::shared_ptr<ChannelTransport>> ready() override {
        // The lock makes ready and cancel exclude each other. It may be held in this coroutine
        // because nothing is awaited before it is released.
        std::lock_guard guard(lock_);
        if (cancelled_) throw std::system_error(asio::error::operation_aborted);
        // The socket is moved on to the stream, so an arrival can be made ready once.
        co_return LanTCPStream::accepted(std::move(socket_));
    }
    void cancel() override {
        std::lock_guard guard(lock_);
        // The flag is set besides closing the socket, so that a ready that starts later throws
        // instead of wrapping a closed socket.
        cancelled_ = true;
        std::error_code ignored;
        socket_.close(ignored);
    }

private:
    std::mutex lock_;
    bool cancelled_ = false;
    asio::ip::tcp::socket socket_;
};

// What an error of accept means. Linux reports there the failures of the one
// connection it was taking (the peer aborted it, a network error was pending
// on it, a firewall rule refused it) and a lack of descriptors or memory;
// neither says anything about the listening socket, which stays good.
enum class AcceptFailure { connection, exhausted, listener };

AcceptFailure acceptFailure(const std::error_code& error) {
    // The errno values below have their meaning in the system category alone; an error from any
    // other category is taken as the listener's own.
    if (error.category() != asio::error::get_system_category()) return AcceptFailure::listener;
    switch (error.value()) {
    case ECONNABORTED:
    case EPROTO:
    case EPERM:
    case ENETDOWN:
    case ENETUNREACH:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
        return AcceptFailure::connection;
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
        return AcceptFailure::exhausted;
    // An unknown error ends the listener, since retrying it at once could spin without end.
    default:
        return AcceptFailure::listener;
    }
}

// How long the listener waits after running out of descriptors or memory
// before it accepts again (ns); the connection waits in the backlog meanwhile.
constexpr std::uint64_t exhaustedPause = 100'000'000;

}  // namespace

LanTakeovers::LanTakeovers(asio::any_io_executor executor, std::shared_ptr<ChannelClock> clock)
    : executor_(std::move(executor)), clock_(std::move(clock)) {}

int LanTakeovers::waiting() {
    std::lock_guard guard(lock_);
    return waiting_;
}

// Pairs with the increment in admit; each admitted arrival must come through here once, or its
// place stays taken.
void LanTakeovers::left() {
    std::lock_guard guard(lock_);
    --waiting_;
}

void LanTakeovers::admit(std::shared_ptr<LanArrival> arrival, LanListener::Accepted accepted) {
    {
        std::lock_guard guard(lock_);
        // At the limit a new arrival is cancelled at once and not queued, and the count stays as
        // it is. With maxWaiting - 1 waiting, one more gets in and the next is cancelled.
        if (waiting_ >= maxWaiting) {
            arrival->cancel();
            return;
        }
        ++waiting_;
    }
    // The coroutine holds a strong reference, so the counter and the clock outlive the wait even
    // if the listener goes away meanwhile.
    auto self = shared_from_this();
    auto takeover = [self, arrival, accepted = std::move(accepted)]() -> asio::awaitable<void> {
        std::shared_ptr<ChannelTransport> transport;
        try {
            auto closer = std::make_shared<ArrivalCloser>(arrival);
            // Races ready() against now + limit; when the time runs out, the closer cancels the
            // arrival.
            auto op = withVoiceDeadline<std::shared_ptr<ChannelTransport>>(
                *self->clock_, self->clock_->now() + limit, closer, [arrival] { return arrival->ready(); });
            transport = co_await std::move(op);
        } catch (...) {
            transport.reset();
        }
        // A timeout, a cancel and a failed ready all end up here as an empty transport, so one
        // path cleans up for all of them.
        if (!transport) {
            arrival->cancel();
            self->left();
            co_return;
        }
        // The place is given back only after the callback returns, so a connection being handed
        // over still counts as waiting.
        accepted(std::move(transport));
        self->left();
    };
    // Runs on the plain executor and not on the listener's strand, so an arrival that is slow to
    // become ready does not hold up the accept loop.
    asio::co_spawn(executor_, std::move(takeover), asio::detached);
}

// The state of one start. The listener, the queued work and the accept loop share it, so it lives
// until the last of them lets go.
struct LanTCPListener::Running {
    explicit Running(const asio::strand<asio::any_io_executor>& strand) : acceptor(strand) {}
    // Touched only on the listener's strand.
    asio::ip::tcp::acceptor acceptor;
    // Set on the strand once bound; read anywhere.
    std::atomic<std::uint16_t> port{0};
};

LanTCPListener::LanTCPListener(asio::any_io_executor executor, std::shared_ptr<ChannelClock> clock)
    : strand_(asio::make_strand(executor)),
      clock_(clock),
      takeovers_(std::make_shared<LanTakeovers>(executor, std::move(clock))) {}

LanTCPListener::~LanTCPListener() {
    // Closed on the strand, like every other touch of the socket: a pending
    // accept may be running there right now.
    std::shared_ptr<Running> running;
    {
        std::lock_guard guard(lock_);
        running = std::move(running_);
    }
    if (running) closeOnStrand(strand_, std::move(running));
}

// Captures the run and nothing of the listener, so the posted close still works after the listener
// has been destroyed.
void LanTCPListener::closeOnStrand(const asio::strand<asio::any_io_executor>& strand, std::shared_ptr<Running> running) {
    asio::post(strand, [running = std::move(running)] {
        std::error_code ignored;
        running->acceptor.close(ignored);
    });
}

// Gives 0 while stopped, and also after a start whose bind has not yet run on the strand.
std::uint16_t LanTCPListener::boundPort() {
    std::lock_guard guard(lock_);
    return running_ ? running_->port.load() : 0;
}

// False as soon as stop or a new start has replaced the pointer, even though the old socket may
// not be closed yet.
bool LanTCPListener::current(const std::shared_ptr<Running>& running) {
    std::lock_guard guard(lock_);
    return running_ == running;
}

// Returns before the socket is open: the binding is posted to the strand, and a failure there is
// reported through `failed`. A running listener is stopped first, so start may be called again to
// change the port.
void LanTCPListener::start(std::uint16_t port, Accepted accepted, Failed failed) {
    stop();
    auto running = std::make_shared<Running>(strand_);
    {
        std::lock_guard guard(lock_);
        // Must be stored before the opening is posted, because the opening goes ahead only if it
        // finds its own run here.
        running_ = running;
    }
    // Weak, so that neither the queued opening nor the accept loop keeps the listener alive; its
    // destructor is what closes the socket.
    std::weak_ptr<LanTCPListener> weak = weak_from_this();
    // Queued behind the close of the socket the stop above let go, so the
    // port is free again when it binds.
    auto open = [weak, running, port, strand = strand_, takeovers = takeovers_, clock = clock_,
                 accepted = std::move(accepted), failed = std::move(failed)]() mutable {
        // Stopped, started again or gone before its turn: nothing to open.
        const auto self = weak.lock();
        if (!self || !self->current(running)) return;
        std::error_code error;
        // Each step runs only if the one before it succeeded, so `error` keeps the first failure
        // for the test below.
        running->acceptor.open(asio::ip::tcp::v4(), error);
        if (!error) running->acceptor.set_option(asio::socket_base::reuse_address(true), error);
        if (!error) running->acceptor.bind(asio::ip::tcp::endpoint(asio::ip::address_v4::any(), port), error);
        if (!error) running->acceptor.listen(asio::socket_base::max_listen_connections, error);
        // Asks the socket for its port, because with port 0 the system picks a free one and the
        // argument would not tell which.
        if (!error) running->port = running->acceptor.local_endpoint(error).port();
        if (error) {
            std::error_code ignored;
            running->acceptor.close(ignored);
            // Stopped or started again while it bound: nobody waits for this.
            if (self->current(running)) failed();
            return;
        }
        // The loop owns copies of all it needs, since the listener may be destroyed while an
        // accept is pending.
        auto loop = [running, weak, strand, takeovers, clock, accepted = std::move(accepted),
                     failed = std::move(failed)]() -> asio::awaitable<void> {
            while (true) {
                std::error_code accepting;
                // Puts the error into `accepting` instead of throwing, so a single failed accept
                // does not end the loop.
                auto op = running->acceptor.async_accept(asio::redirect_error(asio::use_awaitable, accepting));
                asio::ip::tcp::socket socket = co_await std::move(op);
                // A stop shows up either as an aborted accept or, when a connection came in just
                // before the close, as a closed acceptor. Both end the loop without calling
                // `failed`.
                if (accepting == asio::error::operation_aborted || !running->acceptor.is_open()) co_return;
                if (accepting) {
                    const AcceptFailure failure = acceptFailure(accepting);
                    if (failure == AcceptFailure::listener) {
                        // Only for the run still wanted: a stop or a new start
                        // may have let this one go before its close ran.
                        bool wanted = false;
                        if (const auto listener = weak.lock()) wanted = listener->current(running);
                        if (wanted) failed();
                        co_return;
                    }
                    if (failure == AcceptFailure::exhausted) {
                        // Without the pause the accept would fail again immediately and the loop
                        // would spin. 100,000,000 ns is 0.1 s, so there are at most about ten
                        // attempts a second.
                        auto pausing = clock->sleep(clock->now() + exhaustedPause);
                        co_await std::move(pausing);
                        // Back on the strand, whichever thread the clock woke on.
                        auto hop = asio::post(strand, asio::use_awaitable);
                        co_await std::move(hop);
                    }
                    // A failure of one connection comes straight here, with no pause, and the next
                    // accept follows.
                    continue;
                }
                // The listener can be gone before its posted close has had its turn on the strand;
                // a connection taken in that gap is dropped.
                if (weak.expired()) {
                    std::error_code ignored;
                    socket.close(ignored);
                    co_return;
                }
                // `accepted` is copied and not moved, because the next connection needs it too.
                takeovers->admit(std::make_shared<SocketArrival>(std::move(socket)), accepted);
            }
        };
        // Spawned on the strand so that the loop's use of the acceptor cannot overlap with a
        // posted close.
        asio::co_spawn(strand, std::move(loop), asio::detached);
    };
    asio::post(strand_, std::move(open));
}

// Takes the run out under the lock, so current() turns false at once while the close waits for the
// strand. A second stop finds no run and does nothing.
void LanTCPListener::stop() {
    std::shared_ptr<Running> running;
    {
        std::lock_guard guard(lock_);
        running = std::move(running_);
    }
    if (running) closeOnStrand(strand_, std::move(running));
}

std::shared_ptr<LanReception> LanReception::make(std::shared_ptr<LanListener> listener, LanListener::Accepted accept,
                                                 std::function<void()> failed, std::uint16_t listenPort) {
    // The object must be owned by a shared_ptr, since set relies on weak_from_this.
    return std::make_shared<LanReception>(std::move(listener), std::move(accept), std::move(failed), listenPort);
}

LanReception::LanReception(std::shared_ptr<LanListener> listener, LanListener::Accepted accept,
                           std::function<void()> failed, std::uint16_t listenPort)
    : listener_(std::move(listener)), accept_(std::move(accept)), failed_(std::move(failed)), port_(listenPort) {}

bool LanReception::isListening() {
    std::lock_guard guard(lock_);
    return running_;
}

// Changes the conditions that are given, leaves those passed as nullopt, and starts or stops the
// listener only when the combined result flips.
void LanReception::set(std::optional<bool> wanted, std::optional<bool> foreground, std::optional<bool> screen,
                       std::optional<bool> session) {
    bool before = false;
    bool after = false;
    {
        std::lock_guard guard(lock_);
        if (wanted) wanted_ = *wanted;
        if (foreground) foreground_ = *foreground;
        if (screen) screen_ = *screen;
        if (session) session_ = *session;
        before = running_;
        // Screen and session can stand in for each other: with wanted, foreground and screen true,
        // setting session and then clearing screen keeps it running, while clearing screen alone
        // stops it.
        after = wanted_ && foreground_ && (screen_ || session_);
        // Stored under the same lock as the old value is read, so of two simultaneous calls only
        // one sees the change and acts on it.
        running_ = after;
    }
    if (before == after) return;
    if (!after) {
        listener_->stop();
        return;
    }
    std::weak_ptr<LanReception> weak = weak_from_this();
    // The accept callback is copied, so it does not need this object; the failure callback holds
    // it weakly, so the listener does not keep its own owner alive.
    listener_->start(
        port_, [accept = accept_](std::shared_ptr<ChannelTransport> transport) { accept(std::move(transport)); },
        [weak] {
            if (auto self = weak.lock()) self->listenerFailed();
        });
}

void LanReception::listenerFailed() {
    bool was = false;
    {
        std::lock_guard guard(lock_);
        was = running_;
        running_ = false;
        // Clearing the wish keeps a later change of foreground or screen from restarting a
        // listener that failed; it takes a new set with wanted true.
        wanted_ = false;
    }
    // Already stopped or already reported, so the failure is not passed on a second time.
    if (!was) return;
    listener_->stop();
    if (failed_) failed_();
}

namespace LanAddress {

// Returns the first usable address under the name "en0", the label that labelled gives to the
// Wi-Fi interface.
std::optional<std::string> pick(const std::vector<Entry>& entries) {
    for (const auto& [name, address] : entries) {
        if (!LanTCPStream::validHost(address) || address.starts_with("127.")) continue;
        if (name == "en0") return address;
    }
    return std::nullopt;
}

// Relabels the Wi-Fi interface as "en0" for pick. With eth0 and wlan0, where wlan0 is wireless,
// wlan0 becomes "en0" and eth0 keeps its name; a non-empty `named` skips the search.
std::vector<Entry> labelled(std::vector<Entry> entries, const std::function<bool(const std::string&)>& wireless,
                            const std::string& named) {
    std::string wifi = named;
    if (wifi.empty()) {
        for (const auto& entry : entries) {
            if (wireless(entry.first)) {
                wifi = entry.first;
                break;
            }
        }
    }
    for (auto& entry : entries) {
        // An interface really called en0 that is not the Wi-Fi one is renamed, or pick would take
        // it by mistake. This also holds when no Wi-Fi was found, so the result is then none.
        if (entry.first == "en0" && entry.first != wifi) entry.first = "en0~";
        else if (!wifi.empty() && entry.first == wifi) entry.first = "en0";
    }
    return entries;
}

std::vector<Entry> interfaces() {
    std::vector<Entry> out;
    ifaddrs* list = nullptr;
    // A failed query gives an empty list, which wifiIPv4 turns into no address.
    if (::getifaddrs(&list) != 0) return out;
    for (const ifaddrs* item = list; item != nullptr; item = item->ifa_next) {
        // getifaddrs may list an interface without an address, so the pointer is tested before the
        // family is read.
        if (item->ifa_addr == nullptr || item->ifa_name == nullptr || item->ifa_addr->sa_family != AF_INET) continue;
        const unsigned flags = item->ifa_flags;
        if ((flags & IFF_UP) == 0 || (flags & IFF_RUNNING) == 0 || (flags & IFF_LOOPBACK) != 0) continue;
        sockaddr_in in{};
        std::memcpy(&in, item->ifa_addr, sizeof in);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&in.sin_addr.s_addr);
        out.emplace_back(item->ifa_name, std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." +
                                             std::to_string(bytes[2]) + "." + std::to_string(bytes[3]));
    }
    ::freeifaddrs(list);
    return out;
}

std::optional<std::string> wifiIPv4(const std::string& named) {
    const auto wireless = [](const std::string& name) {
        std::error_code ignored;
        // Linux shows this entry for wireless interfaces; an error while looking counts as not
        // wireless.
        return std::filesystem::exists(std::filesystem::path("/sys/class/net") / name / "wireless", ignored);
    };
    return pick(labelled(interfaces(), wireless, named));
}

}  // namespace LanAddress

}  // namespace qel
