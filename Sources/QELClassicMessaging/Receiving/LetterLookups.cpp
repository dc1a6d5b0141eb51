// Letters whose sender must be looked up first. The lookup's replies lie
// behind whatever the server has written ahead of them, and only the reader
// takes that out of the channel; so the reader never waits on a lookup. It
// sets such a letter aside, with every later letter of the same sender, and
// goes on with the rest; the lookup lane fetches the senders' keys, pins
// them in the vault and receives what was set aside, sender by sender, each
// in arrival order.
#include "QELClassicMessaging/Contacts/ClassicContacts.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"
#include "QELClassicMessaging/Receiving/ClassicEnvelope.h"
#include "QELWire/Secret.h"

#include <algorithm>
#include <utility>

namespace qel {

namespace {

bool refusesPin(const TrustRules::Contact& contact, const std::string& fingerprint) {
    return !contact.conflict.empty() ||
           std::find(contact.rejected.begin(), contact.rejected.end(), fingerprint) != contact.rejected.end() ||
           (contact.fingerprint && *contact.fingerprint != fingerprint);
}

// The senders one lane turn looks up before it pins them all in one change
// of the vault.
constexpr std::size_t lookupsPerTurn = 16;

}  // namespace

asio::awaitable<std::optional<std::int64_t>> ClassicMailbox::needsNoLookup(const std::string& login) {
    const TrustRules::Contact contact = co_await vaultContact(login);
    if (!contact.fingerprint) co_return std::nullopt;
    auto readCache = session_.store->bundle(login);
    const std::optional<CachedBundleRow> row = co_await std::move(readCache);
    TrustRules rules = ClassicContacts::rules(login, contact, row, family_, developer_);
    if (!rules.cached(nowMS() / 1000, false, false, std::nullopt)) co_return std::nullopt;
    co_return rules.cache().fetchedAt;
}

bool ClassicMailbox::checkStands(const std::string& login) const {
    const auto found = checked_.find(login);
    return found != checked_.end() && TrustRules::freshAt(found->second, nowMS() / 1000);
}

void ClassicMailbox::forgetLookup(const std::string& login) {
    checked_.erase(login);
    lookupFailures_.erase(login);
    unpinnable_.erase(login);
}

asio::awaitable<bool> ClassicMailbox::setAside(ServerEvent& event) {
    if (connectionEnded_) co_return false;
    std::string peer;
    bool ofGroup = false;
    try {
        const ClassicEnvelope envelope(event);
        ofGroup = envelope.as<ClassicEnvelope::Group>() || envelope.as<ClassicEnvelope::GroupEvent>();
        const auto* direct = envelope.as<ClassicEnvelope::Direct>();
        if (!direct && !ofGroup) co_return false;
        if (direct) peer = direct->from;
    } catch (...) {
        co_return false;
    }
    if (ofGroup) {
        // The group's key or invitation may be among the direct letters set
        // aside, and its letters are read after it, as the server sent them.
        // The sender queued last is received after every other one.
        if (!lookingUp_.contains(lastQueued_)) co_return false;
        peer = lastQueued_;
    } else if (!lookingUp_.contains(peer)) {
        // A sender checked a while ago is checked again once the bundle that
        // served would have aged, so that the ordinary way never asks the
        // server in the reader.
        if (checkStands(peer)) co_return false;
        std::optional<std::int64_t> settled;
        try {
            settled = co_await needsNoLookup(peer);
        } catch (...) {
            // The ordinary way tells what is wrong.
            settled = nowMS() / 1000;
        }
        if (connectionEnded_) co_return false;
        if (settled && !lookingUp_.contains(peer)) {
            forgetLookup(peer);
            checked_.emplace(peer, *settled);
            co_return false;
        }
        if (!lookingUp_.contains(peer) && !checkStands(peer)) {
            lookingUp_.insert(peer);
            lookupQueue_.push_back(peer);
            lastQueued_ = peer;
            wakeLane();
        }
        if (!lookingUp_.contains(peer)) co_return false;
    }
    const std::size_t held = event.heldBytes();
    while (asideBytes_ > 0 && asideBytes_ + held > maxAsideBytes) {
        auto install = [this](Continuation<bool> continuation) { asideWaiter_ = std::move(continuation); };
        auto onCancel = [](Continuation<bool>& continuation) { continuation.resume(false); };
        auto op = suspend<bool>(std::move(install), std::move(onCancel));
        // The lane goes on while the reader waits for it, whatever the buffer holds.
        wakeLane();
        const bool room = co_await std::move(op);
        // Dropped unacknowledged when the mailbox ended: the server keeps it.
        if (!room || connectionEnded_) co_return true;
        // The lane received the last of them meanwhile: this one goes the ordinary way.
        if (!lookingUp_.contains(peer)) co_return false;
    }
    asideBytes_ += held;
    aside_[peer].push_back(std::move(event));
    co_return true;
}

void ClassicMailbox::wakeLane() {
    std::exchange(laneWaiter_, {}).resume(true);
    std::exchange(heldRoomWaiter_, {}).resume(true);
}

asio::awaitable<bool> ClassicMailbox::heldRoom() {
    for (;;) {
        if (connectionEnded_) co_return false;
        // A reader waiting on the pass takes nothing more from the buffer,
        // so the buffer's bounds say nothing of when the reply comes: the
        // pass asks at once, as the lane does while the reader waits on it.
        if (asideWaiter_.pending() || !deferredWaiters_.empty() || (!flushing_ && ackLaneOpen())) co_return true;
        auto install = [this](Continuation<bool> continuation) { heldRoomWaiter_ = std::move(continuation); };
        auto onCancel = [](Continuation<bool>& continuation) { continuation.resume(false); };
        auto op = suspend<bool>(std::move(install), std::move(onCancel));
        if (!co_await std::move(op)) co_return false;
    }
}

asio::awaitable<bool> ClassicMailbox::laneRoom() {
    for (;;) {
        if (connectionEnded_) co_return false;
        // A request sent below the bounds finds its reply within the reach;
        // the user's own letter goes before the lane's requests, which would
        // otherwise overtake it on the channel.
        if (asideWaiter_.pending() || (!flushing_ && ackLaneOpen())) co_return true;
        auto install = [this](Continuation<bool> continuation) { laneWaiter_ = std::move(continuation); };
        auto onCancel = [](Continuation<bool>& continuation) { continuation.resume(false); };
        auto op = suspend<bool>(std::move(install), std::move(onCancel));
        if (!co_await std::move(op)) co_return false;
    }
}

asio::awaitable<void> ClassicMailbox::lookupLoop(std::weak_ptr<ClassicMailbox> weak) {
    for (;;) {
        auto self = weak.lock();
        if (!self || self->connectionEnded_ || co_await self->taskCancelled()) co_return;
        if (self->lookupQueue_.empty()) {
            auto install = [raw = self.get()](Continuation<bool> continuation) {
                raw->laneWaiter_ = std::move(continuation);
            };
            auto onCancel = [](Continuation<bool>& continuation) { continuation.resume(false); };
            auto op = suspend<bool>(std::move(install), std::move(onCancel));
            self.reset();
            if (!co_await std::move(op)) co_return;
            continue;
        }
        const std::size_t n = std::min(self->lookupQueue_.size(), lookupsPerTurn);
        std::vector<std::string> logins(self->lookupQueue_.begin(), self->lookupQueue_.begin() + static_cast<std::ptrdiff_t>(n));
        self->lookupQueue_.erase(self->lookupQueue_.begin(), self->lookupQueue_.begin() + static_cast<std::ptrdiff_t>(n));
        co_await self->lookUp(std::move(logins));
    }
}

asio::awaitable<void> ClassicMailbox::lookUp(std::vector<std::string> logins) {
    std::vector<std::pair<std::string, VerifiedBundle>> fetched;
    // What each lookup found: a failure, or a key that the vault refuses to pin.
    std::map<std::string, std::exception_ptr> failed;
    std::map<std::string, VerifiedBundle> refused;
    // When each check was made: the fetch of the bundle that served, else
    // the time of the failure.
    std::map<std::string, std::int64_t> at;
    for (const std::string& login : logins) {
        if (!co_await laneRoom()) co_return;
        try {
            // Last on the channel: a user's letter and the acks go first.
            fetched.emplace_back(login, co_await resolveHere(login, false, ChannelPriority::attachments));
        } catch (...) {
            // Its letters go the ordinary way with this failure, which tells
            // what is wrong; the server is not asked again for them.
            failed.insert_or_assign(login, std::current_exception());
        }
        at[login] = nowMS() / 1000;
    }
    if (!fetched.empty() && co_await laneRoom()) {
        // Under the lock: a vault change ends the borrow that a letter being
        // received was opened under.
        auto entering = enter();
        FifoHold locked = co_await std::move(entering);
        try {
            std::vector<std::pair<std::string, VerifiedBundle>> unpinned;
            for (auto& [login, bundle] : fetched) {
                const TrustRules::Contact contact = co_await vaultContact(login);
                if (refusesPin(contact, bundle.fingerprint)) {
                    // Its letters are opened with this key, and refused as
                    // the vault refuses it, without asking for it again.
                    refused.insert_or_assign(login, bundle);
                } else if (!contact.fingerprint) {
                    unpinned.emplace_back(login, bundle);
                }
            }
            if (!unpinned.empty()) {
                const TrustRules::ServerFamily family = family_;
                const TrustRules::Developer developer = developer_;
                // The first letter of each would pin the same key the same way.
                ClassicMailboxAccount::VaultChange change = [unpinned, family, developer](ByteView vault) {
                    Bytes current(vault.begin(), vault.end());
                    for (const auto& [login, bundle] : unpinned) {
                        Bytes next = ClassicContacts::pinned(current, login, bundle, false, family, developer);
                        Secret::wipe(current);
                        current = std::move(next);
                    }
                    return current;
                };
                auto update = changeVault(std::move(change));
                co_await std::move(update);
            }
        } catch (...) {
            // Each first letter pins its sender's key the ordinary way.
        }
        locked.release();
    }
    for (const auto& [login, bundle] : fetched) {
        auto readCache = session_.store->bundle(login);
        std::optional<CachedBundleRow> row;
        try {
            row = co_await std::move(readCache);
        } catch (...) {
            // The time of the lookup stands for the fetch.
        }
        if (row && row->fetchedAt < at[login]) at[login] = row->fetchedAt;
    }
    for (const std::string& login : logins) {
        if (connectionEnded_) co_return;
        forgetLookup(login);
        checked_.emplace(login, at[login]);
        if (auto failure = failed.find(login); failure != failed.end()) lookupFailures_.emplace(login, failure->second);
        if (auto key = refused.find(login); key != refused.end()) unpinnable_.emplace(login, key->second);
        co_await receiveAside(login);
    }
}

asio::awaitable<void> ClassicMailbox::receiveAside(const std::string& login) {
    for (;;) {
        auto it = aside_.find(login);
        if (connectionEnded_ || it == aside_.end() || it->second.empty()) {
            if (it != aside_.end()) aside_.erase(it);
            lookingUp_.erase(login);
            co_return;
        }
        ServerEvent letter = std::move(it->second.front());
        it->second.pop_front();
        asideBytes_ -= letter.heldBytes();
        std::exchange(asideWaiter_, {}).resume(true);
        try {
            co_await receiveHere(std::move(letter));
        } catch (...) {
            // Dropped; the letter's fate is in the store and on the server.
        }
        startAcks();
    }
}

}  // namespace qel
