// The conversation's side of the shared canvas: its banner and the canvas
// screen it shows as a sheet.

#include "QELChatUI/Conversation/ClassicConversationView.h"

#include <utility>

namespace qel {

// Banner and screen are always replaced as a pair over the same mailbox. A null canvas leaves both
// pointers null, which makes openSharedCanvas() return early. The explicit deletes matter because
// the conversation is their parent and would otherwise keep the old pair until its own end.
void ClassicConversationView::setCanvas(std::shared_ptr<SharedCanvasMailbox> canvas) {
    delete canvasBanner_;
    delete sharedCanvas_;
    canvasBanner_ = nullptr;
    sharedCanvas_ = nullptr;
    if (canvas) {
        canvasBanner_ = new ClassicCanvasInvitationBanner(canvas, peer_, clock_, this);
        sharedCanvas_ = new ClassicSharedCanvasView(canvas, peer_, clock_, {}, this);
        connect(canvasBanner_, &ClassicCanvasInvitationBanner::opened, this, &ClassicConversationView::openSharedCanvas);
        connect(sharedCanvas_, &ClassicSharedCanvasView::dismiss, this, &ClassicConversationView::sharedCanvasClosed);
    }
    Q_EMIT changed();
}

void ClassicConversationView::openSharedCanvas() {
    if (sharedCanvas_ == nullptr || !mounted_) return;
    attachmentSheet_ = ConversationSheet::shared();
    Q_EMIT changed();
}

void ClassicConversationView::sharedCanvasClosed() {
    // A dismiss that arrives while no sheet or another kind of sheet is up must not close
    // anything.
    if (!attachmentSheet_ || attachmentSheet_->kind() != ConversationSheet::Kind::shared) return;
    attachmentSheet_.reset();
    sheetDismissed();
    Q_EMIT changed();
}

}  // namespace qel
