// The conversation's dictation, voice-note texts and reading aloud: the
// composer's dictation button and the strips of its chat over the model's
// two desks, the chat the speech desk may hand dictated text to, taking
// that text into the draft, and what showing, leaving, covering and the
// scene going inactive do to them.

#include "QELChatUI/Conversation/ClassicConversationView.h"

namespace qel {

namespace {

constexpr const char* notInserted = "Текст диктовки не вставлен: поле ввода сейчас недоступно.";

}  // namespace

void ClassicConversationView::setSpeech(voice::ClassicSpeechDesk* speech, voice::ClassicSpeakDesk* speak,
                                        std::shared_ptr<ClassicSpeechMailbox> box, QString host,
                                        LiveAudio live) {
    speechDesk_ = speech;
    speakDesk_ = speak;
    speechBox_ = std::move(box);
    speechHost_ = std::move(host);
    delete dictationButton_;
    delete dictationStrip_;
    delete speakStrip_;
    delete speakVoices_;
    dictationButton_ = nullptr;
    dictationStrip_ = nullptr;
    speakStrip_ = nullptr;
    speakVoices_ = nullptr;
    if (speech != nullptr && speechBox_) {
        ClassicDictationButton::Allowed allowed = [live = std::move(live)]() -> asio::awaitable<bool> {
            if (!live) co_return true;
            co_return !(co_await live());
        };
        dictationButton_ = new ClassicDictationButton(speech, speechBox_, peer_, std::move(allowed), this);
        dictationStrip_ = new ClassicDictationStrip(speech, peer_, speechHost_, this);
        connect(speech, &voice::ClassicSpeechDesk::deliveryChanged, this, &ClassicConversationView::takeDelivery,
                Qt::UniqueConnection);
        connect(this, &ClassicConversationView::changed, this, &ClassicConversationView::speechFollow,
                Qt::UniqueConnection);
        connect(this, &ClassicConversationView::changed, this, &ClassicConversationView::composerButtonsFollow,
                Qt::UniqueConnection);
        composerButtonsFollow();
    }
    if (speak != nullptr && speechBox_) {
        speakStrip_ = new ClassicSpeakStrip(speak, peer_, speechHost_, this);
        speakVoices_ = new ClassicSpeakVoiceList(speak, this);
    }
    wasCovered_ = dictationCovered();
    if (mounted_) speechShown();
    Q_EMIT changed();
}

void ClassicConversationView::watchDictation(std::optional<std::string> peer, std::optional<bool> covered,
                                             std::optional<bool> call, std::optional<bool> active) {
    if (!speechDesk_) return;
    const bool watched = mounted_ && active.value_or(sceneActive_) && !covered.value_or(dictationCovered()) &&
        !call.value_or(callFace_);
    speechDesk_->setWatchedPeer(watched ? std::optional<std::string>(peer.value_or(peer_)) : std::nullopt);
}

bool ClassicConversationView::offersSpeaking(const StoredMessage& record) const {
    return speakDesk_ && speechBox_ && ClassicSpeakLaunch::offers(record);
}

void ClassicConversationView::speakRecord(const StoredMessage& record) {
    if (!offersSpeaking(record)) return;
    ClassicSpeakLaunch::ask(*speakDesk_, record, peer_, speechBox_);
}

void ClassicConversationView::speechShown() {
    if (speechDesk_) speechDesk_->openChat(peer_);
    if (speakDesk_) speakDesk_->openChat(peer_);
    if (dictationButton_) dictationButton_->check();
    watchDictation();
}

void ClassicConversationView::speechGone() {
    if (speechDesk_) {
        speechDesk_->leaveChat(peer_);
        if (speechDesk_->watchedPeer() == peer_) speechDesk_->setWatchedPeer(std::nullopt);
    }
    if (speakDesk_) speakDesk_->leaveChat(peer_);
}

void ClassicConversationView::speechInactive() {
    if (!speechDesk_) return;
    speechDesk_->cancelDictation();
    if (mounted_) watchDictation(std::nullopt, std::nullopt, std::nullopt, false);
}

void ClassicConversationView::speechFollow() {
    // Off screen the watched chat is another screen's to set.
    if (!speechDesk_ || !mounted_) return;
    // The bar holds the button while its editor is off or a send runs.
    if (dictationButton_) dictationButton_->setEnabled(editorEnabled() && !sending_);
    const bool covered = dictationCovered();
    const bool newly = covered && !wasCovered_;
    wasCovered_ = covered;
    if (newly) speechDesk_->cancelDictation();
    watchDictation();
}

void ClassicConversationView::takeDelivery() {
    // A screen on its way out leaves the delivery to the one shown next.
    if (!speechDesk_ || !mounted_) return;
    const std::optional<ClassicDictationDelivery> delivery = speechDesk_->delivery();
    if (!delivery || delivery->serial <= speechDesk_->taken()) return;
    speechDesk_->setTaken(delivery->serial);
    if (delivery->peer != peer_) return;
    if (draftReady_ && sceneActive_ && !reconnecting_ && !changedKey_) {
        edit(ClassicSpeechRules::appended(draft_, delivery->text));
        return;
    }
    if (speechDesk_->dictation() == voice::ClassicSpeechDesk::Dictation::idle) {
        speechDesk_->setDictationPeer(peer_);
        speechDesk_->setMessage(std::string(notInserted));
    }
}

}  // namespace qel
