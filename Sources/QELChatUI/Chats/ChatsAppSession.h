#pragma once

#include "QELChatUI/Chats/ChatsState.h"
#include "QELChatUI/Model/ChatBackgroundTime.h"
#include "QELMessaging/core/CoreTask.h"
#include "QELMessaging/core/MessagingCore.h"

#include <QObject>

#include <cstdint>
#include <memory>

namespace qel {

// The app-side owner of one messaging core: turns the scene's life (active,
// background, an explicit lock or unlock) into the core's screen access
// with rising revisions, holds background time while the core closes down,
// and publishes the chats model and whether the screen must stay locked.
// Every close waits for the one before, every open for the latest close,
// and a step whose revision was overtaken does nothing. Main thread only.
class ChatsAppSession : public QObject, public std::enable_shared_from_this<ChatsAppSession> {
    Q_OBJECT

public:
    static std::shared_ptr<ChatsAppSession> make(std::shared_ptr<MessagingCore> core);

    const std::shared_ptr<ChatsState>& state() const noexcept { return state_; }
    bool accessLocked() const noexcept { return accessLocked_; }
    std::uint64_t revision() const noexcept { return revision_; }
    // The latest opening or closing step; done when the session has settled.
    const CoreTask& transition() const noexcept { return transition_; }

    // Makes sure state() holds the core's chats model.
    asio::awaitable<void> prepare();
    void becameActive();
    void enteredBackground(ChatBackgroundTime* time);
    void lock();
    void unlock();

Q_SIGNALS:
    void stateChanged();
    void accessLockedChanged();

private:
    // One close's background time, ended exactly once.
    struct ClosingTime {
        std::optional<ChatBackgroundTime::Action> release;
        bool finished = false;
        void finish() {
            if (finished) return;
            finished = true;
            auto action = std::move(release);
            release.reset();
            if (action && *action) (*action)();
        }
    };

    explicit ChatsAppSession(std::shared_ptr<MessagingCore> core) : core_(std::move(core)) {}
    void open();
    void close(bool background, ChatBackgroundTime* time);
    void setAccessLocked(bool locked);

    std::shared_ptr<ChatsState> state_;
    bool accessLocked_ = true;
    std::shared_ptr<MessagingCore> core_;
    bool foreground_ = false;
    bool inBackground_ = false;
    bool needsExplicitUnlock_ = false;
    std::uint64_t revision_ = 0;
    CoreTask closing_;
    CoreTask transition_;
};

}  // namespace qel
