// One server event: call and channel-post events pass straight on; a letter
// is read, routed and stored under the mailbox lock, and only then
// acknowledged.
#include "QELClassicAccount/ClassicAccountError.h"
#include "QELClassicMessaging/Groups/Membership/GroupServerInfo.h"
#include "QELClassicMessaging/Groups/Store/GroupStoreError.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"
#include "QELClassicMessaging/Receiving/QueueFull.h"

namespace qel {

namespace {

Bytes bodyOf(const ServerEvent& event) { return event.body ? *event.body : Bytes{}; }

}  // namespace

bool ClassicMailbox::transientReceiveFailure(const std::exception_ptr& error) noexcept {
    try {
        std::rethrow_exception(error);
    } catch (const ClassicAccountError&) {
        return true;
    } catch (const GroupNotNow&) {
        return true;
    } catch (const GroupStoreError&) {
        return true;
    } catch (...) {
        return ClassicReceiving::transientReceiveFailure(error);
    }
}

asio::awaitable<void> ClassicMailbox::receive(ServerEvent event) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, event = std::move(event)]() mutable -> asio::awaitable<void> {
        co_await self->receiveHere(std::move(event));
    });
    co_await std::move(op);
}

asio::awaitable<void> ClassicMailbox::receiveHere(ServerEvent event) {
    if (event.name == "call" || event.name == "call_state") {
        receiveVoice(event);
        co_return;
    }
    if (event.name == "post") {
        channelPostEvent(event);
        co_return;
    }
    if (event.name != "letter") co_return;

    auto entering = enter();
    FifoHold locked = co_await std::move(entering);
    std::exception_ptr failure;
    try {
        co_await receiveLetter(event);
    } catch (...) {
        failure = std::current_exception();
    }
    locked.release();
    if (failure) std::rethrow_exception(failure);
}

// Runs with the lock held.
asio::awaitable<void> ClassicMailbox::receiveLetter(const ServerEvent& event) {
    co_await current();
    std::optional<ClassicDisposition> disposition;
    std::exception_ptr failure;
    try {
        disposition = co_await process(event, std::nullopt);
    } catch (...) {
        failure = std::current_exception();
    }

    if (failure) {
        const std::optional<std::int64_t> sequence = ClassicEnvelope::sequence(event);
        // Without a usable sequence number there is nothing to acknowledge.
        if (!sequence) std::rethrow_exception(failure);
        if (transientReceiveFailure(failure)) {
            inboxIssue_ = std::string(ClassicReceiving::pendingIssue);
            leftOnServer_.insert(*sequence);
            try {
                auto keep = session_.store->retainClassic(*sequence, event.line, bodyOf(event), std::nullopt);
                co_await std::move(keep);
            } catch (...) {
            }
            std::rethrow_exception(failure);
        }
        retainedNoticeText_ = std::string(ClassicReceiving::rejectedNotice);
        co_await current();
        co_await acknowledge(*sequence);
        co_return;
    }
    if (!disposition) co_return;

    const ClassicDisposition& d = *disposition;
    if (d.outcome.isTaken() && !d.keep) {
        auto drop = session_.store->dropClassic(d.sequence, event.line, bodyOf(event));
        co_await std::move(drop);
    } else if (d.outcome.isTaken()) {
        std::exception_ptr keepFailure;
        try {
            auto keep = session_.store->retainClassic(d.sequence, event.line, bodyOf(event), std::nullopt);
            co_await std::move(keep);
        } catch (...) {
            keepFailure = std::current_exception();
        }
        // A full classic inbox keeps nothing more, but the letter is still
        // acknowledged and its notice shown.
        if (keepFailure && !isQueueFull(keepFailure)) {
            inboxIssue_ = std::string(ClassicReceiving::storeIssue);
            std::rethrow_exception(keepFailure);
        }
        if (d.label) retainedNoticeText_ = ClassicReceiving::retainedNotice(*d.label);
    } else if (d.outcome.isRejected()) {
        retainedNoticeText_ = std::string(ClassicReceiving::rejectedNotice);
    } else if (const ClassicOutcome::Held* held = d.outcome.held()) {
        std::exception_ptr holdFailure;
        try {
            auto hold = session_.store->holdClassic(d.sequence, held->peer, held->record, held->key, event.line,
                                                    bodyOf(event));
            co_await std::move(hold);
        } catch (...) {
            holdFailure = std::current_exception();
        }
        if (holdFailure) {
            inboxIssue_ = std::string(ClassicReceiving::storeIssue);
            std::rethrow_exception(holdFailure);
        }
    }

    co_await current();
    co_await acknowledge(d.sequence);
    if (d.outcome.isTaken()) co_await offerConsent(d.consentPeer);
}

// The "ack" is owed, and the reader takes the next event at once: its reply
// may lie behind events the channel holds, and only this reader makes room
// there. The acks go out one at a time, so a user's request waits behind
// one of them at most, and the reader waits once maxOwedAcks are owed. A
// lost "ack" costs nothing: the server sends the letter again and the store
// takes it once.
//
// While a reply is awaited the channel reads past its bounds, to its reach;
// acks sent back to back would keep it there, and a request of the reader's
// own (a key lookup) would then find its reply behind more than the reach,
// with nobody to read it. So an ack goes out only while the buffer is below
// its bounds: the reader takes it there again, and every reply lies within
// the bounds and what the sockets hold. Meanwhile the reader does not wait
// for the acks, and what it owes stays below what the buffer can hold.
asio::awaitable<void> ClassicMailbox::acknowledge(std::int64_t sequence) {
    if (connectionEnded_) co_return;
    acksOwed_.push_back(sequence);
    startAcks();
}

bool ClassicMailbox::ackLaneOpen() const {
    const std::shared_ptr<EventBuffer> events = session_.channel ? session_.channel->events() : nullptr;
    return !events || events->belowBounds();
}

void ClassicMailbox::startAcks() {
    if (acking_ || acksOwed_.empty() || connectionEnded_ || !ackLaneOpen()) return;
    acking_ = true;
    acker_ = BackgroundTask::spawn(strand_, [weak = weak_from_this()] { return ackLoop(weak); });
}

asio::awaitable<void> ClassicMailbox::ackLoop(std::weak_ptr<ClassicMailbox> weak) {
    for (;;) {
        std::shared_ptr<ServersChannel> channel;
        std::int64_t sequence = 0;
        {
            auto self = weak.lock();
            if (!self) co_return;
            if (self->acksOwed_.empty() || self->connectionEnded_ || !self->ackLaneOpen()) {
                // Started again by the reader once it took the buffer below its bounds.
                self->acking_ = false;
                self->ackRoomMade();
                co_return;
            }
            sequence = self->acksOwed_.front();
            channel = self->session_.channel;
        }
        CanonicalValue::Object fields;
        fields.emplace("seq", CanonicalValue(sequence));
        const ChannelRequest request("ack", std::move(fields));
        bool cancelled = false;
        try {
            auto send = channel->request(request, std::nullopt, 0, ChannelPriority::receipts);
            co_await std::move(send);
        } catch (const std::system_error& e) {
            cancelled = e.code() == asio::error::operation_aborted;
        } catch (...) {
            // Sent again with the letter the server still holds.
        }
        auto self = weak.lock();
        if (!self) co_return;
        if (cancelled) {
            self->acking_ = false;
            self->ackRoomMade();
            co_return;
        }
        if (!self->acksOwed_.empty()) self->acksOwed_.pop_front();
        self->ackRoomMade();
    }
}

asio::awaitable<bool> ClassicMailbox::ackRoom() {
    while (acksOwed_.size() >= maxOwedAcks && acking_) {
        if (connectionEnded_) co_return false;
        auto install = [this](Continuation<bool> continuation) { ackRoomWaiter_ = std::move(continuation); };
        auto onCancel = [](Continuation<bool>& continuation) { continuation.resume(false); };
        auto op = suspend<bool>(std::move(install), std::move(onCancel));
        if (!co_await std::move(op)) co_return false;
    }
    co_return !connectionEnded_;
}

void ClassicMailbox::ackRoomMade() {
    if (acksOwed_.size() < maxOwedAcks || !acking_ || connectionEnded_) std::exchange(ackRoomWaiter_, {}).resume(!connectionEnded_);
}

asio::awaitable<void> ClassicMailbox::offerConsent(const std::optional<std::string>& peer) {
    if (!peer) co_return;
    try {
        auto read = session_.store->deleteConsent(*peer);
        const DeleteConsent consent = co_await std::move(read);
        if (ClassicDeleteRules::answers(consent)) co_await switchDeleteConsentOn(*peer, false);
    } catch (...) {
    }
}

asio::awaitable<std::optional<ClassicDisposition>> ClassicMailbox::process(const ServerEvent& event,
                                                                           std::optional<ClassicReplaySource> replay) {
    const ClassicEnvelope envelope(event);
    if (envelope.as<ClassicEnvelope::Other>()) co_return std::nullopt;
    if (const auto* retained = envelope.as<ClassicEnvelope::Retained>()) {
        co_return ClassicDisposition::taken(retained->sequence, true, retained->label);
    }
    if (const auto* delivered = envelope.as<ClassicEnvelope::Delivered>()) {
        auto ask = session_.store->isQuietLetter(delivered->to, delivered->id);
        if (co_await std::move(ask)) co_return ClassicDisposition::taken(delivered->sequence);
        auto mark = session_.store->markDelivered(delivered->to, delivered->id, std::nullopt, 0);
        const StatusChange change = co_await std::move(mark);
        // A receipt that came before its record is kept for the next start.
        co_return ClassicDisposition::taken(delivered->sequence, change == StatusChange::unknown);
    }
    if (const auto* channel = envelope.as<ClassicEnvelope::Channel>()) {
        auto op = channelEvent(channel->sequence, channel->event);
        co_return co_await std::move(op);
    }
    if (const auto* group = envelope.as<ClassicEnvelope::Group>()) {
        auto op = groupLetterArrived(*group);
        co_return co_await std::move(op);
    }
    if (const auto* groupEvent = envelope.as<ClassicEnvelope::GroupEvent>()) {
        auto op = groupEventArrived(groupEvent->sequence, groupEvent->letter);
        co_return co_await std::move(op);
    }
    const auto& letter = std::get<ClassicEnvelope::Direct>(envelope.value());
    co_return co_await direct(letter.sequence, letter.from, letter.body, event, replay);
}

}  // namespace qel
