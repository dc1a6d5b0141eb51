#pragma once

// The account actor against a real qel-stand over loopback TLS: the stand in
// a state folder that outlives its process (so it can be killed and started
// again), the classic connect trusting the stand's CA through SSL_CERT_FILE,
// channels that note every request the account sends, and a probe link that
// speaks to the stand directly.

#include "AccountTestSupport.h"
#include "StandProcess.h"

#include "QELAccountTLS/Configuration.h"

#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qel::testing {

// The operations the account sent, over every connection it opened.
class SentOps {
public:
    void add(const std::string& op) {
        std::lock_guard hold(lock_);
        ops_.push_back(op);
    }
    std::vector<std::string> all() const {
        std::lock_guard hold(lock_);
        return ops_;
    }
    std::size_t count(const std::string& op) const {
        std::lock_guard hold(lock_);
        return static_cast<std::size_t>(std::count(ops_.begin(), ops_.end(), op));
    }
    void clear() {
        std::lock_guard hold(lock_);
        ops_.clear();
    }
    // One answered (or failed) request: the replies to others that came
    // while it waited, and how long it waited.
    struct Trip {
        std::string op;
        std::size_t othersAnswered = 0;
        double seconds = 0;
    };
    std::size_t answered() const {
        std::lock_guard hold(lock_);
        return answered_;
    }
    void answer(Trip trip) {
        std::lock_guard hold(lock_);
        ++answered_;
        trips_.push_back(std::move(trip));
    }
    std::vector<Trip> trips() const {
        std::lock_guard hold(lock_);
        return trips_;
    }
    // Runs just before each connection is opened (set while nothing runs).
    std::function<void()> beforeConnect;

private:
    mutable std::mutex lock_;
    std::vector<std::string> ops_;
    std::size_t answered_ = 0;
    std::vector<Trip> trips_;
};

// Passes everything to the real channel and notes each request's operation.
class NotingChannel final : public ServersChannel {
public:
    NotingChannel(std::shared_ptr<ServersChannel> inner, std::shared_ptr<SentOps> sent)
        : inner_(std::move(inner)), sent_(std::move(sent)) {}
    std::shared_ptr<EventBuffer> events() const override { return inner_->events(); }
    asio::awaitable<Reply> request(ChannelRequest request, std::optional<Bytes> body, std::int64_t limit,
                                   ChannelPriority priority) override {
        const std::string name = request.op();
        sent_->add(name);
        const std::size_t before = sent_->answered();
        const auto start = std::chrono::steady_clock::now();
        auto note = [&] {
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            sent_->answer({name, sent_->answered() - before, took.count()});
        };
        auto op = inner_->request(std::move(request), std::move(body), limit, priority);
        std::optional<Reply> reply;
        try {
            reply = co_await std::move(op);
        } catch (...) {
            note();
            throw;
        }
        note();
        co_return std::move(*reply);
    }
    using ServersChannel::request;
    void close() override { inner_->close(); }

private:
    std::shared_ptr<ServersChannel> inner_;
    std::shared_ptr<SentOps> sent_;
};

// One qel-stand on 127.0.0.1 with an ephemeral port and a state folder of
// its own; kill() and start() keep the folder (the CA, the leaf and the pin
// stay the same; the port changes).
class LiveStand {
public:
    explicit LiveStand(std::vector<std::string> arguments = {"--test-mode"}) : arguments_(std::move(arguments)) {
        start();
    }

    // Started again after kill(), it listens on the port it had, as a
    // restarted server would; while it is away that port refuses.
    void start() {
        std::vector<std::string> arguments = arguments_;
        if (port_ > 0) {
            arguments.push_back("--listen");
            arguments.push_back("127.0.0.1:" + std::to_string(port_));
        }
        process_ = std::make_unique<StandProcess>(arguments, "127.0.0.1", state_.path());
        port_ = process_->port();
        pin_ = process_->pin();
        // The classic connect trusts OpenSSL's default store, which this extends.
        ::setenv("SSL_CERT_FILE", (state_.path() / "ca.pem").c_str(), 1);
    }
    // kill -9: no chance to finish anything.
    void kill() {
        const pid_t pid = process_->pid();
        ::kill(pid, SIGKILL);
        process_.reset();
    }

    int port() const { return port_; }
    std::string pin() const { return pin_; }
    Bytes ca() const { return bytesOf(process_->caPEM()); }
    const std::filesystem::path& state() const { return state_.path(); }

    ClassicServerSettings settings() const {
        ClassicServerSettings out;
        out.host = "127.0.0.1";
        out.pin = pin();
        out.serverPort = port();
        return out;
    }

    // The classic connect to wherever the stand listens now; the channels
    // note what is sent on them.
    ClassicConnect connect(asio::any_io_executor executor, std::shared_ptr<SentOps> sent) const {
        return [this, executor, sent]() -> asio::awaitable<ClassicLink> {
            if (sent->beforeConnect) sent->beforeConnect();
            ClassicConnect real = classicConnect(executor, settings());
            auto opening = real();
            ClassicLink link = co_await std::move(opening);
            link.channel = std::make_shared<NotingChannel>(link.channel, sent);
            co_return link;
        };
    }

    // A link of the test's own, trusting the stand's CA directly.
    ClassicLink probe(asio::io_context& io) const {
        AccountTLSConfiguration configuration("127.0.0.1", port(), AccountTLSTrust::customPEM(ca()), {pin()}, 15, 15,
                                              std::nullopt, false, false);
        auto executor = io.get_executor();
        return runToEnd(io, [executor, configuration]() mutable -> asio::awaitable<ClassicLink> {
            auto opening = ClassicLink::open(executor, std::move(configuration));
            co_return co_await std::move(opening);
        });
    }

private:
    TempDir state_;
    std::vector<std::string> arguments_;
    std::unique_ptr<StandProcess> process_;
    int port_ = 0;
    std::string pin_;
};

// One request on a probe link; the refusal code when refused.
struct ProbeAnswer {
    std::optional<Reply> reply;
    std::string refused;
};

inline ProbeAnswer ask(asio::io_context& io, const ClassicLink& link, std::string op,
                       CanonicalValue::Object fields = {}, std::optional<Bytes> body = std::nullopt,
                       std::int64_t limit = 262144) {
    auto channel = link.channel;
    ProbeAnswer answer;
    try {
        answer.reply = runToEnd(io, [channel, op, fields, body, limit]() mutable -> asio::awaitable<Reply> {
            ChannelRequest request(op, std::move(fields));
            auto sending = channel->request(std::move(request), std::move(body), limit, ChannelPriority::service);
            co_return co_await std::move(sending);
        });
    } catch (const ChannelError& e) {
        if (e.code() != ChannelError::Code::refused || !e.refusal()) throw;
        answer.refused = e.refusal()->code;
    }
    return answer;
}

// Scripts the stand through a probe: test_stall / test_drop of the next request of `op`.
inline void script(asio::io_context& io, const LiveStand& stand, const std::string& kind, const std::string& op) {
    const ClassicLink link = stand.probe(io);
    const ProbeAnswer answer = ask(io, link, kind, {{"op", CanonicalValue(op)}, {"count", CanonicalValue(1)}});
    link.channel->close();
    ASSERT_TRUE(answer.reply) << kind << " " << op << ": " << answer.refused;
}

// One device against the live stand: its own folder, in-memory keychain and
// actor, the process's scrypt pool unless given one.
struct LiveDevice {
    LiveDevice(asio::io_context& io, const LiveStand& stand, std::shared_ptr<ClassicFiles> disk = nullptr,
               std::shared_ptr<ClassicKeyWork> work = nullptr)
        : keyWork(std::move(work)), io_(io) {
        files = disk ? std::move(disk) : std::make_shared<DiskClassicFiles>();
        account = make(stand, files);
    }
    ~LiveDevice() { runToEnd(io_, account->lock()); }
    LiveDevice(const LiveDevice&) = delete;
    LiveDevice& operator=(const LiveDevice&) = delete;

    std::filesystem::path root() const { return dir.path() / "root"; }
    ClassicLocal local(std::shared_ptr<ClassicFiles> disk) const {
        return ClassicLocal(root(), keychain, "org.qel.ios.classic.test.7443",
                            std::make_shared<FileInstallMarker>(root() / "installed", std::vector<std::filesystem::path>{}),
                            std::move(disk));
    }
    // A new actor on the same folder and keychain: the application started again.
    std::shared_ptr<ClassicAccount> make(const LiveStand& stand, std::shared_ptr<ClassicFiles> disk) {
        ClassicAccount::Services services{clock, keyWork, nullptr};
        return ClassicAccount::create(io_.get_executor(), local(std::move(disk)), false, std::nullopt,
                                      stand.connect(io_.get_executor(), sent), services);
    }
    void restart(const LiveStand& stand, std::shared_ptr<ClassicFiles> disk = nullptr) {
        runToEnd(io_, account->lock());
        files = disk ? std::move(disk) : std::make_shared<DiskClassicFiles>();
        account = make(stand, files);
    }
    // The device token saved for the current login.
    Bytes token() const { return account->local().deviceToken(*account->local().current()); }

    TempDir dir;
    std::shared_ptr<test::MemoryKeychain> keychain = std::make_shared<test::MemoryKeychain>();
    std::shared_ptr<ClassicFiles> files;
    std::shared_ptr<FakeAccountClock> clock = std::make_shared<FakeAccountClock>();
    std::shared_ptr<SentOps> sent = std::make_shared<SentOps>();
    std::shared_ptr<ClassicKeyWork> keyWork;
    std::shared_ptr<ClassicAccount> account;

private:
    asio::io_context& io_;
};

}  // namespace qel::testing
