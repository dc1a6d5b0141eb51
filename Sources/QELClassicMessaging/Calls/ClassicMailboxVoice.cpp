// The mailbox's one call: the snapshot the interface reads and its stream,
// placing a call, the server's call events and requests, the peer's key
// check, and the single ending of a call.
#include "QELAccountKeys/AccountLogin.h"
#include "QELChatStore/ChatDraftEdits.h"
#include "QELClassicAccount/ClassicAccountError.h"
#include "QELClassicMessaging/Calls/ClassicCallScreen.h"
#include "QELClassicMessaging/Calls/ClassicCallVideo.h"
#include "QELClassicMessaging/Calls/ClassicVoiceSignals.h"
#include "QELClassicMessaging/Contacts/ClassicContacts.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"

#include "QELWire/WireError.h"

#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace qel {

namespace {

[[noreturn]] void throwLocked() { throw ClassicAccountError(ClassicAccountError::Code::locked); }

// Writes a call request only while the vault borrow is current and the call
// still holds the voice scope, each checked under its own lock.
class VoiceRequestPermit final : public TLSWriteAuthorization {
public:
    VoiceRequestPermit(std::shared_ptr<VaultBorrow> borrow, std::shared_ptr<ClassicVoiceScope> scope, UUID id)
        : borrow_(std::move(borrow)), scope_(std::move(scope)), id_(id) {}

    // The tests nest: the body runs inside the scope's test, which itself runs inside the
    // borrow's. Both therefore hold at the moment of the write, not merely when the request was
    // built. Keep the order of borrow before scope.
    void submitWhileAuthorized(const std::function<void()>& body) override {
        if (!borrow_) throw WireError::locked;
        borrow_->whileCurrent([&] { scope_->whileCurrent(id_, body); });
    }

private:
    std::shared_ptr<VaultBorrow> borrow_;
    std::shared_ptr<ClassicVoiceScope> scope_;
    UUID id_;
};

}  // namespace

// ---- the snapshot, its stream, diagnostics and dismissal

std::optional<ClassicVoiceSnapshot> ClassicMailbox::voiceSnapshotHere() const {
    if (!voice_ || !voice_->visible) return std::nullopt;
    // An ended call is tested before the scope, because finishVoice has already released its
    // reservation; the other way round its final state would never be shown.
    if (voice_->phase() == ClassicVoicePhase::ended) return voice_->view;
    // A running call that lost the scope reads as no call, even while voice_ still points to it.
    if (session_.voiceScope->current(voice_->id())) return voice_->view;
    return std::nullopt;
}

// Strong references are collected first, so the listener map is not being walked while the streams
// are fed. A stream whose reader is gone fails to lock and is skipped.
void ClassicMailbox::publishVoice() {
    const std::optional<ClassicVoiceSnapshot> snapshot = voiceSnapshotHere();
    std::vector<std::shared_ptr<ClassicVoiceUpdates>> streams;
    for (auto& [key, weak] : voiceListeners_) {
        if (auto stream = weak.lock()) streams.push_back(std::move(stream));
    }
    for (const auto& stream : streams) stream->yield(snapshot);
}

// The stream is returned at once and registered later on the strand, so its first value arrives
// only when that queued step has run.
std::shared_ptr<ClassicVoiceUpdates> ClassicMailbox::voiceUpdates() {
    auto stream = std::make_shared<ClassicVoiceUpdates>();
    const std::weak_ptr<ClassicMailbox> weak = weak_from_this();
    asio::post(strand_, [weak, stream] {
        if (auto self = weak.lock()) self->registerVoiceListener(stream);
    });
    return stream;
}

void ClassicMailbox::registerVoiceListener(const std::shared_ptr<ClassicVoiceUpdates>& stream) {
    if (connectionEnded_) {
        // The mailbox has ended: the stream ends at once.
        stream->yield(std::nullopt);
        stream->finish();
        return;
    }
    const std::uint64_t key = nextVoiceListener_++;
    const std::weak_ptr<ClassicMailbox> weak = weak_from_this();
    const asio::strand<asio::any_io_executor> strand = strand_;
    // The map belongs to the strand, so the erase is posted there whichever thread ends the
    // stream. Capturing the mailbox weakly keeps a long-lived stream from keeping it alive.
    stream->onTermination([weak, strand, key] {
        asio::post(strand, [weak, key] {
            if (auto self = weak.lock()) self->voiceListeners_.erase(key);
        });
    });
    voiceListeners_[key] = stream;
    // A new listener gets the present state immediately, an empty value when there is no call,
    // instead of waiting for the next change.
    stream->yield(voiceSnapshotHere());
}

asio::awaitable<std::optional<ClassicVoiceSnapshot>> ClassicMailbox::voiceSnapshot() {
    auto self = shared_from_this();
    auto op = onStrandDo(
        [self]() -> asio::awaitable<std::optional<ClassicVoiceSnapshot>> { co_return self->voiceSnapshotHere(); });
    co_return co_await std::move(op);
}

// A failing current() is answered with none rather than an exception. While voice_ is set, even to
// an ended call, its own trace is summed up; after dismissal the report kept by finishVoice
// answers.
asio::awaitable<std::optional<std::string>> ClassicMailbox::voiceDiagnostics() {
    auto self = shared_from_this();
    auto op = onStrandDo([self]() -> asio::awaitable<std::optional<std::string>> {
        try {
            co_await self->current();
        } catch (...) {
            co_return std::nullopt;
        }
        if (self->voice_) co_return self->voice_->trace->summary();
        co_return self->lastVoiceReport_;
    });
    co_return co_await std::move(op);
}

asio::awaitable<void> ClassicMailbox::dismissVoice(UUID id) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, id]() -> asio::awaitable<void> {
        // The id keeps a late dismissal from removing a newer call, and the phase keeps it from
        // removing a running one.
        if (self->voice_ && self->voice_->id() == id && self->voice_->phase() == ClassicVoicePhase::ended) {
            self->voice_.reset();
            self->publishVoice();
        }
        co_return;
    });
    co_await std::move(op);
}

// ---- guards

bool ClassicMailbox::voiceHeld(const VoiceCall& call) const {
    // Identity of the pointer matters, not just the id: a coroutine still carrying an earlier call
    // fails here once voice_ has moved on. The ending flag covers the time in which finishVoice is
    // still taking the call apart.
    return call && voice_ == call && !call->ending && session_.voiceScope->current(call->id());
}

ClassicMailbox::VoiceCall ClassicMailbox::heldVoice(const UUID& id) const {
    if (voice_ && voice_->id() == id && voiceHeld(voice_)) return voice_;
    return nullptr;
}

// The cancellation test stands on its own line: g++ 12 mis-builds a
// co_await inside the condition of this coroutine.
asio::awaitable<void> ClassicMailbox::checkVoice(VoiceCall call) {
    // Cancellation is tested first, so a worker cancelled by finishVoice reports
    // operation_aborted, although its call is no longer held either. Repeat this check after a
    // suspension before touching the call.
    const bool cancelled = co_await taskCancelled();
    if (cancelled) throw std::system_error(asio::error::operation_aborted);
    if (!voiceHeld(call)) throwLocked();
}

// ---- placing a call

asio::awaitable<void> ClassicMailbox::dialVoice(std::string peer, bool microphone) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, peer = std::move(peer), microphone]() mutable -> asio::awaitable<void> {
        auto dial = self->dialVoiceHere(std::move(peer), microphone);
        co_await std::move(dial);
    });
    co_await std::move(op);
}

asio::awaitable<void> ClassicMailbox::dialVoiceHere(std::string peer, bool microphone) {
    co_await current();
    const std::string login = AccountLogin::normalize(peer);
    if (login == session_.login) throw ClassicMailboxError(ClassicMailboxError::Code::invalid);
    // An ended call that is still shown does not count as busy; the new call takes its place.
    if (voice_ && voice_->phase() != ClassicVoicePhase::ended) {
        throw ClassicAccountError(ClassicAccountError::Code::busy);
    }
    auto call = std::make_shared<ClassicVoiceCall>(login, false, microphone, voiceClock_->uptimeNanos());
    // Reserved before voice_ is set: if this throws, the previous state stays untouched. The
    // publish below also needs the reservation, since voiceSnapshotHere hides a running call
    // without one.
    session_.voiceScope->reserve(call->id());
    voice_ = call;
    publishVoice();
    launchVoice(call, std::nullopt);
}

// The ticket carries the pair and secret of a received ring and is empty for a dialled call. Only
// a weak reference and the id are captured, so a queued worker does not keep the mailbox alive.
void ClassicMailbox::launchVoice(const VoiceCall& call, std::optional<VoiceTicket> ticket) {
    const std::weak_ptr<ClassicMailbox> weak = weak_from_this();
    const UUID id = call->id();
    const std::shared_ptr<ClassicVoiceDone> done = call->workerDone;
    call->worker =
        BackgroundTask::spawn(strand_, [weak, id, done, ticket = std::move(ticket)]() -> asio::awaitable<void> {
            // Starts from the strand's queue, not inside the step that
            // launched it.
            const asio::any_io_executor executor = co_await asio::this_coro::executor;
            auto later = asio::post(executor, asio::use_awaitable);
            co_await std::move(later);
            if (auto self = weak.lock()) {
                try {
                    auto run = self->runVoice(id, ticket);
                    co_await std::move(run);
                } catch (...) {
                }
            }
            // Reached after a normal run, after a swallowed failure and when the mailbox is
            // already gone, so anything waiting on workerDone is released in each case.
            done->finish();
        });
    BackgroundTask worker = call->worker;
    const asio::strand<asio::any_io_executor> strand = strand_;
    // Cancelling touches the worker on the strand only: dispatch runs it at once when already
    // there and queues it otherwise.
    auto cancel = [strand, worker]() mutable {
        asio::dispatch(strand, [worker]() mutable { worker.cancel(); });
    };
    try {
        session_.voiceScope->attach(id, std::move(cancel));
    } catch (...) {
        // Without an attached cancel the scope could not stop the worker, so the call is ended
        // right away.
        finishVoice(call, std::nullopt);
    }
}

// ---- the server's call events

void ClassicMailbox::receiveVoice(const ServerEvent& event) {
    if (event.name == "call_state") {
        const std::optional<ClassicVoiceSignals::State> state = ClassicVoiceSignals::state(event);
        if (!state) return;
        const VoiceCall call = voice_;
        // States are kept only for an outgoing call that is still connecting.
        if (!voiceHeld(call) || call->incoming() || call->phase() != ClassicVoicePhase::connecting) return;
        if (call->pair && *call->pair != state->pair) return;
        // A full map refuses new pairs but still updates known ones: at maxEarlyStates entries, an
        // unknown pair is dropped while a stored pair gets its newer state.
        if (call->earlyStates.size() >= ClassicVoiceCall::maxEarlyStates && !call->earlyStates.contains(state->pair)) {
            return;
        }
        call->earlyStates[state->pair] = state->state;
        return;
    }
    if (event.name != "call") return;
    const std::optional<ClassicVoiceSignals::Ring> ring = ClassicVoiceSignals::ring(event, session_.login);
    if (!ring) return;
    if (voiceHeld(voice_)) {
        // A repeated ring for the call already held needs no answer.
        if (voice_->pair == ring->pair) return;
        // At most four busy answers are under way at once; a fifth ring meanwhile is dropped
        // unanswered. The count goes down again whether the request succeeded or failed.
        if (voiceBusyReplies_ >= 4) return;
        ++voiceBusyReplies_;
        const std::weak_ptr<ClassicMailbox> weak = weak_from_this();
        // The busy answer is authorized under the held call's id, so it is no longer written once
        // that call has released the scope.
        const UUID id = voice_->id();
        const std::string pair = ring->pair;
        // Holds the mailbox only while it starts the request and when the
        // answer is in.
        BackgroundTask::spawn(strand_, [weak, id, pair]() -> asio::awaitable<void> {
            std::optional<asio::awaitable<Reply>> reply;
            if (auto self = weak.lock()) {
                CanonicalValue::Object fields{{"pair", CanonicalValue(pair)}, {"state", CanonicalValue("busy")}};
                reply.emplace(voiceRequestWith(self->account_, self->session_, "call_answer", std::move(fields), id));
            }
            if (!reply) co_return;
            try {
                co_await std::move(*reply);
            } catch (...) {
            }
            if (auto self = weak.lock()) --self->voiceBusyReplies_;
        });
        return;
    }
    VoiceCall call;
    try {
        call = std::make_shared<ClassicVoiceCall>(ring->from, true, false, voiceClock_->uptimeNanos());
        // If the reservation fails the ring is dropped and voice_ stays as it was.
        session_.voiceScope->reserve(call->id());
    } catch (...) {
        return;
    }
    call->pair = ring->pair;
    voice_ = call;
    launchVoice(call, VoiceTicket{ring->pair, ring->secret});
}

// ---- call requests

asio::awaitable<void> ClassicMailbox::replyVoice(std::string pair, std::string state, UUID id) {
    CanonicalValue::Object fields{{"pair", CanonicalValue(std::move(pair))}, {"state", CanonicalValue(std::move(state))}};
    auto op = voiceRequest("call_answer", std::move(fields), id);
    co_await std::move(op);
}

asio::awaitable<Reply> ClassicMailbox::voiceRequest(std::string op, CanonicalValue::Object fields, UUID id) {
    auto sending = voiceRequestWith(account_, session_, std::move(op), std::move(fields), id);
    co_return co_await std::move(sending);
}

// Account and session are taken by value, so the request can go on after the mailbox is gone, as
// the busy answer in receiveVoice relies on.
asio::awaitable<Reply> ClassicMailbox::voiceRequestWith(std::shared_ptr<ClassicMailboxAccount> account,
                                                        ClassicSession session, std::string op,
                                                        CanonicalValue::Object fields, UUID id) {
    std::shared_ptr<VaultBorrow> borrow;
    // The bytes are ignored; only the borrow is kept, for the permit to test again at the time of
    // writing. Capturing by reference works because the access is awaited before the borrow is
    // moved on.
    ClassicMailboxAccount::VaultBody take = [&borrow](ByteView, const std::shared_ptr<VaultBorrow>& given) {
        borrow = given;
    };
    auto access = account->vaultAccess(session.id, std::move(take));
    co_await std::move(access);
    ChannelRequest request(std::move(op), std::move(fields), 10.0);
    auto permit = std::make_shared<VoiceRequestPermit>(std::move(borrow), session.voiceScope, id);
    ChannelRequest authorized = request.authorized(std::move(permit));
    auto sending = session.channel->request(std::move(authorized));
    co_return co_await std::move(sending);
}

// ---- the peer's keys

asio::awaitable<VerifiedBundle> ClassicMailbox::keysForVoice(VoiceCall call) {
    auto entering = enter();
    FifoHold locked = co_await std::move(entering);
    // The failure is carried out of the try block so that the hold is released before the
    // exception goes on, just as on success.
    std::exception_ptr failure;
    std::optional<VerifiedBundle> result;
    try {
        // The call may have ended while this waited its turn. The second check, after resolving,
        // keeps an ended call from pinning the peer's key.
        auto check1 = checkVoice(call);
        co_await std::move(check1);
        auto resolving = resolveHere(call->view.peer, true);
        VerifiedBundle bundle = co_await std::move(resolving);
        auto check2 = checkVoice(call);
        co_await std::move(check2);
        // An incoming call only reads the stored contact and pins nothing here; an outgoing one
        // pins the resolved bundle. For the developer's login, a stored fingerprint outside the
        // known set refuses the call, while a contact without one passes this test.
        if (call->incoming()) {
            auto reading = vaultContact(call->view.peer);
            const TrustRules::Contact contact = co_await std::move(reading);
            if (call->view.peer == developer_.login && contact.fingerprint &&
                !developer_.fingerprints.contains(*contact.fingerprint)) {
                throw TrustRules::Refusal(TrustRules::Refusal::Code::developerMismatch);
            }
        } else {
            auto pinning = pinHere(call->view.peer, bundle, false);
            co_await std::move(pinning);
        }
        result = std::move(bundle);
    } catch (...) {
        failure = std::current_exception();
    }
    locked.release();
    if (failure) std::rethrow_exception(failure);
    co_return std::move(*result);
}

// ---- the ending

void ClassicMailbox::finishVoice(const VoiceCall& call, std::optional<std::string> message) {
    // A call that was replaced or dismissed is left alone, so a late worker cannot end its
    // successor.
    if (!call || voice_ != call) return;
    // Set before anything is torn down, so voiceHeld already answers false to whatever the
    // following steps set off.
    call->ending = true;
    call->timer.cancel();
    call->worker.cancel();
    // The camera's and the screen's feedback stop and their permits go back.
    if (call->camera) call->camera->end();
    if (call->sharedScreen) call->sharedScreen->end();
    call->trace->mark(ClassicVoiceTrace::Event::ended);
    // Summed up after the ended mark and kept outside the call, so that diagnostics outlast it.
    lastVoiceReport_ = call->trace->summary();
    session_.voiceScope->release(call->id());
    // The camera and screen pipelines go with their packet keys and nonce
    // salts: an ended call that stays on the screen keeps no key.
    call->camera.reset();
    call->view.video = {};
    call->sharedScreen.reset();
    call->view.screen = {};
    call->line.reset();
    call->media.reset();
    call->udp.reset();
    call->clearKeyShares();
    // Must precede publishVoice: the scope is already released, so with another phase the snapshot
    // would come out empty and the message would be lost.
    call->view.phase = ClassicVoicePhase::ended;
    call->view.message = std::move(message);
    // A call that was never visible leaves nothing to dismiss and goes at once. stopVoice passes
    // voice_ itself as `call`, so this reset can empty that reference too; do not read through
    // `call` after it.
    if (!call->visible) voice_.reset();
    publishVoice();
    // What waited for the call (a group's letter) is taken now.
    retakeKept();
}

// Listeners first get the ended call with its message, if it was visible, then an empty value,
// then the end of the stream. The report is cleared after finishVoice because that call writes it.
void ClassicMailbox::stopVoice() {
    session_.voiceScope->close();
    if (voice_) finishVoice(voice_, std::string("Связь прервалась"));
    voice_.reset();
    lastVoiceReport_.reset();
    publishVoice();
    // The map is emptied before the streams finish; the erase that a termination handler posts
    // later then finds no entry, which is harmless.
    auto listeners = std::move(voiceListeners_);
    voiceListeners_.clear();
    for (auto& [key, weak] : listeners) {
        if (auto stream = weak.lock()) stream->finish();
    }
}

}  // namespace qel
