/*
 * Connects the mailbox's abstract seams to the account session, the system's clocks and the chat
 * store. The account and store methods hold no logic of their own: each starts the matching
 * operation, awaits it and lets its result or exception pass through unchanged. The clock reads
 * wall time for timestamps but sleeps on a steady timer.
 */
#include "QELClassicMessaging/Mailbox/ClassicMailboxSeams.h"

#include <asio/cancellation_state.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <system_error>

namespace qel {

asio::awaitable<UUID> LiveMailboxAccount::currentSession() {
    auto op = account_->session();
    const ClassicSession session = co_await std::move(op);
    co_return session.id;
}

asio::awaitable<void> LiveMailboxAccount::vaultAccess(UUID session, VaultBody body) {
    // The body moves into the closure, which moves into the account call, so it does not depend on
    // this frame's parameter.
    auto inner = [body = std::move(body)](ByteView vault, const std::shared_ptr<VaultBorrow>& borrow) {
        body(vault, borrow);
    };
    auto op = account_->withVaultAuthorization(session, std::move(inner));
    co_await std::move(op);
}

asio::awaitable<void> LiveMailboxAccount::updateVault(UUID session, VaultChange change) {
    auto op = account_->updateVault(session, std::move(change));
    co_await std::move(op);
}

// Wall time can jump when the system clock is set. Measured spans may therefore shrink or turn
// negative, which sleep() does not suffer from.
std::int64_t SystemMailboxClock::nowMS() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

asio::awaitable<void> SystemMailboxClock::sleep(std::int64_t milliseconds) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    // A negative delay, such as a deadline 5 ms in the past giving -5, becomes 0 and the timer
    // expires at once.
    timer.expires_after(std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds));
    co_await timer.async_wait(asio::use_awaitable);
    // A timer that has already expired completes without an error even if cancellation arrives
    // before the coroutine resumes. Checking the state turns that case into the same exception as
    // an interrupted wait.
    const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none) throw std::system_error(asio::error::operation_aborted);
}

asio::awaitable<bool> StoreRecordWrites::setReactions(ChatStore& store, ChatID chat, Bytes id,
                                                      RecordDirection direction, MessageContent expected,
                                                      std::vector<RecordReaction> reactions) {
    auto op = store.setReactions(chat, std::move(id), direction, std::move(expected), std::move(reactions));
    co_return co_await std::move(op);
}

asio::awaitable<bool> StoreRecordWrites::reviseText(ChatStore& store, ChatID chat, Bytes id,
                                                    RecordDirection direction, MessageContent expected,
                                                    std::string text, std::int64_t edited, std::int64_t editedMS,
                                                    std::optional<std::string> pin,
                                                    std::shared_ptr<ChatStoreWriteGuard> guard) {
    auto op = store.reviseText(chat, std::move(id), direction, std::move(expected), std::move(text), edited,
                               editedMS, std::move(pin), std::move(guard));
    co_return co_await std::move(op);
}

}  // namespace qel
