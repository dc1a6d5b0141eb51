/*
 * Simulates the Bluetooth links between phones on one event loop. A Gatt call resolves the
 * endpoint its caller knows to a phone, then queues the outcome through later, so reports to
 * MeshGattEvents run from the loop. The maps in the medium are the shared state: phones_ points at
 * the Phone inside each Gatt, conns_ owns the connections, and endpoints_ and observed_ translate
 * between phones and endpoints. Queued work looks phones and connections up again, because either
 * may have gone since the call. Pieces flow between two phones only after a connect and a
 * subscribe.
 */
#include "QELClassicMessaging/Mesh/Radio/MeshAirMedium.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace qel {

// Lives inside its phone's Gatt; phones_ holds a raw pointer, so an entry must not outlast the
// Gatt. A null events means the platform is closed and gets no reports.
struct MeshAirMedium::Phone {
    int index = 0;
    MeshGattEvents* events = nullptr;
    MeshGattPower central = MeshGattPower::poweredOn;
    MeshGattPower peripheral = MeshGattPower::poweredOn;
    bool scanning = false;
    bool service = false;
    bool advertising = false;
    bool ready = false;
};

// One connection in one direction: phones 1 and 2 can hold (1, 2) and (2, 1) at once as separate
// entries. drop erases the entry, so its presence in conns_ is what marks a live connection.
struct MeshAirMedium::Conn {
    int central = 0;
    int peripheral = 0;
    bool connected = false;
    bool subscribed = false;
    // Notifications accepted and still waiting out the latency; notify refuses more at
    // notifyQueue.
    std::size_t inFlight = 0;
    // Set when a full queue refuses a piece, so the next delivery knows it owes a readyToUpdate.
    bool wantsReady = false;
};

class MeshAirMedium::Gatt final : public MeshGatt {
public:
    Gatt(MeshAirMedium& air, int index) : air_(air) {
        phone_.index = index;
        air_.phones_[index] = &phone_;
    }
    // close tells the far ends, then the raw pointer leaves phones_ before phone_ dies. Both steps
    // use the medium, so it has to outlive each Gatt.
    ~Gatt() override {
        close();
        air_.phones_.erase(phone_.index);
    }

    void open(MeshGattEvents* events) override {
        phone_.events = events;
        phone_.ready = false;
        soon(0, [this, events] {
            // A close or an open with another delegate may have come in between; this open then
            // reports nothing.
            if (phone_.events != events) return;
            phone_.ready = true;
            events->centralStateChanged();
            // The first callback may have closed the platform, so the delegate is checked again.
            if (phone_.events == events) events->peripheralStateChanged();
        });
    }
    void close() override {
        phone_.events = nullptr;
        phone_.scanning = false;
        phone_.advertising = false;
        phone_.service = false;
        // drop erases from conns_, so the keys are copied out before the first drop.
        std::vector<std::pair<int, int>> mine;
        for (const auto& [key, conn] : air_.conns_) {
            if (key.first == phone_.index || key.second == phone_.index) mine.push_back(key);
        }
        // Only the far end is told: when c is this phone, the flags come out as false for the
        // central and true for the peripheral.
        for (const auto& [c, p] : mine) air_.drop(c, p, c != phone_.index, p != phone_.index);
    }
    // Unknown until the platform's first state report, as on a phone.
    MeshGattPower centralState() const override { return phone_.ready ? phone_.central : MeshGattPower::unknown; }
    MeshGattPower peripheralState() const override {
        return phone_.ready ? phone_.peripheral : MeshGattPower::unknown;
    }

    void scan() override { phone_.scanning = true; }
    void stopScan() override { phone_.scanning = false; }
    // The endpoint is resolved now, but range, power and an existing connection are judged after
    // connectLatency, so a target that moves away meanwhile fails the dial. An endpoint this phone
    // was never given also ends in connectFailed.
    void connect(const MeshEndpoint& endpoint) override {
        const auto target = air_.phoneOf(phone_.index, endpoint);
        const int me = phone_.index;
        soon(air_.options_.connectLatency, [this, target, endpoint, me] {
            if (!phone_.events) return;
            const bool reachable = target && air_.phones_.count(*target) && air_.signal(me, *target) &&
                                   air_.phones_[*target]->peripheral == MeshGattPower::poweredOn;
            // The order matters: *target is used only once reachable has shown it exists. Dialling
            // over a live connection fails and leaves that connection as it was.
            if (!reachable || air_.chance(air_.options_.connectFailure) || air_.connection(me, *target)) {
                phone_.events->connectFailed(endpoint);
                return;
            }
            auto conn = std::make_unique<Conn>();
            conn->central = me;
            conn->peripheral = *target;
            conn->connected = true;
            air_.conns_[{me, *target}] = std::move(conn);
            phone_.events->connected(endpoint);
        });
    }
    // The caller gets no disconnected report for its own cancel; the peripheral hears unsubscribed
    // if the central had subscribed.
    void cancel(const MeshEndpoint& endpoint) override {
        if (const auto target = air_.phoneOf(phone_.index, endpoint)) air_.drop(phone_.index, *target, false, true);
    }
    void discoverServices(const MeshEndpoint& endpoint) override {
        // service is read when the report is due, so a service removed after the call is reported
        // as absent.
        report(endpoint, [](MeshGattEvents* e, const MeshEndpoint& ep, Phone& target) {
            e->servicesDiscovered(ep, false, target.service);
        });
    }
    void discoverCharacteristics(const MeshEndpoint& endpoint) override {
        report(endpoint, [](MeshGattEvents* e, const MeshEndpoint& ep, Phone& target) {
            e->characteristicsDiscovered(ep, false, target.service, target.service);
        });
    }
    void subscribe(const MeshEndpoint& endpoint) override {
        const int me = phone_.index;
        report(endpoint, [this, me](MeshGattEvents* e, const MeshEndpoint& ep, Phone& target) {
            Conn* conn = air_.connection(me, target.index);
            if (!conn || !target.service) {
                e->notifyStateChanged(ep, true, false);
                return;
            }
            // Set before the callbacks, so the peripheral can already notify from inside
            // subscribed; notify refuses a connection without it.
            conn->subscribed = true;
            e->notifyStateChanged(ep, false, true);
            if (target.events) target.events->subscribed(air_.endpointOf(target.index, me), air_.options_.maxUpdate);
        });
    }
    std::size_t maxWrite(const MeshEndpoint&) const override { return air_.options_.maxWrite; }
    // Delivery does not confirm a write; writeConfirmed comes only from the peripheral's respond.
    // A piece whose connection or receiver is gone by delivery time disappears without a report of
    // its own. pieceLoss applies to notifications, not to writes.
    void write(const MeshEndpoint& endpoint, const Bytes& piece) override {
        const auto target = air_.phoneOf(phone_.index, endpoint);
        const int me = phone_.index;
        ++air_.pieces_;
        if (target && air_.chance(air_.options_.connectionLoss)) {
            air_.drop(me, *target, true, true);
            return;
        }
        soon(air_.options_.latency, [this, target, me, piece] {
            if (!target) return;
            Conn* conn = air_.connection(me, *target);
            const auto found = air_.phones_.find(*target);
            if (!conn || !conn->subscribed || found == air_.phones_.end() || !found->second->events) return;
            found->second->events->writesReceived({MeshGattWrite{air_.endpointOf(*target, me), true, 0, piece}});
        });
    }

    void addService() override {
        soon(air_.options_.latency, [this] {
            if (!phone_.events) return;
            // Power is judged when this runs, not at the call; without it serviceAdded carries an
            // error.
            phone_.service = phone_.peripheral == MeshGattPower::poweredOn;
            phone_.events->serviceAdded(!phone_.service);
        });
    }
    void removeServices() override { phone_.service = false; }
    void advertise() override {
        soon(air_.options_.latency, [this] {
            if (!phone_.events) return;
            // addService has to have taken effect by now, otherwise advertisingStarted reports an
            // error.
            phone_.advertising = phone_.service && phone_.peripheral == MeshGattPower::poweredOn;
            phone_.events->advertisingStarted(!phone_.advertising);
        });
    }
    void stopAdvertising() override { phone_.advertising = false; }
    bool advertising() const override { return phone_.advertising; }
    bool notify(const MeshEndpoint& endpoint, const Bytes& piece) override {
        const auto central = air_.phoneOf(phone_.index, endpoint);
        // A refusal for an unknown or unsubscribed central sets no wantsReady, so no readyToUpdate
        // follows it.
        if (!central) return false;
        Conn* conn = air_.connection(*central, phone_.index);
        if (!conn || !conn->subscribed) return false;
        // With notifyQueue at 8, a ninth piece is refused while eight are in flight; the next
        // delivery lowers the count to 7 and reports readyToUpdate.
        if (conn->inFlight >= air_.options_.notifyQueue) {
            conn->wantsReady = true;
            return false;
        }
        ++conn->inFlight;
        ++air_.pieces_;
        const int me = phone_.index;
        if (air_.chance(air_.options_.connectionLoss)) {
            air_.drop(*central, me, true, true);
            // The piece was taken before the connection broke, so this is no refusal; the loss
            // shows in the disconnected and unsubscribed reports.
            return true;
        }
        // A lost piece is still queued, so it fills its place for the whole latency and frees it
        // as a delivered one does.
        const bool lost = air_.chance(air_.options_.pieceLoss);
        soon(air_.options_.latency, [this, central, me, piece, lost] {
            Conn* c = air_.connection(*central, me);
            if (!c) return;
            --c->inFlight;
            const auto found = air_.phones_.find(*central);
            if (!lost && found != air_.phones_.end() && found->second->events) {
                found->second->events->txUpdated(air_.endpointOf(*central, me), false, piece);
            }
            // txUpdated may have ended the connection and freed the Conn, so the earlier pointer
            // cannot be reused.
            c = air_.connection(*central, me);
            if (c && c->wantsReady) {
                // Cleared first, because readyToUpdate may call notify, be refused and set it
                // again; clearing afterwards would lose that request.
                c->wantsReady = false;
                if (phone_.events) phone_.events->readyToUpdate();
            }
        });
        return true;
    }
    // Only first.central is used from the write. The central sees the answer under its own
    // endpoint for this phone, and any result but success becomes an error.
    void respond(const MeshGattWrite& first, std::uint8_t result) override {
        const auto central = air_.phoneOf(phone_.index, first.central);
        if (!central) return;
        const int me = phone_.index;
        soon(air_.options_.latency, [this, central, me, result] {
            if (!air_.connection(*central, me)) return;
            const auto found = air_.phones_.find(*central);
            if (found != air_.phones_.end() && found->second->events) {
                found->second->events->writeConfirmed(air_.endpointOf(*central, me), result != MeshGatt::success);
            }
        });
    }

    Phone phone_;

private:
    // Work for later that is dropped once this phone leaves the medium.
    void soon(double delay, std::function<void()> work) {
        // The work captures a raw this; the weak reference expires with alive_, which keeps it
        // from running on a destroyed Gatt.
        const std::weak_ptr<int> alive = alive_;
        air_.later(delay, [alive, work = std::move(work)] {
            if (!alive.expired()) work();
        });
    }

    template <class F>
    void report(const MeshEndpoint& endpoint, F f) {
        // Shared by discovery and subscribe. If the delegate, the connection or the target is gone
        // when the latency ends, f is not called and the caller hears nothing, not even an error.
        const auto target = air_.phoneOf(phone_.index, endpoint);
        const int me = phone_.index;
        soon(air_.options_.latency, [this, target, endpoint, me, f] {
            if (!phone_.events || !target || !air_.connection(me, *target)) return;
            const auto found = air_.phones_.find(*target);
            if (found == air_.phones_.end()) return;
            f(phone_.events, endpoint, *found->second);
        });
    }

    MeshAirMedium& air_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// Arms the first round, so no scanner hears anything until advertiseEvery has passed once.
MeshAirMedium::MeshAirMedium(MeshLoop& loop, Options options, std::uint64_t seed)
    : loop_(loop), options_(options), random_(seed) {
    advertiseRound();
}

// Defined here because Conn is complete only in this file, and conns_ must be able to delete it.
MeshAirMedium::~MeshAirMedium() = default;

std::unique_ptr<MeshGatt> MeshAirMedium::attach(int phone) { return std::make_unique<Gatt>(*this, phone); }

// A p of zero returns before drawing, so a loss that is switched off does not advance random_.
bool MeshAirMedium::chance(double p) {
    return p > 0 && std::uniform_real_distribution<double>(0, 1)(random_) < p;
}

// pending_ has to keep the handle, since dropping it would cancel the work.
void MeshAirMedium::later(double delay, std::function<void()> work) {
    const std::uint64_t key = nextPending_++;
    const std::weak_ptr<int> guard = life_;
    pending_[key] = loop_.after(delay, [this, guard, key, work = std::move(work)] {
        if (guard.expired()) return;
        const auto found = pending_.find(key);
        // Holds the handle until work returns, so erasing the entry does not release it in the
        // middle of its own callback.
        const auto keep = found == pending_.end() ? nullptr : found->second;
        if (found != pending_.end()) pending_.erase(found);
        work();
    });
}

// Gives the same answer for (a, b) and (b, a). Once a graph is set, positions no longer count and
// each listed pair gets −60. Without a graph, a phone that was never placed hears nobody.
std::optional<int> MeshAirMedium::signal(int a, int b) const {
    if (graph_) {
        if (graph_->count({std::min(a, b), std::max(a, b)}) == 0) return std::nullopt;
        return -60;
    }
    const auto pa = positions_.find(a);
    const auto pb = positions_.find(b);
    if (pa == positions_.end() || pb == positions_.end()) return std::nullopt;
    const double d = std::hypot(pa->second.first - pb->second.first, pa->second.second - pb->second.second);
    // −40 dBm at a metre's distance, −90 at the edge of range; a little
    // beyond the edge the phones still hear each other, too faintly to dial.
    if (d > options_.range * 1.1) return std::nullopt;
    // With range 10, phones 5 metres apart give −40 − 25 = −65; at 12 metres they are past the
    // cut-off of 11.
    return static_cast<int>(std::lround(-40 - 50 * d / options_.range));
}

// Draws an endpoint the first time it is asked for a pair and returns that one from then on,
// across reconnects too. Both maps are filled together so that phoneOf can reverse it.
MeshEndpoint MeshAirMedium::endpointOf(int observer, int target) {
    auto& endpoint = endpoints_[{observer, target}];
    // A default value marks an entry that operator[] has just created.
    if (endpoint == MeshEndpoint{}) {
        for (auto& b : endpoint.bytes) b = static_cast<std::uint8_t>(random_());
        observed_[{observer, endpoint}] = target;
    }
    return endpoint;
}

// Finds only endpoints drawn for this observer; one taken from another phone gives nothing.
std::optional<int> MeshAirMedium::phoneOf(int observer, const MeshEndpoint& endpoint) const {
    const auto found = observed_.find({observer, endpoint});
    if (found == observed_.end()) return std::nullopt;
    return found->second;
}

MeshAirMedium::Conn* MeshAirMedium::connection(int central, int peripheral) {
    const auto found = conns_.find({central, peripheral});
    return found == conns_.end() ? nullptr : found->second.get();
}

// The connection ends at once and the reports follow after the latency. Without a connection
// nothing is reported, so a second drop does nothing. A peripheral hears of the end only if the
// central had subscribed.
void MeshAirMedium::drop(int central, int peripheral, bool notifyCentral, bool notifyPeripheral) {
    const auto found = conns_.find({central, peripheral});
    if (found == conns_.end()) return;
    // Read before erase, which frees the Conn.
    const bool subscribed = found->second->subscribed;
    conns_.erase(found);
    if (notifyCentral) {
        const MeshEndpoint ep = endpointOf(central, peripheral);
        later(options_.latency, [this, central, ep] {
            const auto phone = phones_.find(central);
            if (phone != phones_.end() && phone->second->events) phone->second->events->disconnected(ep);
        });
    }
    if (notifyPeripheral && subscribed) {
        const MeshEndpoint ep = endpointOf(peripheral, central);
        later(options_.latency, [this, peripheral, ep] {
            const auto phone = phones_.find(peripheral);
            if (phone != phones_.end() && phone->second->events) phone->second->events->unsubscribed(ep);
        });
    }
}

void MeshAirMedium::place(int phone, double x, double y) {
    positions_[phone] = {x, y};
    enforceRange();
}

void MeshAirMedium::neighbours(const std::vector<std::pair<int, int>>& edges) {
    // Replaces an earlier graph, so edges must be the full set; an empty list leaves every phone
    // unheard.
    graph_.emplace();
    for (const auto& [a, b] : edges) graph_->insert({std::min(a, b), std::max(a, b)});
    enforceRange();
}

void MeshAirMedium::enforceRange() {
    std::vector<std::pair<int, int>> gone;
    for (const auto& [key, conn] : conns_) {
        // Uses the same limit as hearing, so without a graph a connection holds until 1.1 times
        // the range.
        if (!signal(key.first, key.second)) gone.push_back(key);
    }
    for (const auto& [c, p] : gone) drop(c, p, true, true);
}

void MeshAirMedium::setPower(int phone, MeshGattPower central, MeshGattPower peripheral) {
    const auto found = phones_.find(phone);
    if (found == phones_.end()) return;
    Phone& p = *found->second;
    const bool centralChanged = p.central != central;
    const bool peripheralChanged = p.peripheral != peripheral;
    p.central = central;
    p.peripheral = peripheral;
    // Power coming back does not restore the service: addService and advertise have to be called
    // again.
    if (peripheral != MeshGattPower::poweredOn) {
        p.service = false;
        p.advertising = false;
    }
    if (central != MeshGattPower::poweredOn) p.scanning = false;
    std::vector<std::pair<int, int>> gone;
    for (const auto& [key, conn] : conns_) {
        if ((key.first == phone && central != MeshGattPower::poweredOn) ||
            (key.second == phone && peripheral != MeshGattPower::poweredOn)) {
            gone.push_back(key);
        }
    }
    // The phone itself gets no disconnected or unsubscribed here, only the state report below; the
    // far end is told.
    for (const auto& [c, pp] : gone) drop(c, pp, c != phone, pp != phone);
    later(0, [this, phone, centralChanged, peripheralChanged] {
        const auto again = phones_.find(phone);
        if (again == phones_.end() || !again->second->events) return;
        if (centralChanged) again->second->events->centralStateChanged();
        // The first callback may have closed or removed the platform, so the phone is looked up
        // again.
        const auto still = phones_.find(phone);
        if (peripheralChanged && still != phones_.end() && still->second->events) {
            still->second->events->peripheralStateChanged();
        }
    });
}

// Only tells the connected centrals, subscribed or not; the connections and the service flag stay
// as they are.
void MeshAirMedium::invalidateService(int phone) {
    std::vector<int> centrals;
    for (const auto& [key, conn] : conns_) {
        if (key.second == phone) centrals.push_back(key.first);
    }
    for (int c : centrals) {
        const MeshEndpoint ep = endpointOf(c, phone);
        later(options_.latency, [this, c, ep] {
            const auto found = phones_.find(c);
            if (found != phones_.end() && found->second->events) found->second->events->servicesInvalidated(ep, true);
        });
    }
}

void MeshAirMedium::advertiseRound() {
    const std::weak_ptr<int> guard = life_;
    round_ = loop_.after(options_.advertiseEvery, [this, guard] {
        if (guard.expired()) return;
        // Arms the next round before this one is worked through, which keeps the rounds
        // advertiseEvery apart.
        advertiseRound();
        std::vector<std::pair<int, int>> heard;
        for (const auto& [a, scanner] : phones_) {
            if (!scanner->scanning || scanner->central != MeshGattPower::poweredOn || !scanner->events) continue;
            for (const auto& [b, advertiser] : phones_) {
                if (a != b && advertiser->advertising && signal(a, b)) heard.emplace_back(a, b);
            }
        }
        // Each advertisement is heard at a random moment of the round, so
        // phones do not move in lockstep.
        for (const auto& [a, b] : heard) {
            const double at = std::uniform_real_distribution<double>(0, options_.advertiseEvery)(random_);
            // Up to advertiseEvery has passed since the pair was picked, so the signal is measured
            // anew. Checking scanning also covers close and lost central power, as both clear it.
            later(at, [this, a = a, b = b] {
                const auto scanner = phones_.find(a);
                const auto rssi = signal(a, b);
                if (scanner == phones_.end() || !scanner->second->events || !rssi) return;
                if (!scanner->second->scanning) return;
                scanner->second->events->discovered(endpointOf(a, b), *rssi, options_.connectable);
            });
        }
    });
}

}  // namespace qel
