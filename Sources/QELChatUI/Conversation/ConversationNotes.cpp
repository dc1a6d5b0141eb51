// The conversation's voice notes: the microphone button and the recording
// panel of its chat over the model's one session and player, the queueing
// of a recorded note as a "voice" attachment, and what showing, leaving and
// the scene going inactive do to them.

#include "QELChatUI/Conversation/ClassicConversationView.h"

#include "QELChatUI/Attachments/ChatAttachmentMailbox.h"
#include "QELChatUI/Attachments/ChatAttachmentMedia.h"
#include "QELClassicMessaging/Files/ClassicAttachmentError.h"
#include "QELClassicMessaging/Speech/ClassicVoiceNote.h"
#include "QELWire/MessageText.h"

namespace qel {

void ClassicConversationView::setNotes(ClassicNoteSession* session, ClassicNotePlayer* player,
                                       LiveAudio live) {
    noteSession_ = session;
    notePlayer_ = player;
    if (!noteButton_) noteButton_ = new ClassicNoteButton(this);
    if (!notePanel_) notePanel_ = new ClassicNotePanel(this);
    QPointer<ClassicConversationView> self(this);
    // A note leaves like every attachment held in memory: through enqueue,
    // with its guards, the reply target of the moment and the jump to the
    // placed record. Its bytes stay in wiping storage all the way to the
    // mailbox.
    ClassicNoteSession::Send send = [self](Secret wav, std::string name) -> asio::awaitable<void> {
        if (!self) throw ClassicAttachmentError(ClassicAttachmentError::Code::unavailable);
        PlainBytes bytes(wav.view().begin(), wav.view().end());
        wav = Secret();
        auto queueing = enqueue(self, std::move(bytes), std::move(name), std::string(ClassicVoiceNote::kind),
                                std::nullopt);
        co_await std::move(queueing);
    };
    ClassicNoteSession::Allowed allowed = [live = std::move(live)]() -> asio::awaitable<bool> {
        if (!live) co_return true;
        co_return !(co_await live());
    };
    noteSend_ = send;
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
    connect(this, &ClassicConversationView::changed, this, &ClassicConversationView::composerButtonsFollow,
            Qt::UniqueConnection);
    composerButtonsFollow();
    if (mounted_) notesShown();
    Q_EMIT changed();
}

bool ClassicConversationView::showsMicrophone() const {
    if (!noteSession_ || !noteButton_) return false;
    if (editing_) return false;
    if (MessageText::hasContent(composerText()) || sending_) return false;
    if (attaching_) {
        return noteSession_->peer() == peer_ && noteSession_->phase().kind != ClassicNoteSession::Kind::idle;
    }
    return true;
}

void ClassicConversationView::composerButtonsFollow() {
    const bool on = editorEnabled() && !sending_;
    if (noteButton_) noteButton_->setEnabled(on);
    if (dictationButton_) dictationButton_->setEnabled(on);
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
