/*
 * Carries GATT calls out as frames through call, and brings the medium's frames back through
 * received and dispatch. Dispatch updates the cached power, connections, subscribers and write
 * sizes before it reports, so a listener that asks from inside its callback gets the new answer.
 * The events_ pointer also marks the client as open: while it is null, incoming frames are
 * ignored. Callbacks may close the client, so code that reports more than once compares events_
 * again before each further report.
 */
#include "QELClassicMessaging/Mesh/Radio/MeshAirClient.h"

namespace qel {

namespace {

// Reads one flag, counting from the lowest bit: for flags 2, bit 1 is true and bit 0 is false.
bool bit(std::uint8_t flags, int n) { return (flags >> n) & 1; }

}  // namespace

MeshAirClient::MeshAirClient(MeshAirPipe& pipe, MeshLoop& loop) : pipe_(pipe), loop_(loop) {}

MeshAirClient::~MeshAirClient() { events_ = nullptr; }

// The value comes off the wire, so it is matched against the known states instead of being cast. A
// number outside them becomes unknown and not an enum value without a name.
MeshGattPower MeshAirClient::power(std::int32_t value) {
    switch (value) {
    case static_cast<std::int32_t>(MeshGattPower::resetting):
        return MeshGattPower::resetting;
    case static_cast<std::int32_t>(MeshGattPower::unsupported):
        return MeshGattPower::unsupported;
    case static_cast<std::int32_t>(MeshGattPower::unauthorized):
        return MeshGattPower::unauthorized;
    case static_cast<std::int32_t>(MeshGattPower::poweredOff):
        return MeshGattPower::poweredOff;
    case static_cast<std::int32_t>(MeshGattPower::poweredOn):
        return MeshGattPower::poweredOn;
    default:
        return MeshGattPower::unknown;
    }
}

void MeshAirClient::call(MeshAirOp op, const MeshEndpoint& endpoint, const Bytes& data, std::int32_t a,
                         std::int32_t b) {
    // With the pipe down the call is dropped and not kept for later.
    if (!pipe_.up()) return;
    MeshAirFrame frame;
    frame.op = op;
    frame.endpoint = endpoint;
    frame.a = a;
    frame.b = b;
    frame.data = data;
    pipe_.write(MeshAirWire::encode(frame));
}

void MeshAirClient::open(MeshGattEvents* events) {
    events_ = events;
    if (pipe_.up()) {
        call(MeshAirOp::open);
        return;
    }
    // No medium: the platform has no Bluetooth LE, reported on the loop.
    const std::weak_ptr<int> alive = life_;
    // Reported from the loop so that open returns before the listener hears anything. The handle
    // is kept in report_, which close resets.
    report_ = loop_.after(0, [this, alive, events] {
        // The token is tested first because events_ may not be read once the client is gone. The
        // second test covers a close, or an open with another listener, in the meantime.
        if (alive.expired() || events_ != events) return;
        central_ = MeshGattPower::unsupported;
        peripheral_ = MeshGattPower::unsupported;
        events->centralStateChanged();
        if (events_ == events) events->peripheralStateChanged();
    });
}

void MeshAirClient::close() {
    // Cleared first, so nothing more is reported. The reader keeps its state, because the pipe
    // stays open and the rest of a partly received frame may still arrive.
    events_ = nullptr;
    report_.reset();
    call(MeshAirOp::close);
    central_ = peripheral_ = MeshGattPower::unknown;
    advertising_ = false;
    wantsReady_ = false;
    maxWrite_.clear();
    connections_.clear();
    subscribers_.clear();
    batch_.clear();
}

void MeshAirClient::place(double x, double y) {
    // Metres travel as whole hundredths, cut toward zero: 1.239 becomes 123, and the hub reads it
    // back as 1.23. The product must fit in 32 bits, which limits a coordinate to about 21 million
    // metres.
    call(MeshAirOp::place, {}, {}, static_cast<std::int32_t>(x * 100), static_cast<std::int32_t>(y * 100));
}

void MeshAirClient::cancel(const MeshEndpoint& peripheral) {
    // Forgotten at once, without waiting for the medium: maxWrite answers 0 from here on, and lost
    // will not report this peripheral as disconnected.
    connections_.erase(peripheral);
    maxWrite_.erase(peripheral);
    call(MeshAirOp::cancel, peripheral);
}

std::size_t MeshAirClient::maxWrite(const MeshEndpoint& peripheral) const {
    const auto found = maxWrite_.find(peripheral);
    return found == maxWrite_.end() ? 0 : found->second;
}

void MeshAirClient::write(const MeshEndpoint& peripheral, const Bytes& piece) {
    // A piece over the frame limit sends no frame, so callers must cut to size first.
    if (piece.size() > MeshAirWire::maxData) return;
    call(MeshAirOp::write, peripheral, piece);
}

void MeshAirClient::stopAdvertising() {
    // Goes false at once, while true is set only when the medium confirms with advertisingStarted.
    advertising_ = false;
    call(MeshAirOp::stopAdvertising);
}

bool MeshAirClient::notify(const MeshEndpoint& central, const Bytes& piece) {
    const auto found = subscribers_.find(central);
    if (!pipe_.up() || found == subscribers_.end() || piece.size() > MeshAirWire::maxData) return false;
    // Each central has its own window. With a window of 8, eight calls succeed, and the ninth
    // returns false and sets wantsReady_, so that the next notifyTaken leads to readyToUpdate.
    if (found->second.inFlight >= found->second.window) {
        wantsReady_ = true;
        return false;
    }
    ++found->second.inFlight;
    call(MeshAirOp::notify, central, piece);
    return true;
}

void MeshAirClient::respond(const MeshGattWrite& first, std::uint8_t result) {
    call(MeshAirOp::respond, first.central, {}, result);
}

void MeshAirClient::received(ByteView bytes) {
    const std::weak_ptr<int> alive = life_;
    for (const MeshAirFrame& frame : reader_.push(bytes)) {
        // A callback may destroy the client between two frames. The weak token is a local, so it
        // can still be tested then, and the loop leaves without touching a member.
        if (alive.expired()) return;
        dispatch(frame);
    }
}

void MeshAirClient::lost() {
    MeshGattEvents* events = events_;
    // The lists are copied and the state cleared before any report, so callbacks already see the
    // radio off and may change the maps freely.
    const auto connections = connections_;
    std::vector<MeshEndpoint> centrals;
    for (const auto& [ep, sub] : subscribers_) centrals.push_back(ep);
    connections_.clear();
    subscribers_.clear();
    maxWrite_.clear();
    advertising_ = false;
    central_ = peripheral_ = MeshGattPower::unsupported;
    if (!events) return;
    for (const MeshEndpoint& ep : connections) {
        if (events_ == events) events->disconnected(ep);
    }
    for (const MeshEndpoint& ep : centrals) {
        if (events_ == events) events->unsubscribed(ep);
    }
    if (events_ == events) events->centralStateChanged();
    if (events_ == events) events->peripheralStateChanged();
}

// In each case the callback is the last step, after the state is updated, so nothing here touches
// the client once the listener has run. Keep that order when adding a case.
void MeshAirClient::dispatch(const MeshAirFrame& f) {
    MeshGattEvents* e = events_;
    if (!e) return;
    const MeshEndpoint& ep = f.endpoint;
    switch (f.op) {
    case MeshAirOp::centralState:
        central_ = power(f.a);
        if (central_ != MeshGattPower::poweredOn) {
            // The connections go without a disconnected report from here, and a later lost will
            // not name them either.
            connections_.clear();
            maxWrite_.clear();
        }
        e->centralStateChanged();
        break;
    case MeshAirOp::peripheralState:
        peripheral_ = power(f.a);
        if (peripheral_ != MeshGattPower::poweredOn) {
            advertising_ = false;
            subscribers_.clear();
        }
        e->peripheralStateChanged();
        break;
    case MeshAirOp::discovered:
        // Bit 0 says whether the value is known and bit 1 holds it: flags 0 gives empty, 1 gives
        // false and 3 gives true.
        e->discovered(ep, f.a, bit(f.flags, 0) ? std::optional<bool>(bit(f.flags, 1)) : std::nullopt);
        break;
    case MeshAirOp::connected:
        connections_.insert(ep);
        // A negative number would turn into a huge size when cast, so it counts as 0.
        maxWrite_[ep] = f.a > 0 ? static_cast<std::size_t>(f.a) : 0;
        e->connected(ep);
        break;
    case MeshAirOp::connectFailed:
        e->connectFailed(ep);
        break;
    case MeshAirOp::disconnected:
        connections_.erase(ep);
        maxWrite_.erase(ep);
        e->disconnected(ep);
        break;
    case MeshAirOp::servicesDiscovered:
        e->servicesDiscovered(ep, bit(f.flags, 0), bit(f.flags, 1));
        break;
    case MeshAirOp::characteristicsDiscovered:
        e->characteristicsDiscovered(ep, bit(f.flags, 0), bit(f.flags, 1), bit(f.flags, 2));
        break;
    case MeshAirOp::notifyState:
        e->notifyStateChanged(ep, bit(f.flags, 0), bit(f.flags, 1));
        break;
    case MeshAirOp::txUpdated:
        e->txUpdated(ep, bit(f.flags, 0), bit(f.flags, 1) ? std::optional<Bytes>(f.data) : std::nullopt);
        break;
    case MeshAirOp::writeConfirmed:
        e->writeConfirmed(ep, bit(f.flags, 0));
        break;
    case MeshAirOp::servicesInvalidated:
        e->servicesInvalidated(ep, bit(f.flags, 0));
        break;
    case MeshAirOp::serviceAdded:
        e->serviceAdded(bit(f.flags, 0));
        break;
    case MeshAirOp::advertisingStarted:
        advertising_ = !bit(f.flags, 0);
        e->advertisingStarted(bit(f.flags, 0));
        break;
    case MeshAirOp::subscribed: {
        // A repeated subscription starts afresh with nothing in flight. A window that is not
        // positive leaves the default of 8.
        Subscriber sub;
        if (f.b > 0) sub.window = static_cast<std::size_t>(f.b);
        subscribers_[ep] = sub;
        e->subscribed(ep, f.a > 0 ? static_cast<std::size_t>(f.a) : 0);
        break;
    }
    case MeshAirOp::unsubscribed:
        subscribers_.erase(ep);
        e->unsubscribed(ep);
        break;
    case MeshAirOp::writeReceived:
        batch_.push_back(MeshGattWrite{ep, bit(f.flags, 0), f.a > 0 ? static_cast<std::size_t>(f.a) : 0,
                                       bit(f.flags, 1) ? std::optional<Bytes>(f.data) : std::nullopt});
        // A batch of three writes arrives with b as 0, 0 and 1 and is reported once, with all
        // three. Without an end mark the 65th write forces the report, which bounds the memory
        // held.
        if (f.b == 1 || batch_.size() > 64) {
            std::vector<MeshGattWrite> batch;
            // Emptied before the callback, so the member is ready for the next batch whatever the
            // listener does.
            batch.swap(batch_);
            e->writesReceived(batch);
        }
        break;
    case MeshAirOp::notifyTaken: {
        const auto found = subscribers_.find(ep);
        // The count is unsigned, so a surplus notifyTaken must not take it below zero.
        if (found != subscribers_.end() && found->second.inFlight > 0) --found->second.inFlight;
        if (wantsReady_) {
            // Cleared before the callback, since the listener will probably call notify again and
            // may set it anew. The flag is shared by all centrals, so a piece taken for one also
            // wakes senders waiting on another.
            wantsReady_ = false;
            e->readyToUpdate();
        }
        break;
    }
    default:
        // A call sent back to the app is not the medium's.
        throw MeshAirWireError();
    }
}

}  // namespace qel
