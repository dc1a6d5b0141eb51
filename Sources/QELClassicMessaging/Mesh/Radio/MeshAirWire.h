#pragma once

#include "QELClassicMessaging/Mesh/Radio/MeshGatt.h"
#include "QELWire/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace qel {

// The frames between an app process and the qel-air medium on its Unix
// socket: u32 big-endian length, then op, the 16-byte endpoint, two signed
// 32-bit numbers, a flags byte and the data. Calls go to the medium, events
// come back; every field a frame does not use is zero.
enum class MeshAirOp : std::uint8_t {
    // Calls of the platform, app → medium.
    open = 1,
    close = 2,
    scan = 3,
    stopScan = 4,
    connect = 5,
    cancel = 6,
    discoverServices = 7,
    discoverCharacteristics = 8,
    subscribe = 9,
    write = 10,
    addService = 11,
    removeServices = 12,
    advertise = 13,
    stopAdvertising = 14,
    notify = 15,
    respond = 16,      // a = ATT result
    place = 17,        // a, b = position in centimetres
    // Events of the platform, medium → app.
    centralState = 32,     // a = power
    peripheralState = 33,  // a = power
    discovered = 34,       // a = rssi; flags: known, connectable
    connected = 35,        // a = longest write
    connectFailed = 36,
    disconnected = 37,
    servicesDiscovered = 38,         // flags: error, mesh service
    characteristicsDiscovered = 39,  // flags: error, rx writes, tx notifies
    notifyState = 40,                // flags: error, notifying
    txUpdated = 41,                  // flags: error, has value
    writeConfirmed = 42,             // flags: error
    servicesInvalidated = 43,        // flags: mesh service
    serviceAdded = 44,               // flags: error
    advertisingStarted = 45,         // flags: error
    subscribed = 46,                 // a = longest update, b = notifications in flight
    unsubscribed = 47,
    writeReceived = 48,  // a = offset, b = 1 on the batch's last write; flags: to rx, has value
    notifyTaken = 49,    // one notification of the endpoint left the app's window
};

struct MeshAirFrame {
    MeshAirOp op = MeshAirOp::open;
    MeshEndpoint endpoint;
    std::int32_t a = 0;
    std::int32_t b = 0;
    std::uint8_t flags = 0;
    Bytes data;
    friend bool operator==(const MeshAirFrame&, const MeshAirFrame&) = default;
};

class MeshAirWireError : public std::exception {
public:
    const char* what() const noexcept override { return "malformed air frame"; }
};

class MeshAirWire {
public:
    static constexpr std::size_t header = 26;
    static constexpr std::size_t maxData = 512;

    static bool knownOp(std::uint8_t op);
    // The length prefix and the frame.
    static Bytes encode(const MeshAirFrame& frame);
    // One frame's body without its length; throws MeshAirWireError for an
    // unknown op, a short body or data longer than maxData.
    static MeshAirFrame decode(ByteView body);
    // Where the medium listens: $QEL_AIR_SOCKET, else qel-air.sock in
    // $XDG_RUNTIME_DIR (the user's own folder); empty, for no medium,
    // without either: never a name in a folder other users share, where
    // another user could listen first.
    static std::string defaultSocket();
    // Whether the process at the other end of the connected Unix socket
    // `fd` runs as user `uid`; false when the system does not say.
    static bool peerRunsAs(int fd, unsigned uid);
};

// Cuts a byte stream into frames. A bad length or frame throws
// MeshAirWireError, after which the stream is unusable.
class MeshAirReader {
public:
    std::vector<MeshAirFrame> push(ByteView bytes);
    std::size_t buffered() const noexcept { return buffer_.size(); }

private:
    Bytes buffer_;
};

}  // namespace qel
