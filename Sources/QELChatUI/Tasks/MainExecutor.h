#pragma once

// An asio executor that runs its work on the Qt main thread, through the
// event loop of the application object. Coroutines spawned on it (with
// BackgroundTask::spawn or asio::co_spawn) run their steps on the main
// thread; awaiting an actor's operation hops to the actor's strand and comes
// back here, queued, because actor operations resume on their caller's
// executor. Work posted after the application object is gone is dropped.

#include <asio/execution.hpp>
#include <asio/execution_context.hpp>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <memory>
#include <utility>

namespace qel {

class MainExecutor {
public:
    MainExecutor() noexcept = default;

    // The one execution context every main-thread executor belongs to.
    static asio::execution_context& context() noexcept {
        static asio::execution_context shared;
        return shared;
    }

    asio::execution_context& query(asio::execution::context_t) const noexcept { return context(); }
    static constexpr asio::execution::blocking_t query(asio::execution::blocking_t) noexcept {
        return asio::execution::blocking.never;
    }
    MainExecutor require(asio::execution::blocking_t::never_t) const noexcept { return *this; }

    template <class Function>
    void execute(Function&& function) const {
        auto work = std::make_shared<std::decay_t<Function>>(std::forward<Function>(function));
        QCoreApplication* application = QCoreApplication::instance();
        if (application == nullptr) return;
        QMetaObject::invokeMethod(application, [work]() mutable { std::move (*work)(); }, Qt::QueuedConnection);
    }

    friend bool operator==(const MainExecutor&, const MainExecutor&) noexcept { return true; }
    friend bool operator!=(const MainExecutor&, const MainExecutor&) noexcept { return false; }
};

static_assert(asio::execution::is_executor<MainExecutor>::value);

}  // namespace qel
