#pragma once

#include "QELAccountKeys/VaultSession.h"
#include "QELAccountTLS/Trust.h"
#include "QELChatStore/ChatStore.h"

#include <functional>
#include <memory>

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

}  // namespace qel
