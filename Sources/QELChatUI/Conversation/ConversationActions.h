#pragma once

#include "QELChatStore/ChatStoreRecords.h"
#include "QELChatUI/Actions/ClassicDeleteClient.h"
#include "QELClassicMessaging/Mailbox/ClassicMailboxFeatures.h"
#include "QELWire/Bytes.h"

#include <asio/awaitable.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qel {

class ClassicMailbox;

// What the conversation asks of the signed-in mailbox for the actions on a
// chat's messages and its delete consent: the reads of each history pass,
// the checks before an edit or a deletion, the edit and the reactions.
// Every awaitable comes back on the caller's executor; errors are the
// mailbox's own.
class ConversationActions {
public:
    virtual ~ConversationActions() = default;

    // The mailbox session the deletion counts belong to.
    virtual std::array<std::uint8_t, 16> session() = 0;
    virtual asio::awaitable<ClassicDeletionCount> deletionCount(std::string peer) = 0;
    virtual asio::awaitable<ClassicDeleteConsent> deleteConsent(std::string peer) = 0;
    virtual asio::awaitable<std::optional<std::string>> deleteConsentRefusal(std::string peer) = 0;
    virtual asio::awaitable<ClassicContactState> contactState(std::string peer) = 0;

    // The text that would refuse the deletion or the edit now; never throws.
    virtual asio::awaitable<std::optional<std::string>> deleteRefusal(StoredMessage record, std::string peer,
                                                                      bool everyone) = 0;
    virtual asio::awaitable<std::optional<std::string>> editRefusal(StoredMessage record, std::string peer) = 0;
    // Refusals: ClassicEditRefusal, ClassicReactionRefusal.
    virtual asio::awaitable<void> edit(Bytes id, std::string peer, std::string text) = 0;
    virtual asio::awaitable<void> react(Bytes id, std::string peer, std::optional<std::uint32_t> toggle) = 0;

    // The same mailbox as the delete switch takes it.
    virtual std::shared_ptr<ClassicDeleteBox> deleteBox() = 0;
};

// The production form over a session's mailbox.
class ClassicConversationActions final : public ConversationActions {
public:
    explicit ClassicConversationActions(std::shared_ptr<ClassicMailbox> mailbox);

    std::array<std::uint8_t, 16> session() override;
    asio::awaitable<ClassicDeletionCount> deletionCount(std::string peer) override;
    asio::awaitable<ClassicDeleteConsent> deleteConsent(std::string peer) override;
    asio::awaitable<std::optional<std::string>> deleteConsentRefusal(std::string peer) override;
    asio::awaitable<ClassicContactState> contactState(std::string peer) override;
    asio::awaitable<std::optional<std::string>> deleteRefusal(StoredMessage record, std::string peer,
                                                              bool everyone) override;
    asio::awaitable<std::optional<std::string>> editRefusal(StoredMessage record, std::string peer) override;
    asio::awaitable<void> edit(Bytes id, std::string peer, std::string text) override;
    asio::awaitable<void> react(Bytes id, std::string peer, std::optional<std::uint32_t> toggle) override;
    std::shared_ptr<ClassicDeleteBox> deleteBox() override;

private:
    const std::shared_ptr<ClassicMailbox> mailbox_;
    const std::shared_ptr<ClassicDeleteBox> box_;
};

}  // namespace qel
