#pragma once

// A messaging core over scripted servers whose strand runs on a thread of
// its own, as the app runs it, for the chats model and the screens over it
// on the Qt main thread.

#include "QELChatUI/Tasks/MainExecutor.h"

#include "QtWait.h"
#include "core/CoreFixtures.h"

#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace qel::test {

class LiveChatsCore {
public:
    // `script` sets up the servers before the core is made.
    explicit LiveChatsCore(const std::function<void(CoreHarness&)>& script = {}) {
        if (script) script(h);
        h.build();
        worker_ = std::thread([this] {
            auto guard = asio::make_work_guard(h.io);
            h.io.run();
        });
    }
    ~LiveChatsCore() {
        auto done = std::make_shared<bool>(false);
        auto core = h.core;
        auto body = [core, done]() -> asio::awaitable<void> {
            auto stopping = core->shutdown();
            co_await std::move(stopping);
            *done = true;
        };
        CoreTask::spawn(MainExecutor{}, body);
        waitUntil([done] { return *done; });
        drainEvents();
        h.io.stop();
        worker_.join();
    }
    LiveChatsCore(const LiveChatsCore&) = delete;
    LiveChatsCore& operator=(const LiveChatsCore&) = delete;

    // Starts the core as an active scene does.
    void activate() {
        auto core = h.core;
        CoreTask::spawn(MainExecutor{}, [core]() -> asio::awaitable<void> {
            auto activating = core->sceneActive();
            co_await std::move(activating);
        });
    }
    // Reads the scripted parts on the core's strand, where they change.
    template <class T>
    T onCore(std::function<T()> read) {
        auto result = std::make_shared<std::optional<T>>();
        auto core = h.core;
        CoreTask::spawn(MainExecutor{}, [core, read, result]() -> asio::awaitable<void> {
            auto reading = onStrand(core->strand(), [read]() -> asio::awaitable<T> { co_return read(); });
            *result = co_await std::move(reading);
        });
        waitUntil([result] { return result->has_value(); });
        return result->value_or(T{});
    }
    // Keeps the core's thread from running anything until it is gone, so
    // that what the main thread starts meanwhile waits for the core.
    class Hold {
    public:
        explicit Hold(asio::io_context& io) {
            auto released = release_.get_future().share();
            asio::post(io, [released] { released.wait(); });
        }
        ~Hold() { release_.set_value(); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        std::promise<void> release_;
    };
    std::unique_ptr<Hold> hold() { return std::make_unique<Hold>(h.io); }

    std::size_t dialled() {
        auto opener = h.opener;
        return onCore<std::size_t>([opener] { return opener->dialled.size(); });
    }

    CoreHarness h;

private:
    std::thread worker_;
};

}  // namespace qel::test
