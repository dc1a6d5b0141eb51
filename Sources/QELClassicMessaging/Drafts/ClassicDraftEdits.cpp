/*
 * Connects draft typing to the chat store's staging area and to the session's call slot.
 * stageDraft normalises the peer, refuses the own login and hands the text to the area, while
 * closeDraftAdmission ends the call slot before the area. The two adapters forward to the store
 * and the voice scope, and each copes with a missing target in its own way.
 */
#include "QELClassicMessaging/Drafts/ClassicDraftEdits.h"

#include "QELAccountKeys/AccountLogin.h"
#include "QELChatStore/ChatStore.h"
#include "QELChatStore/ChatStoreError.h"
#include "QELClassicAccount/ClassicVoiceScope.h"
#include "QELClassicMessaging/ClassicMailboxError.h"

namespace qel {

UUID StoreDraftArea::stage(const std::string& text, const std::string& peer) {
    // Staging must return a revision, so a missing store is reported as closed, whereas closing
    // without one simply does nothing.
    if (!store_) throw ChatStoreError(ChatStoreError::Code::closed);
    return store_->stageDraft(text, peer);
}

void StoreDraftArea::closeAdmission() {
    if (store_) store_->closeDraftAdmission();
}

void SessionCallSlot::close() {
    if (scope_) scope_->close();
}

ClassicDraftEdits::ClassicDraftEdits(std::string ownLogin, std::shared_ptr<ClassicDraftArea> area,
                                     std::shared_ptr<ClassicCallSlot> callSlot)
    : ownLogin_(std::move(ownLogin)), area_(std::move(area)), callSlot_(std::move(callSlot)) {}

std::string ClassicDraftEdits::peer(std::string_view typed) { return AccountLogin::normalize(typed); }

UUID ClassicDraftEdits::stageDraft(std::string_view text, std::string_view typedPeer) const {
    const std::string login = peer(typedPeer);
    // The comparison needs the normalised form on both sides; comparing the typed text could let
    // another spelling of the own login through.
    if (login == ownLogin_) throw ClassicMailboxError(ClassicMailboxError::Code::invalid);
    return area_->stage(std::string(text), login);
}

void ClassicDraftEdits::closeDraftAdmission() const noexcept {
    try {
        // The call slot may be null, but the area is used unconditionally and must be present.
        if (callSlot_) callSlot_->close();
    } catch (...) {
        // Closing the slot runs the holder's release actions; none may keep
        // the admission open.
    }
    area_->closeAdmission();
}

}  // namespace qel
