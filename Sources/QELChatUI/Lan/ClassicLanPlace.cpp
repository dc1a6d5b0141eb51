/*
 * Runs the LAN link's networking on one io_context thread and its file work on a separate
 * one-thread pool, both held by Runtime. The links, the listener and the executor handed out all
 * refer to that one context, and links and listener share its clock, so the runtime has to outlive
 * their use of it. Opening the store, reading the Wi-Fi address and keeping the accept switch go
 * around the runtime.
 */
#include "QELChatUI/Lan/ClassicLanPlace.h"

#include "QELClassicAccount/Lan/LanTCP.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include <QSettings>

#include <chrono>
#include <thread>

namespace qel {

struct ClassicLanSystemPlace::Runtime {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    // A transfer's file reads and writes, off the link's strand.
    asio::thread_pool files{1};
    std::shared_ptr<SystemChannelClock> clock = std::make_shared<SystemChannelClock>();
    // Declared last because it enters io.run() at once: the context and its work guard must exist
    // by then, and without the guard run() would return as soon as nothing is queued.
    std::thread thread{[this] { io.run(); }};

    // The context is stopped before the join, so the thread leaves run() even with handlers still
    // queued; those are not run. files.join() then waits for file work already posted.
    ~Runtime() {
        work.reset();
        io.stop();
        if (thread.joinable()) thread.join();
        files.join();
    }
};

ClassicLanSystemPlace::ClassicLanSystemPlace() : runtime_(std::make_unique<Runtime>()) {}

// Defined here, where Runtime is complete, as the unique_ptr needs that to delete it.
ClassicLanSystemPlace::~ClassicLanSystemPlace() = default;

std::shared_ptr<LanStore> ClassicLanSystemPlace::openStore() { return LanStore::standard(); }

std::shared_ptr<LanLink> ClassicLanSystemPlace::makeLink(std::shared_ptr<LanStore> store, const LanIdentity& identity,
                                                         LanLink::Events events) {
    asio::any_io_executor executor = runtime_->io.get_executor();
    LanLink::Parts parts{std::move(store),
                         identity,
                         runtime_->clock,
                         [] {
                             return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                  std::chrono::system_clock::now().time_since_epoch())
                                                                  .count());
                         },
                         [executor](std::string host,
                                    std::uint16_t port) -> asio::awaitable<std::shared_ptr<ChannelTransport>> {
                             auto dialling = LanTCPStream::connect(executor, host, port, std::chrono::seconds(15));
                             co_return co_await std::move(dialling);
                         },
                         std::move(events)};
    parts.files = runtime_->files.get_executor();
    return LanLink::make(executor, std::move(parts));
}

std::shared_ptr<LanListener> ClassicLanSystemPlace::makeListener() {
    return std::make_shared<LanTCPListener>(runtime_->io.get_executor(), runtime_->clock);
}

asio::any_io_executor ClassicLanSystemPlace::executor() { return runtime_->io.get_executor(); }

std::optional<std::string> ClassicLanSystemPlace::wifiAddress() { return LanAddress::wifiIPv4(); }

std::optional<bool> ClassicLanSystemPlace::storedAccepting() {
    QSettings settings;
    const QVariant value = settings.value(QString::fromLatin1(acceptingKey));
    // A key never written reads as an invalid QVariant, which keeps "never chosen" apart from a
    // stored false.
    if (!value.isValid()) return std::nullopt;
    return value.toBool();
}

void ClassicLanSystemPlace::storeAccepting(bool on) {
    QSettings settings;
    settings.setValue(QString::fromLatin1(acceptingKey), on);
}

}  // namespace qel
