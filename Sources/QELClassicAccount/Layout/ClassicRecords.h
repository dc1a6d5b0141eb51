#pragma once

#include "QELChatStore/ChatStoreValues.h"
#include "QELWire/Bytes.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qel {

// The saved login of this device: the normalised login and the slot that
// names its keychain items. Stored as {"login":…,"slot":…} in "current".
struct ClassicLoginRecord {
    std::string login;
    UUID slot;
    friend bool operator==(const ClassicLoginRecord&, const ClassicLoginRecord&) = default;

    Bytes encode() const;
    // Every key is required, others are ignored; WireError "format" otherwise.
    static ClassicLoginRecord decode(ByteView json);
};

// The last vault accepted for one account key: its revision, the SHA-256 of
// the sealed vault, the persona fingerprint and, while a vault update waits
// for the server, the sealed vault of the next revision. Bytes are Base64.
struct ClassicAnchor {
    Bytes keyID;  // 16 bytes
    std::int64_t rev = 0;
    Bytes digest;  // 32 bytes
    std::string fingerprint;
    std::optional<Bytes> pending;
    friend bool operator==(const ClassicAnchor&, const ClassicAnchor&) = default;

    Bytes encode() const;
    // Every key but "pending" is required, others are ignored; WireError
    // "format" for a missing key, a wrong type or Base64 that does not decode.
    static ClassicAnchor decode(ByteView json);
};

}  // namespace qel
