/*
 * Runs work under a vault borrow's whileCurrent, so that a borrow no longer current stops it
 * before it starts.
 */
#include "QELClassicMessaging/Mailbox/ClassicWriteScope.h"

#include "QELWire/WireError.h"

namespace qel {

void ClassicWriteScope::submitWhileAuthorized(const std::function<void()>& body) {
    if (!permit) throw WireError::locked;
    permit->whileCurrent([&] { body(); });
}

bool ClassicBorrowGuard::run(const std::function<void()>& write) {
    // Set before write() runs, it separates a WireError thrown by write() from a refusal.
    bool ran = false;
    try {
        borrow_->whileCurrent([&] {
            ran = true;
            write();
        });
    } catch (const WireError&) {
        if (ran) throw;  // the write's own failure
        refused_ = true;
        return false;
    }
    return true;
}

}  // namespace qel
