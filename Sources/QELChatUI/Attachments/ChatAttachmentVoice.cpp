// The voice face of the attachment card: the note's bubble over the one
// player, fed with the file's bytes when the bubble asks to listen.

#include "QELChatUI/Attachments/ChatAttachmentCard.h"

#include "QELClassicMessaging/Speech/ClassicVoiceNote.h"

namespace qel {

void ChatAttachmentCard::setNotePlayer(ClassicNotePlayer* player) {
    notePlayer_ = player;
    if (player == nullptr) return;
    if (!noteBubble_) {
        noteBubble_ = new ClassicNoteBubble(this);
        connect(noteBubble_, &ClassicNoteBubble::listenRequested, this, &ChatAttachmentCard::listen);
        const auto follow = [this] {
            noteBubble_->setNoteId(QByteArray(reinterpret_cast<const char*>(record_.id.data()),
                                              static_cast<qsizetype>(record_.id.size())));
            if (voiceFacts_) {
                noteBubble_->setSeconds(voiceFacts_->seconds());
            } else {
                noteBubble_->setSeconds(info_ && info_->seconds ? *info_->seconds : -1);
            }
            // A downloaded note plays without the server too.
            noteBubble_->setEnabled(!busy_ && (online_ || (info_ && info_->ready)));
        };
        connect(this, &ChatAttachmentCard::changed, noteBubble_, follow);
        follow();
    }
    noteBubble_->setPlayer(player);
    noteBubble_->setPeer(peer_);
    Q_EMIT changed();
}

void ChatAttachmentCard::setSpeech(voice::ClassicSpeechDesk* desk, std::shared_ptr<ClassicSpeechMailbox> box,
                                   QString host) {
    if (speechGiven_ && desk == speechDesk_.data()) return;
    speechGiven_ = true;
    speechDesk_ = desk;
    delete textRow_;
    textRow_ = nullptr;
    if (desk != nullptr && box && record_.direction == RecordDirection::incoming) {
        textRow_ = new ClassicVoiceTextRow(desk, std::move(box), record_, peer_.toStdString(), std::move(host), this);
        const auto follow = [this] { textRow_->setEnabled(online_ && !callFace_); };
        connect(this, &ChatAttachmentCard::changed, textRow_, follow);
        follow();
    }
    Q_EMIT changed();
}

bool ChatAttachmentCard::showsTextRow() const {
    return textRow_ != nullptr && voice() && info_->ready && record_.direction == RecordDirection::incoming;
}

bool ChatAttachmentCard::voice() const {
    return noteBubble_ != nullptr && notePlayer_ && info_ && info_->kind == ClassicVoiceNote::kind && !voiceProblem_;
}

void ChatAttachmentCard::listen(double from) {
    // A note not on the device yet is fetched by the listening itself.
    if (!voice()) return;
    listenFrom_ = from;
    act(Action::listen);
}

}  // namespace qel
