// The root view's My data page: its screen is built for the session of the
// mailbox, while the page shows and the session may use the cloud, and is
// dropped when the page goes or another session comes.

#include "QELChatUI/Root/ClassicClientView.h"

#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"

namespace qel {

bool ClassicClientView::arrangeHorizon() {
    std::shared_ptr<ClassicMailbox> mailbox = boxMailbox_.lock();
    const bool wanted = client_ && mailbox && detail() == Detail::Cloud;
    const std::optional<UUID> session = mailbox ? std::optional<UUID>(mailbox->sessionID()) : std::nullopt;
    bool moved = false;
    if (horizon_ && (!wanted || session != horizonSession_)) {
        dropHorizon();
        moved = true;
    }
    if (wanted && !horizon_) {
        std::vector<ChatSummary> chats;
        for (const auto& preview : client_->chatPreviews()) chats.push_back(preview.summary);
        horizon_ = makeHorizonView(client_->account(), mailbox, chats, client_->audio(), this);
        horizonSession_ = session;
        moved = true;
    }
    return moved;
}

void ClassicClientView::dropHorizon() {
    horizonSession_.reset();
    if (!horizon_) return;
    ClassicHorizonView* old = horizon_;
    horizon_ = nullptr;
    // The page's screen leaves it as it goes; this covers a view that goes
    // before its page.
    old->deleteLater();
}

}  // namespace qel
