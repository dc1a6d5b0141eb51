/*
 * Runs one account's node: it loads the stored state, ties the radio to the router and moves
 * outgoing texts from the history onto the links. start() wires guarded callbacks and a repeating
 * one-second timer, and stop() clears them and raises the generation so that older callbacks do
 * nothing. State changes are made on a copy and become current through commit(), which saves
 * first. flush() seals due messages and hands them to the router; it runs from the tick, from a
 * newly opened link and from send().
 */
#include "QELClassicMessaging/Mesh/Node/MeshNode.h"

#include "QELClassicMessaging/Mesh/Crypto/MeshBytes.h"
#include "QELClassicMessaging/Mesh/Crypto/MeshPairError.h"
#include "QELClassicMessaging/Mesh/Node/MeshNodeError.h"
#include "QELWire/UTF8.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace qel {

namespace {

constexpr std::size_t maxPending = 200;
constexpr std::size_t maxPendingBytes = 1048576;
constexpr std::size_t historyCount = 8192;
constexpr std::size_t historyBytes = 8388608;
// Seven days in seconds, counted from the message's own time and not from its last attempt.
constexpr double expireAfter = 604800;
constexpr double noResendOnLink = 600;
constexpr std::size_t sealsPerPass = 16;
// After an envelope no link took, nothing is sealed for this long unless a
// link opens: each refused seal costs two full writes of the node's state.
constexpr double refusedPause = 30;

bool pending(const MeshNodeMessage& m) { return m.outgoing && !m.delivered && !m.expired; }

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx): a two-byte letter counts
// once. The result is meaningful only for well-formed text, which send() checks first.
std::size_t scalars(const std::string& text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Takes the count with the current attempt included: the first attempt waits 30 seconds for the
// second, and from the fourth on the wait stays at one hour.
double retryDelay(long long attempts) {
    switch (attempts) {
    case 1: return 30;
    case 2: return 120;
    case 3: return 600;
    default: return 3600;
    }
}

MeshNodeBudget contactBudget() { return MeshNodeBudget::make(24576, 8192, 30, 30); }

}  // namespace

MeshNode::MeshNode(MeshNodeTransport& radio, MeshLoop& loop, OpenStore openStore, std::function<double()> wall,
                   std::function<double()> unit)
    : radio_(radio), loop_(loop), openStore_(std::move(openStore)), wall_(std::move(wall)), unit_(std::move(unit)) {
    if (!unit_) {
        // Held by a shared pointer because copying a std::function copies its target: all copies
        // then draw from one engine instead of repeating the same sequence.
        auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
        unit_ = [engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); };
    }
}

MeshNode::~MeshNode() {
    changed = nullptr;
    // Guarded callbacks hold only a weak reference to this token, so dropping it silences those
    // that still sit in the loop or the router.
    life_.reset();
    radio_.onOpen = nullptr;
    radio_.onClose = nullptr;
    radio_.onFrame = nullptr;
    radio_.onStatus = nullptr;
}

std::uint32_t MeshNode::wall32() const {
    const double w = std::floor(wall_());
    // Converting a double outside the target's range is undefined, so a clock before 1970 gives 0
    // and one past 32 bits gives the maximum.
    return static_cast<std::uint32_t>(std::clamp(w, 0.0, 4294967295.0));
}

void MeshNode::publish() {
    peers_.clear();
    messages_.clear();
    if (state_) {
        for (const auto& [id, record] : state_->pairs) peers_.push_back({record.legacyID, record.name});
        // The id breaks ties, so two contacts with the same name keep a steady order.
        std::sort(peers_.begin(), peers_.end(), [](const MeshNodePeer& a, const MeshNodePeer& b) {
            return std::tie(a.name, a.id) < std::tie(b.name, b.id);
        });
        messages_ = state_->messages;
    }
    notify();
}

void MeshNode::start(const std::string& accountScope, const std::string& name, bool relay) {
    // Runs before the arguments are checked, so a bad scope or name also leaves a running node
    // off.
    stop();
    if (accountScope.empty() || !MeshPairExchange::validName(name)) throw MeshNodeError(MeshNodeError::Code::noContact);
    std::unique_ptr<MeshNodeStorage> storage = openStore_(accountScope);
    MeshNodeState state = storage->load();
    // The members are set only once the load succeeded; if opening or loading throws, the node
    // stays as stop() left it.
    storage_ = std::move(storage);
    state_ = std::move(state);
    localName_ = name;
    // Must precede the clean-up, because commit() refuses to save while the node is not enabled.
    enabled_ = true;
    try {
        cleanExpiredKeys();
    } catch (...) {
        // A start whose first clean-up fails does not stay half started.
        stop();
        throw;
    }
    publish();
    // guarded() notes the current generation, so these callbacks have to be made after the stop()
    // above has raised it.
    router_ = std::make_shared<MeshNodeRouter>(
        relay, guarded([this](const MeshLinkID& link, std::uint8_t kind, const Bytes& body) {
            return enabled_ && radio_.send(link, kind, body);
        }),
        unit_);
    router_->deliver = guarded([this](const MeshLinkID& link, const Bytes& envelope) { receiveEnvelope(envelope, link); });
    router_->permits = guarded([this](const MeshLinkID& link, const Bytes& envelope) { return permits(link, envelope); });
    router_->disconnect = guarded([this](const MeshLinkID& link) { radio_.disconnect(link); });
    radio_.onOpen = guarded([this](const MeshLinkID& link, bool, std::uint8_t caps) { opened(link, caps); });
    radio_.onClose = guarded([this](const MeshLinkID& link) { closed(link); });
    radio_.onFrame = guarded([this](const MeshLinkID& link, std::uint8_t kind, const Bytes& body) { frame(link, kind, body); });
    radio_.onStatus = guarded([this](const std::string& text) {
        if (enabled_) setStatus(text);
    });
    setStatus("Поиск устройств QEL…");
    // The handlers are in place before the radio starts, so an event raised inside this call
    // already finds them.
    radio_.start(relay, true);
    armTimer();
}

void MeshNode::armTimer() {
    timer_ = loop_.after(1, guarded([this] {
        // Armed again before tick() runs: if the tick stops the node, stop() also drops this new
        // timer. Arming afterwards would leave a timer running on a stopped node.
        armTimer();
        tick();
    }));
}

void MeshNode::stop() {
    // Raised first, so anything the radio or the router calls back during the steps below is
    // already ignored.
    ++generation_;
    timer_.reset();
    receiptTimer_.reset();
    receiptAlarm_.reset();
    receipts_.clear();
    receiptCounters_.clear();
    recentReceipts_.clear();
    radio_.onOpen = nullptr;
    radio_.onClose = nullptr;
    radio_.onFrame = nullptr;
    radio_.onStatus = nullptr;
    // Pairing is ended before the radio stops and links_ is cleared, the last moment at which its
    // peer can still be reached.
    if (pairLink_) {
        invitation_.reset();
        end(5, true);
    }
    radio_.stop();
    // A stop from inside a router callback must not destroy the router
    // while its method runs: it goes on the next turn of the loop.
    if (router_) {
        retired_.push_back(std::move(router_));
        // Checks the life token and does not use guarded(): a start before the next turn raises
        // the generation, and a guarded callback would then leave the retired routers in place.
        const std::weak_ptr<int> alive = life_;
        release_ = loop_.after(0, [this, alive] {
            if (!alive.expired()) retired_.clear();
        });
    }
    storage_.reset();
    state_.reset();
    links_.clear();
    localName_.clear();
    exchange_.reset();
    pairLink_.reset();
    incomingInvites_.clear();
    invitation_.reset();
    invitations_.clear();
    sas_.reset();
    confirmed_ = false;
    counted_ = false;
    sendBudgets_.clear();
    syncAfter_.clear();
    probeAfter_.clear();
    faults_.clear();
    blockedUntil_.clear();
    retryOnLink_.clear();
    refusedUntil_ = 0;
    nextCleanup_ = 0;
    lastServed_.reset();
    tags_.clear();
    tagPeriod_.reset();
    enabled_ = false;
    status_ = "Bluetooth рядом выключен";
    // Comes last, so the handler sees a node that is fully off, with empty lists.
    publish();
}

void MeshNode::tick() {
    if (!enabled_) return;
    const double now = uptime();
    if (now >= nextCleanup_) {
        try {
            cleanExpiredKeys();
        } catch (...) {
            // A failed save may have stopped the node, so the rest of this tick is skipped.
            return;
        }
    }
    prunePairing(now);
    if (router_) router_->tick(now);
    drainReceipts();
    flush(false);
}

void MeshNode::opened(const MeshLinkID& link, std::uint8_t caps) {
    if (!enabled_) return;
    links_[link] = caps;
    // The new link may take what the others refused, so the pause after a refusal ends here.
    refusedUntil_ = 0;
    // The router has to know the link before flush(true) asks it for room.
    if (router_) router_->add(link, uptime());
    linkInvitation(link);
    scheduleReceiptAlarm();
    flush(true);
    notify();
}

void MeshNode::closed(const MeshLinkID& link) {
    links_.erase(link);
    if (router_) router_->remove(link);
    faults_.erase(link);
    blockedUntil_.erase(link);
    closedPairLink(link);
    notify();
}

void MeshNode::frame(const MeshLinkID& link, std::uint8_t kind, const Bytes& body) {
    if (!enabled_) return;
    const auto found = links_.find(link);
    if (found == links_.end()) return;
    // Kinds 16 to 24 belong to pairing and do not reach the router. They are dropped when the link
    // opened without bit 0x08 in its caps.
    if (kind >= 16 && kind <= 24) {
        if ((found->second & 0x08) != 0) receivePair(kind, body, link);
        return;
    }
    if (router_) router_->receive(kind, body, link, uptime());
}

// Refuses an envelope only when its four tag bytes, at offsets 21 to 24, are listed for a peer
// whose block on this link still runs. A tag can stand for several generations, and one blocked
// peer among them is enough. Short envelopes and unlisted tags pass.
bool MeshNode::permits(const MeshLinkID& link, const Bytes& envelope) const {
    const auto blocked = blockedUntil_.find(link);
    if (blocked == blockedUntil_.end() || blocked->second.empty() || envelope.size() < 25) return true;
    const Bytes tag(envelope.begin() + 21, envelope.begin() + 25);
    const auto listed = tags_.find(tag);
    if (listed == tags_.end()) return true;
    const double now = uptime();
    for (const Generation& g : listed->second) {
        const auto until = blocked->second.find(g.peer);
        if (until != blocked->second.end() && now < until->second) return false;
    }
    return true;
}

// Sending and commit.

void MeshNode::send(const std::string& peer, const std::string& text) {
    if (!state_ || !enabled_) throw MeshNodeError(MeshNodeError::Code::off);
    if (state_->pairs.count(peer) == 0) throw MeshNodeError(MeshNodeError::Code::noContact);
    if (text.empty()) throw MeshNodeError(MeshNodeError::Code::empty);
    // Both limits apply: 1000 Cyrillic letters take 2000 bytes and pass, while 1000 four-byte
    // emoji take 4000 bytes and are refused although their count fits.
    if (!isWellFormedUTF8(text) || scalars(text) > 1000 || text.size() > 3000) {
        throw MeshNodeError(MeshNodeError::Code::size);
    }
    std::size_t count = 0;
    // Starts with the new text, so the byte limit includes it. The count does not: with 199
    // pending the new message becomes the 200th, and with 200 it is refused.
    std::size_t bytes = text.size();
    for (const MeshNodeMessage& m : state_->messages) {
        if (!pending(m)) continue;
        ++count;
        bytes += m.text.size();
    }
    if (count >= maxPending || bytes > maxPendingBytes) throw MeshNodeError(MeshNodeError::Code::full);
    MeshNodeMessage message;
    message.wireID = MeshBytes::random(16);
    message.peerID = peer;
    message.text = text;
    message.outgoing = true;
    message.time = wall_() - 978307200.0;  // stored since 2001-01-01
    MeshNodeState next = state_->copy();
    next.appendHistory(std::move(message), wall_(), historyCount, historyBytes);
    // Saved before it is published or sent; if this throws, the caller gets the error and the
    // message does not appear in the history.
    commit(std::move(next));
    publish();
    flush(false);
}

// Saves first and replaces state_ only when that worked. A full store is reported as historyFull
// and leaves the node running; any other failure stops the node and is reported as storage.
// Callers must expect state_, storage_ and router_ to be gone after a throw.
void MeshNode::commit(MeshNodeState next) {
    if (!storage_ || !enabled_) throw MeshNodeError(MeshNodeError::Code::off);
    bool dropped = false;
    try {
        try {
            storage_->save(next);
        } catch (const MeshNodeError& e) {
            if (e.code() != MeshNodeError::Code::full) throw;
            const double now = wall_();
            const std::size_t before = next.messages.size();
            std::erase_if(next.messages, [&](const MeshNodeMessage& m) {
                // Pending messages are kept however old they are, and one without a recorded time
                // counts as recorded just now.
                return !pending(m) && now - m.recordedAt.value_or(now) >= MeshNodeState::freeAfter;
            });
            // Nothing could be freed, so a second save would be pointless. The outer handler
            // passes this code on without stopping the node.
            if (next.messages.size() == before) throw MeshNodeError(MeshNodeError::Code::historyFull);
            dropped = true;
            storage_->save(next);
        }
    } catch (const MeshNodeError& e) {
        if (e.code() == MeshNodeError::Code::full || e.code() == MeshNodeError::Code::historyFull) {
            throw MeshNodeError(MeshNodeError::Code::historyFull);
        }
        stop();
        // stop() sets a status text of its own, so the storage error has to be written after it.
        setStatus(std::string(MeshNodeError(MeshNodeError::Code::storage).text()));
        throw MeshNodeError(MeshNodeError::Code::storage);
    } catch (...) {
        stop();
        setStatus(std::string(MeshNodeError(MeshNodeError::Code::storage).text()));
        throw MeshNodeError(MeshNodeError::Code::storage);
    }
    // References and iterators into the old state are dead from here on; callers find their
    // message again by id or position.
    state_ = std::move(next);
    // Some callers, such as a retry in flush(), do not publish after a commit, so dropped messages
    // are taken off the published list here.
    if (dropped) publish();
}

void MeshNode::flush(bool onNewLink) {
    if (!state_) return;
    const double now = wall_();
    // Three clocks meet in this method: message times count from 2001, nextTry and retryOnLink_
    // from 1970, and budgets, probes and the refusal pause run on uptime. Values of one must not
    // be compared with another.
    const double now2001 = now - 978307200.0;
    bool expiredAny = false;
    MeshNodeState next = state_->copy();
    for (MeshNodeMessage& m : next.messages) {
        if (pending(m) && now2001 - m.time >= expireAfter) {
            m.expired = true;
            expiredAny = true;
        }
    }
    if (expiredAny) {
        try {
            commit(std::move(next));
        } catch (...) {
            return;
        }
        publish();
    }
    // The handler called by publish() may have stopped the node, so state_ is checked again.
    if (links_.empty() || !state_) return;

    std::map<std::string, std::vector<std::string>> byContact;
    for (const MeshNodeMessage& m : state_->messages) {
        if (!pending(m)) continue;
        const auto retry = retryOnLink_.find(m.id());
        // A new link makes a message due early unless a link took it within the last 600 seconds.
        // After a fourth attempt at time 0 the next is due at 3600; a link opening at 700 sends it
        // at once, one opening at 300 does not.
        const bool due = now >= m.nextTry || (onNewLink && (retry == retryOnLink_.end() || retry->second <= now));
        if (due) byContact[m.peerID].push_back(m.id());
    }
    std::vector<std::string> contacts;
    for (const auto& [peer, ids] : byContact) contacts.push_back(peer);
    if (lastServed_) {
        // Contacts are in id order, and the pass begins after the one served last: with a, b, c
        // and b served last the order is c, a, b. When none follows, it begins at the first again.
        const auto first = std::find_if(contacts.begin(), contacts.end(), [&](const std::string& c) { return c > *lastServed_; });
        if (first != contacts.end()) std::rotate(contacts.begin(), first, contacts.end());
    }
    std::vector<std::string> order;
    // Takes one message per contact in each round, so a1, a2, b1 becomes a1, b1, a2 and a long
    // queue for one contact cannot use up the whole pass.
    for (std::size_t round = 0;; ++round) {
        bool any = false;
        for (const std::string& c : contacts) {
            if (round < byContact[c].size()) {
                order.push_back(byContact[c][round]);
                any = true;
            }
        }
        if (!any) break;
    }

    std::size_t sealed = 0;
    for (const std::string& id : order) {
        // state_ is tested on each turn because a commit or a callback in the previous one may
        // have stopped the node.
        if (sealed >= sealsPerPass || !state_) break;
        if (uptime() < refusedUntil_) break;
        const auto message = std::find_if(state_->messages.begin(), state_->messages.end(),
                                          [&](const MeshNodeMessage& m) { return m.id() == id; });
        if (message == state_->messages.end() || state_->pairs.count(message->peerID) == 0) continue;
        const std::string peer = message->peerID;
        const double t = uptime();
        // Works on a copy that is stored back only after a link took the envelope, so a skipped or
        // failed attempt costs the contact nothing.
        MeshNodeBudget budget = sendBudgets_.count(peer) ? sendBudgets_[peer] : contactBudget();
        const std::size_t bucket = MeshPairRecord::bucketFor(message->text.size()).value_or(3072);
        const MeshPairRecord& record = state_->pairs.at(peer);
        // The min() keeps the unsigned subtraction from wrapping: with 10 sent and 12 acknowledged
        // the result is 0, not about four billion.
        const std::uint32_t unacknowledged = record.outCounter - std::min(record.acknowledged, record.outCounter);
        if (unacknowledged > 4030) continue;
        // From 1024 unacknowledged envelopes up to 4030 the contact gets one probe per half hour;
        // above that nothing is sealed for it until its acknowledged counter rises.
        if (unacknowledged >= 1024 && t < (probeAfter_.count(peer) ? probeAfter_[peer] : 0)) continue;
        // Sealed only when some link has room for it now.
        if (!router_ || !router_->room(bucket + 55, t)) continue;
        if (!budget.take(static_cast<double>(bucket + 55), 1, false, t)) continue;
        // The copy made below keeps the order of the messages, so this position names the same
        // message there, which the iterator could not.
        const std::size_t index = static_cast<std::size_t>(message - state_->messages.begin());
        const std::uint32_t at32 = static_cast<std::uint32_t>(std::clamp(std::floor(message->time + 978307200.0), 0.0, 4294967295.0));
        try {
            MeshNodeState nextState = state_->copy();
            MeshPairRecord& advanced = nextState.pairs.at(peer);
            MeshNodeMessage& m = nextState.messages[index];
            const Bytes envelope = advanced.seal(1, m.wireID, bytesOf(m.text), at32, wall32());
            const long long attemptsBefore = m.attempts;
            const double nextTryBefore = m.nextTry;
            m.attempts += 1;
            m.nextTry = now + retryDelay(m.attempts);
            // Saved before the envelope leaves: a crash in between only wastes a counter, while
            // the other order could seal two envelopes with the same one.
            commit(std::move(nextState));
            ++sealed;
            const bool taken = router_ && router_->emit(envelope, t);
            if (!taken) {
                // No link took it: the message is as due as before, and the
                // budget, pacing and new-link pause stay as they were. The
                // seal's counter is spent; the record keeps it. A commit
                // that freed room may have dropped settled messages before
                // it, so the message is found again by its id.
                refusedUntil_ = t + refusedPause;
                if (!state_) return;
                MeshNodeState back = state_->copy();
                const auto again = std::find_if(back.messages.begin(), back.messages.end(),
                                                [&](const MeshNodeMessage& kept) { return kept.id() == id; });
                if (again == back.messages.end()) return;
                again->attempts = attemptsBefore;
                again->nextTry = nextTryBefore;
                // If this save fails and the node still runs, the earlier commit stands and the
                // message waits for its later nextTry.
                try {
                    commit(std::move(back));
                } catch (...) {
                }
                return;
            }
            sendBudgets_[peer] = budget;
            lastServed_ = peer;
            if (unacknowledged >= 1024) probeAfter_[peer] = t + 1800;
            retryOnLink_[id] = now + noResendOnLink;
        } catch (...) {
            // A storage failure has already stopped the node and set its own text, which this one
            // must not replace.
            if (enabled_) setStatus("Не удалось запечатать сообщение Bluetooth.");
        }
    }
}

void MeshNode::cleanExpiredKeys() {
    if (!state_) return;
    const double now = wall_();
    const std::uint32_t now32 = wall32();
    // Moved on before the save, so a clean-up that fails is not repeated at each tick but an hour
    // later.
    nextCleanup_ = uptime() + 3600;
    MeshNodeState next = state_->copy();
    bool change = false;
    const std::size_t marks = next.replayIDs.size();
    std::erase_if(next.replayIDs, [&](const auto& entry) { return entry.second <= now; });
    change = change || next.replayIDs.size() != marks;
    for (auto& [peer, record] : next.pairs) {
        const std::size_t before = record.skipped.size();
        record.expireSkipped(now32);
        change = change || record.skipped.size() != before;
        const auto earlier = next.earlier.find(peer);
        if (earlier == next.earlier.end()) continue;
        const std::size_t kept = earlier->second.size();
        std::erase_if(earlier->second, [&](const MeshNodeState::Previous& p) { return p.expires <= now; });
        change = change || earlier->second.size() != kept;
        // Earlier generations that remain hold skipped keys too, and these expire by the same
        // clock as those of the current record.
        for (auto& p : earlier->second) {
            const std::size_t s = p.record.skipped.size();
            p.record.expireSkipped(now32);
            change = change || p.record.skipped.size() != s;
        }
        // The loop walks the pairs, so erasing from the other map does not disturb it.
        if (earlier->second.empty()) next.earlier.erase(earlier);
    }
    // An hourly run that found nothing to remove costs no write.
    if (!change) return;
    commit(std::move(next));
    // tags_ may still list generations that were just removed, so its period no longer counts as
    // current.
    tagPeriod_.reset();
}

}  // namespace qel
