/*
 * Moves envelopes between neighbour links by two paths. Fresh cargo is checked, delivered, stored
 * with a lower hop count and queued for the other links, while stored cargo is handed out through
 * the pull, have, want and cargo exchange. Queued frames leave only in tick, so the owner has to
 * call it regularly; emit sends at once. The link map, the cargo list and the seen filter are
 * shared by both paths, and callbacks can change them in the middle of a call.
 */
#include "QELClassicMessaging/Mesh/Router/MeshNodeRouter.h"

#include "QELClassicMessaging/Mesh/Crypto/MeshBytes.h"
#include "QELClassicMessaging/Mesh/Crypto/MeshPairRecord.h"

#include <algorithm>
#include <random>

namespace qel {

namespace {

// The engine sits behind a shared pointer, so copies of the returned function continue one random
// sequence instead of repeating it.
MeshNodeRouter::Unit defaultUnit() {
    auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
    return [engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); };
}

}  // namespace

MeshNodeRouter::MeshNodeRouter(bool relay, Send send, Unit unit)
    : relay_(relay), send_(std::move(send)), unit_(unit ? std::move(unit) : defaultUnit()) {}

MeshNodeRouter::~MeshNodeRouter() = default;

// Clearing the hop byte gives an envelope the same digest at every hop: a copy with 7 hops left
// and one with 6 count as duplicates.
MeshNodeRouter::Digest MeshNodeRouter::digest(ByteView envelope) {
    Bytes copy(envelope.begin(), envelope.end());
    if (copy.size() > 4) copy[4] = 0;
    const Bytes full = MeshBytes::sha256(copy);
    Digest out{};
    std::copy(full.begin(), full.begin() + 16, out.begin());
    return out;
}

// A link beyond the eighth, or one already known, is ignored without a signal. The link enters the
// map before the pull, so an answer arriving inside the send finds it.
void MeshNodeRouter::add(const MeshLinkID& id, double now) {
    if (links_.size() >= maxLinks || links_.count(id) != 0) return;
    auto link = std::make_shared<Link>();
    link->nextPull = now + pullEvery;
    links_.emplace(id, link);
    pull(id, link);
}

void MeshNodeRouter::pull(const MeshLinkID& id, const std::shared_ptr<Link>& link) {
    // Marked before the send, so an answer that arrives inside it is taken.
    link->pulled = true;
    if (!send_(id, 8, Bytes{})) link->pulled = false;
}

void MeshNodeRouter::receive(std::uint8_t kind, const Bytes& payload, const MeshLinkID& from, double now) {
    const auto found = links_.find(from);
    if (found == links_.end()) return;
    // This copy keeps the link alive when a callback removes it from the map during the handler.
    const std::shared_ptr<Link> link = found->second;
    switch (kind) {
    case 8: answerPull(from, link, payload, now); break;
    case 4: answerHave(from, link, payload, now); break;
    case 5: answerWant(from, link, payload, now); break;
    case 6: takeCargo(from, link, payload, now); break;
    default: break;
    }
}

std::set<MeshNodeRouter::Digest> MeshNodeRouter::cargoDigests() const {
    std::set<Digest> out;
    for (const Cargo& c : cargo_) out.insert(c.hash);
    return out;
}

void MeshNodeRouter::answerPull(const MeshLinkID& id, const std::shared_ptr<Link>& link, const Bytes& payload,
                                double now) {
    if (!payload.empty() || !relay_ || (link->answered && now - *link->answered < 60)) return;
    trim(now);
    const std::set<Digest> held = cargoDigests();
    // Digests of expired or evicted cargo are forgotten, which keeps both sets from growing past
    // what is held.
    std::erase_if(link->sent, [&](const Digest& d) { return held.count(d) == 0; });
    std::erase_if(link->offered, [&](const Digest& d) { return held.count(d) == 0; });
    std::vector<const Cargo*> candidates;
    for (const Cargo& c : cargo_) {
        if (c.source == id || link->sent.count(c.hash) != 0) continue;
        const bool queued = std::any_of(link->queue.begin(), link->queue.end(),
                                        [&](const Pending& p) { return p.hash == c.hash; });
        if (!queued) candidates.push_back(&c);
    }
    std::vector<const Cargo*> fresh;
    for (const Cargo* c : candidates) {
        if (link->offered.count(c->hash) == 0) fresh.push_back(c);
    }
    // Once all candidates have been offered, the round starts again. With 100 candidates and a
    // neighbour that wants none, three pulls get 64, then 36, then the first 64 again.
    if (fresh.empty()) {
        link->offered.clear();
        fresh = candidates;
    }
    // Cargo is stored in order of arrival. Items under an hour old go first, oldest first, then
    // the older ones, newest first: ages of 3 h, 2 h, 30 min and 10 min go out as 30 min, 10 min,
    // 2 h, 3 h.
    std::vector<const Cargo*> order;
    for (const Cargo* c : fresh) {
        if (now - c->at < 3600) order.push_back(c);
    }
    for (auto it = fresh.rbegin(); it != fresh.rend(); ++it) {
        if (now - (*it)->at >= 3600) order.push_back(*it);
    }
    std::vector<Digest> inventory;
    for (const Cargo* c : order) {
        if (inventory.size() == maxInventory) break;
        inventory.push_back(c->hash);
    }
    Bytes have{static_cast<std::uint8_t>(inventory.size())};
    for (const Digest& d : inventory) have.insert(have.end(), d.begin(), d.end());
    if (!link->output.take(static_cast<double>(have.size()), 0, true, now)) return;
    // Recorded before the send, so a want that arrives inside it finds its
    // inventory; put back when the link does not take the have.
    const auto answered = link->answered;
    const auto advertised = link->advertised;
    const auto offered = link->offered;
    link->answered = now;
    link->offered.insert(inventory.begin(), inventory.end());
    link->advertised = std::move(inventory);
    const std::weak_ptr<int> guard = life_;
    if (send_(id, 4, have) || guard.expired()) return;
    link->answered = answered;
    link->advertised = advertised;
    link->offered = offered;
}

void MeshNodeRouter::answerHave(const MeshLinkID& id, const std::shared_ptr<Link>& link, const Bytes& payload,
                                double now) {
    // Only one have is accepted per pull, so a neighbour cannot send inventories unasked.
    if (!link->pulled || payload.empty()) return;
    const std::size_t n = payload[0];
    if (n > maxInventory || payload.size() != 1 + 16 * n) return;
    link->pulled = false;
    // The first byte counts the entries and is raised as they are added; each entry is a two-byte
    // big-endian index into the have. Lacking items 0 and 5 gives 2, 0, 0, 0, 5.
    Bytes want{0};
    for (std::size_t j = 0; j < n; ++j) {
        const ByteView d = ByteView(payload).subspan(1 + 16 * j, 16);
        if (!seen_.contains(d)) {
            want.push_back(0);
            want.push_back(static_cast<std::uint8_t>(j));
            ++want[0];
        }
    }
    if (want[0] != 0 && link->output.take(static_cast<double>(want.size()), 0, false, now)) send_(id, 5, want);
}

void MeshNodeRouter::answerWant(const MeshLinkID& id, const std::shared_ptr<Link>& link, const Bytes& payload,
                                double now) {
    if (!link->advertised) return;
    // The inventory is used up before the payload is checked, so even a malformed want spends it
    // and a second want gets nothing.
    const std::vector<Digest> inventory = std::move(*link->advertised);
    link->advertised.reset();
    if (payload.empty()) return;
    const std::size_t m = payload[0];
    if (m > maxInventory || payload.size() != 1 + 2 * m) return;
    trim(now);
    for (std::size_t k = 0; k < m; ++k) {
        const std::size_t index = std::size_t{payload[1 + 2 * k]} * 256 + payload[2 + 2 * k];
        if (index >= inventory.size()) continue;
        // The item may have expired or been evicted since the have was sent, so it is looked up by
        // digest.
        const auto item = std::find_if(cargo_.begin(), cargo_.end(), [&](const Cargo& c) {
            return c.hash == inventory[index] && c.source != id;
        });
        if (item == cargo_.end()) continue;
        const Digest hash = item->hash;
        enqueue(hash, item->envelope, *link, now);
        // If the item is pushed out of a full queue before it is sent, a later have can offer it
        // again.
        link->offered.erase(hash);
    }
}

// The tenth malformed envelope within 60 seconds ends the link. It leaves the map before the
// disconnect callback runs, so a re-entrant call no longer finds it.
void MeshNodeRouter::strike(const MeshLinkID& id, Link& link, double now) {
    while (!link.strikes.empty() && link.strikes.front() <= now - 60) link.strikes.pop_front();
    link.strikes.push_back(now);
    if (link.strikes.size() >= 10) {
        links_.erase(id);
        disconnect(id);
    }
}

// The order of checks matters. Duplicates cost no input budget, and an envelope refused by the
// budget is not marked as seen, so it can still arrive later or over another link. Marking comes
// before delivery, so a copy that arrives inside the callback is dropped.
void MeshNodeRouter::takeCargo(const MeshLinkID& id, const std::shared_ptr<Link>& link, const Bytes& envelope,
                               double now) {
    if (!MeshPairRecord::wellFormed(envelope)) {
        strike(id, *link, now);
        return;
    }
    const std::weak_ptr<int> guard = life_;
    if (!permits(id, envelope) || guard.expired()) return;
    const Digest hash = digest(envelope);
    const MeshNodeSeen::Positions positions = seen_.positions(hash);
    if (seen_.contains(positions)) return;
    if (!link->input.take(static_cast<double>(envelope.size()), 1, false, now)) return;
    seen_.add(positions, now);
    deliver(id, envelope);
    if (guard.expired()) return;
    // Delivery may have closed the link, or closed it and opened a new one under the same id;
    // comparing pointers catches both.
    const auto again = links_.find(id);
    if (!relay_ || again == links_.end() || again->second != link || envelope[4] == 0) return;
    Bytes copy = envelope;
    // An envelope arriving with 7 is stored and passed on with 6. One arriving with 1 is stored
    // with 0, so neighbours can pull it but it is not pushed.
    --copy[4];
    keep({hash, copy, now, id}, now);
    if (copy[4] == 0) return;
    for (auto& [other, otherLink] : links_) {
        if (other != id) enqueue(hash, copy, *otherLink, now);
    }
}

// Sends an envelope of this node at once, with the full hop count and without storing it as cargo.
// True means at least one link took it.
bool MeshNodeRouter::emit(const Bytes& envelope, double now) {
    if (!MeshPairRecord::wellFormed(envelope) || links_.empty()) return false;
    Bytes copy = envelope;
    copy[4] = 7;
    bool any = false;
    const std::weak_ptr<int> guard = life_;
    std::vector<MeshLinkID> ids;
    for (const auto& [id, link] : links_) ids.push_back(id);
    for (const MeshLinkID& id : ids) {
        const auto found = links_.find(id);
        if (found == links_.end()) continue;
        if (!found->second->output.take(static_cast<double>(copy.size()), 1, false, now)) continue;
        if (send_(id, 6, copy)) {
            any = true;
            if (!guard.expired()) ++cargoSent_;
        }
        if (guard.expired()) return any;
    }
    // Marked as seen so that echoes from neighbours are dropped.
    if (any) seen_.add(digest(copy), now);
    return any;
}

bool MeshNodeRouter::room(std::size_t bytes, double now) const {
    return std::any_of(links_.begin(), links_.end(), [&](const auto& entry) {
        // The trial runs on a copy, since take changes the bucket even when it refuses.
        MeshNodeBudget trial = entry.second->output;
        return trial.take(static_cast<double>(bytes), 1, false, now);
    });
}

void MeshNodeRouter::tick(double now) {
    trim(now);
    const std::weak_ptr<int> guard = life_;
    std::vector<MeshLinkID> ids;
    for (const auto& [id, link] : links_) ids.push_back(id);
    for (const MeshLinkID& id : ids) {
        const auto found = links_.find(id);
        if (found == links_.end()) continue;
        const std::shared_ptr<Link> link = found->second;
        if (now >= link->nextPull) {
            link->nextPull = now + pullEvery;
            pull(id, link);
            if (guard.expired()) return;
        }
        // Only the front is examined, so an entry with a long wait holds back those behind it.
        // These sends leave the budget's reserve alone, which emit may use.
        while (!link->queue.empty() && link->queue.front().ready <= now) {
            const Pending& first = link->queue.front();
            if (!link->output.take(static_cast<double>(first.body.size()), 1, true, now)) break;
            // Copied because the send may re-enter and change the queue, which would leave the
            // reference dangling; for the same reason the front is compared again before it is
            // popped.
            const Bytes body = first.body;
            const Digest hash = first.hash;
            const bool taken = send_(id, 6, body);
            if (guard.expired()) return;
            if (!taken) break;
            ++cargoSent_;
            if (!link->queue.empty() && link->queue.front().hash == hash) link->queue.pop_front();
            link->sent.insert(hash);
        }
        if (link->sent.size() > 1024) {
            const std::set<Digest> held = cargoDigests();
            std::erase_if(link->sent, [&](const Digest& d) { return held.count(d) == 0; });
        }
    }
}

void MeshNodeRouter::enqueue(const Digest& hash, const Bytes& body, Link& link, double now) {
    if (link.sent.count(hash) != 0) return;
    if (std::any_of(link.queue.begin(), link.queue.end(), [&](const Pending& p) { return p.hash == hash; })) return;
    if (link.queue.size() >= maxQueue) link.queue.pop_front();
    // The wait runs from 0.02 to 2 seconds; a draw of 0.5 gives 1.01.
    const double wait = 0.02 + std::clamp(unit_(), 0.0, 1.0) * 1.98;
    link.queue.push_back({hash, body, now + wait});
}

void MeshNodeRouter::keep(Cargo item, double now) {
    trim(now);
    const auto sameSource = std::count_if(cargo_.begin(), cargo_.end(), [&](const Cargo& c) { return c.source == item.source; });
    if (static_cast<std::size_t>(sameSource) >= maxPerSource) {
        // The first match is that source's oldest item, so a busy neighbour displaces its own
        // cargo first.
        cargo_.erase(std::find_if(cargo_.begin(), cargo_.end(), [&](const Cargo& c) { return c.source == item.source; }));
    }
    cargo_.push_back(std::move(item));
    auto total = [&] {
        std::size_t sum = 0;
        for (const Cargo& c : cargo_) sum += c.envelope.size();
        return sum;
    };
    // While any item is an hour old, only such items can go. Among them the source holding the
    // most cargo loses its earliest one; the strict comparison keeps the earlier item on a tie.
    while (cargo_.size() > maxCargo || total() > maxCargoBytes) {
        std::map<MeshLinkID, std::size_t> perSource;
        for (const Cargo& c : cargo_) ++perSource[c.source];
        const bool anyOld = std::any_of(cargo_.begin(), cargo_.end(), [&](const Cargo& c) { return now - c.at >= 3600; });
        auto victim = cargo_.end();
        for (auto it = cargo_.begin(); it != cargo_.end(); ++it) {
            if (anyOld && now - it->at < 3600) continue;
            if (victim == cargo_.end() || perSource[it->source] > perSource[victim->source]) victim = it;
        }
        cargo_.erase(victim);
    }
}

void MeshNodeRouter::trim(double now) {
    std::erase_if(cargo_, [&](const Cargo& c) { return now - c.at >= cargoLife; });
}

}  // namespace qel
