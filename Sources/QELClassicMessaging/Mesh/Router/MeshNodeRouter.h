#pragma once

#include "QELClassicMessaging/Mesh/Link/MeshLinkID.h"
#include "QELClassicMessaging/Mesh/Router/MeshNodeBudget.h"
#include "QELClassicMessaging/Mesh/Router/MeshNodeSeen.h"
#include "QELWire/Bytes.h"

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace qel {

// Decides what goes over which neighbour link. Every fresh envelope is
// pushed to all neighbours (relayed ones after a short random wait); relayed
// envelopes are kept as cargo so that a neighbour that just connected can
// pull an inventory (have), ask for what it lacks (want) and receive it
// (cargo). A seen filter stops duplicates, the hop byte limits the spread to
// 7 hops, and two budgets per link cap what a neighbour can make it receive
// or send. Frames: 4 have, 5 want, 6 cargo, 8 pull.
//
// Callbacks may re-enter the router (a send can close a link, a delivery can
// stop the node): loops work over snapshots and look links up again, and a
// router destroyed inside a callback is not touched afterwards.
class MeshNodeRouter {
public:
    using Digest = std::array<std::uint8_t, 16>;
    using Send = std::function<bool(const MeshLinkID&, std::uint8_t kind, const Bytes& payload)>;
    using Deliver = std::function<void(const MeshLinkID&, const Bytes& envelope)>;
    using Permits = std::function<bool(const MeshLinkID&, const Bytes& envelope)>;
    using Disconnect = std::function<void(const MeshLinkID&)>;
    // A uniform draw from [0, 1].
    using Unit = std::function<double()>;

    static constexpr std::size_t maxLinks = 8;
    static constexpr std::size_t maxQueue = 64;
    static constexpr std::size_t maxInventory = 64;
    static constexpr std::size_t maxCargo = 256;
    static constexpr std::size_t maxCargoBytes = 524288;
    static constexpr std::size_t maxPerSource = 64;
    static constexpr double pullEvery = 300;
    static constexpr double cargoLife = 86400;

    struct Pending {
        Digest hash{};
        Bytes body;
        double ready = 0;
    };
    struct Cargo {
        Digest hash{};
        Bytes envelope;
        double at = 0;
        MeshLinkID source;
    };
    struct Link {
        bool pulled = false;
        double nextPull = 0;
        std::optional<double> answered;
        std::optional<std::vector<Digest>> advertised;
        std::set<Digest> offered;
        std::set<Digest> sent;
        std::deque<Pending> queue;
        std::deque<double> strikes;
        MeshNodeBudget input;
        MeshNodeBudget output;
    };

    MeshNodeRouter(bool relay, Send send, Unit unit = {});
    ~MeshNodeRouter();
    MeshNodeRouter(const MeshNodeRouter&) = delete;
    MeshNodeRouter& operator=(const MeshNodeRouter&) = delete;

    void add(const MeshLinkID& link, double now);
    void remove(const MeshLinkID& link) { links_.erase(link); }
    void receive(std::uint8_t kind, const Bytes& payload, const MeshLinkID& from, double now);
    void tick(double now);
    bool emit(const Bytes& envelope, double now);
    // True when some link's budget would take an envelope of `bytes` now;
    // nothing is spent.
    bool room(std::size_t bytes, double now) const;

    // The first 16 bytes of SHA-256 over the envelope with its hop byte 0.
    static Digest digest(ByteView envelope);

    Deliver deliver = [](const MeshLinkID&, const Bytes&) {};
    Permits permits = [](const MeshLinkID&, const Bytes&) { return true; };
    Disconnect disconnect = [](const MeshLinkID&) {};

    bool relay() const noexcept { return relay_; }
    const std::map<MeshLinkID, std::shared_ptr<Link>>& links() const noexcept { return links_; }
    const std::deque<Cargo>& cargo() const noexcept { return cargo_; }
    MeshNodeSeen& seen() noexcept { return seen_; }
    // Cargo frames links took from this router.
    std::uint64_t cargoSent() const noexcept { return cargoSent_; }

private:
    void pull(const MeshLinkID& id, const std::shared_ptr<Link>& link);
    void answerPull(const MeshLinkID& id, const std::shared_ptr<Link>& link, const Bytes& payload, double now);
    void answerHave(const MeshLinkID& id, const std::shared_ptr<Link>& link, const Bytes& payload, double now);
    void answerWant(const MeshLinkID& id, const std::shared_ptr<Link>& link, const Bytes& payload, double now);
    void takeCargo(const MeshLinkID& id, const std::shared_ptr<Link>& link, const Bytes& envelope, double now);
    void strike(const MeshLinkID& id, Link& link, double now);
    void keep(Cargo item, double now);
    void trim(double now);
    void enqueue(const Digest& hash, const Bytes& body, Link& link, double now);
    std::set<Digest> cargoDigests() const;

    bool relay_;
    Send send_;
    Unit unit_;
    std::map<MeshLinkID, std::shared_ptr<Link>> links_;
    std::deque<Cargo> cargo_;
    MeshNodeSeen seen_;
    // Expires when the router is destroyed, so a callback that destroyed it
    // is noticed before anything is touched again.
    std::uint64_t cargoSent_ = 0;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace qel
