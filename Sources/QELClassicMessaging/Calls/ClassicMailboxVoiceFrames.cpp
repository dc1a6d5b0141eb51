// The signals the two phones of a call exchange over the tunnel: writing
// one, the offer and answer, reading and applying the peer's, and ending a
// call with a final signal.
#include "QELClassicAccount/ClassicAccountError.h"
#include "QELClassicMessaging/Calls/ClassicCallScreen.h"
#include "QELClassicMessaging/Calls/ClassicCallVideo.h"
#include "QELClassicMessaging/Calls/ClassicShareSignal.h"
#include "QELClassicMessaging/Calls/ClassicVoiceSignals.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"
#include "QELWire/Binary.h"

namespace qel {

namespace {

// How long endVoiceFrame leaves the line open for the drain, the final signal and the worker
// before it closes the line under them: 1'000'000'000 ns, one second.
inline constexpr std::uint64_t watchdogNanos = 1'000'000'000ULL;

[[noreturn]] void invalid() { throw ClassicMailboxError(ClassicMailboxError::Code::invalid); }

// A missing key gives null instead of an error, so the caller decides: voiceFrame takes a null
// type, reason or path for a malformed signal.
const std::string* stringMember(const StrictJSONObject& object, std::string_view key) {
    const StrictJSONValue* value = object.find(key);
    return value == nullptr ? nullptr : value->stringValue();
}

// substr clamps the length, so a text shorter than the prefix compares unequal instead of
// throwing: "call" does not start with "call_".
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

// Sends one signal under the call's own wireID. The busy reply, refresh_defer and the final signal
// of endVoiceFrame write to the line directly instead. The parameters are taken by value, so they
// outlive the suspensions.
asio::awaitable<void> ClassicMailbox::voiceSend(VoiceCall call, std::string type, CanonicalValue::Object fields) {
    auto check1 = checkVoice(call);
    co_await std::move(check1);
    // Tested after the await, because the call can change while checkVoice is suspended.
    if (!call->line || !call->wireID) throw ClassicMailboxError(ClassicMailboxError::Code::disconnected);
    Bytes message = ClassicVoiceSignals::write(type, std::move(fields), call->wireID);
    // This copy keeps the line alive through the send even if the call lets go of its own pointer
    // meanwhile.
    const std::shared_ptr<ClassicVoiceLine> line = call->line;
    auto sending = line->send(std::move(message));
    co_await std::move(sending);
}

// Offer and answer have the same shape and differ only in type. It needs call->share, so it has to
// run before activateVoice clears the key shares.
asio::awaitable<void> ClassicMailbox::voiceNegotiation(VoiceCall call, std::string type) {
    CanonicalValue::Object fields{{"key_share", CanonicalValue(Hex::encode(call->share))},
                                  {"udp_port", CanonicalValue(0)}};
    // The caller proposes the retry to a peer with the feature; the called side confirms it only
    // if the offer carried it. An incoming call with retryAgreed false therefore answers without
    // udp_retry, and the caller, reading that answer, leaves retryAgreed false too.
    if (call->peerRetryFeature && (!call->incoming() || call->retryAgreed)) fields["udp_retry"] = CanonicalValue(true);
    auto sending = voiceSend(call, std::move(type), std::move(fields));
    co_await std::move(sending);
}

// Applies one signal from the peer. The order of the tests matters: refresh_prepare comes first
// because it needs no call_id, and call_offer precedes the comparison of IDs because it is what
// sets wireID. Malformed signals throw invalid, while well-formed ones that come in the wrong
// phase or name another call are mostly dropped without a word.
asio::awaitable<void> ClassicMailbox::voiceFrame(VoiceCall call, Bytes data) {
    const StrictJSONObject fields = StrictJSON::object(data, ClassicVoiceSignals::depth);
    const std::string* typeText = stringMember(fields, "type");
    if (typeText == nullptr || !call->line) invalid();
    const std::string type = *typeText;
    const std::shared_ptr<ClassicVoiceLine> line = call->line;

    if (type == "refresh_prepare") {
        const ClassicVoicePhase phase = call->phase();
        const std::optional<std::string> id = ClassicVoiceSignals::refreshID(fields);
        // Only the called side accepts a refresh, while ringing or active. A repeated ID is an
        // error, and so is a new one once maxRefreshIDs are stored.
        if (!call->incoming() || (phase != ClassicVoicePhase::incoming && phase != ClassicVoicePhase::active) || !id ||
            call->deferredRefreshIDs.size() >= ClassicVoiceSignals::maxRefreshIDs ||
            call->deferredRefreshIDs.contains(*id)) {
            invalid();
        }
        // Stored before the reply is sent, so a repeat that arrives during the suspension is
        // already recognised.
        call->deferredRefreshIDs.insert(*id);
        Bytes reply = ClassicVoiceSignals::write("refresh_defer", {{"id", CanonicalValue(*id)}}, std::nullopt);
        auto sending = line->send(std::move(reply));
        co_await std::move(sending);
        co_return;
    }
    // The next line dereferences call_id without a test of its own and relies on this check.
    if (!startsWith(type, "call_") || !ClassicVoiceSignals::callID(fields)) invalid();
    const std::string callID = *stringMember(fields, "call_id");

    if (type == "call_offer") {
        Bytes share = ClassicVoiceSignals::keyShare(fields);
        // A second offer, or an offer on an outgoing call, is answered busy under the offer's own
        // ID. The call in progress keeps its wireID and its share.
        if (call->wireID || !call->incoming()) {
            Bytes busy = ClassicVoiceSignals::write("call_busy", {}, callID);
            auto sending = line->send(std::move(busy));
            co_await std::move(sending);
            co_return;
        }
        call->wireID = callID;
        call->remoteShare = std::move(share);
        call->trace->mark(ClassicVoiceTrace::Event::offer);
        // Both conditions are needed: a peer that sends the flag without having announced the
        // feature gets no retry.
        call->retryAgreed = call->peerRetryFeature && ClassicVoiceSignals::retryFlag(fields);
        call->visible = true;
        call->view.phase = ClassicVoicePhase::incoming;
        // Ends an unanswered call with this text, unless activateVoice disarms it first.
        armVoice(call, 50, "Пропущенный звонок");
        publishVoice();
        co_return;
    }
    if (startsWith(type, "call_video_")) {
        // Camera signals travel only once both sides announced video.
        if (!call->videoNegotiated) invalid();
        if (!call->wireID || *call->wireID != callID) co_return;
        const bool active = call->phase() == ClassicVoicePhase::active;
        // The local pointer keeps the camera alive while frame is suspended.
        if (const std::shared_ptr<ClassicCallVideo> camera = call->camera) {
            auto handling = camera->frame(type, fields, active);
            co_await std::move(handling);
            co_return;
        }
        // No camera pipeline: a peer's camera is refused, nothing else matters.
        if (ClassicVideoSignal::parse(type, fields).kind == ClassicVideoSignal::Kind::start) {
            auto refusing = voiceSend(call, "call_video_stop", ClassicVideoFields::stop("unsupported"));
            co_await std::move(refusing);
        }
        co_return;
    }
    if (startsWith(type, "call_share_")) {
        // Comes before the comparison of IDs, as for video: without negotiation even a signal for
        // another call is an error, and with it such a signal is dropped.
        if (!call->screenNegotiated) invalid();
        if (!call->wireID || *call->wireID != callID) co_return;
        // Without a screen pipeline the signal still goes through parse, but the result is
        // discarded and no reply is sent, unlike a camera start, which is answered with a stop.
        if (const std::shared_ptr<ClassicCallScreen> screen = call->sharedScreen) {
            auto handling = screen->frame(type, fields, call->phase() == ClassicVoicePhase::active);
            co_await std::move(handling);
        } else {
            (void)ClassicShareSignal::parse(type, fields);
        }
        co_return;
    }
    if (!call->wireID || *call->wireID != callID) co_return;

    const ClassicVoicePhase phase = call->phase();
    if (type == "call_answer") {
        // Once the call has left the calling phase, a repeated answer is dropped and cannot
        // replace the peer's share.
        if (phase != ClassicVoicePhase::calling) co_return;
        call->remoteShare = ClassicVoiceSignals::keyShare(fields);
        call->trace->mark(ClassicVoiceTrace::Event::answer);
        call->retryAgreed = call->peerRetryFeature && ClassicVoiceSignals::retryFlag(fields);
        auto activating = activateVoice(call);
        co_await std::move(activating);
    } else if (type == "call_reject") {
        if (phase != ClassicVoicePhase::calling) co_return;
        const std::string* reason = stringMember(fields, "reason");
        // The peer's reason only selects a local text. A missing reason and one without a text
        // both count as malformed.
        const std::optional<std::string_view> message =
            reason == nullptr ? std::nullopt : ClassicVoiceSignals::rejectMessage(*reason);
        if (!message) invalid();
        finishVoice(call, std::string(*message));
    } else if (type == "call_busy") {
        if (phase == ClassicVoicePhase::calling) finishVoice(call, std::string("Собеседник занят"));
    } else if (type == "call_end") {
        // Unlike call_reject and call_busy, an end is taken in whatever phase the call is.
        const std::string* reason = stringMember(fields, "reason");
        const std::optional<std::string_view> message =
            reason == nullptr ? std::nullopt : ClassicVoiceSignals::endMessage(*reason);
        if (!message) invalid();
        finishVoice(call, std::string(*message));
    } else if (type == "call_path") {
        const std::string* path = stringMember(fields, "path");
        if (path == nullptr || *path != "tcp") invalid();
        // A peer with the retry feature has its call_path checked and then ignored. The answering
        // flag covers the called side while it is still connecting.
        if (!call->peerRetryFeature &&
            (phase == ClassicVoicePhase::calling || phase == ClassicVoicePhase::active || call->answering)) {
            if (!call->peerForcedTCP) call->trace->note(ClassicVoiceTrace::Reason::of(ClassicVoiceTrace::Reason::Kind::peerPath));
            call->peerForcedTCP = true;
            // Media may not exist yet; activateVoice then reads peerForcedTCP and starts on TCP.
            if (call->media) call->media->peerChoseTCP();
        }
    } else if (type == "call_media") {
        const Bytes packet = ClassicVoiceSignals::mediaPacket(fields);
        if (phase != ClassicVoicePhase::active || !call->media) co_return;
        // A packet the media turns down neither renews lastPacket nor changes the mute state or
        // the path.
        if (!call->media->receive(packet)) co_return;
        call->lastPacket = voiceClock_->uptimeNanos();
        // Bit 0 of the fourth byte is the peer's mute flag: 0x05 there means muted, 0x04 not. A
        // packet of three bytes or fewer counts as not muted.
        const bool muted = packet.size() > 3 && (packet[3] & 0x01) != 0;
        if (muted != call->view.peerMuted) {
            call->view.peerMuted = muted;
            publishVoice();
        }
        // Audio arriving through the tunnel from a peer without the retry feature shows that it
        // uses TCP, so this side follows, once.
        if (!call->peerRetryFeature && !call->peerForcedTCP) {
            call->trace->note(ClassicVoiceTrace::Reason::of(ClassicVoiceTrace::Reason::Kind::peerMedia));
            call->peerForcedTCP = true;
            call->media->peerChoseTCP();
        }
    } else if (type == "call_mute") {
        if (!call->answering && phase != ClassicVoicePhase::active) co_return;
        const StrictJSONValue* muted = fields.find("muted");
        // Tests that the value is present, not that it is true: "muted": false passes and unmutes
        // the peer.
        if (muted == nullptr || !muted->boolValue()) invalid();
        if (*muted->boolValue() != call->view.peerMuted) {
            call->view.peerMuted = *muted->boolValue();
            publishVoice();
        }
    } else if (type == "call_speaker") {
        if (!line->peerFeatures().contains("call-speaker-1")) invalid();
        if (!call->answering && phase != ClassicVoicePhase::active) co_return;
        const StrictJSONValue* on = fields.find("on");
        if (on == nullptr || !on->boolValue()) invalid();
        if (*on->boolValue() != call->view.peerSpeaker) {
            call->view.peerSpeaker = *on->boolValue();
            publishVoice();
        }
    } else {
        invalid();
    }
}

// Ends a call with a last word to the peer. Once the call is known to be held, each way through
// leads to finishVoice, even when the signal cannot be sent.
asio::awaitable<void> ClassicMailbox::endVoiceFrame(VoiceCall call, std::string type, std::string reason,
                                                    std::string message) {
    if (!voiceHeld(call)) co_return;
    call->ending = true;
    // Nothing is captured, sent or decoded once the call is ending: the
    // camera and the screen close before the wait for the final signal.
    if (call->camera) call->camera->closeMedia();
    if (call->sharedScreen) call->sharedScreen->closeMedia();
    std::shared_ptr<ClassicVoiceMedia::Drain> drain;
    if (call->media) drain = call->media->finishCapture();
    // An armed deadline must not end the call with its own text during the waits below.
    call->timer.cancel();
    // Without a line or a call ID there is no one to tell, so the call finishes at once.
    if (!call->line || !call->wireID) {
        finishVoice(call, std::move(message));
        co_return;
    }
    const std::shared_ptr<ClassicVoiceLine> line = call->line;
    const std::shared_ptr<ClassicVoiceClock> clock = voiceClock_;
    // Runs on the same strand while this coroutine is suspended. If its sleep is cancelled it
    // returns without closing the line.
    BackgroundTask watchdog = BackgroundTask::spawn(strand_, [clock, line]() -> asio::awaitable<void> {
        try {
            auto sleep = clock->sleep(watchdogNanos);
            co_await std::move(sleep);
        } catch (...) {
            co_return;
        }
        line->close();
    });
    try {
        // The final signal waits for the drain, so that it follows the audio still on its way.
        if (drain) {
            auto draining = drain->ended();
            co_await std::move(draining);
        }
        Bytes last = ClassicVoiceSignals::write(type, {{"reason", CanonicalValue(reason)}}, call->wireID);
        auto sending = line->send(std::move(last));
        co_await std::move(sending);
        // Only a hang-up of an active call waits for the worker as well; the other endings finish
        // once the signal is sent.
        if (reason == "hangup" && call->worker.running() && !call->workerDone->done()) {
            auto waiting = call->workerDone->wait();
            co_await std::move(waiting);
        }
    } catch (...) {
    }
    // Reached after an error too, since a failed farewell must not leave the call held.
    watchdog.cancel();
    finishVoice(call, std::move(message));
}

}  // namespace qel
