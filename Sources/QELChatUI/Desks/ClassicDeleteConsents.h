#pragma once

// The mailbox's side of a switch-off of a chat's delete consent, as the
// client model hands it over: kept locally on a mailbox that has not started
// yet, or switched off (and told to the peer when it can be) on a running
// one.

#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"

#include <asio/awaitable.hpp>

#include <memory>
#include <string>

namespace qel {

class ClassicDeleteConsents {
public:
    virtual ~ClassicDeleteConsents() = default;
    // Stores the switch-off for `peer` and marks it owed; sends nothing.
    virtual asio::awaitable<void> keepOff(std::shared_ptr<ClassicMailbox> mailbox, std::string peer) = 0;
    // Switches the consent for `peer` off; answers whether the peer was told.
    virtual asio::awaitable<bool> setOff(std::shared_ptr<ClassicMailbox> mailbox, std::string peer) = 0;
};

// The mailbox's own keepDeleteConsentOff and setDeleteConsent.
class ClassicMailboxDeleteConsents final : public ClassicDeleteConsents {
public:
    asio::awaitable<void> keepOff(std::shared_ptr<ClassicMailbox> mailbox, std::string peer) override;
    asio::awaitable<bool> setOff(std::shared_ptr<ClassicMailbox> mailbox, std::string peer) override;
};

}  // namespace qel
