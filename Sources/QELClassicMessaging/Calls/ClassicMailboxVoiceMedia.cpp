// A call turned active: the user's answer, the activation with the audio
// engine and its starting route, the engine's callbacks, and the in-call
// controls (mute, loudspeaker, hang-up).
#include "QELClassicAccount/Audio/ClassicVoiceError.h"
#include "QELClassicAccount/ClassicAccountError.h"
#include "QELClassicMessaging/Calls/ClassicCallScreen.h"
#include "QELClassicMessaging/Calls/ClassicCallVideo.h"
#include "QELClassicMessaging/Calls/ClassicVideoSignal.h"
#include "QELClassicMessaging/Calls/ClassicVoiceSignals.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"
#include "QELWire/Binary.h"

#include <asio/cancellation_state.hpp>
#include <asio/this_coro.hpp>

namespace qel {

namespace {

[[noreturn]] void disconnected() { throw ClassicMailboxError(ClassicMailboxError::Code::disconnected); }

// Shown when the deadline armed after activation expires, or when a mute or loudspeaker signal
// cannot be sent.
inline constexpr const char* lostText = "Связь прервалась";

// The camera part of the snapshot after a change of phase, path or UDP proof.
void refreshVideo(ClassicVoiceCall& call) {
    const bool active = call.phase() == ClassicVoicePhase::active;
    // Without a line the peer counts as having no video.
    const bool peerVideo = call.line && call.line->peerFeatures().contains("video-call-1");
    if (call.camera) {
        call.camera->updateAvailability(active, call.view.path, peerVideo);
    } else {
        ClassicCallVideo::available(call.view.video, false, active, call.view.path, peerVideo);
    }
}

}  // namespace

// ---- answering and activation

asio::awaitable<void> ClassicMailbox::answerVoice(UUID id, bool microphone) {
    // Holding the mailbox here keeps it alive until the operation has run on the strand; the other
    // public controls do the same.
    auto self = shared_from_this();
    auto op = onStrandDo([self, id, microphone]() -> asio::awaitable<void> {
        // Once begun, the answer is the mailbox's to finish: a caller that
        // stops waiting (its screen hung up, went to the background or was
        // closed while the sound device opens) must not turn into a failed
        // answer that ends the call without a word to the peer. Hanging up
        // is endVoice's, which tells the peer and ends the opening itself.
        co_await asio::this_coro::reset_cancellation_state(asio::disable_cancellation());
        auto answering = self->answerVoiceHere(id, microphone);
        co_await std::move(answering);
    });
    co_await std::move(op);
}

// Answers the ringing call: it sends call_answer, then activates. The offer must have been applied
// first, since it supplies remoteShare. A failure is rethrown to the caller after the call has
// been finished.
asio::awaitable<void> ClassicMailbox::answerVoiceHere(UUID id, bool microphone) {
    const VoiceCall call = heldVoice(id);
    if (!call || call->phase() != ClassicVoicePhase::incoming || !call->remoteShare) disconnected();
    // Lets voiceFrame accept the peer's path, mute and loudspeaker signals while the phase is
    // connecting; the caller may be active before this side is. activateVoice resets it.
    call->answering = true;
    // Set before the first suspension, so a second tap on answer finds a phase other than incoming
    // and is refused.
    call->view.phase = ClassicVoicePhase::connecting;
    call->view.microphone = microphone;
    publishVoice();
    std::exception_ptr failure;
    try {
        auto sending = voiceNegotiation(call, "call_answer");
        co_await std::move(sending);
        call->trace->mark(ClassicVoiceTrace::Event::answer);
        // The call may have ended while the answer was being sent.
        auto check1 = checkVoice(call);
        co_await std::move(check1);
        auto activating = activateVoice(call);
        co_await std::move(activating);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // If something else has already ended the call, its message stands and this one is not
        // used.
        if (voiceHeld(call)) finishVoice(call, std::string("Не удалось подключить звук."));
        std::rethrow_exception(failure);
    }
}

// Both phones must pass the two shares in the same order, the caller's first. The caller therefore
// puts its own share first and the called side puts its own second. It has to run before
// clearKeyShares.
std::shared_ptr<ClassicVoiceMedia> ClassicMailbox::deriveMedia(const VoiceCall& call) {
    if (!call->remoteShare || !call->wireID) throw ClassicMailboxError(ClassicMailboxError::Code::invalid);
    const Bytes callID = Hex::decode(*call->wireID, 16);
    const bool caller = !call->incoming();
    const Bytes& callerShare = caller ? call->share : *call->remoteShare;
    const Bytes& calleeShare = caller ? *call->remoteShare : call->share;
    return voiceNetwork_.makeMedia(callID, callerShare, calleeShare, caller);
}

// Turns a negotiated call active, on the caller's side from call_answer and on the called side
// from answerVoiceHere. It builds the media, settles the starting path, tells the peer, sets the
// phase and only then opens the sound device. The call can end during a suspension, so checkVoice
// follows the waits; errors go to whoever called.
asio::awaitable<void> ClassicMailbox::activateVoice(VoiceCall call) {
    auto check2 = checkVoice(call);
    co_await std::move(check2);
    const std::shared_ptr<ClassicVoiceMedia> media = deriveMedia(call);
    media->record(call->trace);
    std::shared_ptr<ClassicVideoMedia> video;
    std::shared_ptr<ClassicScreenMedia> screen;
    // Camera and screen run over the call's UDP channel, so without one neither is built, whatever
    // was negotiated.
    if (call->udp) {
        const Bytes callID = Hex::decode(*call->wireID, 16);
        const bool caller = !call->incoming();
        const Bytes& callerShare = caller ? call->share : *call->remoteShare;
        const Bytes& calleeShare = caller ? *call->remoteShare : call->share;
        // The factory is optional: when none is set, the call goes on without a camera, and
        // voiceFrame answers a peer's camera start with a stop.
        if (call->videoNegotiated && voiceNetwork_.makeVideo) {
            video = voiceNetwork_.makeVideo(callID, callerShare, calleeShare, caller, call->udp);
        }
        if (call->screenNegotiated && voiceNetwork_.makeScreen) {
            screen = voiceNetwork_.makeScreen(callID, callerShare, calleeShare, caller, call->udp);
        }
    }
    // Only now have voice, camera and screen all taken what they need from the shares. Code that
    // reads a share belongs above this line.
    call->clearKeyShares();
    const UUID id = call->id();
    // The closer holds the media itself rather than the call, so the scope can close it whatever
    // becomes of the call.
    session_.voiceScope->attach(id, [media] { media->close(); });
    call->media = media;
    if (video) {
        session_.voiceScope->attach(id, [video] { video->close(); });
        // The mailbox and the call as the camera sees them; held weakly, so
        // that the call owning its camera keeps nothing alive.
        class CameraHost final : public ClassicCallVideo::Host {
        public:
            CameraHost(std::weak_ptr<ClassicMailbox> mailbox, std::weak_ptr<ClassicVoiceCall> call)
                : mailbox_(std::move(mailbox)), call_(std::move(call)) {}
            // Once the call is gone, reads and writes land in gone_, a spare snapshot that nobody
            // publishes. The local pointer ends on return, so the reference lasts only as long as
            // the call has another owner.
            ClassicVideoSnapshot& view() override {
                const VoiceCall call = call_.lock();
                return call ? call->view.video : gone_;
            }
            // With active false it is enough that the mailbox still holds the call; with active
            // true the phase must be active as well.
            bool current(bool active) override {
                const std::shared_ptr<ClassicMailbox> mailbox = mailbox_.lock();
                const VoiceCall call = call_.lock();
                return mailbox && call && mailbox->voiceHeld(call) &&
                       (!active || call->phase() == ClassicVoicePhase::active);
            }
            asio::awaitable<void> send(std::string type, CanonicalValue::Object fields) override {
                const std::shared_ptr<ClassicMailbox> mailbox = mailbox_.lock();
                const VoiceCall call = call_.lock();
                // Throws instead of dropping the signal, so the sender learns that it did not go
                // out.
                if (!mailbox || !call) throw ClassicMailboxError(ClassicMailboxError::Code::disconnected);
                auto sending = mailbox->voiceSend(call, std::move(type), std::move(fields));
                co_await std::move(sending);
            }
            void publish() override {
                if (const std::shared_ptr<ClassicMailbox> mailbox = mailbox_.lock()) mailbox->publishVoice();
            }
            bool canCarryCamera() override {
                const VoiceCall call = call_.lock();
                return call && call->media && call->media->canCarryCamera();
            }
            std::optional<std::int64_t> cameraMTU() override {
                const VoiceCall call = call_.lock();
                // Empty when the call is gone, has no UDP channel, or has one that does not
                // implement ClassicCameraDatagrams. Casting a null pointer simply gives null.
                const auto path = call ? std::dynamic_pointer_cast<ClassicCameraDatagrams>(call->udp) : nullptr;
                if (!path) return std::nullopt;
                return path->cameraMTU();
            }

        private:
            std::weak_ptr<ClassicMailbox> mailbox_;
            std::weak_ptr<ClassicVoiceCall> call_;
            ClassicVideoSnapshot gone_;
        };
        call->camera = std::make_shared<ClassicCallVideo>(
            strand_, std::make_shared<CameraHost>(weak_from_this(), call), std::move(video), voiceClock_);
    }
    if (screen) {
        session_.voiceScope->attach(id, [screen] { screen->close(); });
        // The counterpart of CameraHost for the screen: the same weak ownership and the same
        // checks, but on view.screen and without an MTU.
        class ScreenHost final : public ClassicCallScreen::Host {
        public:
            ScreenHost(std::weak_ptr<ClassicMailbox> mailbox, std::weak_ptr<ClassicVoiceCall> call)
                : mailbox_(std::move(mailbox)), call_(std::move(call)) {}
            ClassicShareSnapshot& view() override {
                const VoiceCall call = call_.lock();
                return call ? call->view.screen : gone_;
            }
            bool current(bool active) override {
                const std::shared_ptr<ClassicMailbox> mailbox = mailbox_.lock();
                const VoiceCall call = call_.lock();
                return mailbox && call && mailbox->voiceHeld(call) &&
                       (!active || call->phase() == ClassicVoicePhase::active);
            }
            asio::awaitable<void> send(std::string type, CanonicalValue::Object fields) override {
                const std::shared_ptr<ClassicMailbox> mailbox = mailbox_.lock();
                const VoiceCall call = call_.lock();
                if (!mailbox || !call) throw ClassicMailboxError(ClassicMailboxError::Code::disconnected);
                auto sending = mailbox->voiceSend(call, std::move(type), std::move(fields));
                co_await std::move(sending);
            }
            void publish() override {
                if (const std::shared_ptr<ClassicMailbox> mailbox = mailbox_.lock()) mailbox->publishVoice();
            }
            bool canCarryCamera() override {
                const VoiceCall call = call_.lock();
                return call && call->media && call->media->canCarryCamera();
            }

        private:
            std::weak_ptr<ClassicMailbox> mailbox_;
            std::weak_ptr<ClassicVoiceCall> call_;
            ClassicShareSnapshot gone_;
        };
        call->sharedScreen = std::make_shared<ClassicCallScreen>(
            strand_, std::make_shared<ScreenHost>(weak_from_this(), call), std::move(screen), voiceClock_);
    }
    // The scene may have changed before the media existed, so the stored state is handed over now.
    media->setForeground(call->sceneActive);
    const std::weak_ptr<ClassicMailbox> weak = weak_from_this();
    const asio::strand<asio::any_io_executor> strand = strand_;
    // The callback's value is ignored: actualVoiceSpeaker reads the state afresh on the strand, so
    // a late task does not apply an outdated one. The weak pointer keeps the media from holding
    // the mailbox.
    media->onSpeakerChange([weak, strand, id](std::optional<bool>) {
        BackgroundTask::spawn(strand, [weak, id]() -> asio::awaitable<void> {
            if (auto self = weak.lock()) {
                auto op = self->actualVoiceSpeaker(id);
                co_await std::move(op);
            }
        });
    });

    // There are three starts. With a UDP channel, a peer without the retry feature and no demand
    // for TCP, audio begins on UDP. With an agreed retry it begins on TCP and is marked retry.
    // Anything else, such as a call without a channel to a peer without the feature, is marked
    // tcpOnly.
    bool initialUDP = false;
    ClassicVoiceTrace::Event start = ClassicVoiceTrace::Event::tcpOnly;
    if (call->udp && !call->peerRetryFeature && !call->peerForcedTCP) {
        initialUDP = true;
        start = ClassicVoiceTrace::Event::legacy;
    } else if (call->peerRetryFeature && call->retryAgreed) {
        start = ClassicVoiceTrace::Event::retry;
    }
    call->trace->mark(start);
    call->view.path = initialUDP ? "udp" : "tcp";
    // The flag is dropped here too, since voicePathChanged asks the media for the path in use at
    // that moment.
    auto pathChanged = [weak, strand, id](bool) {
        BackgroundTask::spawn(strand, [weak, id]() -> asio::awaitable<void> {
            if (auto self = weak.lock()) {
                auto op = self->voicePathChanged(id);
                co_await std::move(op);
            }
        });
    };
    // A plain post is enough, because receivedUDPAudio does not suspend.
    auto receivedAudio = [weak, strand, id](bool muted) {
        asio::post(strand, [weak, id, muted] {
            if (auto self = weak.lock()) self->receivedUDPAudio(id, muted);
        });
    };
    // The route and its callbacks have to be in place before startAside below sets the audio
    // going.
    media->configureRoute(call->udp, call->retryAgreed, initialUDP, std::move(pathChanged), std::move(receivedAudio));

    // The peer is told of TCP only when UDP is neither in use nor to be tried later. After an
    // agreed retry the signal is left out, though audio starts on TCP there as well.
    if (!initialUDP && !call->retryAgreed) {
        auto sending = voiceSend(call, "call_path", {{"path", CanonicalValue("tcp")}});
        co_await std::move(sending);
        auto check3 = checkVoice(call);
        co_await std::move(check3);
    }
    if (call->view.microphone) {
        call->view.muted = false;
    } else {
        // A call answered without a microphone tells the peer that it is muted; view.muted follows
        // once the signal is out. muteVoiceHere later refuses to unmute such a call.
        auto sending = voiceSend(call, "call_mute", {{"muted", CanonicalValue(true)}});
        co_await std::move(sending);
        auto check4 = checkVoice(call);
        co_await std::move(check4);
        call->view.muted = true;
    }
    // Silence is counted from the activation, as no packet has been accepted yet.
    call->lastPacket = voiceClock_->uptimeNanos();
    // Must precede the start of the device: sendVoicePacket refuses packets in any other phase.
    call->view.phase = ClassicVoicePhase::active;
    // Cleared only after the phase is active, so there is no gap in which voiceFrame would drop
    // the peer's mute signal.
    call->answering = false;
    call->view.startedMS = nowMS();
    // The call is answered: the deadline of its ringing ("Нет ответа",
    // "Пропущенный звонок") must not fire while the device opens and end it
    // with that text. The liveness deadline follows once the device is up.
    disarmVoice(call);

    // The engine awaits this for each packet sent through the tunnel. It moves to the mailbox's
    // strand before touching the call, and a mailbox that is gone shows up as an error, not as a
    // packet sent.
    auto send = [weak, strand, id](Bytes packet) -> asio::awaitable<void> {
        auto self = weak.lock();
        if (!self) disconnected();
        auto hop = qel::onStrand(strand, [self, id, packet = std::move(packet)]() mutable -> asio::awaitable<void> {
            auto op = self->sendVoicePacket(id, std::move(packet));
            co_await std::move(op);
        });
        co_await std::move(hop);
    };
    // Only starts a task, so the engine does not wait for the call to end.
    auto failed = [weak, strand, id] {
        BackgroundTask::spawn(strand, [weak, id]() -> asio::awaitable<void> {
            if (auto self = weak.lock()) {
                auto op = self->audioFailed(id);
                co_await std::move(op);
            }
        });
    };
    // The sound device opens aside: a sound server that hangs holds up no
    // other mailbox operation meanwhile, and a mute or a loudspeaker choice
    // asked during the opening is applied to the device before it is used.
    auto starting = media->startAside(call->view.microphone, std::move(send), std::move(failed));
    co_await std::move(starting);
    // Opening the device may take long, and the user or the peer can have hung up meanwhile.
    auto check5 = checkVoice(call);
    co_await std::move(check5);
    // Read again, because the path may have changed while the device was opening.
    call->view.path = media->isSendingUDP() ? "udp" : "tcp";
    armVoice(call, 5, lostText);
    refreshVideo(*call);
    publishVoice();
}

// ---- the engine's callbacks

asio::awaitable<void> ClassicMailbox::voicePathChanged(UUID id) {
    // Runs some time after the change it reports, so it compares the current path with the view.
    // If UDP dropped to TCP and came back before the task ran, both say "udp" and nothing is sent.
    const VoiceCall call = heldVoice(id);
    if (!call || call->phase() != ClassicVoicePhase::active || !call->media) co_return;
    const std::string path = call->media->isSendingUDP() ? "udp" : "tcp";
    if (path == call->view.path) co_return;
    call->view.path = path;
    if (path == "udp") {
        refreshVideo(*call);
        publishVoice();
        co_return;
    }
    // To the tunnel: watching the peer's screen ends, the camera pauses, and
    // only then is the peer told, first of the screen, then of the path.
    refreshVideo(*call);
    // Remembered before the watcher is cleared, because the peer is told only after the camera has
    // paused.
    const bool watchedScreen = call->sharedScreen && call->view.screen.watching;
    if (watchedScreen) call->sharedScreen->clearWatcher();
    if (call->camera) {
        const std::shared_ptr<ClassicCallVideo> camera = call->camera;
        auto pausing = camera->pauseForTCP();
        co_await std::move(pausing);
    }
    // The call can have ended during the pause. A failed send is ignored here, so a change of path
    // does not end the call by itself.
    if (voiceHeld(call) && watchedScreen) {
        try {
            auto telling = voiceSend(call, "call_share_watch", ClassicVideoFields::watch(false));
            co_await std::move(telling);
        } catch (...) {
        }
    }
    // A peer with the retry feature is not told, and one that already chose TCP has no need to be.
    if (voiceHeld(call) && !call->peerRetryFeature && !call->peerForcedTCP) {
        // The silence while the peer moves its audio to the tunnel should not count from the last
        // UDP packet.
        call->lastPacket = voiceClock_->uptimeNanos();
        try {
            auto sending = voiceSend(call, "call_path", {{"path", CanonicalValue("tcp")}});
            co_await std::move(sending);
        } catch (...) {
        }
    }
    publishVoice();
}

// Called on the strand for audio that came over UDP. It renews lastPacket and publishes only if
// something visible changed, not for each packet.
void ClassicMailbox::receivedUDPAudio(UUID id, bool muted) {
    const VoiceCall call = heldVoice(id);
    if (!call || call->phase() != ClassicVoicePhase::active) return;
    call->lastPacket = voiceClock_->uptimeNanos();
    bool changed = false;
    if (call->view.peerMuted != muted) {
        call->view.peerMuted = muted;
        changed = true;
    }
    // Audio received over UDP can be what makes the camera available, so this is tried again until
    // it is.
    if (call->camera && !call->view.video.available) {
        // A copy, because refreshVideo changes the snapshot in place and the two are compared
        // afterwards.
        const ClassicVideoSnapshot before = call->view.video;
        refreshVideo(*call);
        changed = changed || !(before == call->view.video);
    }
    if (changed) publishVoice();
}

// Carries one audio packet through the tunnel as a call_media signal, the fallback when UDP is not
// in use.
asio::awaitable<void> ClassicMailbox::sendVoicePacket(UUID id, Bytes packet) {
    const VoiceCall call = heldVoice(id);
    if (!call || call->phase() != ClassicVoicePhase::active) disconnected();
    const std::optional<std::uint64_t> seq = ClassicVoiceMedia::sequence(packet);
    // The number is read from the packet itself. One that cannot be read, or is above seqMax,
    // stops the send with an error instead of wrapping round; equal to seqMax still passes.
    if (!seq || *seq > ClassicVoiceSignals::seqMax) disconnected();
    CanonicalValue::Object fields{{"seq", CanonicalValue(static_cast<std::int64_t>(*seq))},
                                  {"data", CanonicalValue(Base64::encode(packet))}};
    auto sending = voiceSend(call, "call_media", std::move(fields));
    co_await std::move(sending);
    // Marked only after the send has returned, so a failed packet leaves no trace of having gone
    // out.
    call->trace->mark(ClassicVoiceTrace::Event::tcpOut);
}

asio::awaitable<void> ClassicMailbox::audioFailed(UUID id) {
    const VoiceCall call = heldVoice(id);
    if (!call) co_return;
    // Goes through endVoiceFrame so that the peer hears call_end with the reason "device" before
    // this side finishes.
    auto ending = endVoiceFrame(call, "call_end", "device", "Не удалось подключить звук.");
    co_await std::move(ending);
}

// Brings the view and the peer in line with where the sound really plays. The engine gives two
// optional values: local goes to the view, report to the peer. An empty one leaves its side as it
// was.
asio::awaitable<void> ClassicMailbox::actualVoiceSpeaker(UUID id) {
    const VoiceCall call = heldVoice(id);
    if (!call || call->phase() != ClassicVoicePhase::active || !call->media) co_return;
    const ClassicVoiceMedia::SpeakerState state = call->media->speakerState();
    bool changed = false;
    if (state.local && *state.local != call->view.speaker) {
        call->view.speaker = *state.local;
        changed = true;
    }
    // The notice goes once the loudspeaker plays: a sound server whose sink
    // has no loudspeaker port goes on saying it plays elsewhere.
    if (state.local == true && call->view.noSoundOutput) {
        call->view.noSoundOutput = false;
        changed = true;
    }
    if (changed) publishVoice();
    // Each state is reported once: after "on" has been sent, another notice of "on" stops here. A
    // peer that did not announce the feature gets nothing, since its voiceFrame may refuse the
    // signal.
    if (!state.report || call->reportedSpeaker == state.report || !call->line ||
        !call->line->peerFeatures().contains("call-speaker-1")) {
        co_return;
    }
    // Recorded before the send, so a second notice arriving during the suspension does not repeat
    // it.
    call->reportedSpeaker = state.report;
    bool failed = false;
    try {
        auto sending = voiceSend(call, "call_speaker", {{"on", CanonicalValue(*state.report)}});
        co_await std::move(sending);
    } catch (...) {
        failed = true;
    }
    // Here a failed send does end the call, provided that nothing else has ended it in the
    // meantime.
    if (failed && voiceHeld(call)) finishVoice(call, std::string(lostText));
}

// ---- the controls

asio::awaitable<void> ClassicMailbox::muteVoice(UUID id, bool muted) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, id, muted]() -> asio::awaitable<void> {
        auto muting = self->muteVoiceHere(id, muted);
        co_await std::move(muting);
    });
    co_await std::move(op);
}

// Applies the change on this side first and tells the peer afterwards, so muting does not wait for
// the network. A call without a microphone, or one already in the requested state, is left alone.
asio::awaitable<void> ClassicMailbox::muteVoiceHere(UUID id, bool muted) {
    const VoiceCall call = heldVoice(id);
    if (!call || call->phase() != ClassicVoicePhase::active || !call->view.microphone) co_return;
    if (muted == call->view.muted) co_return;
    if (call->media) call->media->setMuted(muted);
    call->view.muted = muted;
    publishVoice();
    bool failed = false;
    try {
        auto sending = voiceSend(call, "call_mute", {{"muted", CanonicalValue(muted)}});
        co_await std::move(sending);
    } catch (...) {
        failed = true;
    }
    if (failed && voiceHeld(call)) finishVoice(call, std::string(lostText));
}

asio::awaitable<void> ClassicMailbox::speakerVoice(UUID id, bool enabled) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, id, enabled]() -> asio::awaitable<void> {
        auto switching = self->speakerVoiceHere(id, enabled);
        co_await std::move(switching);
    });
    co_await std::move(op);
}

// Asks the device to switch and then checks what came of it, since an accepted switch may still
// leave the sound where it was.
asio::awaitable<void> ClassicMailbox::speakerVoiceHere(UUID id, bool enabled) {
    const VoiceCall call = heldVoice(id);
    if (!call || call->phase() != ClassicVoicePhase::active || !call->media) co_return;
    // Compared with what the device last reported, not with the last request, so a tap whose
    // switch had no effect can be repeated.
    if (enabled == call->view.speaker) co_return;
    // The device switches aside: the mailbox goes on meanwhile, and the
    // state is read again once the device has answered.
    const std::shared_ptr<ClassicVoiceMedia> media = call->media;
    bool refused = false;
    try {
        auto switching = media->setSpeaker(enabled);
        co_await std::move(switching);
    } catch (const ClassicVoiceError& error) {
        // The engine's own refusal (not started, interrupted, no device in
        // use) says nothing of the outputs: the tap goes without a word.
        if (error.code() == ClassicVoiceError::Code::unavailable) co_return;
        refused = true;
    } catch (...) {
        refused = true;
    }
    // After a switch the device accepted, this updates the view and reports to the peer. A refusal
    // left the route alone, so there is nothing new to read.
    if (!refused) {
        auto reading = actualVoiceSpeaker(id);
        co_await std::move(reading);
    }
    // The device refused the switch (a sound server whose sinks have no
    // ports has no output to switch to), leaving the route and the
    // loudspeaker state as they were, or took it and plays on where it did
    // (a sink without a loudspeaker port), or still cannot say where it
    // plays. The call screen says why instead of leaving the tap without an
    // answer; a switch that took clears what an earlier one said.
    if (heldVoice(id) != call || call->phase() != ClassicVoicePhase::active || call->media != media) co_return;
    // An empty local equals neither true nor false, so an unknown output counts as a switch that
    // did not take.
    const bool took = !refused && media->speakerState().local == enabled;
    // Nothing to publish when the notice already fits. With took true and noSoundOutput false both
    // sides are true and it returns; with took true and a notice still showing, true meets false
    // and the notice is cleared.
    if (took == !call->view.noSoundOutput) co_return;
    call->view.noSoundOutput = !took;
    publishVoice();
}

asio::awaitable<void> ClassicMailbox::endVoice(UUID id) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, id]() -> asio::awaitable<void> {
        auto ending = self->endVoiceHere(id);
        co_await std::move(ending);
    });
    co_await std::move(op);
}

// Picks the final signal, its reason and the local text from the phase, then leaves the sending to
// endVoiceFrame.
asio::awaitable<void> ClassicMailbox::endVoiceHere(UUID id) {
    const VoiceCall call = heldVoice(id);
    if (!call) co_return;
    // Without a call ID no signal can name this call to the peer, so it ends on this side only.
    if (!call->wireID) {
        finishVoice(call, std::string("Вызов отменён"));
        co_return;
    }
    std::string type = "call_end";
    // The defaults serve the phases not singled out below, such as calling and connecting, where
    // the call is given up before it became active.
    std::string reason = "cancelled";
    std::string message = "Вызов отменён";
    if (call->phase() == ClassicVoicePhase::incoming) {
        type = "call_reject";
        reason = "rejected";
        message = "Вызов отклонён";
    } else if (call->phase() == ClassicVoicePhase::active) {
        // "hangup" is also the reason that makes endVoiceFrame wait for the worker, so changing
        // this text changes that behaviour too.
        reason = "hangup";
        message = "Вызов завершён";
    }
    auto ending = endVoiceFrame(call, std::move(type), std::move(reason), std::move(message));
    co_await std::move(ending);
}

}  // namespace qel
