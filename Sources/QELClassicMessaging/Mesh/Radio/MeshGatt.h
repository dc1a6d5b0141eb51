#pragma once

#include "QELClassicMessaging/Mesh/Link/MeshLinkID.h"
#include "QELWire/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qel {

// How another phone is known to this one: an identifier per observer, so
// two phones see each other under different endpoints.
using MeshEndpoint = MeshLinkID;

enum class MeshGattPower { unknown, resetting, unsupported, unauthorized, poweredOff, poweredOn };

// One write request on this phone's rx characteristic.
struct MeshGattWrite {
    MeshEndpoint central;
    bool toRx = true;
    std::size_t offset = 0;
    std::optional<Bytes> value;
};

// What the Bluetooth platform reports to the radio. Every report arrives on
// the radio's loop, never inside one of the radio's own calls.
class MeshGattEvents {
public:
    virtual ~MeshGattEvents() = default;
    // The central role.
    virtual void centralStateChanged() = 0;
    virtual void discovered(const MeshEndpoint& peripheral, int rssi, std::optional<bool> connectable) = 0;
    virtual void connected(const MeshEndpoint& peripheral) = 0;
    virtual void connectFailed(const MeshEndpoint& peripheral) = 0;
    virtual void disconnected(const MeshEndpoint& peripheral) = 0;
    virtual void servicesDiscovered(const MeshEndpoint& peripheral, bool error, bool meshService) = 0;
    virtual void characteristicsDiscovered(const MeshEndpoint& peripheral, bool error, bool rxWrites,
                                           bool txNotifies) = 0;
    virtual void notifyStateChanged(const MeshEndpoint& peripheral, bool error, bool notifying) = 0;
    virtual void txUpdated(const MeshEndpoint& peripheral, bool error, const std::optional<Bytes>& value) = 0;
    virtual void writeConfirmed(const MeshEndpoint& peripheral, bool error) = 0;
    virtual void servicesInvalidated(const MeshEndpoint& peripheral, bool meshService) = 0;
    // The peripheral role.
    virtual void peripheralStateChanged() = 0;
    virtual void serviceAdded(bool error) = 0;
    virtual void advertisingStarted(bool error) = 0;
    virtual void subscribed(const MeshEndpoint& central, std::size_t maxUpdate) = 0;
    virtual void unsubscribed(const MeshEndpoint& central) = 0;
    // A batch of one or more writes; only the first is answered.
    virtual void writesReceived(const std::vector<MeshGattWrite>& batch) = 0;
    virtual void readyToUpdate() = 0;
};

// The mesh's GATT service as one phone's platform offers it: a central that
// scans, connects, discovers the service's rx and tx, subscribes to tx and
// writes rx with response, and a peripheral that publishes the service,
// advertises it, takes writes and notifies one subscribed central at a time.
class MeshGatt {
public:
    // ATT results the radio answers writes with.
    static constexpr std::uint8_t success = 0;
    static constexpr std::uint8_t requestNotSupported = 6;
    static constexpr std::uint8_t unlikelyError = 14;

    virtual ~MeshGatt() = default;
    // Opens both managers with `events` as their delegate; close clears it.
    virtual void open(MeshGattEvents* events) = 0;
    virtual void close() = 0;
    virtual MeshGattPower centralState() const = 0;
    virtual MeshGattPower peripheralState() const = 0;

    virtual void scan() = 0;
    virtual void stopScan() = 0;
    virtual void connect(const MeshEndpoint& peripheral) = 0;
    virtual void cancel(const MeshEndpoint& peripheral) = 0;
    virtual void discoverServices(const MeshEndpoint& peripheral) = 0;
    virtual void discoverCharacteristics(const MeshEndpoint& peripheral) = 0;
    virtual void subscribe(const MeshEndpoint& peripheral) = 0;
    // The smaller of the peripheral's two maximum write lengths.
    virtual std::size_t maxWrite(const MeshEndpoint& peripheral) const = 0;
    virtual void write(const MeshEndpoint& peripheral, const Bytes& piece) = 0;

    virtual void addService() = 0;
    virtual void removeServices() = 0;
    virtual void advertise() = 0;
    virtual void stopAdvertising() = 0;
    virtual bool advertising() const = 0;
    // False when the transmit queue is full; readyToUpdate follows later.
    virtual bool notify(const MeshEndpoint& central, const Bytes& piece) = 0;
    virtual void respond(const MeshGattWrite& first, std::uint8_t result) = 0;
};

// The serial loop everything of the mesh runs on: the Qt main thread in the
// app, virtual time in tests.
class MeshLoop {
public:
    virtual ~MeshLoop() = default;
    // Monotonic seconds.
    virtual double now() const = 0;
    // Runs `work` on the loop after `delay` seconds; dropping the handle
    // cancels it.
    virtual std::shared_ptr<void> after(double delay, std::function<void()> work) = 0;
};

}  // namespace qel
