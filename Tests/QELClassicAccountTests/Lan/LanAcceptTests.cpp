#include "ManualClock.h"
#include "QELClassicAccount/Lan/LanAccept.h"
#include "QELClassicAccount/Lan/LanLinkError.h"
#include "QELClassicAccount/Lan/LanTCP.h"
#include "SyncRun.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/execution.hpp>
#include <asio/io_context.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace qel {
namespace {

TEST(LanTCPStreamTest, HostRule) {
    struct Case {
        std::string host;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"192.168.1.20", true},   {"10.0.0.1", true},      {"127.0.0.1", true},       {"169.254.3.4", true},
        {"172.16.0.1", true},     {"172.31.255.255", true}, {"192.168.0.0", true},     {"10.255.255.255", true},
        {"172.15.0.1", false},    {"172.32.0.1", false},   {"169.253.0.1", false},    {"192.169.0.1", false},
        {"8.8.8.8", false},       {"0.0.0.0", false},      {"224.0.0.1", false},      {"192.168.01.2", false},
        {"010.0.0.1", false},     {"192.168.1.256", false}, {"192.168.1", false},      {"192.168.1.1.1", false},
        {"192..168.1", false},    {"192.168.1.1.", false}, {"localhost", false},      {"::1", false},
        {"192.168.1.1 ", false},  {" 192.168.1.1", false}, {"192.168.1.1\r\n", false}, {"١٩٢.168.1.1", false},
        {"+10.0.0.1", false},     {"", false},             {"10.0.0.1000", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(LanTCPStream::validHost(c.host), c.valid);
    }
}

LanLinkError::Code dialFailure(asio::io_context& io, const std::string& host, std::uint16_t port) {
    try {
        testing::runToEnd(io, [&]() -> asio::awaitable<void> {
            auto op = LanTCPStream::connect(io.get_executor(), host, port, std::chrono::seconds(15));
            (void)co_await std::move(op);
        });
    } catch (const LanLinkError& e) {
        return e.code();
    }
    ADD_FAILURE() << "dial succeeded";
    return LanLinkError::Code::tls;
}

TEST(LanTCPStreamTest, DialsThatCannotStartOrAreRefused) {
    asio::io_context io;
    EXPECT_EQ(dialFailure(io, "127.0.0.1", 0), LanLinkError::Code::address);
    EXPECT_EQ(dialFailure(io, "8.8.8.8", 45821), LanLinkError::Code::address);
    // A port that was just free: nothing listens, so the refusal ends the dial.
    asio::ip::tcp::acceptor probe(io, asio::ip::tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
    const std::uint16_t port = probe.local_endpoint().port();
    probe.close();
    EXPECT_EQ(dialFailure(io, "127.0.0.1", port), LanLinkError::Code::unreachable);
}

TEST(LanTCPStreamTest, ReadsGiveTheLastBytesThenTheEnd) {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, asio::ip::tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
    const std::uint16_t port = acceptor.local_endpoint().port();
    testing::runToEnd(io, [&]() -> asio::awaitable<void> {
        auto dialling = LanTCPStream::connect(io.get_executor(), "127.0.0.1", port, std::chrono::seconds(15));
        auto client = co_await std::move(dialling);
        // The kernel completed the connection; taking it is immediate.
        std::shared_ptr<ChannelTransport> server = LanTCPStream::accepted(acceptor.accept());
        const std::string big(10000, 'z');
        auto writing = client->write(Bytes(big.begin(), big.end()));
        co_await std::move(writing);
        client->close();
        client->close();
        std::size_t total = 0;
        while (true) {
            auto reading = server->read();
            auto piece = co_await std::move(reading);
            if (!piece) break;
            EXPECT_GE(piece->size(), 1u);
            EXPECT_LE(piece->size(), LanTCPStream::readLimit);
            total += piece->size();
        }
        EXPECT_EQ(total, big.size());
        auto after = server->read();
        EXPECT_EQ(co_await std::move(after), std::nullopt);
        server->close();
        auto late = server->write(Bytes{1});
        bool refused = false;
        try {
            co_await std::move(late);
        } catch (const LanLinkError& e) {
            refused = e.code() == LanLinkError::Code::closed;
        }
        EXPECT_TRUE(refused);
    });
}

// A listener whose starts and stops the test counts and whose failure it calls.
class CountingListener final : public LanListener {
public:
    void start(std::uint16_t port, Accepted accepted, Failed failed) override {
        ++starts;
        lastPort = port;
        onAccepted = std::move(accepted);
        onFailed = std::move(failed);
        if (failAtOnce) onFailed();
    }
    void stop() override { ++stops; }

    int starts = 0;
    int stops = 0;
    std::uint16_t lastPort = 0;
    bool failAtOnce = false;
    Accepted onAccepted;
    Failed onFailed;
};

struct Flags {
    std::optional<bool> wanted, foreground, screen, session;
};

TEST(LanReceptionTest, TheRuleStartsAndStopsTheListener) {
    struct Step {
        std::string name;
        Flags flags;
        bool listening;
        int starts;
        int stops;
    };
    const std::vector<Step> steps = {
        {"nothing yet", {}, false, 0, 0},
        {"all but the screen", {true, true, false, false}, false, 0, 0},
        {"screen shown", {{}, {}, true, {}}, true, 1, 0},
        {"same again", {true, true, true, false}, true, 1, 0},
        {"all absent", {}, true, 1, 0},
        {"screen closed", {{}, {}, false, {}}, false, 1, 1},
        {"session kept", {{}, {}, {}, true}, true, 2, 1},
        {"background", {{}, false, {}, {}}, false, 2, 2},
        {"background with screen", {{}, {}, true, {}}, false, 2, 2},
        {"foreground", {{}, true, {}, {}}, true, 3, 2},
        {"switch off", {false, {}, {}, {}}, false, 3, 3},
    };
    auto listener = std::make_shared<CountingListener>();
    int failures = 0;
    auto reception = LanReception::make(listener, [](std::shared_ptr<ChannelTransport>) {}, [&] { ++failures; });
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        reception->set(s.flags.wanted, s.flags.foreground, s.flags.screen, s.flags.session);
        EXPECT_EQ(reception->isListening(), s.listening);
        EXPECT_EQ(listener->starts, s.starts);
        EXPECT_EQ(listener->stops, s.stops);
    }
    EXPECT_EQ(listener->lastPort, 45821);
    EXPECT_EQ(failures, 0);
}

TEST(LanReceptionTest, AFailureClearsTheSwitchUntilItIsSetAgain) {
    for (const bool atOnce : {false, true}) {
        SCOPED_TRACE(atOnce);
        auto listener = std::make_shared<CountingListener>();
        listener->failAtOnce = atOnce;
        int failures = 0;
        auto reception = LanReception::make(listener, [](std::shared_ptr<ChannelTransport>) {}, [&] { ++failures; });
        reception->set(true, true, true, false);
        if (!atOnce) listener->onFailed();
        EXPECT_FALSE(reception->isListening());
        EXPECT_EQ(failures, 1);
        EXPECT_EQ(listener->stops, 1);
        // A late second report stops nothing and tells nobody.
        listener->onFailed();
        EXPECT_EQ(failures, 1);
        EXPECT_EQ(listener->stops, 1);
        reception->set(std::nullopt, false, std::nullopt, true);
        reception->set(std::nullopt, true, std::nullopt, std::nullopt);
        EXPECT_FALSE(reception->isListening());
        EXPECT_EQ(listener->starts, 1);
        listener->failAtOnce = false;
        reception->set(true, std::nullopt, std::nullopt, std::nullopt);
        EXPECT_TRUE(reception->isListening());
        EXPECT_EQ(listener->starts, 2);
    }
}

TEST(LanReceptionTest, AcceptedTransportsGoToTheLink) {
    auto listener = std::make_shared<CountingListener>();
    std::vector<std::shared_ptr<ChannelTransport>> taken;
    auto reception = LanReception::make(
        listener, [&](std::shared_ptr<ChannelTransport> t) { taken.push_back(std::move(t)); }, [] {});
    reception->set(true, true, true, false);
    listener->onAccepted(nullptr);
    EXPECT_EQ(taken.size(), 1u);
}

// An arrival that becomes ready only when the test says so.
class HeldArrival final : public LanArrival {
public:
    asio::awaitable<std::shared_ptr<ChannelTransport>> ready() override {
        if (cancelled) throw std::system_error(asio::error::operation_aborted);
        auto install = [this](Continuation<bool> c) { waiter = c; };
        auto parked = suspend<bool>(install);
        co_await std::move(parked);
        if (cancelled) throw std::system_error(asio::error::operation_aborted);
        co_return transport;
    }
    void cancel() override {
        ++cancels;
        cancelled = true;
        if (waiter) waiter->fail(std::system_error(asio::error::operation_aborted));
    }
    void release() {
        if (waiter) waiter->resume(true);
    }

    std::shared_ptr<ChannelTransport> transport = std::make_shared<LanTCPStreamPlaceholder>();
    std::optional<Continuation<bool>> waiter;
    bool cancelled = false;
    int cancels = 0;

private:
    class LanTCPStreamPlaceholder final : public ChannelTransport {
    public:
        asio::awaitable<std::optional<Bytes>> read() override { co_return std::nullopt; }
        asio::awaitable<void> write(Bytes) override { co_return; }
        void close() override {}
    };
};

void drain(asio::io_context& io) {
    io.restart();
    while (io.poll() > 0) {
    }
}

TEST(LanTakeoversTest, FourWaitAtATimeForFifteenSeconds) {
    asio::io_context io;
    auto clock = std::make_shared<testing::ManualClock>();
    auto takeovers = std::make_shared<LanTakeovers>(io.get_executor(), clock);
    std::vector<std::shared_ptr<HeldArrival>> arrivals;
    int handed = 0;
    for (int i = 0; i < 5; ++i) {
        arrivals.push_back(std::make_shared<HeldArrival>());
        takeovers->admit(arrivals.back(), [&](std::shared_ptr<ChannelTransport>) { ++handed; });
    }
    drain(io);
    EXPECT_EQ(takeovers->waiting(), 4);
    EXPECT_EQ(arrivals[4]->cancels, 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(arrivals[i]->cancels, 0);

    clock->advance(LanTakeovers::limit - 1);
    drain(io);
    EXPECT_EQ(takeovers->waiting(), 4);
    clock->advance(1);
    drain(io);
    EXPECT_EQ(takeovers->waiting(), 0);
    for (int i = 0; i < 4; ++i) EXPECT_GE(arrivals[i]->cancels, 1);
    EXPECT_EQ(handed, 0);
}

TEST(LanTakeoversTest, AReadyConnectionIsHandedOverOnce) {
    asio::io_context io;
    auto clock = std::make_shared<testing::ManualClock>();
    auto takeovers = std::make_shared<LanTakeovers>(io.get_executor(), clock);
    auto arrival = std::make_shared<HeldArrival>();
    std::vector<std::shared_ptr<ChannelTransport>> handed;
    takeovers->admit(arrival, [&](std::shared_ptr<ChannelTransport> t) { handed.push_back(std::move(t)); });
    drain(io);
    arrival->release();
    drain(io);
    clock->advance(LanTakeovers::limit);
    drain(io);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0], arrival->transport);
    EXPECT_EQ(takeovers->waiting(), 0);
    EXPECT_EQ(clock->sleeping(), 0u);
}

TEST(LanTCPListenerTest, ListensAndHandsOverConnections) {
    asio::io_context io;
    auto clock = std::make_shared<testing::ManualClock>();
    auto listener = std::make_shared<LanTCPListener>(io.get_executor(), clock);
    std::vector<std::shared_ptr<ChannelTransport>> handed;
    int failures = 0;
    listener->start(0, [&](std::shared_ptr<ChannelTransport> t) { handed.push_back(std::move(t)); }, [&] { ++failures; });
    drain(io);
    const std::uint16_t port = listener->boundPort();
    ASSERT_NE(port, 0);
    // A second listener on the same port fails as soon as it tries.
    auto second = std::make_shared<LanTCPListener>(io.get_executor(), clock);
    int secondFailures = 0;
    second->start(port, [](std::shared_ptr<ChannelTransport>) {}, [&] { ++secondFailures; });
    drain(io);
    EXPECT_EQ(secondFailures, 1);

    testing::runToEnd(io, [&]() -> asio::awaitable<void> {
        auto dialling = LanTCPStream::connect(io.get_executor(), "127.0.0.1", port, std::chrono::seconds(15));
        auto client = co_await std::move(dialling);
        while (handed.empty()) {
            auto waiting = asio::post(io, asio::use_awaitable);
            co_await std::move(waiting);
        }
        auto writing = handed[0]->write(Bytes{'h', 'i'});
        co_await std::move(writing);
        auto reading = client->read();
        auto got = co_await std::move(reading);
        EXPECT_EQ(got, (Bytes{'h', 'i'}));
        client->close();
        handed[0]->close();
    });
    listener->stop();
    drain(io);
    EXPECT_EQ(handed.size(), 1u);
    EXPECT_EQ(failures, 0);
}

// Dials the port on loopback, says a word and expects it on a handed-over
// transport: the listener still accepts.
void expectAccepts(asio::io_context& io, std::uint16_t port, std::vector<std::shared_ptr<ChannelTransport>>& handed) {
    const std::size_t before = handed.size();
    testing::runToEnd(io, [&]() -> asio::awaitable<void> {
        auto dialling = LanTCPStream::connect(io.get_executor(), "127.0.0.1", port, std::chrono::seconds(15));
        auto client = co_await std::move(dialling);
        while (handed.size() == before) {
            auto waiting = asio::post(io, asio::use_awaitable);
            co_await std::move(waiting);
        }
        auto writing = client->write(Bytes{'o', 'k'});
        co_await std::move(writing);
        auto reading = handed.back()->read();
        auto got = co_await std::move(reading);
        EXPECT_EQ(got, (Bytes{'o', 'k'}));
        client->close();
        handed.back()->close();
    });
}

// The reception stops and starts the listener on every focus change, so a
// flicker stops and starts it before the io thread has run anything: the new
// start binds the same port only after the old socket is closed, and keeps
// accepting. Also when the stop comes from the reception's own rule.
TEST(LanTCPListenerTest, AStopAndStartKeepsAccepting) {
    asio::io_context io;
    auto clock = std::make_shared<testing::ManualClock>();
    auto listener = std::make_shared<LanTCPListener>(io.get_executor(), clock);
    std::vector<std::shared_ptr<ChannelTransport>> handed;
    int failures = 0;
    const auto accepted = [&](std::shared_ptr<ChannelTransport> t) { handed.push_back(std::move(t)); };
    const auto failed = [&] { ++failures; };
    listener->start(0, accepted, failed);
    drain(io);
    const std::uint16_t port = listener->boundPort();
    ASSERT_NE(port, 0);
    expectAccepts(io, port, handed);

    // Twice in a row, with nothing run in between.
    for (int i = 0; i < 2; ++i) {
        listener->stop();
        listener->start(port, accepted, failed);
    }
    drain(io);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(listener->boundPort(), port);
    expectAccepts(io, port, handed);

    // Through the reception: the foreground leaves and comes back at once.
    auto reception = LanReception::make(listener, accepted, failed, port);
    reception->set(true, true, true, false);
    drain(io);
    reception->set(std::nullopt, false, std::nullopt, std::nullopt);
    reception->set(std::nullopt, true, std::nullopt, std::nullopt);
    drain(io);
    EXPECT_TRUE(reception->isListening());
    EXPECT_EQ(failures, 0);
    expectAccepts(io, port, handed);
    EXPECT_EQ(handed.size(), 3u);

    listener->stop();
    drain(io);
}

// Destroyed while its accept waits, the listener has its socket closed on
// its strand: the accept ends there and the port is free again.
TEST(LanTCPListenerTest, DestroyingItReleasesThePortOnItsStrand) {
    asio::io_context io;
    auto clock = std::make_shared<testing::ManualClock>();
    auto listener = std::make_shared<LanTCPListener>(io.get_executor(), clock);
    int failures = 0;
    listener->start(0, [](std::shared_ptr<ChannelTransport>) {}, [&] { ++failures; });
    drain(io);
    const std::uint16_t port = listener->boundPort();
    ASSERT_NE(port, 0);
    listener.reset();
    drain(io);
    auto again = std::make_shared<LanTCPListener>(io.get_executor(), clock);
    again->start(port, [](std::shared_ptr<ChannelTransport>) {}, [&] { ++failures; });
    drain(io);
    EXPECT_EQ(again->boundPort(), port);
    EXPECT_EQ(failures, 0);
    again->stop();
    drain(io);
}

// Whether a plain dial to the port on loopback is taken by a listening
// socket (into its backlog: nobody has to accept it).
bool listening(std::uint16_t port) {
    asio::io_context elsewhere;
    asio::ip::tcp::socket dial(elsewhere);
    std::error_code error;
    dial.connect(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), port), error);
    return !error;
}

// A port nothing listens on right now.
std::uint16_t freePort() {
    asio::io_context elsewhere;
    asio::ip::tcp::acceptor probe(elsewhere, asio::ip::tcp::endpoint(asio::ip::address_v4::any(), 0));
    return probe.local_endpoint().port();
}

// The thread that destroys the listener leaves its socket alone, since an
// accept may be running on the strand at that moment: the socket is closed,
// and a start still queued comes to nothing, only once the strand runs.
TEST(LanTCPListenerTest, DestroyingItLeavesTheSocketToItsStrand) {
    struct Case {
        const char* name;
        bool opened;  // the start's open ran before the listener went
    };
    const Case cases[] = {{"while its accept waits", true}, {"while its open is still queued", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        asio::io_context io;
        auto clock = std::make_shared<testing::ManualClock>();
        auto listener = std::make_shared<LanTCPListener>(io.get_executor(), clock);
        int failures = 0;
        const std::uint16_t port = freePort();
        listener->start(port, [](std::shared_ptr<ChannelTransport>) {}, [&] { ++failures; });
        if (c.opened) {
            drain(io);
            ASSERT_EQ(listener->boundPort(), port);
        }
        listener.reset();
        EXPECT_EQ(listening(port), c.opened) << "the destroying thread closed the socket itself";
        drain(io);
        EXPECT_FALSE(listening(port));
        EXPECT_EQ(failures, 0);
    }
}

// The descriptor of this process's socket listening on `port`, or -1.
int listeningDescriptor(std::uint16_t port) {
    for (int fd = 0; fd < 4096; ++fd) {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) continue;
        if (address.sin_family != AF_INET || ntohs(address.sin_port) != port) continue;
        int accepting = 0;
        socklen_t size = sizeof accepting;
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &size) == 0 && accepting != 0) return fd;
    }
    return -1;
}

// Work run by hand, one piece at a time, beside an io_context that keeps
// the sockets' reactor: a strand made on it queues its turns here instead of
// running them at once, so a test can act between an event reaching the
// strand and the strand taking it.
class HandQueue {
public:
    explicit HandQueue(asio::io_context& io) : io_(&io) {}

    class Executor {
    public:
        explicit Executor(HandQueue& queue) noexcept : queue_(&queue) {}
        asio::execution_context& query(asio::execution::context_t) const noexcept { return *queue_->io_; }
        static constexpr asio::execution::blocking_t query(asio::execution::blocking_t) noexcept {
            return asio::execution::blocking.never;
        }
        Executor require(asio::execution::blocking_t::never_t) const noexcept { return *this; }
        template <class Function>
        void execute(Function&& function) const {
            auto work = std::make_shared<std::decay_t<Function>>(std::forward<Function>(function));
            queue_->work_.push_back([work] { std::move (*work)(); });
        }
        friend bool operator==(const Executor& a, const Executor& b) noexcept { return a.queue_ == b.queue_; }

    private:
        HandQueue* queue_;
    };

    Executor executor() noexcept { return Executor(*this); }
    std::size_t queued() const noexcept { return work_.size(); }
    // The io_context's ready events only: what they hand on waits here.
    void events() {
        io_->restart();
        io_->poll();
    }
    // Events and queued work until neither has anything left.
    void drain() {
        for (;;) {
            events();
            if (work_.empty()) return;
            while (!work_.empty()) {
                auto next = std::move(work_.front());
                work_.pop_front();
                next();
            }
        }
    }

private:
    asio::io_context* io_;
    std::deque<std::function<void()>> work_;
};

// The socket stops listening under a pending accept, and the accept's failure
// has reached the strand, not yet run there, when the listener is stopped or
// started again: the run let go reports nothing; a run still wanted does.
TEST(LanTCPListenerTest, AListenerFailureOfARunLetGoIsNotReported) {
    struct Case {
        const char* name;
        std::function<void(LanTCPListener&, LanListener::Failed)> meanwhile;
        int reported;
    };
    const std::vector<Case> cases = {
        {"stopped", [](LanTCPListener& l, LanListener::Failed) { l.stop(); }, 0},
        {"started again",
         [](LanTCPListener& l, LanListener::Failed failed) {
             l.start(0, [](std::shared_ptr<ChannelTransport>) {}, std::move(failed));
         },
         0},
        {"still wanted", [](LanTCPListener&, LanListener::Failed) {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        asio::io_context io;
        HandQueue hand(io);
        auto clock = std::make_shared<testing::ManualClock>();
        auto listener = std::make_shared<LanTCPListener>(hand.executor(), clock);
        int failures = 0;
        const auto failed = [&] { ++failures; };
        listener->start(0, [](std::shared_ptr<ChannelTransport>) {}, failed);
        hand.drain();
        const int fd = listeningDescriptor(listener->boundPort());
        ASSERT_GE(fd, 0);
        // A listening socket shut down for reading stops listening: the
        // accept waiting on it fails with EINVAL.
        ASSERT_EQ(::shutdown(fd, SHUT_RD), 0);
        hand.events();
        ASSERT_EQ(hand.queued(), 1u) << "the failed accept waits for the strand";
        ASSERT_EQ(failures, 0);
        c.meanwhile(*listener, failed);
        hand.drain();
        EXPECT_EQ(failures, c.reported);
        listener->stop();
        hand.drain();
    }
}

// Takes every descriptor the process may still open, under a soft limit
// lowered just above the ones in use, until released.
class DescriptorsTaken {
public:
    DescriptorsTaken() {
        if (::getrlimit(RLIMIT_NOFILE, &before_) != 0) return;
        const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (lowest < 0) return;
        ::close(lowest);
        rlimit lowered = before_;
        lowered.rlim_cur = std::min<rlim_t>(before_.rlim_cur, static_cast<rlim_t>(lowest) + 32);
        if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) return;
        lowered_ = true;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken_.push_back(fd);
        full_ = errno == EMFILE;
    }
    ~DescriptorsTaken() { release(); }
    DescriptorsTaken(const DescriptorsTaken&) = delete;
    DescriptorsTaken& operator=(const DescriptorsTaken&) = delete;

    bool full() const { return full_; }
    void release() {
        for (int fd : taken_) ::close(fd);
        taken_.clear();
        if (lowered_) ::setrlimit(RLIMIT_NOFILE, &before_);
        lowered_ = false;
    }

private:
    rlimit before_{};
    bool lowered_ = false;
    bool full_ = false;
    std::vector<int> taken_;
};

// Out of descriptors, accept fails for every waiting connection; that is no
// failure of the listener, which keeps the switch on, pauses on its clock and
// takes the connection once descriptors are free again.
TEST(LanTCPListenerTest, RunningOutOfDescriptorsDoesNotStopListening) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' runtime opens descriptors of its own to check memory
    // while the program runs; with none left it reports faults that are not
    // there. The normal build runs this test.
    GTEST_SKIP() << "the sanitizers need descriptors of their own";
#endif
    asio::io_context io;
    auto clock = std::make_shared<testing::ManualClock>();
    auto listener = std::make_shared<LanTCPListener>(io.get_executor(), clock);
    std::vector<std::shared_ptr<ChannelTransport>> handed;
    int failures = 0;
    listener->start(0, [&](std::shared_ptr<ChannelTransport> t) { handed.push_back(std::move(t)); }, [&] { ++failures; });
    drain(io);
    const std::uint16_t port = listener->boundPort();
    ASSERT_NE(port, 0);
    // The client's socket exists before the descriptors run out.
    asio::ip::tcp::socket client(io);
    client.open(asio::ip::tcp::v4());
    std::optional<std::error_code> connected;
    {
        DescriptorsTaken taken;
        ASSERT_TRUE(taken.full());
        client.async_connect({asio::ip::make_address_v4("127.0.0.1"), port},
                             [&](const std::error_code& ec) { connected = ec; });
        for (int i = 0; i < 200 && (!connected || clock->sleeping() == 0); ++i) {
            io.run_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(connected);
        EXPECT_FALSE(*connected);
        // Refused for want of a descriptor, the listener waits on its clock.
        EXPECT_EQ(clock->sleeping(), 1u);
        EXPECT_TRUE(handed.empty());
        EXPECT_EQ(failures, 0);
        // Still short of descriptors after the pause: it waits again.
        clock->advance(100'000'000);
        for (int i = 0; i < 200 && clock->sleeping() == 0; ++i) io.run_for(std::chrono::milliseconds(5));
        EXPECT_EQ(clock->sleeping(), 1u);
        EXPECT_TRUE(handed.empty());
        EXPECT_EQ(failures, 0);
    }
    // Nothing is accepted before the pause ends.
    io.run_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(handed.empty());
    clock->advance(100'000'000);
    for (int i = 0; i < 200 && handed.empty(); ++i) io.run_for(std::chrono::milliseconds(5));
    EXPECT_EQ(handed.size(), 1u);
    EXPECT_EQ(failures, 0);
    for (const auto& t : handed) t->close();
    std::error_code ignored;
    client.close(ignored);
    listener->stop();
    drain(io);
}

TEST(LanAddressTest, PickTakesOnlyAPrivateAddressOnTheWifiInterface) {
    using Entries = std::vector<LanAddress::Entry>;
    struct Case {
        std::string name;
        Entries entries;
        std::optional<std::string> picked;
    };
    const std::vector<Case> cases = {
        {"wifi first", {{"en0", "192.168.1.20"}, {"en1", "10.0.0.5"}}, "192.168.1.20"},
        {"wifi second", {{"en1", "10.0.0.5"}, {"en0", "192.168.1.20"}}, "192.168.1.20"},
        {"only another", {{"en1", "10.0.0.5"}}, std::nullopt},
        {"public on wifi", {{"en0", "8.8.8.8"}}, std::nullopt},
        {"loopback named en0", {{"en0", "127.0.0.1"}}, std::nullopt},
        {"public then private", {{"en0", "8.8.8.8"}, {"en0", "172.20.1.1"}}, "172.20.1.1"},
        {"none", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LanAddress::pick(c.entries), c.picked);
    }
}

TEST(LanAddressTest, TheWifiInterfaceIsCalledEn0) {
    using Entries = std::vector<LanAddress::Entry>;
    const Entries raw = {{"eth0", "10.0.0.5"}, {"wlp2s0", "192.168.1.20"}, {"wlan1", "192.168.2.2"}};
    const auto wireless = [](const std::string& name) { return name.starts_with("wl"); };
    EXPECT_EQ(LanAddress::pick(LanAddress::labelled(raw, wireless, "")), "192.168.1.20");
    EXPECT_EQ(LanAddress::pick(LanAddress::labelled(raw, wireless, "wlan1")), "192.168.2.2");
    EXPECT_EQ(LanAddress::pick(LanAddress::labelled(raw, wireless, "eth0")), "10.0.0.5");
    EXPECT_EQ(LanAddress::pick(LanAddress::labelled(raw, [](const std::string&) { return false; }, "")), std::nullopt);
    // A wired interface that happens to be called en0 is not the Wi-Fi one.
    const Entries wired = {{"en0", "10.0.0.9"}, {"wlan0", "192.168.5.5"}};
    EXPECT_EQ(LanAddress::pick(LanAddress::labelled(wired, wireless, "")), "192.168.5.5");
    for (const auto& [name, address] : LanAddress::interfaces()) {
        EXPECT_FALSE(address.starts_with("127.")) << name;
    }
}

}  // namespace
}  // namespace qel
