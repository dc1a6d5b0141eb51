/*
 * Runs the mesh over Bluetooth LE in both roles at once, as a central that scans and connects and
 * as a peripheral that others subscribe to. Both roles end in startLink, which gives the peer a
 * MeshLinkSession; handle then carries out the session's events, and outgoing messages pass
 * through enqueue and pump. A timer drives retries, timeouts and the settling of double links to
 * one device. Callbacks may close peers at almost any point, so loops walk a snapshot and ask
 * registered() before going on.
 */
#include "QELClassicMessaging/Mesh/Radio/ClassicMeshRadio.h"

#include "QELClassicMessaging/Mesh/Crypto/MeshBytes.h"
#include "QELClassicMessaging/Mesh/Crypto/MeshPairError.h"
#include "QELClassicMessaging/Mesh/Link/MeshLinkFault.h"
#include "QELClassicMessaging/Mesh/Link/MeshLinkPieces.h"

#include <algorithm>
#include <limits>

namespace qel {

namespace {

// The id is random and not derived from the endpoint, so a device that reconnects gets a new one.
MeshLinkID freshID() {
    MeshLinkID id;
    const Bytes random = MeshBytes::random(16);
    std::copy(random.begin(), random.end(), id.bytes.begin());
    return id;
}

// Closing pause for a failure of incoming data.
double pauseFor(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const MeshLinkFault& fault) {
        // An incompatible peer is left alone twice as long as one that failed otherwise.
        return fault.code() == MeshLinkFault::Code::incompatible ? 600 : 300;
    } catch (...) {
        return 300;
    }
}

Bytes proofOf(const Secret& dup, ByteView nonce) {
    // Plain HMAC-SHA256 under the link's duplicate key over the nonce alone,
    // with no label: the proof is what every phone of the mesh computes.
    Bytes tag = MeshBytes::hmac(dup.view(), nonce);
    // HMAC-SHA256 gives 32 bytes, of which the first 16 are used. sendProofs and checkProof both
    // come through here, so the two sides shorten alike.
    tag.resize(16);
    return tag;
}

}  // namespace

ClassicMeshRadio::ClassicMeshRadio(MeshGatt& gatt, MeshLoop& loop) : gatt_(gatt), loop_(loop) {}

ClassicMeshRadio::~ClassicMeshRadio() {
    // Cleared before stop(), which closes links and reports a status; the owner may already be
    // half destroyed and must not be called.
    onOpen = nullptr;
    onClose = nullptr;
    onFrame = nullptr;
    onStatus = nullptr;
    if (started_) stop();
}

// The copied pointers keep each peer alive and leave the caller free to close peers, which changes
// peers_, while looping.
std::vector<std::shared_ptr<ClassicMeshRadio::Peer>> ClassicMeshRadio::snapshot() const {
    std::vector<std::shared_ptr<Peer>> out;
    for (const auto& [id, peer] : peers_) out.push_back(peer);
    return out;
}

// Compares the pointer as well as the id, so a peer that was closed but is still held by a caller
// does not pass.
bool ClassicMeshRadio::registered(const std::shared_ptr<Peer>& peer) const {
    const auto found = peers_.find(peer->id);
    return found != peers_.end() && found->second == peer;
}

// One endpoint may appear twice, once in each role, so the role is part of the search.
std::shared_ptr<ClassicMeshRadio::Peer> ClassicMeshRadio::byEndpoint(const MeshEndpoint& endpoint,
                                                                     bool centralRole) const {
    for (const auto& [id, peer] : peers_) {
        if (peer->centralRole == centralRole && peer->endpoint == endpoint) return peer;
    }
    return nullptr;
}

void ClassicMeshRadio::start(bool store, bool pair) {
    if (started_) return;
    // Bit 2 is set in every case, 1 stands for store and 8 for pair: start(true, true) gives 11
    // and start(false, true) gives 10. A call while running returns above and leaves the earlier
    // value.
    localCaps_ = static_cast<std::uint8_t>(2 | (store ? 1 : 0) | (pair ? 8 : 0));
    // Set before open, since callbacks such as discovered and subscribed are dropped while it is
    // false.
    started_ = true;
    gatt_.open(this);
    arm();
    reportStatus();
}

void ClassicMeshRadio::arm() {
    const std::weak_ptr<int> guard = life_;
    timer_ = loop_.after(1, [this, guard] {
        // The guard is tested first: once the radio is destroyed, reading started_ would touch
        // freed memory.
        if (guard.expired() || !started_) return;
        // The next timer is set before tick runs. A callback inside tick may call stop, which then
        // cancels that timer; in the other order a stopped radio would be armed again.
        arm();
        tick();
    });
}

void ClassicMeshRadio::stop() {
    timer_.reset();
    if (gatt_.centralState() == MeshGattPower::poweredOn) gatt_.stopScan();
    if (gatt_.peripheralState() == MeshGattPower::poweredOn) {
        gatt_.stopAdvertising();
        gatt_.removeServices();
    }
    // Peers are closed while gatt_ is still open, as close may need it to cancel a connection.
    // Published links still get their onClose.
    for (const auto& peer : snapshot()) close(peer->id, 0);
    gatt_.close();
    started_ = false;
    // Cleared so that the next start publishes the service anew.
    serviceExists_ = false;
    publishedService_ = false;
    advertisingFailed_ = false;
    cooldown_.clear();
    reportStatus();
}

std::string ClassicMeshRadio::status() const {
    if (!started_) return "Bluetooth рядом выключен";
    const MeshGattPower c = gatt_.centralState();
    const MeshGattPower p = gatt_.peripheralState();
    auto either = [&](MeshGattPower s) { return c == s || p == s; };
    // One working role is enough to count as on. The failure states below are reported only when
    // neither role is powered.
    if (either(MeshGattPower::poweredOn)) {
        if (advertisingFailed_) return "Не удалось объявить устройство по Bluetooth. Повторяем попытку.";
        if (gatt_.advertising()) return "Bluetooth рядом включён";
        return "Ищем устройства QEL рядом";
    }
    if (either(MeshGattPower::unauthorized)) return "Разрешите QEL использовать Bluetooth в настройках устройства";
    if (either(MeshGattPower::poweredOff)) return "Bluetooth выключен на устройстве";
    if (c == MeshGattPower::unsupported) return "Bluetooth LE недоступен на устройстве";
    return "Bluetooth рядом запускается";
}

void ClassicMeshRadio::reportStatus() {
    const std::string text = status();
    // Callers report after nearly every change; onStatus hears only of a text that differs from
    // the last.
    if (previousStatus_ && *previousStatus_ == text) return;
    previousStatus_ = text;
    if (onStatus) onStatus(text);
}

// True means that the message was queued and the link still stands, not that it arrived. An empty
// result from the session returns false and keeps the link, while an exception, such as a full
// queue, closes it.
bool ClassicMeshRadio::send(const MeshLinkID& id, std::uint8_t kind, const Bytes& body) {
    const auto found = peers_.find(id);
    if (found == peers_.end() || !found->second->link) return false;
    const std::shared_ptr<Peer> peer = found->second;
    std::optional<MeshLinkEvent> sealed;
    try {
        sealed = peer->link->send(kind, body, loop_.now());
    } catch (...) {
        close(id, 10);
        return false;
    }
    if (!sealed) return false;
    try {
        handle({*sealed}, peer);
    } catch (...) {
        close(id, 10);
        return false;
    }
    // Sending can itself close the peer through a callback, so its presence is checked once more.
    return registered(peer);
}

void ClassicMeshRadio::close(const MeshLinkID& id, double pause) {
    const auto found = peers_.find(id);
    if (found == peers_.end()) return;
    // Holds the peer until the end, because id is often a reference into that same peer.
    const std::shared_ptr<Peer> peer = found->second;
    // Removed before any call outwards. A nested close for the same id, for instance from a
    // disconnect report, then finds nothing and returns.
    peers_.erase(found);
    std::erase_if(duplicates_, [&](const auto& entry) { return entry.first.carrier == id || entry.first.other == id; });
    if (peer->centralRole && gatt_.centralState() == MeshGattPower::poweredOn) gatt_.cancel(peer->endpoint);
    if (pause > 0) {
        const double now = loop_.now();
        std::erase_if(cooldown_, [&](const auto& entry) { return entry.second <= now; });
        if (cooldown_.size() >= maxCooldown) {
            // With the table full even after expired entries are gone, the pause that would end
            // soonest is given up.
            cooldown_.erase(std::min_element(cooldown_.begin(), cooldown_.end(),
                                             [](const auto& a, const auto& b) { return a.second < b.second; }));
        }
        // Keyed by endpoint without the role, so the pause holds back both outgoing connections
        // and incoming subscriptions.
        cooldown_[peer->endpoint] = now + pause;
    }
    // Only links announced as opened are reported as closed, and this comes last, when the tables
    // are already up to date.
    if (peer->published && onClose) onClose(id);
}

// The central role.

void ClassicMeshRadio::centralStateChanged() {
    if (gatt_.centralState() == MeshGattPower::poweredOn) {
        gatt_.scan();
    } else {
        for (const auto& peer : snapshot()) {
            // No pause, since losing the radio says nothing about the peer.
            if (peer->centralRole) close(peer->id, 0);
        }
    }
    reportStatus();
}

void ClassicMeshRadio::discovered(const MeshEndpoint& endpoint, int rssi, std::optional<bool> connectable) {
    if (!started_ || gatt_.centralState() != MeshGattPower::poweredOn) return;
    // Signals from -90 to 20 pass; -95 is too weak and 127 is out of range.
    if (rssi < -90 || rssi > 20) return;
    if (peers_.size() >= maxLinks) return;
    if (byEndpoint(endpoint, true)) return;
    const auto cooling = cooldown_.find(endpoint);
    if (cooling != cooldown_.end() && cooling->second > loop_.now()) return;
    // An unknown value counts as connectable.
    if (connectable && !*connectable) return;
    std::size_t centrals = 0;
    for (const auto& [id, peer] : peers_) {
        if (!peer->centralRole) continue;
        ++centrals;
        // One outgoing connection is set up at a time. A central peer without a link blocks
        // further ones until it gets one or is closed, at the latest by the timeout in tick.
        if (!peer->link) return;
    }
    if (centrals >= maxCentralLinks) return;
    auto peer = std::make_shared<Peer>();
    peer->id = freshID();
    peer->endpoint = endpoint;
    peer->centralRole = true;
    peer->created = loop_.now();
    // Registered before connecting, because the callbacks find the peer through byEndpoint and
    // ignore unknown endpoints.
    peers_.emplace(peer->id, peer);
    gatt_.connect(endpoint);
}

// First step of the outgoing chain: services, characteristics, subscription, then the link. A
// failure at any step closes the peer with a pause, so the scan does not pick it up again at once.
void ClassicMeshRadio::connected(const MeshEndpoint& endpoint) {
    if (byEndpoint(endpoint, true)) gatt_.discoverServices(endpoint);
}

void ClassicMeshRadio::connectFailed(const MeshEndpoint& endpoint) {
    if (const auto peer = byEndpoint(endpoint, true)) close(peer->id, 15);
}

void ClassicMeshRadio::disconnected(const MeshEndpoint& endpoint) {
    if (const auto peer = byEndpoint(endpoint, true)) close(peer->id, 5);
}

void ClassicMeshRadio::servicesDiscovered(const MeshEndpoint& endpoint, bool error, bool meshService) {
    const auto peer = byEndpoint(endpoint, true);
    if (!peer) return;
    if (error || !meshService) {
        // A device without the mesh service is not likely to gain it soon, hence a longer pause
        // than the 15 after a failed connection.
        close(peer->id, 60);
        return;
    }
    gatt_.discoverCharacteristics(endpoint);
}

void ClassicMeshRadio::characteristicsDiscovered(const MeshEndpoint& endpoint, bool error, bool rxWrites,
                                                 bool txNotifies) {
    const auto peer = byEndpoint(endpoint, true);
    if (!peer) return;
    if (error || !rxWrites || !txNotifies) {
        close(peer->id, 60);
        return;
    }
    peer->haveRx = true;
    peer->haveTx = true;
    gatt_.subscribe(endpoint);
}

void ClassicMeshRadio::notifyStateChanged(const MeshEndpoint& endpoint, bool error, bool notifying) {
    const auto peer = byEndpoint(endpoint, true);
    if (!peer) return;
    if (error || !notifying) {
        close(peer->id, 15);
        return;
    }
    try {
        // The session starts only now, because the other side's bytes arrive through this
        // subscription. A repeated success report makes startLink throw and ends the link.
        startLink(peer, gatt_.maxWrite(endpoint));
    } catch (...) {
        close(peer->id, 15);
    }
}

void ClassicMeshRadio::txUpdated(const MeshEndpoint& endpoint, bool error, const std::optional<Bytes>& value) {
    const auto peer = byEndpoint(endpoint, true);
    if (!peer) return;
    if (error || !value) {
        close(peer->id, 15);
        return;
    }
    inbound(*value, peer);
}

void ClassicMeshRadio::writeConfirmed(const MeshEndpoint& endpoint, bool error) {
    const auto peer = byEndpoint(endpoint, true);
    if (!peer) return;
    // A confirmation must belong to the one write in flight. Without it, accepted would remove a
    // piece that was not sent.
    if (error || !peer->waitingWrite || peer->head >= peer->queue.size()) {
        close(peer->id, 15);
        return;
    }
    // The piece leaves the queue only once it is confirmed, and pump then sends the next.
    peer->waitingWrite = false;
    accepted(*peer);
    pump(peer);
}

void ClassicMeshRadio::servicesInvalidated(const MeshEndpoint& endpoint, bool meshService) {
    if (!meshService) return;
    if (const auto peer = byEndpoint(endpoint, true)) close(peer->id, 5);
}

// The peripheral role.

void ClassicMeshRadio::peripheralStateChanged() {
    if (gatt_.peripheralState() == MeshGattPower::poweredOn) {
        // The flag keeps a repeated power report from adding the service twice.
        if (!serviceExists_) publishService();
    } else {
        for (const auto& peer : snapshot()) {
            if (!peer->centralRole) close(peer->id, 0);
        }
        // Power loss ends the published service, so all three flags go back and the next power-on
        // publishes it again.
        serviceExists_ = false;
        publishedService_ = false;
        advertisingFailed_ = false;
    }
    reportStatus();
}

void ClassicMeshRadio::publishService() {
    // Set before the call, as serviceAdded ignores a result while the flag is false.
    serviceExists_ = true;
    gatt_.addService();
}

void ClassicMeshRadio::serviceAdded(bool error) {
    // A result that comes after a stop or a power loss is out of date.
    if (!serviceExists_) return;
    if (error) {
        // With both service flags false and advertisingFailed_ true, tick publishes again once 30
        // has passed.
        serviceExists_ = false;
        advertisingFailed_ = true;
        nextPublish_ = loop_.now() + 30;
    } else {
        publishedService_ = true;
        gatt_.advertise();
    }
    reportStatus();
}

void ClassicMeshRadio::advertisingStarted(bool error) {
    advertisingFailed_ = error;
    nextPublish_ = loop_.now() + 30;
    reportStatus();
}

void ClassicMeshRadio::subscribed(const MeshEndpoint& central, std::size_t maxUpdate) {
    // A subscription takes the place of connecting in this role, and the link starts at once. An
    // outgoing link to the same endpoint does not prevent it; such doubles are settled later.
    if (!started_ || peers_.size() >= maxLinks || byEndpoint(central, false)) return;
    const auto cooling = cooldown_.find(central);
    if (cooling != cooldown_.end() && cooling->second > loop_.now()) return;
    auto peer = std::make_shared<Peer>();
    peer->id = freshID();
    peer->endpoint = central;
    peer->centralRole = false;
    peer->created = loop_.now();
    peers_.emplace(peer->id, peer);
    try {
        startLink(peer, maxUpdate);
    } catch (...) {
        close(peer->id, 15);
    }
}

void ClassicMeshRadio::unsubscribed(const MeshEndpoint& central) {
    if (const auto peer = byEndpoint(central, false)) close(peer->id, 5);
}

void ClassicMeshRadio::writesReceived(const std::vector<MeshGattWrite>& batch) {
    if (batch.empty()) return;
    const MeshGattWrite& first = batch.front();
    const auto peer = byEndpoint(first.central, false);
    // The whole batch is checked before any of it is used, so a malformed write does not leave the
    // earlier ones half processed. The least size, 7, is one byte more than the 6 that enqueue
    // counts per piece.
    const bool shaped = std::all_of(batch.begin(), batch.end(), [&](const MeshGattWrite& w) {
        return w.central == first.central && w.toRx && w.offset == 0 && w.value && w.value->size() >= 7 &&
               w.value->size() <= 512;
    });
    if (!peer || !shaped) {
        gatt_.respond(first, MeshGatt::requestNotSupported);
        return;
    }
    for (const MeshGattWrite& w : batch) {
        // Tested for each write, since handling the one before may have closed the peer.
        if (!registered(peer) || !peer->link || !w.value) {
            gatt_.respond(first, MeshGatt::unlikelyError);
            return;
        }
        if (!inbound(*w.value, peer)) {
            gatt_.respond(first, MeshGatt::unlikelyError);
            return;
        }
    }
    // A batch gets a single answer, addressed to its first write, on every path.
    gatt_.respond(first, MeshGatt::success);
}

void ClassicMeshRadio::readyToUpdate() {
    for (const auto& peer : snapshot()) {
        // Resumes the queues on which notify was refused. Central links do not need this, as their
        // confirmations drive them.
        if (!peer->centralRole && registered(peer)) pump(peer);
    }
}

// Links.

void ClassicMeshRadio::startLink(const std::shared_ptr<Peer>& peer, std::size_t chunk) {
    // Below 20 bytes no session is started. Every caller catches the exception and closes the
    // peer.
    if (peer->link || chunk < 20) throw MeshLinkFault(MeshLinkFault::Code::incompatible);
    peer->chunk = std::min<std::size_t>(chunk, 512);
    peer->link.emplace(peer->centralRole, localCaps_, peer->chunk, loop_.now());
    handle(peer->link->start(), peer);
}

void ClassicMeshRadio::handle(const MeshLinkEvents& events, const std::shared_ptr<Peer>& peer) {
    // Callbacks may destroy the radio itself. The weak pointer lives on the stack, so it can be
    // tested before any member is touched.
    const std::weak_ptr<int> guard = life_;
    for (const MeshLinkEvent& event : events) {
        if (guard.expired() || !registered(peer) || !peer->link) return;
        switch (event.type) {
        case MeshLinkEvent::Type::write:
            enqueue(*peer, event.bytes);
            pump(peer);
            break;
        case MeshLinkEvent::Type::frame:
            if (onFrame) onFrame(peer->id, event.kind, event.bytes);
            break;
        case MeshLinkEvent::Type::duplicate: sendProofs(peer->id, event.bytes); break;
        case MeshLinkEvent::Type::duplicateProof: checkProof(peer->id, event.bytes); break;
        case MeshLinkEvent::Type::opened:
            // Set before onOpen, so that a close from within that callback is still reported
            // through onClose.
            peer->published = true;
            if (onOpen) onOpen(peer->id, peer->link->isCentral(), peer->link->peerCaps());
            break;
        }
    }
}

void ClassicMeshRadio::enqueue(Peer& peer, const Bytes& message) {
    std::vector<Bytes> pieces = MeshLinkPieces::split(message, peer.lid, peer.chunk);
    // Counts 6 bytes for each piece on top of the message: 40 bytes in 3 pieces cost 58. accepted
    // subtracts the pieces' full sizes, so the two sums must agree for queuedBytes to come back to
    // zero.
    const std::size_t cost = message.size() + 6 * pieces.size();
    // Thrown before lid, the queue or the byte count has changed.
    if (peer.queuedBytes + cost > maxQueuedBytes) throw MeshLinkFault(MeshLinkFault::Code::congested);
    ++peer.lid;
    for (Bytes& p : pieces) peer.queue.push_back(std::move(p));
    peer.queuedBytes += cost;
}

// Moves head forward instead of shifting the queue for every piece. The sent part is cut off when
// the queue runs empty or head reaches 64, which keeps both the copying and the memory small.
void ClassicMeshRadio::accepted(Peer& peer) {
    peer.queuedBytes -= peer.queue[peer.head].size();
    ++peer.head;
    if (peer.head >= peer.queue.size()) {
        peer.queue.clear();
        peer.head = 0;
    } else if (peer.head >= 64) {
        peer.queue.erase(peer.queue.begin(), peer.queue.begin() + static_cast<std::ptrdiff_t>(peer.head));
        peer.head = 0;
    }
    // A piece went out, so the time measured for the stall timeout in tick starts over.
    peer.stall.reset();
}

void ClassicMeshRadio::pump(const std::shared_ptr<Peer>& peer) {
    if (peer->head >= peer->queue.size()) return;
    if (peer->centralRole) {
        if (!peer->haveRx || peer->waitingWrite) return;
        // Marked before the write, so that a confirmation arriving during the call is recognised.
        // The piece stays at head until writeConfirmed.
        peer->waitingWrite = true;
        peer->stall = loop_.now();
        gatt_.write(peer->endpoint, peer->queue[peer->head]);
        return;
    }
    if (!publishedService_ && !serviceExists_) return;
    while (peer->head < peer->queue.size()) {
        // A refusal leaves the piece at head for readyToUpdate to send again.
        if (!gatt_.notify(peer->endpoint, peer->queue[peer->head])) {
            // Only the first refusal sets the time; if retries renewed it, a stuck link would not
            // reach the timeout.
            if (!peer->stall) peer->stall = loop_.now();
            return;
        }
        accepted(*peer);
    }
}

// False tells writesReceived to answer with an error. True does not mean the peer still exists,
// because a callback may have closed it without an exception.
bool ClassicMeshRadio::inbound(const Bytes& piece, const std::shared_ptr<Peer>& peer) {
    if (!peer->link) return false;
    try {
        const MeshLinkEvents events = peer->link->receive(piece, loop_.now());
        handle(events, peer);
        return true;
    } catch (...) {
        close(peer->id, pauseFor(std::current_exception()));
        return false;
    }
}

// Duplicate links.

void ClassicMeshRadio::sendProofs(const MeshLinkID& from, const Bytes& token) {
    for (const auto& other : snapshot()) {
        if (other->id == from || !registered(other) || !other->link || !other->link->cipher()) continue;
        try {
            MeshLinkSession& s = *other->link;
            const Bytes proof = proofOf(s.cipher()->dup, token);
            // The frame is sealed here and not by the session's send, so this code has to advance
            // tx itself. A counter that wrapped would repeat values under the same key, and the
            // link is closed instead.
            if (s.tx == std::numeric_limits<std::uint64_t>::max()) throw MeshLinkFault(MeshLinkFault::Code::expired);
            // Each direction has its own key, chosen by the role of this end.
            const Secret& key = s.isCentral() ? s.cipher()->c2p : s.cipher()->p2c;
            const Bytes frame = MeshLinkCipher::seal(10, proof, key.view(), s.tx);
            ++s.tx;
            handle({MeshLinkEvent::write(frame)}, other);
        } catch (...) {
            close(other->id, 15);
        }
    }
    settleDuplicates(loop_.now());
}

void ClassicMeshRadio::checkProof(const MeshLinkID& carrier, const Bytes& proof) {
    const auto found = peers_.find(carrier);
    if (found == peers_.end() || !found->second->link || !found->second->link->cipher()) return;
    const Secret& dup = found->second->link->cipher()->dup;
    for (const auto& other : snapshot()) {
        if (other->id == carrier || !other->link || !other->link->cipher()) continue;
        // A match means that the carrier's far end also received the nonce sent on the other link,
        // so both links reach one device.
        if (MeshBytes::same(proofOf(dup, other->link->localNonce()), proof)) {
            // try_emplace keeps the first deadline when the same proof comes again.
            duplicates_.try_emplace(Duplicate{carrier, other->id}, loop_.now() + 2);
            break;
        }
    }
    settleDuplicates(loop_.now());
}

void ClassicMeshRadio::settleDuplicates(double now) {
    // Works on a copy: close removes marks from duplicates_ and takes its id by reference, which
    // here must outlive that removal.
    const auto marks = duplicates_;
    for (const auto& [mark, deadline] : marks) {
        // An earlier round may have closed one of the two links and dropped this mark with it.
        if (duplicates_.count(mark) == 0) continue;
        const auto carrier = peers_.find(mark.carrier);
        const auto other = peers_.find(mark.other);
        if (carrier == peers_.end() || other == peers_.end()) continue;
        const auto carrierOrder = carrier->second->link ? carrier->second->link->duplicateOrder() : std::nullopt;
        const auto otherOrder = other->second->link ? other->second->link->duplicateOrder() : std::nullopt;
        if (carrierOrder && otherOrder) {
            // The link with the lower order goes; on a tie it is the other one. The pause of 90
            // keeps the same double from being built again right away.
            close(*carrierOrder < *otherOrder ? mark.carrier : mark.other, 90);
        } else if (deadline <= now) {
            // An order was still missing at the deadline, so the link that did not carry the proof
            // is closed.
            close(mark.other, 90);
        }
    }
}

void ClassicMeshRadio::tick() {
    const double now = loop_.now();
    settleDuplicates(now);
    std::erase_if(cooldown_, [&](const auto& entry) { return entry.second <= now; });
    if (advertisingFailed_ && gatt_.peripheralState() == MeshGattPower::poweredOn && now >= nextPublish_) {
        // Cleared before the retry, whose callback sets it again on failure. publishedService_
        // tells whether only advertising failed or the service has to be added first.
        advertisingFailed_ = false;
        if (publishedService_) {
            gatt_.advertise();
        } else {
            publishService();
        }
    }
    for (const auto& peer : snapshot()) {
        // Work on an earlier peer may have closed this one.
        if (!registered(peer)) continue;
        // Covers a write left unconfirmed as well as notifications refused for 5 without progress.
        if (peer->stall && now - *peer->stall >= 5) {
            close(peer->id, 15);
        } else if (peer->link) {
            try {
                handle(peer->link->tick(now), peer);
            } catch (...) {
                close(peer->id, 15);
            }
        } else if (now - peer->created >= 20) {
            // Ends a connection that has produced no link after 20. Until then it also keeps
            // discovered from trying another device.
            close(peer->id, 15);
        }
    }
}

}  // namespace qel
