// What receiving left in the store comes back at start-up: frames kept in
// the classic inbox are replayed, and held letters whose sender's key is now
// settled are released. The kept frames are replayed again within the
// connection once what held them up is over (a canvas room, a call, a key to
// confirm). Only a frame this connection left on the server is acknowledged
// here; every other frame was acknowledged, or left on an earlier
// connection's server queue, when it first arrived.
#include "QELClassicMessaging/Contacts/ClassicContacts.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"
#include "QELClassicMessaging/Receiving/ClassicFrameLine.h"
#include "QELClassicMessaging/Receiving/QueueFull.h"

#include <system_error>

namespace qel {

// ---- kept frames

asio::awaitable<void> ClassicMailbox::replayKeptFrames() {
    std::exception_ptr failure;
    try {
        co_await replayPages();
    } catch (...) {
        failure = std::current_exception();
    }
    const bool cancelled = co_await taskCancelled();
    if (failure && !cancelled) inboxIssue_ = std::string(ClassicReceiving::replayIssue);
    // The delete consents owed to peers go out once the backlog is replayed.
    if (!cancelled) co_await tellOwedHere();
}

asio::awaitable<void> ClassicMailbox::replayPages() {
    std::set<std::string> waiting;
    std::int64_t cursor = 0;
    while (true) {
        if (co_await taskCancelled()) co_return;
        if (stopped_) throw ClassicMailboxError(ClassicMailboxError::Code::disconnected);
        auto ask = account_->currentSession();
        const UUID id = co_await std::move(ask);
        if (!(id == session_.id)) throw ClassicMailboxError(ClassicMailboxError::Code::disconnected);
        auto read = session_.store->classicInbox(cursor);
        const std::vector<ClassicInboxFrame> page = co_await std::move(read);
        if (page.empty()) co_return;
        for (const ClassicInboxFrame& frame : page) co_await replayKept(frame, waiting);
        cursor = page.back().sequence;
    }
}

asio::awaitable<void> ClassicMailbox::replayKept(const ClassicInboxFrame& frame, std::set<std::string>& waiting) {
    const ClassicFrameLine line = ClassicFrameLine::read(frame.line);
    const std::string sender = line.sender();
    // Behind an earlier frame of the same sender that failed in this replay.
    if (!sender.empty() && waiting.contains(sender)) co_return;
    const ServerEvent event = line.event(frame.line, frame.body);

    auto entering = enter();
    FifoHold locked = co_await std::move(entering);
    bool wait = false;
    try {
        co_await current();
        auto look = session_.store->classicInbox(frame.sequence - 1);
        const std::vector<ClassicInboxFrame> now = co_await std::move(look);
        // Only this very copy: one that was finished or replaced meanwhile is left.
        const bool same = !now.empty() && now.front().sequence == frame.sequence && now.front().line == frame.line &&
                          now.front().body == frame.body;
        std::optional<ClassicDisposition> disposition;
        if (same) disposition = co_await process(event, ClassicReplaySource::keptFrame);
        if (disposition && disposition->sequence == frame.sequence) {
            // Left on the server by this connection: taken now, it is
            // acknowledged now, and its sender hears of the delivery.
            if (leftOnServer_.erase(frame.sequence) != 0) {
                co_await acknowledge(frame.sequence);
                if (leftOnServer_.empty() && inboxIssue_ == ClassicReceiving::pendingIssue) inboxIssue_.reset();
            }
            const ClassicDisposition& d = *disposition;
            if (d.outcome.isTaken() && !d.keep) {
                auto finish = session_.store->finishClassic(frame);
                co_await std::move(finish);
                co_await offerConsent(d.consentPeer);
            } else if (d.outcome.isRejected()) {
                auto finish = session_.store->finishClassic(frame);
                co_await std::move(finish);
            } else if (const ClassicOutcome::Held* held = d.outcome.held()) {
                auto hold = session_.store->holdClassic(frame.sequence, held->peer, held->record, held->key,
                                                        event.line, event.body ? *event.body : Bytes{});
                co_await std::move(hold);
                auto finish = session_.store->finishClassic(frame);
                co_await std::move(finish);
            }
        }
    } catch (...) {
        wait = true;
    }
    locked.release();
    if (wait && !sender.empty()) waiting.insert(sender);
}

void ClassicMailbox::retakeKept() {
    if (stopped_ || connectionEnded_) return;
    retakeAgain_ = true;
    if (retaking_) return;
    retaking_ = true;
    const std::uint64_t generation = ++retakeGeneration_;
    retake_ = BackgroundTask::spawn(strand_, [weak = weak_from_this(), generation]() {
        return retakeLoop(weak, generation);
    });
}

asio::awaitable<void> ClassicMailbox::retakeLoop(std::weak_ptr<ClassicMailbox> weak, std::uint64_t generation) {
    for (;;) {
        auto self = weak.lock();
        if (!self || self->retakeGeneration_ != generation) co_return;
        if (!self->retakeAgain_ || co_await self->taskCancelled()) {
            self->retaking_ = false;
            co_return;
        }
        self->retakeAgain_ = false;
        try {
            co_await self->replayPages();
        } catch (...) {
            // What could not be taken stays kept, and on the server.
        }
    }
}

// ---- held letters

asio::awaitable<void> ClassicMailbox::releaseHeld() {
    std::vector<ClassicHeldFrame> frames;
    bool failed = false;
    try {
        co_await current();
        auto list = session_.store->classicHeld();
        frames = co_await std::move(list);
    } catch (...) {
        failed = true;
    }
    if (failed) {
        if (!co_await taskCancelled()) inboxIssue_ = std::string(ClassicReceiving::replayIssue);
        co_return;
    }
    // From here only the held senders' letters wait for the pass; the
    // reader goes on with the rest, so the replies the pass waits for come.
    for (const ClassicHeldFrame& frame : frames) heldSenders_.insert(frame.peer);
    // A held letter may be a group's key or invitation: the groups' own
    // letters wait behind the pass too.
    if (!frames.empty()) heldSenders_.insert(std::string(heldGroupTurn));
    heldListed_ = true;
    co_await handOnUnheld();
    std::set<std::string> stopped;
    std::map<std::string, bool> ready;
    std::map<std::string, std::optional<VerifiedBundle>> fetched;
    for (const ClassicHeldFrame& frame : frames) {
        if (co_await taskCancelled()) co_return;
        if (stopped.contains(frame.peer)) continue;
        if (!ready.contains(frame.peer) && !fetched.contains(frame.peer)) {
            // A key to settle is fetched outside the lock, once there is room
            // for its reply within the channel's reach, as the lane's are.
            bool settled = true;
            try {
                co_await current();
                const TrustRules::Contact contact = co_await vaultContact(frame.peer);
                if (contact.fingerprint) {
                    auto ask = session_.store->chatKeySettled(frame.peer, *contact.fingerprint);
                    settled = co_await std::move(ask);
                }
            } catch (...) {
                // takeHeld tells.
            }
            if (!settled) {
                if (!co_await heldRoom()) co_return;
                std::optional<VerifiedBundle> bundle;
                try {
                    bundle = co_await resolveHere(frame.peer, true);
                } catch (...) {
                }
                fetched.emplace(frame.peer, std::move(bundle));
            }
        }
        auto entering = enter();
        FifoHold locked = co_await std::move(entering);
        const HeldStep step = co_await takeHeld(frame, ready, &fetched);
        locked.release();
        if (step == HeldStep::stop) stopped.insert(frame.peer);
    }
}

asio::awaitable<void> ClassicMailbox::releaseHeldLocked(const std::string& login) {
    std::vector<ClassicHeldFrame> frames;
    try {
        auto list = session_.store->classicHeld();
        frames = co_await std::move(list);
    } catch (...) {
        co_return;
    }
    std::map<std::string, bool> ready;
    for (const ClassicHeldFrame& frame : frames) {
        if (frame.peer != login) continue;
        if (co_await takeHeld(frame, ready) == HeldStep::stop) co_return;
    }
}

asio::awaitable<ClassicMailbox::HeldStep> ClassicMailbox::takeHeld(
    const ClassicHeldFrame& frame, std::map<std::string, bool>& ready,
    const std::map<std::string, std::optional<VerifiedBundle>>* fetched) {
    std::optional<ClassicDisposition> disposition;
    try {
        co_await current();
        auto exists = session_.store->heldExists(frame.uid);
        if (!co_await std::move(exists)) co_return HeldStep::done;
        const TrustRules::Contact contact = co_await vaultContact(frame.peer);
        if (contact.fingerprint && frame.key && *contact.fingerprint != *frame.key) co_return HeldStep::skipped;

        const auto known = ready.find(frame.peer);
        bool isReady = false;
        if (known != ready.end()) {
            isReady = known->second;
        } else if (contact.fingerprint) {
            auto settled = session_.store->chatKeySettled(frame.peer, *contact.fingerprint);
            isReady = co_await std::move(settled);
            if (!isReady) {
                const std::optional<VerifiedBundle>* bundle = nullptr;
                if (fetched) {
                    if (auto it = fetched->find(frame.peer); it != fetched->end()) bundle = &it->second;
                }
                isReady = co_await settleKey(frame.peer, bundle);
            }
            ready[frame.peer] = isReady;
        } else {
            auto normal = session_.store->chatKeyNormal(frame.peer);
            isReady = co_await std::move(normal);
            ready[frame.peer] = isReady;
        }
        if (!isReady) co_return HeldStep::stop;

        const ClassicFrameLine line = ClassicFrameLine::read(frame.line);
        const ServerEvent event = line.event(frame.line, frame.body);
        disposition = co_await process(event, ClassicReplaySource::heldFrame);
    } catch (...) {
        co_return HeldStep::stop;
    }

    try {
        if (disposition && disposition->outcome.held()) co_return HeldStep::stop;
        if (disposition && disposition->outcome.isTaken() && disposition->keep) {
            std::exception_ptr keepFailure;
            try {
                auto keep = session_.store->retainClassic(frame.sequence, frame.line, frame.body, std::nullopt);
                co_await std::move(keep);
            } catch (...) {
                keepFailure = std::current_exception();
            }
            // A full classic inbox: the frame is simply released.
            if (keepFailure && !isQueueFull(keepFailure)) co_return HeldStep::stop;
        }
        auto remove = session_.store->removeHeld({frame.uid});
        co_await std::move(remove);
    } catch (...) {
        co_return HeldStep::stop;
    }
    if (disposition && disposition->outcome.isTaken()) co_await offerConsent(disposition->consentPeer);
    co_return HeldStep::done;
}

asio::awaitable<bool> ClassicMailbox::settleKey(const std::string& login, const std::optional<VerifiedBundle>* fetched) {
    try {
        // A failed fetch outside the lock stands: the server is not asked again.
        if (fetched && !*fetched) co_return false;
        std::optional<VerifiedBundle> got;
        if (fetched) {
            got = **fetched;
        } else {
            got = co_await resolveHere(login, true);
        }
        const VerifiedBundle& bundle = *got;
        const TrustRules::Contact contact = co_await vaultContact(login);
        const bool agrees = contact.fingerprint == bundle.fingerprint && contact.conflict.empty() &&
                            std::find(contact.rejected.begin(), contact.rejected.end(), bundle.fingerprint) ==
                                contact.rejected.end();
        if (!agrees) co_return false;
        auto mark = session_.store->updateChat(login, std::nullopt, bundle.fingerprint, ChatKeyState::normal);
        co_await std::move(mark);
        co_return true;
    } catch (...) {
    }
    co_return false;
}

}  // namespace qel
