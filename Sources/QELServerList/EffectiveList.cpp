/*
 * Works out which server list applies now from the lists seen, the waiting delay, the quarantined
 * keys and the suspension permits. The highest-numbered list in force is the base; newer lists
 * still waiting can take servers or the service key away at once but cannot add any. Quarantined
 * servers are dropped next, and `suspensions` then picks from what is left, so the order of these
 * steps affects the result.
 */
#include "QELServerList/EffectiveList.h"

#include "QELServerList/Permit.h"
#include "QELWire/WireError.h"

#include <algorithm>
#include <map>

namespace qel {

namespace {

// Later by issue time, then by id bytes.
bool sortsBefore(const Permit& a, const Permit& b) noexcept {
    if (a.issued() != b.issued()) return a.issued() < b.issued();
    // The id settles equal issue times, so the order in which such permits arrive does not decide
    // which is later.
    return a.id() < b.id();
}

}  // namespace

std::optional<Quorum> Quorum::of(std::int64_t voters) noexcept {
    if (voters <= 0) return std::nullopt;
    Quorum quorum;
    quorum.v = voters;
    quorum.f = (voters - 1) / 3;
    // Rounds (v + f + 1) / 2 up, so two groups of q voters share at least f + 1. For 4 voters f is
    // 1, q is 3, r is 2 and s is 1; for 7 they are 2, 5, 3 and 2; for a single voter f is 0, q is
    // 1, r is 2 and s is 1.
    quorum.q = (voters + quorum.f + 2) / 2;
    quorum.r = std::max<std::int64_t>(quorum.f, 1) + 1;
    quorum.s = voters >= 4 ? quorum.f : 1;
    return quorum;
}

EffectiveList EffectiveList::compute(std::span<const ListSighting> history, std::int64_t now, std::int64_t delayDays,
                                     const std::unordered_set<Fingerprint>& quarantined,
                                     std::span<const Envelope> permits) {
    std::map<std::int64_t, ListSighting> merged;
    for (const ListSighting& sighting : history) {
        const auto [it, inserted] = merged.emplace(sighting.list.seq(), sighting);
        if (inserted) continue;
        ListSighting& kept = it->second;
        // One sequence number must stand for one list; two different lists under the same number
        // make the whole computation fail.
        if (kept.list.fingerprint() != sighting.list.fingerprint()) throw WireError::format;
        if (!kept.seen || !sighting.seen) {
            // A sighting without a time wins over timed ones, and `inForce` then applies the list
            // without waiting. Among timed sightings the earliest counts, so seeing a list again
            // does not restart its delay.
            kept.seen.reset();
        } else {
            kept.seen = std::min(*kept.seen, *sighting.seen);
        }
    }
    // A delay or an end of waiting past the 64-bit range never comes.
    std::int64_t delay = 0;
    const bool endless = __builtin_mul_overflow(delayDays, secondsPerDay, &delay);
    const auto inForce = [&](const ListSighting& sighting) {
        if (!sighting.seen) return true;
        std::int64_t until = 0;
        if (endless || __builtin_add_overflow(*sighting.seen, delay, &until)) return false;
        // The end itself counts: seen at 1000 with a delay of 500 seconds, a list is in force from
        // 1500 on.
        return until <= now;
    };

    EffectiveList out;
    const ListSighting* active = nullptr;
    for (const auto& [seq, sighting] : merged) {
        // The map runs in ascending order, so the last match is the highest number. An older list
        // that is still waiting is passed over and not reported as pending.
        if (inForce(sighting)) active = &sighting;
    }
    if (active == nullptr) {
        for (const auto& [seq, sighting] : merged) out.pending_.push_back(seq);
        return out;
    }
    out.list_ = active->list;
    out.seq_ = active->list.seq();

    std::vector<ServerEntry> servers = active->list.servers();
    std::optional<KeyObject> service = active->list.service();
    for (auto it = merged.upper_bound(*out.seq_); it != merged.end(); ++it) {
        const ServerList& waiting = it->second.list;
        out.pending_.push_back(it->first);
        std::vector<ServerEntry> narrowed;
        for (const ServerEntry& entry : servers) {
            const ServerEntry* newer = waiting.server(entry.id());
            // A server stays only if each waiting list still names it with the same key. A removal
            // or key change thus acts at once, while a new server has to wait until its list is in
            // force.
            if (newer == nullptr || entry.key() != newer->key()) continue;
            narrowed.push_back(entry.narrowed(*newer));
        }
        servers = std::move(narrowed);
        if (service && waiting.service() != service) service.reset();
    }
    std::erase_if(servers, [&](const ServerEntry& entry) {
        return entry.keyFingerprint() && quarantined.contains(*entry.keyFingerprint());
    });
    // Counted from the active list, not from the servers left over, so losing servers to waiting
    // lists or quarantine does not lower the number of votes needed.
    out.quorum_ = Quorum::of(static_cast<std::int64_t>(active->list.voters()));
    // Permits are verified with the service key; once a waiting list has changed or dropped it, no
    // suspension applies.
    if (service) out.suspended_ = suspensions(servers, *service, out.quorum_, permits, now);
    std::erase_if(servers, [&](const ServerEntry& entry) {
        return std::find(out.suspended_.begin(), out.suspended_.end(), entry.id()) != out.suspended_.end();
    });
    out.servers_ = std::move(servers);
    if (service) {
        // The fingerprint is taken before the key is moved away.
        out.serviceFingerprint_ = Fingerprint::of(KeyRole::service, *service);
        out.service_ = std::move(service);
    }
    return out;
}

std::vector<std::string> EffectiveList::suspensions(std::span<const ServerEntry> servers, const KeyObject& service,
                                                    const std::optional<Quorum>& quorum,
                                                    std::span<const Envelope> permits, std::int64_t now) {
    std::map<std::string, Permit> newest;
    for (const Envelope& envelope : permits) {
        std::optional<Permit> permit;
        try {
            permit.emplace(Permit::verify(envelope, service));
        } catch (const WireError&) {
            // A permit that does not verify is skipped and does not spoil the others.
            continue;
        }
        const std::optional<std::string> server = permit->server();
        if (permit->kind() != Permit::Kind::suspend || !server) continue;
        const auto it = newest.find(*server);
        if (it == newest.end()) {
            newest.emplace(*server, std::move(*permit));
        } else if (sortsBefore(it->second, *permit)) {
            // The latest permit per server replaces earlier ones before expiry is looked at. If
            // the older runs until 200 and the newer until 100, then at 150 the server is not
            // suspended.
            it->second = std::move(*permit);
        }
    }
    const auto listed = [&](const std::string& id) {
        return std::any_of(servers.begin(), servers.end(), [&](const ServerEntry& e) { return e.id() == id; });
    };
    std::vector<const Permit*> live;
    for (const auto& [id, permit] : newest) {
        const auto until = permit.until();
        if (until && *until > now && listed(id)) live.push_back(&permit);
    }
    // Oldest first, so that the loop below gives way to later permits.
    std::stable_sort(live.begin(), live.end(), [](const Permit* a, const Permit* b) { return sortsBefore(*a, *b); });

    const std::size_t limit = quorum ? static_cast<std::size_t>(std::max<std::int64_t>(quorum->s, 0)) : 1;
    const std::int64_t votersNeeded = quorum ? quorum->q : 0;
    std::vector<const Permit*> accepted;
    for (const Permit* permit : live) {
        std::vector<const Permit*> trial = accepted;
        trial.push_back(permit);
        // Over the limit, the oldest accepted suspension makes room for the new one. With 4 voting
        // servers that are also account servers, q 3 and s 1, suspending A leaves 3 voters and is
        // accepted; B then replaces A and again leaves 3, so the result is B alone.
        if (trial.size() > limit) trial.erase(trial.begin());
        std::int64_t voters = 0;
        bool account = false;
        for (const ServerEntry& entry : servers) {
            const bool suspended = std::any_of(trial.begin(), trial.end(),
                                               [&](const Permit* p) { return *p->server() == entry.id(); });
            if (suspended) continue;
            if (entry.has(ServerRole::vote)) ++voters;
            if (entry.has(ServerRole::account)) account = true;
        }
        // A trial that leaves too few voters or no account server is discarded and the previous
        // set stands. If one of those 4 servers was already quarantined, suspending another would
        // leave 2 voters, so nothing is suspended.
        if (voters >= votersNeeded && account) accepted = std::move(trial);
    }
    std::vector<std::string> out;
    for (const Permit* permit : accepted) out.push_back(*permit->server());
    // Returned in id order, not in order of issue.
    std::sort(out.begin(), out.end());
    return out;
}

// Returns copies taken from the servers left after quarantine and suspension.
std::vector<ServerEntry> EffectiveList::voters() const {
    std::vector<ServerEntry> out;
    for (const ServerEntry& entry : servers_) {
        if (entry.has(ServerRole::vote)) out.push_back(entry);
    }
    return out;
}

// The pointer refers into this object's own list and must not outlive it; null means the id is
// unknown or its server was taken out.
const ServerEntry* EffectiveList::server(std::string_view id) const noexcept {
    for (const ServerEntry& entry : servers_) {
        if (entry.id() == id) return &entry;
    }
    return nullptr;
}

}  // namespace qel
