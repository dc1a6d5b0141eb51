#pragma once

// Deletion-for-everyone consents switched off but not yet confirmed by the
// server, per owner login, and the mailbox operations that record and send
// them. Main thread only.

#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"

#include <asio/awaitable.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace qel {

// A refusal of a deletion feature, carrying the text to show.
class ClassicDeleteRefusal : public std::exception {
public:
    explicit ClassicDeleteRefusal(std::string message) : message_(std::move(message)) {}
    const std::string& message() const noexcept { return message_; }
    const char* what() const noexcept override { return "delete refusal"; }

private:
    std::string message_;
};

namespace ClassicDeleteCopy {
// A switch-off that could be neither done nor kept.
inline constexpr std::string_view consentFailed = "Не удалось сохранить согласие на удаление сообщений";
}  // namespace ClassicDeleteCopy

class ClassicDeleteOffLedger {
public:
    // Records or sends one owed switch-off for a peer.
    using Action = std::function<asio::awaitable<void>(std::string peer)>;
    // Switches the consent off now; answers the mailbox's Bool.
    using Attempt = std::function<asio::awaitable<bool>()>;

    virtual ~ClassicDeleteOffLedger() = default;

    // Runs `action` for each peer the owner owes, in sorted order, forgetting
    // a peer when the action succeeds or fails with a ClassicDeleteRefusal.
    // True at once for an empty owner; false when the owner's kept copy
    // cannot be read, or a switch-off still owed is not kept.
    virtual asio::awaitable<bool> apply(std::string owner, Action action) = 0;
    // The peers the owner owes (empty for an empty owner).
    virtual std::set<std::string> merged(const std::string& owner) = 0;
    // Runs the attempt (when there is one) and forgets the peer when it
    // succeeds, answering its Bool; a ClassicDeleteRefusal passes through.
    // Otherwise keeps the switch-off owed and answers false, or throws a
    // ClassicDeleteRefusal with ClassicDeleteCopy::consentFailed when it
    // cannot be kept or the attempt failed while `live()` holds.
    virtual asio::awaitable<bool> switchOff(std::string peer, std::string owner, Attempt attempt,
                                            std::function<bool()> live) = 0;
};

// The ledger of this version, which has no deletion for everyone yet: it
// owes nothing and can keep nothing, so a switch-off that is not done at
// once is refused with ClassicDeleteCopy::consentFailed.
class ClassicEmptyDeleteOffLedger final : public ClassicDeleteOffLedger {
public:
    asio::awaitable<bool> apply(std::string owner, Action action) override;
    std::set<std::string> merged(const std::string& owner) override;
    asio::awaitable<bool> switchOff(std::string peer, std::string owner, Attempt attempt,
                                    std::function<bool()> live) override;
};

// The mailbox's side of a switch-off: recording it before the mailbox runs,
// and sending it.
class ClassicDeleteConsents {
public:
    virtual ~ClassicDeleteConsents() = default;
    // Records locally that the consent for `peer` is off; sends nothing.
    virtual asio::awaitable<void> keepOff(std::shared_ptr<ClassicMailbox> mailbox, std::string peer) = 0;
    // Switches the consent for `peer` off and tells the server and the peer.
    virtual asio::awaitable<bool> setOff(std::shared_ptr<ClassicMailbox> mailbox, std::string peer) = 0;
};

// This version's mailbox carries no delete consents: both operations fail
// with ClassicMailboxError invalid, so nothing is ever taken as done.
class ClassicMissingDeleteConsents final : public ClassicDeleteConsents {
public:
    asio::awaitable<void> keepOff(std::shared_ptr<ClassicMailbox> mailbox, std::string peer) override;
    asio::awaitable<bool> setOff(std::shared_ptr<ClassicMailbox> mailbox, std::string peer) override;
};

}  // namespace qel
