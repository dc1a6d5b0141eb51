// The call runner: from the peer's key check through the server request,
// the meeting on the relay, the UDP path and the tunnel to the offer, then
// the peer's signals until the call ends; its one deadline; the failure
// path.
#include "QELClassicAccount/ClassicAccountError.h"
#include "QELClassicMessaging/Calls/ClassicVoiceSignals.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"
#include "QELChatStore/ChatDraftEdits.h"
#include "QELWire/Binary.h"
#include "QELWire/Secret.h"

#include <algorithm>

namespace qel {

namespace {

inline constexpr std::uint64_t second = 1'000'000'000ULL;
inline constexpr std::uint64_t pollNanos = 50'000'000ULL;
// With the strict comparison in voiceTimer, a gap counts as silence from exactly 5 seconds:
// 5'000'000'000 is greater than this value, 4'999'999'999 is not.
inline constexpr std::uint64_t silenceNanos = 4'999'999'999ULL;
inline constexpr const char* noConnection = "Не удалось установить соединение.";
inline constexpr const char* noAnswer = "Нет ответа";

// Announced in every call that reaches authentication. The udpFeatures below join them only once a
// UDP endpoint has opened, so video and screen sharing are not announced without one.
const std::vector<std::string> baseFeatures{"call-audio-1", "call-relay-1", "call-speaker-1"};
const std::vector<std::string> udpFeatures{"call-udp-retry-1", "video-call-1", "screen-share-1"};

}  // namespace

// Runs only for the current call and hands any exception from the steps to failVoice. The
// exception is stored first because a coroutine may not co_await inside a catch handler. readySent
// lives in this frame, so it still tells how far the steps got after they have thrown.
asio::awaitable<void> ClassicMailbox::runVoice(UUID id, std::optional<VoiceTicket> ticket) {
    const VoiceCall call = voice_;
    if (!call || !(call->id() == id)) co_return;
    armVoice(call, 25, noConnection);
    bool readySent = false;
    std::exception_ptr failure;
    try {
        auto steps = runVoiceSteps(call, std::move(ticket), readySent);
        co_await std::move(steps);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        auto failing = failVoice(call, failure, readySent);
        co_await std::move(failing);
    }
}

asio::awaitable<void> ClassicMailbox::runVoiceSteps(VoiceCall call, std::optional<VoiceTicket> ticket,
                                                    bool& readySent) {
    const UUID id = call->id();
    auto keys = keysForVoice(call);
    const VerifiedBundle bundle = co_await std::move(keys);
    // The call may end during a wait, so checkVoice is awaited before the next stage acts. Its
    // result is not used, so it can stop these steps only by throwing, which lands in runVoice.
    auto check1 = checkVoice(call);
    co_await std::move(check1);

    std::string pair;
    PlainString secret;
    if (ticket) {
        armVoice(call, 15, noConnection);
        pair = ticket->pair;
        secret = ticket->secret;
    } else {
        CanonicalValue::Object fields{{"to", CanonicalValue(call->view.peer)}};
        auto asking = voiceRequest("call", std::move(fields), id);
        const Reply reply = co_await std::move(asking);
        auto check2 = checkVoice(call);
        co_await std::move(check2);
        const std::optional<ClassicVoiceSignals::Ring> granted = ClassicVoiceSignals::ticket(reply.fields);
        if (!granted) throw ClassicAccountError(ClassicAccountError::Code::invalidReply);
        pair = granted->pair;
        secret = granted->secret;
        call->pair = pair;
        armVoice(call, 45, noAnswer);
        // The callee's reaction arrives as "call_state" (receiveVoice).
        for (;;) {
            // The map is searched before the first pause, so a state stored under this pair before
            // the loop began is not missed. States other than ready finish the call and return
            // normally, so failVoice does not run; an unknown word is shown as no answer.
            if (auto found = call->earlyStates.find(pair); found != call->earlyStates.end()) {
                const std::string state = found->second;
                if (state == "ready") {
                    call->trace->mark(ClassicVoiceTrace::Event::ready);
                    call->earlyStates.clear();
                    // Replaces what is left of the 45 seconds given to the answer: a peer that is
                    // ready after 44 seconds still gets the full 40 to connect.
                    armVoice(call, 40, noConnection);
                    break;
                }
                if (state == "busy") {
                    finishVoice(call, std::string("Собеседник занят"));
                } else if (state == "decline") {
                    finishVoice(call, std::string("Вызов отклонён"));
                } else {
                    finishVoice(call, std::string(noAnswer));
                }
                co_return;
            }
            auto pause = voiceClock_->sleep(pollNanos);
            co_await std::move(pause);
            auto check3 = checkVoice(call);
            co_await std::move(check3);
        }
    }

    auto meetingOp = voiceNetwork_.meeting();
    const std::shared_ptr<ClassicVoiceRendezvous> meeting = co_await std::move(meetingOp);
    session_.voiceScope->attach(id, [meeting] { meeting->close(); });
    // The meeting takes its own copy, which wipes itself.
    auto entering = meeting->enter(pair, SecretText(std::string_view(secret.data(), secret.size())), call->incoming());
    co_await std::move(entering);
    auto check4 = checkVoice(call);
    co_await std::move(check4);
    if (call->incoming()) {
        armVoice(call, 40, noConnection);
        // Set before the send: if the reply fails midway, "ready" may already have gone out, and
        // failVoice must not follow it with "busy" or "decline".
        readySent = true;
        auto ready = replyVoice(pair, "ready", id);
        co_await std::move(ready);
        call->trace->mark(ClassicVoiceTrace::Event::ready);
        auto pairing = meeting->paired(true);
        co_await std::move(pairing);
        auto check5 = checkVoice(call);
        co_await std::move(check5);
    } else {
        auto check6 = checkVoice(call);
        co_await std::move(check6);
    }
    // Wiped while size() still covers the bytes; after clear() there would be no length left to
    // pass. Nothing past the meeting needs the secret.
    qel_crypto_cleanse(secret.data(), secret.size());
    secret.clear();

    call->trace->mark(ClassicVoiceTrace::Event::paired);
    std::vector<std::string> features = baseFeatures;
    // Both the relay route and the endpoint may be absent. The call then goes on without UDP and
    // announces only the base features.
    if (const std::shared_ptr<ClassicVoiceRelayRoute> relay = meeting->relay()) {
        session_.voiceScope->attach(id, [relay] { relay->close(); });
        auto opening = voiceNetwork_.udp(relay, call->trace);
        std::shared_ptr<VoiceDatagramEndpoint> udp = co_await std::move(opening);
        if (udp) {
            session_.voiceScope->attach(id, [udp] { udp->close(); });
            call->udp = udp;
            features.insert(features.end(), udpFeatures.begin(), udpFeatures.end());
        }
    }

    auto check7 = checkVoice(call);
    co_await std::move(check7);
    // The feature list must be complete by now, because the same list is announced here and
    // compared with the peer's below.
    auto authenticating =
        voiceNetwork_.authenticate(meeting, session_.id, call->incoming(), bundle, features);
    const std::shared_ptr<ClassicVoiceLine> line = co_await std::move(authenticating);
    session_.voiceScope->attach(id, [line] { line->close(); });
    auto check8 = checkVoice(call);
    co_await std::move(check8);

    const std::set<std::string>& peer = line->peerFeatures();
    if (!peer.contains("call-audio-1") || !peer.contains("call-relay-1")) {
        finishVoice(call, std::string("Версия собеседника не поддерживает этот звонок."));
        co_return;
    }
    call->line = line;
    auto announced = [&features](const char* word) {
        return std::find(features.begin(), features.end(), word) != features.end();
    };
    // A feature is on only when both sides named it. Without UDP the local list holds just the
    // three base names, so videoNegotiated is false even if the peer listed "video-call-1".
    call->videoNegotiated = announced("video-call-1") && peer.contains("video-call-1");
    call->screenNegotiated = announced("screen-share-1") && peer.contains("screen-share-1");
    call->trace->mark(ClassicVoiceTrace::Event::secure);
    call->peerRetryFeature = call->udp != nullptr && peer.contains("call-udp-retry-1");

    if (!call->incoming()) {
        const Bytes wire = ClassicVoiceCall::random(16);
        // 16 random bytes become a 32-character hex id. The id and the calling phase are in place
        // before the offer is sent, so whatever runs during that wait already finds them.
        call->wireID = Hex::encode(wire);
        call->view.phase = ClassicVoicePhase::calling;
        armVoice(call, 45, noAnswer);
        publishVoice();
        auto offering = voiceNegotiation(call, "call_offer");
        co_await std::move(offering);
        call->trace->mark(ClassicVoiceTrace::Event::offer);
    } else {
        armVoice(call, 45, noAnswer);
    }

    while (session_.voiceScope->current(id)) {
        auto reading = line->read();
        Bytes data = co_await std::move(reading);
        // Once ending is set, frames are still read but dropped, so nothing more from the peer is
        // applied; the loop leaves when the scope no longer holds this id.
        if (call->ending) continue;
        auto check9 = checkVoice(call);
        co_await std::move(check9);
        auto applying = voiceFrame(call, std::move(data));
        co_await std::move(applying);
    }
}

asio::awaitable<void> ClassicMailbox::failVoice(VoiceCall call, std::exception_ptr error, bool readySent) {
    if (!voiceHeld(call)) co_return;
    // A reply goes out only for an incoming call whose pair is known and whose "ready" was not
    // attempted. A changed key or a developer mismatch declines; every other error says "busy".
    if (call->incoming() && call->pair && !readySent) {
        bool decline = false;
        try {
            std::rethrow_exception(error);
        } catch (const ClassicMailboxError& e) {
            decline = e.code() == ClassicMailboxError::Code::keyChanged;
        } catch (const TrustRules::Refusal& e) {
            decline = e.code() == TrustRules::Refusal::Code::developerMismatch;
        } catch (...) {
        }
        // A reply that fails must not keep the call from being finished, so its error is
        // swallowed. The call may also have ended during the wait, hence the second voiceHeld
        // check.
        try {
            auto reply = replyVoice(*call->pair, decline ? "decline" : "busy", call->id());
            co_await std::move(reply);
        } catch (...) {
        }
        if (!voiceHeld(call)) co_return;
    }
    finishVoice(call, voiceFailureMessage(error, call->phase()));
}

std::string ClassicMailbox::voiceFailureMessage(const std::exception_ptr& error, ClassicVoicePhase phase) const {
    // Rethrowing sorts the stored exception by type. A known type with another code falls out of
    // its handler to the last line: a refusal whose code is not "offline" gets the general text
    // for the phase.
    try {
        std::rethrow_exception(error);
    } catch (const ChannelError& e) {
        if (e.code() == ChannelError::Code::refused && e.refusal() && e.refusal()->code == "offline") {
            return "Собеседник не в сети";
        }
    } catch (const ClassicMailboxError& e) {
        if (e.code() == ClassicMailboxError::Code::keyChanged) return "Ключ собеседника изменился.";
    } catch (const TrustRules::Refusal& e) {
        if (e.code() == TrustRules::Refusal::Code::developerMismatch) {
            return "Ключи @" + developer_.login + " не совпадают с ключом разработчика — звонить нельзя";
        }
    } catch (...) {
    }
    return phase == ClassicVoicePhase::active ? "Связь прервалась" : "Не удалось установить защищённую связь.";
}

// ---- the deadline

void ClassicMailbox::armVoice(const VoiceCall& call, std::uint64_t seconds, std::string message) {
    // Cancelling may come too late for a timer that has already woken. The new generation covers
    // that case: voiceTimer compares it with the call's and ignores the older one.
    call->timer.cancel();
    const UUID generation = randomUUID();
    call->deadlineGeneration = generation;
    // A sleeping timer does not keep the mailbox alive. The clock is captured on its own because
    // it is used before the weak pointer is locked.
    const std::weak_ptr<ClassicMailbox> weak = weak_from_this();
    const std::shared_ptr<ClassicVoiceClock> clock = voiceClock_;
    const UUID id = call->id();
    call->timer = BackgroundTask::spawn(
        strand_, [weak, clock, seconds, id, generation, message = std::move(message)]() -> asio::awaitable<void> {
            try {
                auto sleep = clock->sleep(seconds * second);
                co_await std::move(sleep);
            } catch (...) {
                co_return;
            }
            auto self = weak.lock();
            if (!self) co_return;
            const bool cancelled = co_await self->taskCancelled();
            if (cancelled) co_return;
            auto firing = self->voiceTimer(id, generation, message);
            co_await std::move(firing);
        });
}

void ClassicMailbox::disarmVoice(const VoiceCall& call) {
    call->timer.cancel();
    // No timer carries this fresh generation, so one already past its sleep does nothing in
    // voiceTimer.
    call->deadlineGeneration = randomUUID();
}

asio::awaitable<void> ClassicMailbox::voiceTimer(UUID id, UUID generation, std::string message) {
    const VoiceCall call = heldVoice(id);
    if (!call || !(call->deadlineGeneration == generation)) co_return;
    // This task is the call's timer: taken out of the call, so that ending
    // the call does not cancel the steps it is still taking.
    BackgroundTask running = std::move(call->timer);
    call->timer = BackgroundTask();
    switch (call->phase()) {
    // In an active call the deadline becomes a one-second watch on the line. With the last packet
    // at 10 s, a check at 14 s re-arms and one at 15 s ends the call as lost. A voice backlog ends
    // it too.
    case ClassicVoicePhase::active: {
        const std::uint64_t now = voiceClock_->uptimeNanos();
        // The first test also guards the unsigned subtraction: a packet stamped later than now
        // would otherwise wrap to a huge gap.
        const bool silent = now > call->lastPacket && now - call->lastPacket > silenceNanos;
        if (!silent && !(call->media && call->media->isVoiceBacklogged())) {
            armVoice(call, 1, std::move(message));
            co_return;
        }
        auto ending = endVoiceFrame(call, "call_end", "lost", std::move(message));
        co_await std::move(ending);
        co_return;
    }
    case ClassicVoicePhase::calling: {
        auto ending = endVoiceFrame(call, "call_end", "no_answer", std::move(message));
        co_await std::move(ending);
        co_return;
    }
    // The tunnel may not exist yet in these phases, so the call is finished without going through
    // endVoiceFrame.
    case ClassicVoicePhase::connecting:
    case ClassicVoicePhase::incoming:
        finishVoice(call, std::move(message));
        co_return;
    case ClassicVoicePhase::ended:
        co_return;
    }
}

}  // namespace qel
