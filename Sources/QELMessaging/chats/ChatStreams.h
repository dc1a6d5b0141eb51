#pragma once

#include "QELActor/Actor.h"
#include "QELMessaging/chats/ChatsValues.h"

#include <asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace qel {

// The state one update stream's two ends share; any thread.
struct ChatsUpdatesState {
    std::mutex lock;
    // The newest snapshot the reader has not taken: a newer one replaces it.
    std::optional<ChatsSnapshot> buffered;
    bool finished = false;
    Continuation<std::optional<ChatsSnapshot>> waiter;
};

// The producing end: never blocks, keeps only the newest snapshot.
class ChatsUpdateSink {
public:
    explicit ChatsUpdateSink(std::shared_ptr<ChatsUpdatesState> state) : state_(std::move(state)) {}

    // Hands the snapshot to a waiting reader, or keeps it in place of the
    // one not taken yet. Nothing after finish().
    void yield(ChatsSnapshot snapshot) const;
    // The reader gets what is buffered, then the end.
    void finish() const;

private:
    std::shared_ptr<ChatsUpdatesState> state_;
};

// The reading end of one subscriber: the snapshot at subscription, then the
// newest after every change. Dropping it ends the subscription.
class ChatsUpdates {
public:
    ChatsUpdates(std::shared_ptr<ChatsUpdatesState> state, std::function<void()> onDrop)
        : state_(std::move(state)), onDrop_(std::move(onDrop)) {}
    ~ChatsUpdates();
    ChatsUpdates(const ChatsUpdates&) = delete;
    ChatsUpdates& operator=(const ChatsUpdates&) = delete;

    // The next snapshot, or nothing once the stream has ended. One read at a
    // time; a cancelled read fails with operation_aborted.
    asio::awaitable<std::optional<ChatsSnapshot>> next();

private:
    std::shared_ptr<ChatsUpdatesState> state_;
    std::function<void()> onDrop_;
};

}  // namespace qel
