#pragma once

// What the delete controls ask of the signed-in mailbox and of the client
// model. Every awaitable comes back on the caller's executor; errors are the
// mailbox's own (ClassicDeleteRefusal, ClassicContactRefusal and the rest).

#include "QELClassicMessaging/Actions/Delete/ClassicDeleteRules.h"
#include "QELClassicMessaging/Contacts/ClassicContactState.h"
#include "QELWire/Bytes.h"

#include <asio/awaitable.hpp>

#include <QPointer>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace qel {

class ClassicMailbox;
class ClassicClientModel;

class ClassicDeleteBox {
public:
    virtual ~ClassicDeleteBox() = default;
    virtual asio::awaitable<ClassicContactState> contactState(std::string peer) = 0;
    virtual asio::awaitable<void> addContact(std::string peer) = 0;
    virtual asio::awaitable<ClassicDeleteConsent> deleteConsent(std::string peer) = 0;
    virtual asio::awaitable<std::optional<std::string>> deleteConsentRefusal(std::string peer) = 0;
    // Switches the user's consent on; answers true or throws the refusal.
    virtual asio::awaitable<bool> setDeleteConsentOn(std::string peer) = 0;
    virtual asio::awaitable<void> deleteMessage(Bytes id, std::string peer, bool everyone) = 0;
};

class ClassicDeleteClient {
public:
    virtual ~ClassicDeleteClient() = default;
    // The current session's mailbox; the same object for as long as that
    // mailbox is the model's, none without one.
    virtual std::shared_ptr<ClassicDeleteBox> mailbox() = 0;
    virtual std::string login() = 0;
    virtual bool online() = 0;
    virtual bool busy() = 0;
    // Switches the consent off through the owed switch-off ledger; answers
    // whether the peer was told at once.
    virtual asio::awaitable<bool> switchDeleteConsentOff(std::string peer) = 0;
    // A switch-off still owed to `peer` is void: the user switched back on.
    virtual void forgetDeleteOff(const std::string& peer, const std::string& owner) = 0;
    // Withdraws a copied text of those records from the clipboard.
    virtual void recordsDeleted(const std::set<Bytes>& ids, std::string_view peer) = 0;
    // Returns after `nanoseconds` (throws the cancellation error when cancelled).
    virtual asio::awaitable<void> sleep(std::uint64_t nanoseconds) = 0;
};

// The production forms: one over a session's mailbox, one over the client
// model, its mailbox, its ledger and the process's message copy.
class ClassicMailboxDeleteBox final : public ClassicDeleteBox {
public:
    explicit ClassicMailboxDeleteBox(std::shared_ptr<ClassicMailbox> mailbox);
    const std::shared_ptr<ClassicMailbox>& source() const noexcept { return mailbox_; }

    asio::awaitable<ClassicContactState> contactState(std::string peer) override;
    asio::awaitable<void> addContact(std::string peer) override;
    asio::awaitable<ClassicDeleteConsent> deleteConsent(std::string peer) override;
    asio::awaitable<std::optional<std::string>> deleteConsentRefusal(std::string peer) override;
    asio::awaitable<bool> setDeleteConsentOn(std::string peer) override;
    asio::awaitable<void> deleteMessage(Bytes id, std::string peer, bool everyone) override;

private:
    const std::shared_ptr<ClassicMailbox> mailbox_;
};

class ClassicModelDeleteClient final : public ClassicDeleteClient {
public:
    explicit ClassicModelDeleteClient(ClassicClientModel* model = nullptr);
    // The model of the moment (the client view's); its clipboard mark is the message copy.
    void setModel(ClassicClientModel* model);

    std::shared_ptr<ClassicDeleteBox> mailbox() override;
    std::string login() override;
    bool online() override;
    bool busy() override;
    asio::awaitable<bool> switchDeleteConsentOff(std::string peer) override;
    void forgetDeleteOff(const std::string& peer, const std::string& owner) override;
    void recordsDeleted(const std::set<Bytes>& ids, std::string_view peer) override;
    asio::awaitable<void> sleep(std::uint64_t nanoseconds) override;

private:
    QPointer<ClassicClientModel> model_;
    std::shared_ptr<ClassicMailboxDeleteBox> box_;
};

}  // namespace qel
