#pragma once

#include "QELAccountKeys/VaultSession.h"
#include "QELAccountTLS/Trust.h"
#include "QELChatStore/ChatStore.h"

#include "QELWire/WireError.h"

#include <asio/awaitable.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace qel {

// The write authorisation of a request whose content was sealed from the
// vault: its frame leaves only while the vault borrow it was prepared under
// is current; otherwise the submission does not run and WireError "locked"
// is thrown.
class ClassicWriteScope final : public TLSWriteAuthorization {
public:
    explicit ClassicWriteScope(std::shared_ptr<VaultBorrow> borrow) : permit(std::move(borrow)) {}

    void submitWhileAuthorized(const std::function<void()>& body) override;

    const std::shared_ptr<VaultBorrow> permit;
};

// Lets the chat store write only while the vault borrow is current,
// holding the borrow's lock for the whole write; remembers a refusal so that
// the caller can report the vault as locked.
class ClassicBorrowGuard final : public ChatStoreWriteGuard {
public:
    explicit ClassicBorrowGuard(std::shared_ptr<VaultBorrow> borrow) : borrow_(std::move(borrow)) {}

    bool run(const std::function<void()>& write) override;
    bool refused() const { return refused_; }

private:
    std::shared_ptr<VaultBorrow> borrow_;
    bool refused_ = false;
};

// Awaits a store write made with `guard`: one the guard refused because the
// vault was locked meanwhile is reported as WireError "locked".
template <class T>
asio::awaitable<T> guardedStoreWrite(const std::shared_ptr<ClassicBorrowGuard>& guard, asio::awaitable<T> write) {
    std::exception_ptr failure;
    std::optional<T> result;
    try {
        result.emplace(co_await std::move(write));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && guard->refused()) throw WireError::locked;
    if (failure) std::rethrow_exception(failure);
    co_return std::move(*result);
}

inline asio::awaitable<void> guardedStoreWrite(const std::shared_ptr<ClassicBorrowGuard>& guard,
                                               asio::awaitable<void> write) {
    std::exception_ptr failure;
    try {
        co_await std::move(write);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && guard->refused()) throw WireError::locked;
    if (failure) std::rethrow_exception(failure);
}

}  // namespace qel
