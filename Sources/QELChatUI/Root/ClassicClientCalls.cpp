// The root view's side of the call: the call face it builds for the
// model's call or the preview, whether the face covers the content, the
// strip back to the call from its chat, and the checked steps between the
// face and that chat.

#include "QELChatUI/Root/ClassicClientView.h"

#include "QELChatUI/Calls/ClassicCallHost.h"
#include "QELChatUI/Calls/ClassicCallVideoCopy.h"
#include "QELChatStore/ChatDraftEdits.h"
#include "QELChatUI/Rotation/QELRotation.h"
#include "QELChatUI/Shell/ChatCaptureProtected.h"

#include <chrono>
#include <utility>

namespace qel {

// A target exists only while the call's chat could really be opened: a call, a mailbox, an online
// and idle client, and the chats screen. It ties session, call and peer together, so a new call
// with the same peer gives a different target, and a client that turns busy or goes offline loses
// it until that passes.
std::optional<ClassicCallChatTarget> ClassicClientView::chatTarget(
    const std::optional<ClassicVoiceSnapshot>& voice) const {
    if (!voice || !client_) return std::nullopt;
    const std::shared_ptr<ClassicMailbox>& mailbox = client_->mailbox();
    if (!mailbox || !client_->online() || client_->busy()) return std::nullopt;
    if (client_->screenCase() != ClassicClientModel::ScreenCase::Chats) return std::nullopt;
    return ClassicCallChatTarget::make(mailbox->sessionID(), voice->id, voice->peer);
}

// Being offline or without a mailbox hides the face even when a call or preview exists. A preview
// wins over the navigation check because it has no call chat to step into; a real call covers the
// content until its user has stepped into its chat.
bool ClassicClientView::showsCallFace() const {
    if (!client_ || !client_->online() || !client_->mailbox()) return false;
    if (voicePreview_) return true;
    const std::optional<ClassicVoiceSnapshot> voice = client_->voiceSnapshot();
    return voice.has_value() && !callNavigation_.isInChat(chatTarget(voice));
}

bool ClassicClientView::showsReturnStrip() const {
    if (!client_ || !client_->mailbox()) return false;
    const std::optional<ClassicVoiceSnapshot> voice = client_->voiceSnapshot();
    const std::optional<ClassicCallChatTarget> target = chatTarget(voice);
    // Reading `voice` here needs no check of its own: chatTarget gives nothing without a voice, so
    // a target implies one. A call that is still being set up or has ended gets no strip.
    return target && callNavigation_.isInChat(target) && voice->phase == ClassicVoicePhase::active;
}

QString ClassicClientView::returnStripText() const {
    const std::optional<ClassicVoiceSnapshot> voice = client_ ? client_->voiceSnapshot() : std::nullopt;
    return QString::fromStdString(
        ClassicCallVideoCopy::strip(voice ? std::optional(voice->video) : std::nullopt));
}

QString ClassicClientView::returnStripIcon() const {
    const std::optional<ClassicVoiceSnapshot> voice = client_ ? client_->voiceSnapshot() : std::nullopt;
    return voice && (voice->video.sending || voice->video.offered) ? QStringLiteral("video.fill")
                                                                   : QStringLiteral("phone.fill");
}

// Places no call itself: it stores a preview under a fresh id, and arrangeCall then builds the
// face for it. An existing call, a scene that is not active, a page other than a conversation or a
// refused key all leave everything as it was.
void ClassicClientView::startCall() {
    if (!client_ || !client_->online() || client_->voiceSnapshot() || phase_ != ClassicScenePhase::active) return;
    if (page().kind() != ClassicClientPage::Kind::Conversation) return;
    const std::string peer = page().peer().toStdString();
    if (ClassicClientRules::callClosed(facts(), peer)) return;
    setVoicePreview(ClassicVoicePreview{randomUUID(), peer});
}

// The strip's conditions are checked again at the moment of the tap, since the call may have ended
// after the strip was drawn.
void ClassicClientView::returnToCall() {
    if (!client_ || !callBox_) return;
    const std::optional<ClassicCallChatTarget> target = chatTarget(client_->voiceSnapshot());
    if (!target || !showsReturnStrip()) return;
    navigateCall(*target, callBox_, false);
}

void ClassicClientView::setVoicePreview(std::optional<ClassicVoicePreview> preview) {
    // Setting an equal preview stops here, so it does not run a needless arrangeCall.
    if (preview == voicePreview_) return;
    voicePreview_ = std::move(preview);
    arrangeCall();
}

// Moves between the face and the call's chat in two steps: the checks made now, then a fresh
// reading of the call from the mailbox, after which everything is checked again because the state
// may have changed during the wait.
void ClassicClientView::navigateCall(const ClassicCallChatTarget& target, std::shared_ptr<ClassicCallMailbox> box,
                                     bool openChat) {
    if (!voiceSceneActive_ || !client_ || !box) return;
    // Already on the wanted side, so there is nothing to do; a second tap after the move has
    // finished ends here.
    if (callNavigation_.isInChat(target) == openChat) return;
    // The newest request wins. If request 4 is still waiting when 5 is made, 4 wakes, finds 5
    // stored and returns. The counter is never set back, so resetting callNavigationRequest_
    // cancels a waiting request without its number ever being matched again.
    const std::uint64_t request = ++lastCallNavigation_;
    callNavigationRequest_ = request;
    const QPointer<ClassicClientView> self(this);
    client_->spawn([self, target, box, request, openChat]() -> asio::awaitable<void> {
        auto reading = box->voiceSnapshot();
        const std::optional<ClassicVoiceSnapshot> fresh = co_await std::move(reading);
        // The view may have been destroyed during the wait, so `self` has to be tested before any
        // member is read.
        if (!self || self->callNavigationRequest_ != request) co_return;
        self->callNavigationRequest_.reset();
        if (!self->voiceSceneActive_ || !self->client_) co_return;
        // Compares identity, not content: a box made for an earlier mailbox must not steer the
        // call of the present one.
        if (self->client_->mailbox().get() != box->key()) co_return;
        // Both views of the call have to agree: the snapshot the model has published and the one
        // just read from the box must each be active, and the published one must still give the
        // target that was asked for.
        const std::optional<ClassicVoiceSnapshot> published = self->client_->voiceSnapshot();
        if (!published || published->phase != ClassicVoicePhase::active) co_return;
        if (self->chatTarget(published) != target) co_return;
        if (!fresh || fresh->phase != ClassicVoicePhase::active) co_return;
        const std::optional<ClassicCallChatTarget> currentActive = self->chatTarget(fresh);
        if (openChat) {
            const std::optional<std::string> peer = self->callNavigation_.openChat(target, currentActive);
            // The face is rearranged before the conversation opens, so the move is already applied
            // to it and to the capture cover when the chat page comes up.
            self->arrangeCall();
            if (peer) self->openConversation(QString::fromStdString(*peer));
        } else {
            self->callNavigation_.returnToCall(target, currentActive);
            self->arrangeCall();
        }
    });
}

void ClassicClientView::dropCallFace() {
    callFaceID_.reset();
    if (!callFace_) return;
    // The member is cleared before hidden() runs, so code that hidden() leads back into this view
    // finds no face. Deletion is deferred because the drop can start inside the face's own
    // closePreview hook, with the face still on the call stack.
    ClassicCallFace* old = callFace_;
    callFace_ = nullptr;
    old->hidden();
    old->deleteLater();
}

// Brings every call-related part in line with the client's present state, and may be run again at
// any time. The order matters: the box for the mailbox first, then the target and navigation, then
// the face, and last its visibility, which depends on all of them.
void ClassicClientView::arrangeCall() {
    const std::shared_ptr<ClassicMailbox> mailbox = client_ ? client_->mailbox() : nullptr;
    const std::optional<ClassicVoiceSnapshot> voice = client_ ? client_->voiceSnapshot() : std::nullopt;
    voiceSceneActive_ = phase_ == ClassicScenePhase::active;
    // A navigation still waiting when the scene stops being active is cancelled, not carried out
    // on return.
    if (!voiceSceneActive_) callNavigationRequest_.reset();

    // The mailbox's calls, afresh for every mailbox.
    if (mailbox != callFaceMailbox_.lock() || (mailbox == nullptr) != (callBox_ == nullptr)) {
        // The second half of the condition covers a mailbox that has been destroyed: the weak
        // pointer then yields null and equals a null current mailbox, while callBox_ is still set.
        // The face goes first, since it was built on the old box.
        dropCallFace();
        callFaceMailbox_ = mailbox;
        callBox_.reset();
        if (mailbox) callBox_ = callBoxes_ ? callBoxes_(mailbox) : std::make_shared<ClassicMailboxCalls>(mailbox);
        if (callCheck_) {
            ClassicVoiceDiagnostics* old = callCheck_;
            callCheck_ = nullptr;
            old->deleteLater();
        }
        if (callBox_) {
            if (!reportClipboard_) {
                if (!deskClock_) deskClock_ = std::make_shared<SystemClientClock>();
                reportClipboard_ = std::make_shared<ClassicSystemReportClipboard>(deskClock_);
            }
            callCheck_ = new ClassicVoiceDiagnostics(callBox_, reportClipboard_, this);
        }
    }

    // The chat target and the navigation that follows it.
    const std::optional<ClassicCallChatTarget> target = chatTarget(voice);
    if (target != callTarget_) {
        callTarget_ = target;
        // A waiting navigation was asked for under the old target, so it is cancelled before the
        // navigation state follows the new one.
        callNavigationRequest_.reset();
        callNavigation_.synchronize(target);
        if (target) {
            // The real call replaces the preview. The field is reset directly because
            // setVoicePreview would run arrangeCall again from inside itself.
            voicePreview_.reset();
            cancelSignOut();
            closeChooser();
        }
    }
    // A call that ends while its chat is open is dismissed, so that it does
    // not come back over the chat.
    const std::optional<ClassicVoicePhase> phase = voice ? std::optional(voice->phase) : std::nullopt;
    if (phase != callPhase_) {
        // Stored before the dismissal starts, so later passes that still see the ended phase do
        // not send a second one.
        callPhase_ = phase;
        if (phase == ClassicVoicePhase::ended && callBox_ && callNavigation_.isInChat(target)) {
            // The task holds the box and the id by value and never touches the view, so it can
            // finish after the view has gone.
            const std::shared_ptr<ClassicCallMailbox> box = callBox_;
            const UUID id = voice->id;
            client_->spawn([box, id]() -> asio::awaitable<void> {
                auto dismissing = box->dismissVoice(id);
                co_await std::move(dismissing);
            });
        }
    }

    // The face: one per call (or, without a call, per preview).
    const std::optional<UUID> id = voice ? std::optional(voice->id)
                                         : (voicePreview_ ? std::optional(voicePreview_->id) : std::nullopt);
    if (!callBox_ || !id) {
        dropCallFace();
    } else if (id != callFaceID_ || !callFace_) {
        // A call's id takes precedence over a preview's. When a preview with id A gives way to a
        // call with id B, the face is rebuilt; if the call carries A as well, the same face stays
        // and just receives the call through setCall below.
        dropCallFace();
        ClassicCallFace::Parts parts;
        // The factory may fill some parts or none; each one left empty gets the default below. The
        // foreground, host, box, login and developer state are set afterwards and replace whatever
        // the factory put there.
        if (callParts_) parts = callParts_();
        if (!parts.microphone) parts.microphone = std::make_shared<ClassicVoiceMicrophoneAccess>();
        if (!parts.ring) parts.ring = std::make_unique<ClassicForegroundRing>();
        if (!parts.clock) {
            if (!deskClock_) deskClock_ = std::make_shared<SystemClientClock>();
            parts.clock = deskClock_;
        }
        if (!parts.rotation) parts.rotation = &QELRotation::shared();
        parts.foreground = videoForeground_;
        parts.host = std::make_shared<ClassicModelCallHost>(client_);
        parts.box = callBox_;
        parts.login = client_->login().toStdString();
        parts.developer = client_->developerState();
        const QPointer<ClassicClientView> self(this);
        ClassicCallFace::Host hooks;
        hooks.closePreview = [self] {
            if (self) self->setVoicePreview(std::nullopt);
        };
        hooks.openChat = [self](UUID call) {
            // The face passes its own call id, and a request that no longer matches the current
            // target is ignored, so an old face cannot open the chat of a newer call.
            if (!self || !self->callTarget_ || self->callTarget_->callID != call) return;
            self->navigateCall(*self->callTarget_, self->callBox_, true);
        };
        callFace_ = new ClassicCallFace(std::move(parts), std::move(hooks), voice, voicePreview_, phase_, this);
        callFaceID_ = id;
    }
    if (callFace_) {
        // The face gets its current state before it is told that it is shown, so it does not start
        // on a stale phase or call.
        callFace_->setScenePhase(phase_);
        callFace_->setCall(voice);
        callFace_->setDeveloper(client_->login().toStdString(), client_->developerState());
        callFace_->setReduced(reducedMotion());
        // The face is told when it comes on screen and when it leaves it
        // (stepping into the call's chat, going offline), so that nothing of
        // it runs while the user cannot see it.
        const bool onScreen = showsCallFace();
        if (onScreen && !callFace_->onScreen()) {
            callFace_->shown();
        } else if (!onScreen && callFace_->onScreen()) {
            callFace_->hidden();
        }
    }
    // The open chat hears at once whether the face covers it, and so does
    // every capture-protected view of the app.
    const bool faceShown = showsCallFace();
    if (conversation_) conversation_->setCallFace(faceShown);
    ChatCallCover::shared().setCovered(faceShown);
    // An open chooser gives way to the face and comes back when it goes.
    const bool faceMoved = std::exchange(faceShown_, faceShown) != faceShown;
    if (faceMoved && attachmentMenuPeer_) Q_EMIT attachmentChanged();
    // Emitted on every pass, whether or not anything changed.
    Q_EMIT callChanged();
}

void ClassicClientView::callSceneChanged(ClassicScenePhase phase) {
    const bool active = phase == ClassicScenePhase::active;
    // The box must belong to the current mailbox. Until arrangeCall has run after a change of
    // mailbox, callBox_ can still be the previous one's, and the mark would go to the wrong place.
    if (client_ && client_->mailbox() && client_->voiceSnapshot() && callBox_ &&
        callBox_->key() == client_->mailbox().get()) {
        // Taken before the task starts: the mailbox drops a mark older than
        // the last one it took.
        const auto at = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
        const std::shared_ptr<ClassicCallMailbox> box = callBox_;
        const bool background = phase == ClassicScenePhase::background;
        // A phase that is neither active nor background sends both flags as false, which keeps it
        // distinct from the other two.
        client_->spawn([box, active, background, at]() -> asio::awaitable<void> {
            auto marking = box->markCallScene(active, background, at);
            co_await std::move(marking);
        });
    }
    // Done with or without a call, because faces built later share this same object.
    if (active) {
        videoForeground_->becameActive();
    } else {
        videoForeground_->revoke();
    }
}

}  // namespace qel
