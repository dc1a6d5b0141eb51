/*
 * Connects the delete actions to the client model and its current mailbox.
 * ClassicModelDeleteClient answers state queries from the model and hands out a
 * ClassicMailboxDeleteBox, which forwards contact, consent and delete calls to one mailbox. The
 * model is a raw pointer that may be null, so it must outlive its use here or be replaced through
 * setModel.
 */
#include "QELChatUI/Actions/ClassicDeleteClient.h"

#include "QELChatUI/Conversation/ClassicMessageClipboard.h"
#include "QELChatUI/Model/ClassicClientClock.h"
#include "QELChatUI/Model/ClassicClientModel.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"

#include <utility>

namespace qel {

ClassicMailboxDeleteBox::ClassicMailboxDeleteBox(std::shared_ptr<ClassicMailbox> mailbox)
    : mailbox_(std::move(mailbox)) {}

asio::awaitable<ClassicContactState> ClassicMailboxDeleteBox::contactState(std::string peer) {
    auto op = mailbox_->contactState(std::move(peer));
    co_return co_await std::move(op);
}

asio::awaitable<void> ClassicMailboxDeleteBox::addContact(std::string peer) {
    auto op = mailbox_->addContact(std::move(peer));
    co_await std::move(op);
}

asio::awaitable<ClassicDeleteConsent> ClassicMailboxDeleteBox::deleteConsent(std::string peer) {
    auto op = mailbox_->deleteConsent(std::move(peer));
    co_return co_await std::move(op);
}

asio::awaitable<std::optional<std::string>> ClassicMailboxDeleteBox::deleteConsentRefusal(std::string peer) {
    auto op = mailbox_->deleteConsentRefusal(std::move(peer));
    co_return co_await std::move(op);
}

asio::awaitable<bool> ClassicMailboxDeleteBox::setDeleteConsentOn(std::string peer) {
    auto op = mailbox_->setDeleteConsent(std::move(peer), true);
    co_return co_await std::move(op);
}

asio::awaitable<void> ClassicMailboxDeleteBox::deleteMessage(Bytes id, std::string peer, bool everyone) {
    auto op = mailbox_->deleteMessage(std::move(id), std::move(peer), everyone);
    co_await std::move(op);
}

ClassicModelDeleteClient::ClassicModelDeleteClient(ClassicClientModel* model) : model_(model) {}

// Dropping the box keeps a wrapper around the former model's mailbox from being handed out again.
void ClassicModelDeleteClient::setModel(ClassicClientModel* model) {
    model_ = model;
    box_.reset();
}

std::shared_ptr<ClassicDeleteBox> ClassicModelDeleteClient::mailbox() {
    if (!model_ || !model_->mailbox()) {
        box_.reset();
        return nullptr;
    }
    // The box is reused while the model keeps the same mailbox and rebuilt once it changes.
    // Callers that still hold the earlier box go on talking to the earlier mailbox, so fetch it
    // anew for each action.
    if (!box_ || box_->source() != model_->mailbox()) box_ = std::make_shared<ClassicMailboxDeleteBox>(model_->mailbox());
    return box_;
}

std::string ClassicModelDeleteClient::login() { return model_ ? model_->login().toStdString() : std::string(); }
bool ClassicModelDeleteClient::online() { return model_ && model_->online(); }
bool ClassicModelDeleteClient::busy() { return model_ && model_->busy(); }

// Switching consent off goes through the model, while switching it on goes through the box.
// Because an asio awaitable starts lazily, the error for a null model surfaces when the result is
// awaited, not at the call.
asio::awaitable<bool> ClassicModelDeleteClient::switchDeleteConsentOff(std::string peer) {
    if (!model_) throw ClassicMailboxError(ClassicMailboxError::Code::invalid);
    auto op = model_->switchDeleteConsentOff(std::move(peer));
    co_return co_await std::move(op);
}

void ClassicModelDeleteClient::forgetDeleteOff(const std::string& peer, const std::string& owner) {
    if (model_ && model_->deleteOffs()) model_->deleteOffs()->forget(peer, owner);
}

void ClassicModelDeleteClient::recordsDeleted(const std::set<Bytes>& ids, std::string_view peer) {
    if (!model_) return;
    // Does nothing if the model's clipboard mark is absent or of another type.
    if (auto clipboard = std::dynamic_pointer_cast<ClassicMessageClipboard>(model_->clipboardMark())) {
        clipboard->recordsDeleted(ids, peer);
    }
}

asio::awaitable<void> ClassicModelDeleteClient::sleep(std::uint64_t nanoseconds) {
    // The clock lives in the coroutine frame, so it outlasts the wait that uses it.
    SystemClientClock clock;
    auto op = clock.sleep(nanoseconds);
    co_await std::move(op);
}

}  // namespace qel
