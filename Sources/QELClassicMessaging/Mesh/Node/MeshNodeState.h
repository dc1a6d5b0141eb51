#pragma once

#include "QELClassicMessaging/Mesh/Crypto/MeshDeviceIdentity.h"
#include "QELClassicMessaging/Mesh/Crypto/MeshPairRecord.h"
#include "QELWire/Bytes.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qel {

// One Bluetooth chat message of the history.
struct MeshNodeMessage {
    Bytes wireID;
    std::string peerID;
    std::string text;
    bool outgoing = false;
    bool delivered = false;
    double time = 0;  // seconds since 2001-01-01 00:00:00 UTC
    bool expired = false;
    std::optional<double> recordedAt;  // seconds since 1970
    double nextTry = 0;
    long long attempts = 0;

    // peerID, "/out/" or "/in/", the Base64 text of wireID.
    std::string id() const;
    // Done with: incoming, or outgoing and delivered or given up.
    bool finished() const { return !outgoing || delivered || expired; }
    Bytes encodeJSON() const;
    static MeshNodeMessage decodeJSON(ByteView json);
};

// Everything of the mesh node that survives a restart.
struct MeshNodeState {
    struct Previous {
        MeshPairRecord record;
        double expires = 0;
    };

    MeshDeviceIdentity identity;
    std::map<std::string, MeshPairRecord> pairs;
    std::map<std::string, std::vector<Previous>> earlier;
    std::vector<MeshNodeMessage> messages;  // oldest first
    std::map<std::string, double> replayIDs;

    static constexpr double freeAfter = 777600;  // nine days

    // The records share their budgets with the copy.
    MeshNodeState copy() const;

    // Appends one message, freeing the oldest finished entries recorded at
    // least nine days before `now` when a limit would be passed; throws
    // MeshNodeError historyFull and changes nothing when that is not enough.
    void appendHistory(MeshNodeMessage message, double now, std::size_t maxCount, std::size_t maxBytes);

    // In wiping storage: it holds the device's and every peer's keys.
    PlainBytes encodeJSON() const;
    // All five keys are required; anything else throws MeshNodeError storage.
    static MeshNodeState decodeJSON(ByteView json);
};

}  // namespace qel
