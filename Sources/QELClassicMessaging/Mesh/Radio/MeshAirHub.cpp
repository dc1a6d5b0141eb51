/*
 * Serves many phones on one simulated medium by giving each a Member that stands between its byte
 * stream and its own GATT platform. Bytes given to received are decoded and become calls on that
 * platform, and the platform's reports are encoded and handed to the phone's Write. Notifications
 * take a longer way: they wait in a queue per central until the platform accepts them, and each
 * acceptance is confirmed to the phone. A phone must join before its bytes count, and leaving
 * destroys its Member and platform together.
 */
#include "QELClassicMessaging/Mesh/Radio/MeshAirHub.h"

namespace qel {

namespace {

// Builds what the client's bit helper reads: flag(true, 0) | flag(true, 1) gives 3. The positions
// used in the reports below must match those read in the client's dispatch.
std::uint8_t flag(bool value, int n) { return static_cast<std::uint8_t>(value ? 1u << n : 0u); }

}  // namespace

class MeshAirHub::Member final : public MeshGattEvents {
public:
    Member(MeshAirHub& hub, int phone, Write write)
        : hub_(hub), phone_(phone), write_(std::move(write)), gatt_(hub.air_.attach(phone)) {}
    // The platform goes first, while this object is still a whole Member, so a report made during
    // its teardown still finds the overrides, the queues and the writer in place.
    ~Member() override { gatt_.reset(); }

    void received(ByteView bytes) {
        // A malformed stream or a wrong operation throws out of this loop and on to the caller of
        // the hub's received.
        for (const MeshAirFrame& frame : reader_.push(bytes)) call(frame);
    }

private:
    void send(MeshAirOp op, const MeshEndpoint& ep = {}, std::int32_t a = 0, std::int32_t b = 0,
              std::uint8_t flags = 0, const Bytes& data = {}) {
        // Filled by position, so the order of the fields in MeshAirFrame matters here.
        MeshAirFrame frame{op, ep, a, b, flags, data};
        write_(MeshAirWire::encode(frame));
    }

    void call(const MeshAirFrame& f) {
        MeshGatt& g = *gatt_;
        const MeshEndpoint& ep = f.endpoint;
        switch (f.op) {
        case MeshAirOp::open:
            g.open(this);
            break;
        case MeshAirOp::close:
            // Waiting notifications belong to the session being closed. Dropping them first leaves
            // nothing for a later readyToUpdate to send.
            backlog_.clear();
            g.close();
            break;
        case MeshAirOp::scan:
            g.scan();
            break;
        case MeshAirOp::stopScan:
            g.stopScan();
            break;
        case MeshAirOp::connect:
            g.connect(ep);
            break;
        case MeshAirOp::cancel:
            g.cancel(ep);
            break;
        case MeshAirOp::discoverServices:
            g.discoverServices(ep);
            break;
        case MeshAirOp::discoverCharacteristics:
            g.discoverCharacteristics(ep);
            break;
        case MeshAirOp::subscribe:
            g.subscribe(ep);
            break;
        case MeshAirOp::write:
            g.write(ep, f.data);
            break;
        case MeshAirOp::addService:
            g.addService();
            break;
        case MeshAirOp::removeServices:
            g.removeServices();
            break;
        case MeshAirOp::advertise:
            g.advertise();
            break;
        case MeshAirOp::stopAdvertising:
            g.stopAdvertising();
            break;
        case MeshAirOp::notify: {
            // Each piece joins the back of the queue even when the platform has room, so it cannot
            // overtake older pieces still waiting for the same central.
            auto& queue = backlog_[ep];
            queue.push_back(f.data);
            drain(ep);
            break;
        }
        case MeshAirOp::respond:
            // The wire carries just the central and the result, so the other fields of the write
            // are fillers.
            g.respond(MeshGattWrite{ep, true, 0, std::nullopt}, static_cast<std::uint8_t>(f.a));
            break;
        case MeshAirOp::place:
            hub_.air_.place(phone_, f.a / 100.0, f.b / 100.0);
            break;
        default:
            // An event sent to the medium is not a call.
            throw MeshAirWireError();
        }
    }

    // Sends from the front until the platform refuses. With three pieces queued and room for two,
    // two notifyTaken frames go out, giving the client back two places in its window, and the
    // third piece waits for readyToUpdate.
    void drain(const MeshEndpoint& ep) {
        const auto found = backlog_.find(ep);
        if (found == backlog_.end()) return;
        auto& queue = found->second;
        while (!queue.empty() && gatt_->notify(ep, queue.front())) {
            // Removed only after notify returned true, so a refused piece keeps its place at the
            // front.
            queue.pop_front();
            send(MeshAirOp::notifyTaken, ep);
        }
        // Removing empty queues means an entry in backlog_ stands for a central with pieces still
        // waiting.
        if (queue.empty()) backlog_.erase(found);
    }

    // MeshGattEvents: every report becomes one frame.
    void centralStateChanged() override {
        // The callback brings no value, so the state is read from the platform at this moment.
        send(MeshAirOp::centralState, {}, static_cast<std::int32_t>(gatt_->centralState()));
    }
    void discovered(const MeshEndpoint& p, int rssi, std::optional<bool> connectable) override {
        send(MeshAirOp::discovered, p, rssi, 0,
             flag(connectable.has_value(), 0) | flag(connectable.value_or(false), 1));
    }
    void connected(const MeshEndpoint& p) override {
        // The longest write travels with the report, so the client can answer maxWrite from its
        // own map without asking the medium.
        send(MeshAirOp::connected, p, static_cast<std::int32_t>(gatt_->maxWrite(p)));
    }
    void connectFailed(const MeshEndpoint& p) override { send(MeshAirOp::connectFailed, p); }
    void disconnected(const MeshEndpoint& p) override { send(MeshAirOp::disconnected, p); }
    void servicesDiscovered(const MeshEndpoint& p, bool error, bool mesh) override {
        send(MeshAirOp::servicesDiscovered, p, 0, 0, flag(error, 0) | flag(mesh, 1));
    }
    void characteristicsDiscovered(const MeshEndpoint& p, bool error, bool rx, bool tx) override {
        send(MeshAirOp::characteristicsDiscovered, p, 0, 0, flag(error, 0) | flag(rx, 1) | flag(tx, 2));
    }
    void notifyStateChanged(const MeshEndpoint& p, bool error, bool notifying) override {
        send(MeshAirOp::notifyState, p, 0, 0, flag(error, 0) | flag(notifying, 1));
    }
    void txUpdated(const MeshEndpoint& p, bool error, const std::optional<Bytes>& value) override {
        send(MeshAirOp::txUpdated, p, 0, 0, flag(error, 0) | flag(value.has_value(), 1), value.value_or(Bytes{}));
    }
    void writeConfirmed(const MeshEndpoint& p, bool error) override {
        send(MeshAirOp::writeConfirmed, p, 0, 0, flag(error, 0));
    }
    void servicesInvalidated(const MeshEndpoint& p, bool mesh) override {
        send(MeshAirOp::servicesInvalidated, p, 0, 0, flag(mesh, 0));
    }
    void peripheralStateChanged() override {
        // The client drops its subscribers on the same report, so both sides start again with
        // nothing in flight.
        if (gatt_->peripheralState() != MeshGattPower::poweredOn) backlog_.clear();
        send(MeshAirOp::peripheralState, {}, static_cast<std::int32_t>(gatt_->peripheralState()));
    }
    void serviceAdded(bool error) override { send(MeshAirOp::serviceAdded, {}, 0, 0, flag(error, 0)); }
    void advertisingStarted(bool error) override { send(MeshAirOp::advertisingStarted, {}, 0, 0, flag(error, 0)); }
    void subscribed(const MeshEndpoint& c, std::size_t maxUpdate) override {
        // Tells the client how many notifications it may have unconfirmed for this central, which
        // also limits how far a client that keeps to it can fill the queue here.
        send(MeshAirOp::subscribed, c, static_cast<std::int32_t>(maxUpdate), static_cast<std::int32_t>(hub_.window_));
    }
    void unsubscribed(const MeshEndpoint& c) override {
        // Pieces still queued are dropped without a notifyTaken. The client forgets its count for
        // this central when the report arrives, so none is owed.
        backlog_.erase(c);
        send(MeshAirOp::unsubscribed, c);
    }
    void writesReceived(const std::vector<MeshGattWrite>& batch) override {
        for (std::size_t i = 0; i < batch.size(); ++i) {
            const MeshGattWrite& w = batch[i];
            if (w.value && w.value->size() > MeshAirWire::maxData) continue;
            send(MeshAirOp::writeReceived, w.central, static_cast<std::int32_t>(w.offset), i + 1 == batch.size(),
                 flag(w.toRx, 0) | flag(w.value.has_value(), 1), w.value.value_or(Bytes{}));
        }
    }
    void readyToUpdate() override {
        std::vector<MeshEndpoint> waiting;
        // The endpoints are copied first because drain erases finished queues, which would
        // invalidate an iterator over backlog_.
        for (const auto& [ep, queue] : backlog_) waiting.push_back(ep);
        for (const MeshEndpoint& ep : waiting) drain(ep);
    }

    MeshAirHub& hub_;
    int phone_;
    Write write_;
    MeshAirReader reader_;
    std::map<MeshEndpoint, std::deque<Bytes>> backlog_;
    // Declared last, so it is attached after the other members exist and would also be the first
    // of them destroyed.
    std::unique_ptr<MeshGatt> gatt_;
};

MeshAirHub::MeshAirHub(MeshAirMedium& air, std::size_t window) : air_(air), window_(window) {}

// Members refer back to the hub and its medium, so they are destroyed while the hub's other fields
// still exist.
MeshAirHub::~MeshAirHub() { members_.clear(); }

int MeshAirHub::join(Write write) {
    // Numbers count upward and are not given out again after a leave, so late bytes for a phone
    // that left cannot reach a newer one.
    const int phone = next_++;
    members_[phone] = std::make_unique<Member>(*this, phone, std::move(write));
    // Placed at the origin after the Member has attached; the phone can move itself later with a
    // place call.
    air_.place(phone, 0, 0);
    return phone;
}

void MeshAirHub::received(int phone, ByteView bytes) {
    const auto found = members_.find(phone);
    // Bytes for an unknown number, such as a phone that already left, are ignored.
    if (found != members_.end()) found->second->received(bytes);
}

// Does nothing for an unknown number. It must not be called from inside that phone's own Write,
// because the Member would be destroyed while its code is still running.
void MeshAirHub::leave(int phone) { members_.erase(phone); }

}  // namespace qel
