#pragma once

// The stream of call snapshots one watcher follows: the newest undelivered
// snapshot of the mailbox's current call, none for no call.

#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"

#include <asio/awaitable.hpp>

#include <memory>
#include <optional>

namespace qel {

class ClassicVoiceStream {
public:
    virtual ~ClassicVoiceStream() = default;
    // The next element (none inside: no call), or nothing once the stream ended.
    virtual asio::awaitable<std::optional<std::optional<ClassicVoiceSnapshot>>> next() = 0;
};

// A mailbox's own stream, taken on its actor.
class ClassicMailboxVoiceStream final : public ClassicVoiceStream {
public:
    explicit ClassicMailboxVoiceStream(std::shared_ptr<ClassicVoiceUpdates> updates) : updates_(std::move(updates)) {}
    asio::awaitable<std::optional<std::optional<ClassicVoiceSnapshot>>> next() override {
        auto op = updates_->next();
        co_return co_await std::move(op);
    }

private:
    std::shared_ptr<ClassicVoiceUpdates> updates_;
};

}  // namespace qel
