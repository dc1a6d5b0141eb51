/*
 * Forwards a chat's consent switch-off to the given mailbox and passes its errors on to the
 * awaiter.
 */
#include "QELChatUI/Desks/ClassicDeleteConsents.h"

namespace qel {

asio::awaitable<void> ClassicMailboxDeleteConsents::keepOff(std::shared_ptr<ClassicMailbox> mailbox,
                                                            std::string peer) {
    // The coroutine holds its own shared pointer, so the mailbox stays alive until the operation
    // ends.
    auto op = mailbox->keepDeleteConsentOff(std::move(peer));
    co_await std::move(op);
}

asio::awaitable<bool> ClassicMailboxDeleteConsents::setOff(std::shared_ptr<ClassicMailbox> mailbox,
                                                           std::string peer) {
    auto op = mailbox->setDeleteConsent(std::move(peer), false);
    co_return co_await std::move(op);
}

}  // namespace qel
