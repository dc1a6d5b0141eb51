/*
 * Declares a radio that is two interfaces at once: the node drives it through the public
 * MeshNodeTransport methods, while the GATT platform reports back through the privately inherited
 * MeshGattEvents. Both sides meet in peers_, where a Peer holds one link's role, session and
 * outgoing queue under its link ID. Peers are shared pointers, so code holding one keeps a valid
 * object even after the map has dropped it. The duplicate and cooldown maps sit beside it as times
 * kept per pair of links and per endpoint.
 */
#pragma once

#include "QELClassicMessaging/Mesh/Link/MeshLinkSession.h"
#include "QELClassicMessaging/Mesh/Radio/MeshGatt.h"
#include "QELClassicMessaging/Mesh/Radio/MeshNodeTransport.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel {

// Runs the phone as central and peripheral of the mesh's GATT service at
// once. Each connection is one link with its own session; the radio moves
// the session's messages as pieces, settles two links that join the same
// two phones, keeps links alive or closes them with a cooldown pause, and
// reports opened links, frames, closes and a status text to the node.
// Everything runs on one loop; every loop over links works on a snapshot
// and looks each link up again, since callbacks re-enter the radio.
class ClassicMeshRadio final : public MeshNodeTransport, private MeshGattEvents {
public:
    static constexpr std::size_t maxLinks = 8;
    // Three lower than maxLinks, so with five dialled links up there are still three of the eight
    // places left for phones that dialled this one.
    static constexpr std::size_t maxCentralLinks = 5;
    static constexpr std::size_t maxCooldown = 64;
    // 0x20000 is 131072 bytes, or 128 KiB.
    static constexpr std::size_t maxQueuedBytes = 0x20000;

    struct Peer {
        MeshLinkID id;
        MeshEndpoint endpoint;
        bool centralRole = false;  // this phone dialled it
        double created = 0;
        bool haveRx = false;
        bool haveTx = false;
        // Optional because a Peer can exist before it has a session; test it before use.
        std::optional<MeshLinkSession> link;
        std::uint16_t lid = 0;
        std::vector<Bytes> queue;
        // An index into queue, which lets pieces be consumed from the front without shifting the
        // rest of the vector.
        std::size_t head = 0;
        std::size_t queuedBytes = 0;
        std::optional<double> stall;
        bool waitingWrite = false;
        bool published = false;
        std::size_t chunk = 20;
    };

    // The defaulted comparison orders by carrier and then by other, which makes the pair usable as
    // a map key. Direction counts: carrier A with other B and carrier B with other A are two
    // separate entries.
    struct Duplicate {
        MeshLinkID carrier;
        MeshLinkID other;
        friend auto operator<=>(const Duplicate&, const Duplicate&) = default;
    };

    ClassicMeshRadio(MeshGatt& gatt, MeshLoop& loop);
    ~ClassicMeshRadio() override;

    void start(bool store, bool pair) override;
    void stop() override;
    bool send(const MeshLinkID& link, std::uint8_t kind, const Bytes& body) override;
    // Takes the same path as the radio's own closes, with 300 as the pause.
    void disconnect(const MeshLinkID& link) override { close(link, 300); }

    void tick();
    std::string status() const;

    std::uint8_t localCaps() const noexcept { return localCaps_; }
    // This and the next two accessors return the live maps, not copies, so a caller that loops
    // over one must not trigger a change that erases the entry it stands on.
    const std::map<MeshLinkID, std::shared_ptr<Peer>>& peers() const noexcept { return peers_; }
    const std::map<MeshEndpoint, double>& cooldown() const noexcept { return cooldown_; }
    const std::map<Duplicate, double>& duplicates() const noexcept { return duplicates_; }
    bool started() const noexcept { return started_; }

private:
    // MeshGattEvents
    void centralStateChanged() override;
    // An empty connectable means the platform did not say, which is different from a reported
    // false.
    void discovered(const MeshEndpoint& peripheral, int rssi, std::optional<bool> connectable) override;
    void connected(const MeshEndpoint& peripheral) override;
    void connectFailed(const MeshEndpoint& peripheral) override;
    void disconnected(const MeshEndpoint& peripheral) override;
    void servicesDiscovered(const MeshEndpoint& peripheral, bool error, bool meshService) override;
    void characteristicsDiscovered(const MeshEndpoint& peripheral, bool error, bool rxWrites,
                                   bool txNotifies) override;
    void notifyStateChanged(const MeshEndpoint& peripheral, bool error, bool notifying) override;
    void txUpdated(const MeshEndpoint& peripheral, bool error, const std::optional<Bytes>& value) override;
    void writeConfirmed(const MeshEndpoint& peripheral, bool error) override;
    void servicesInvalidated(const MeshEndpoint& peripheral, bool meshService) override;
    void peripheralStateChanged() override;
    void serviceAdded(bool error) override;
    void advertisingStarted(bool error) override;
    void subscribed(const MeshEndpoint& central, std::size_t maxUpdate) override;
    void unsubscribed(const MeshEndpoint& central) override;
    void writesReceived(const std::vector<MeshGattWrite>& batch) override;
    void readyToUpdate() override;

    // Platform reports name an endpoint, while peers_ is keyed by link ID. The role is part of the
    // search because the phone is central and peripheral at once, so an endpoint alone need not
    // name a single link.
    std::shared_ptr<Peer> byEndpoint(const MeshEndpoint& endpoint, bool centralRole) const;
    bool registered(const std::shared_ptr<Peer>& peer) const;
    void startLink(const std::shared_ptr<Peer>& peer, std::size_t chunk);
    void handle(const MeshLinkEvents& events, const std::shared_ptr<Peer>& peer);
    void enqueue(Peer& peer, const Bytes& message);
    void pump(const std::shared_ptr<Peer>& peer);
    void accepted(Peer& peer);
    bool inbound(const Bytes& piece, const std::shared_ptr<Peer>& peer);
    void sendProofs(const MeshLinkID& from, const Bytes& token);
    void checkProof(const MeshLinkID& carrier, const Bytes& proof);
    void settleDuplicates(double now);
    void close(const MeshLinkID& id, double pause);
    void arm();
    void publishService();
    void reportStatus();
    std::vector<std::shared_ptr<Peer>> snapshot() const;

    // The radio holds plain references to the platform and the loop, so both must outlive it.
    MeshGatt& gatt_;
    MeshLoop& loop_;
    bool started_ = false;
    bool serviceExists_ = false;
    bool publishedService_ = false;
    bool advertisingFailed_ = false;
    double nextPublish_ = 0;
    std::uint8_t localCaps_ = 2;
    std::shared_ptr<void> timer_;
    std::map<MeshLinkID, std::shared_ptr<Peer>> peers_;
    std::map<Duplicate, double> duplicates_;
    std::map<MeshEndpoint, double> cooldown_;
    std::optional<std::string> previousStatus_;
    // A weak copy of this token expires when the radio is destroyed. As the last member it is
    // destroyed first, before the timer handle and the maps.
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace qel
