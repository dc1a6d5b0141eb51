/*
 * Gives each chats error a fixed text and lets a command handler reach its core through a weak
 * pointer. A handler that outlives the core gets superseded instead of keeping the core alive.
 */
#include "QELMessaging/core/ChatsCommand.h"

namespace qel {

const char* ChatsError::what() const noexcept {
    switch (code_) {
    case Code::locked:
        return "no open account";
    case Code::unavailable:
        return "not possible now";
    case Code::unknownLogin:
        return "login does not satisfy the login rule";
    case Code::invalidFingerprint:
        return "fingerprint is not 64 hexadecimal digits";
    case Code::developerKey:
        return "developer key";
    case Code::superseded:
        return "superseded";
    }
    return "chats error";
}

asio::awaitable<void> ChatsCommandContext::check() const {
    // The locked pointer stays in the coroutine frame, so the core lives until the awaited check
    // has ended.
    std::shared_ptr<ChatCommandGate> core = core_.lock();
    if (!core) throw ChatsError(ChatsError::Code::superseded);
    auto op = core->checkChatCommand(id_);
    co_await std::move(op);
}

asio::awaitable<void> ChatsCommandContext::commitVoid(std::function<void()> body) const {
    std::shared_ptr<ChatCommandGate> core = core_.lock();
    if (!core) throw ChatsError(ChatsError::Code::superseded);
    auto op = core->commitChatCommand(id_, std::move(body));
    co_await std::move(op);
}

}  // namespace qel
