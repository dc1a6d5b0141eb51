#pragma once

#include "QELAccountKeys/LocalAccountExit.h"
#include "QELActor/Actor.h"
#include "QELMessaging/chats/ChatsValues.h"
#include "QELMessaging/core/MessagingCore.h"

#include <QObject>

#include <asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>

namespace qel {

// The observable chats model the screens bind to. Lives on the main thread
// and publishes one ChatsSnapshot, which never goes back to a lower
// revision; every operation hops to the core and back. Its awaitables run
// on the main thread (MainExecutor).
class ChatsState : public QObject, public std::enable_shared_from_this<ChatsState> {
    Q_OBJECT

public:
    // A model following the core's snapshots from now on; the following
    // ends when the model goes.
    static std::shared_ptr<ChatsState> make(std::shared_ptr<MessagingCore> core);
    // The core's shared model: the live one, or a new one stored weakly.
    static asio::awaitable<std::shared_ptr<ChatsState>> shared(std::shared_ptr<MessagingCore> core);
    ~ChatsState() override;

    const ChatsSnapshot& value() const noexcept { return value_; }
    const std::shared_ptr<MessagingCore>& core() const noexcept { return core_; }
    // Publishes `snapshot` unless its revision is lower than the value's;
    // whether it was published.
    bool offer(ChatsSnapshot snapshot);

    // Brings the value up to date and returns it.
    asio::awaitable<ChatsSnapshot> snapshot();
    asio::awaitable<std::shared_ptr<ChatsUpdates>> updates();
    asio::awaitable<std::shared_ptr<ChatEventStream>> events();
    asio::awaitable<void> refresh();
    asio::awaitable<ChatsPage> messages(std::string chat, std::optional<MessageCursor> before);
    asio::awaitable<void> openChat(std::string login);
    asio::awaitable<Bytes> sendText(std::string chat, std::string text);
    asio::awaitable<void> retry(Bytes id);
    asio::awaitable<void> cancelQueued(Bytes id);
    asio::awaitable<void> markRead(std::string chat);
    asio::awaitable<void> trustNewKey(std::string login, std::string fingerprint);
    asio::awaitable<void> distrustKey(std::string login, std::string fingerprint);
    asio::awaitable<void> lock();
    asio::awaitable<void> unlock();
    asio::awaitable<void> retryConnection();
    asio::awaitable<void> sceneActive();
    asio::awaitable<void> enterBackground();
    asio::awaitable<void> backgroundCheck();
    asio::awaitable<LocalExitReport> signOut(bool eraseHistory);

Q_SIGNALS:
    void valueChanged();

private:
    explicit ChatsState(std::shared_ptr<MessagingCore> core);
    void startObserving();

    std::shared_ptr<MessagingCore> core_;
    ChatsSnapshot value_;
    BackgroundTask observation_;
};

}  // namespace qel
