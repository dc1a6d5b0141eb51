#pragma once

#include "QELAccountKeys/VaultSession.h"
#include "QELAccountTLS/Trust.h"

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

}  // namespace qel
