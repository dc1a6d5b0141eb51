#pragma once

#include "QELAccountKeys/VaultSession.h"
#include "QELChatStore/ChatStore.h"
#include "QELChatStore/ChatStoreValues.h"
#include "QELClassicAccount/ClassicAccount.h"
#include "QELWire/Bytes.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel {

// What the mailbox uses of the account session: which session is current,
// a borrow of the opened vault and the one read-modify-write of the vault.
// Errors are the account session's (ClassicAccountError locked when the
// session is not the active one); a body's own error passes through.
class ClassicMailboxAccount {
public:
    using VaultBody = std::function<void(ByteView vault, const std::shared_ptr<VaultBorrow>& borrow)>;
    using VaultChange = ClassicAccount::VaultChange;

    virtual ~ClassicMailboxAccount() = default;
    // The identifier of the installed session.
    virtual asio::awaitable<UUID> currentSession() = 0;
    // Runs `body` over a copy of the session's vault, wiped afterwards, and
    // the borrow that stays current until the vault is locked or replaced.
    virtual asio::awaitable<void> vaultAccess(UUID session, VaultBody body) = 0;
    virtual asio::awaitable<void> updateVault(UUID session, VaultChange change) = 0;
};

// The account session actor itself.
class LiveMailboxAccount final : public ClassicMailboxAccount {
public:
    explicit LiveMailboxAccount(std::shared_ptr<ClassicAccount> account) : account_(std::move(account)) {}

    asio::awaitable<UUID> currentSession() override;
    asio::awaitable<void> vaultAccess(UUID session, VaultBody body) override;
    asio::awaitable<void> updateVault(UUID session, VaultChange change) override;

private:
    std::shared_ptr<ClassicAccount> account_;
};

// Wall-clock time and sleeping for the mailbox's timers.
class ClassicMailboxClock {
public:
    virtual ~ClassicMailboxClock() = default;
    // Unix time in whole milliseconds.
    virtual std::int64_t nowMS() = 0;
    // Returns after `milliseconds`; throws when the waiting task is cancelled.
    virtual asio::awaitable<void> sleep(std::int64_t milliseconds) = 0;
};

class SystemMailboxClock final : public ClassicMailboxClock {
public:
    std::int64_t nowMS() override;
    asio::awaitable<void> sleep(std::int64_t milliseconds) override;
};

// The compare-and-set writes the message actions make on stored records;
// each answers whether the store wrote (false: the record changed or is gone).
class ClassicRecordWrites {
public:
    virtual ~ClassicRecordWrites() = default;
    virtual asio::awaitable<bool> setReactions(ChatStore& store, ChatID chat, Bytes id, RecordDirection direction,
                                               MessageContent expected, std::vector<RecordReaction> reactions) = 0;
    // With a guard the revision runs only while the guard lets it.
    virtual asio::awaitable<bool> reviseText(ChatStore& store, ChatID chat, Bytes id, RecordDirection direction,
                                             MessageContent expected, std::string text, std::int64_t edited,
                                             std::int64_t editedMS, std::optional<std::string> pin,
                                             std::shared_ptr<ChatStoreWriteGuard> guard) = 0;
};

// The chat store's own writes.
class StoreRecordWrites final : public ClassicRecordWrites {
public:
    asio::awaitable<bool> setReactions(ChatStore& store, ChatID chat, Bytes id, RecordDirection direction,
                                       MessageContent expected, std::vector<RecordReaction> reactions) override;
    asio::awaitable<bool> reviseText(ChatStore& store, ChatID chat, Bytes id, RecordDirection direction,
                                     MessageContent expected, std::string text, std::int64_t edited,
                                     std::int64_t editedMS, std::optional<std::string> pin,
                                     std::shared_ptr<ChatStoreWriteGuard> guard) override;
};

}  // namespace qel
