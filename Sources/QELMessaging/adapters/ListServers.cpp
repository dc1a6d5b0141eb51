/*
 * Turns the stored server list into targets to dial, then checks whoever answers against that
 * list. targets() computes the list in force into effective_, and acceptTransport() and verify()
 * look servers up in it. listChanged() computes it afresh and decides whether a greeting from a
 * server may still stand for the target that was dialled. When a computation fails effective_ is
 * emptied, and both checks throw WireError::server until a later one succeeds.
 */
#include "QELMessaging/adapters/ListServers.h"

#include "QELServerList/ListStoreError.h"
#include "QELServersSession/Greeting.h"
#include "QELServersSession/ServerRoute.h"
#include "QELWire/WireError.h"

#include <algorithm>

namespace qel {

namespace {

bool listsPort(const ServerEntry& entry, int port) {
    const auto& ports = entry.accountPorts();
    return std::find(ports.begin(), ports.end(), port) != ports.end();
}

}  // namespace

ListServers::ListServers(std::shared_ptr<ListStore> store, std::optional<std::string> lastGood,
                         std::vector<std::string> order, std::unordered_set<Fingerprint> quarantined,
                         std::vector<Envelope> permits, std::function<std::int64_t()> now)
    : lastGood_(std::move(lastGood)),
      order_(std::move(order)),
      store_(std::move(store)),
      quarantined_(std::move(quarantined)),
      permits_(std::move(permits)),
      now_(std::move(now)) {}

TargetList ListServers::targets() {
    const std::int64_t t = now_();
    if (store_->condition() == ListStoreCondition::unavailable) store_->open(t);
    try {
        effective_ = store_->effective(t, quarantined_, permits_);
    } catch (const ListStoreError& error) {
        // Dropping the previous list keeps it from vouching for connections once the store has
        // failed to give a current one.
        effective_.reset();
        if (error.code() == ListStoreError::Code::unavailable) return {TargetList::Unavailable{}};
        return {TargetList::Damaged{}};
    } catch (...) {
        effective_.reset();
        return {TargetList::Damaged{}};
    }

    std::vector<MessagingTarget> list;
    for (const ServerEntry& entry : ServerRoute::targets(*effective_, lastGood_, order_)) {
        std::vector<ServerRoute> routes;
        // An entry whose routes throw, or that has none, is left out on its own, so it does not
        // cost the caller the other servers.
        try {
            routes = ServerRoute::routes(entry);
        } catch (...) {
            continue;
        }
        if (routes.empty()) continue;
        // One set of pins, taken from the first route, serves all ports of the target.
        MessagingTarget target{entry.id(), entry.host(), {}, routes.front().pins()};
        for (const ServerRoute& route : routes) target.ports.push_back(route.port());
        list.push_back(std::move(target));
    }

    std::optional<std::int64_t> listSeq;
    // The highest number wins whatever the order of the history: sightings 7, 9 and 8 give 9, even
    // when the list in force is 8. Without history the list's own number is used, or 0 if it has
    // none.
    for (const ListSighting& sighting : store_->history()) {
        if (!listSeq || sighting.list.seq() > *listSeq) listSeq = sighting.list.seq();
    }
    if (!listSeq) listSeq = effective_->seq();
    return {TargetList::Targets{std::move(list), listSeq.value_or(0), store_->clockBehind(t)}};
}

Bytes ListServers::acceptTransport(const MessagingTarget& target, int port, const AccountTLSPeer& peer) {
    if (!effective_) throw WireError::server;
    // Looked up by id in the current list, since listChanged() may have replaced it after the
    // target was handed out.
    const ServerEntry* entry = effective_->server(target.id);
    if (!entry) throw WireError::server;
    const ServerRoute route(*entry, port);
    return route.acceptTransport(peer.negotiatedTLS, peer.leafSPKIPin);
}

bool ListServers::listChanged(const std::string& server, const MessagingTarget& target, int port, ByteView tls) {
    try {
        // The new list stays in force even when a check below returns false, so a following
        // verify() works with it.
        effective_ = store_->effective(now_(), quarantined_, permits_);
    } catch (...) {
        effective_.reset();
        return false;
    }
    const ServerEntry* greeted = effective_->server(server);
    if (!greeted || !ServerRoute::canBeTarget(*greeted) || !listsPort(*greeted, port)) return false;
    const std::vector<Bytes> digests = greeted->pinDigests();
    // Both ranges are bounded, so a digest matches only at equal length and a mere prefix does not
    // pass.
    const bool bound = std::any_of(digests.begin(), digests.end(), [&](const Bytes& digest) {
        return std::equal(digest.begin(), digest.end(), tls.begin(), tls.end());
    });
    if (!bound) return false;
    if (target.id == greeted->id()) return true;
    // A server other than the dialled one is accepted only if both can be targets, share a host
    // and list the port. Dialling a and being greeted by b on the same host and port gives true; a
    // different host gives false.
    const ServerEntry* dialled = effective_->server(target.id);
    if (!dialled || !ServerRoute::canBeTarget(*dialled) || dialled->host() != greeted->host()) return false;
    return listsPort(*dialled, port);
}

VerifiedGreeting ListServers::verify(ByteView greeting, const MessagingTarget& target, int port, ByteView nonce,
                                     ByteView tls) {
    if (!effective_) throw WireError::server;
    const Greeting verified = Greeting::verify(greeting, *effective_, target.id, port, nonce, tls);
    return VerifiedGreeting{verified.server(), verified.epoch(),     verified.seq(), verified.list(),
                            verified.challenge(), verified.nonce(), verified.tls(), verified.at(),
                            verified.features()};
}

}  // namespace qel
