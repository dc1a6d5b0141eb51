// The conversation's voice notes: the microphone button and the recording
// panel of its chat over the model's one session and player, the queueing
// of a recorded note as a "voice" attachment, and what showing, leaving and
// the scene going inactive do to them.

#include "QELChatUI/Conversation/ClassicConversationView.h"

#include "QELChatUI/Attachments/ChatAttachmentMailbox.h"
#include "QELClassicMessaging/Files/ClassicAttachmentError.h"
#include "QELClassicMessaging/Speech/ClassicVoiceNote.h"

namespace qel {

void ClassicConversationView::setNotes(ClassicNoteSession* session, ClassicNotePlayer* player,
                                       std::function<bool()> free) {
    noteSession_ = session;
    notePlayer_ = player;
    if (!noteButton_) noteButton_ = new ClassicNoteButton(this);
    if (!notePanel_) notePanel_ = new ClassicNotePanel(this);
    QPointer<ClassicConversationView> self(this);
    // The queue gets the note's bytes as its own copy; the session wipes
    // its WAV when this returns, the card's copy goes with the coroutine.
    ClassicNoteSession::Send send = [self](Secret wav, std::string name) -> asio::awaitable<void> {
        if (!self || !self->attachments_) throw ClassicAttachmentError(ClassicAttachmentError::Code::unavailable);
        const std::shared_ptr<ChatAttachmentMailbox> attachments = self->attachments_;
        Bytes bytes(wav.view().begin(), wav.view().end());
        auto queueing = attachments->sendAttachment(std::move(bytes), std::move(name),
                                                    std::string(ClassicVoiceNote::kind), std::nullopt, self->peer_,
                                                    std::nullopt);
        static_cast<void>(co_await std::move(queueing));
    };
    ClassicNoteSession::Allowed allowed = [free = std::move(free)]() -> asio::awaitable<bool> {
        co_return !free || free();
    };
    const QString peer = QString::fromStdString(peer_);
    noteButton_->setSession(session);
    noteButton_->setPeer(peer);
    noteButton_->setActions(send, allowed);
    notePanel_->setSession(session);
    notePanel_->setPlayer(player);
    notePanel_->setPeer(peer);
    notePanel_->setSend(send);
    if (session != nullptr) {
        connect(session, &ClassicNoteSession::phaseChanged, this, &ClassicConversationView::changed,
                Qt::UniqueConnection);
    }
    if (mounted_) notesShown();
    Q_EMIT changed();
}

bool ClassicConversationView::showsMicrophone() const {
    if (!noteSession_ || !noteButton_) return false;
    if (!composerText().empty() || sending_) return false;
    if (attaching_) {
        return noteSession_->peer() == peer_ && noteSession_->phase().kind != ClassicNoteSession::Kind::idle;
    }
    return true;
}

void ClassicConversationView::notesShown() {
    if (notePlayer_) notePlayer_->settings().open(peer_);
}

void ClassicConversationView::notesGone() {
    if (notePlayer_) {
        notePlayer_->release(true);
        notePlayer_->settings().leave(peer_);
    }
    if (noteSession_ && noteSession_->peer() == peer_) {
        static_cast<void>(noteSession_->discard());
        noteSession_->setMessage(std::nullopt);
    }
}

void ClassicConversationView::notesInactive() {
    if (!noteSession_) return;
    switch (noteSession_->phase().kind) {
    case ClassicNoteSession::Kind::starting: static_cast<void>(noteSession_->discard()); break;
    case ClassicNoteSession::Kind::recording:
        static_cast<void>(noteSession_->keepDraft(std::string("Запись остановлена.")));
        break;
    default: break;
    }
}

}  // namespace qel
