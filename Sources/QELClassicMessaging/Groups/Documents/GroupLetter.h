#pragma once

#include "QELClassicMessaging/Groups/Documents/GroupLetterKeys.h"
#include "QELWire/Bytes.h"
#include "QELWire/Secret.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qel {

// An opened group letter.
struct GroupLetterOpened {
    Bytes groupID;  // 16 bytes
    std::uint32_t epoch = 0;
    std::string sender;
    Bytes messageID;  // 16 bytes
    std::uint64_t timeMS = 0;
    PlainBytes payload;  // may hold a file key: wiped when released

    friend bool operator==(const GroupLetterOpened&, const GroupLetterOpened&) = default;
};

// Signs a message: (ECDSA half in DER, ML-DSA-87 half). May throw.
using GroupLetterSign = std::function<std::pair<Bytes, Bytes>(ByteView message)>;
// The keys of a sender's login, or none. May throw.
using GroupLetterResolve = std::function<std::optional<GroupLetterKeys>(const std::string& login)>;
// Epoch secrets held for a group, by epoch.
using GroupEpochSecrets = std::map<std::uint32_t, Secret>;

// A letter from one member to every member of a group: a clear header
// ("ZG", version 1, group id, epoch, message id), then the inner record under
// AES-256-GCM with a key derived per message id from the epoch secret. The
// sender's hybrid signature travels inside. Pure functions; any thread.
class GroupLetter {
public:
    static constexpr std::size_t headerLength = 39;
    static constexpr std::size_t minimumLength = 55;
    static constexpr std::size_t limit = 65536;
    static constexpr std::size_t idLength = 16;
    static constexpr std::size_t secretLength = 32;
    static constexpr std::size_t tagLength = 16;
    static constexpr std::uint8_t version = 0x01;
    // "yelto-group-1" and one zero byte.
    static constexpr std::string_view signedPrefix{"yelto-group-1\0", 14};

    // Magic, version, group id, 4-byte epoch, message id; lengths unchecked.
    static Bytes header(ByteView groupID, std::uint32_t epoch, ByteView messageID);
    // "yelto-group-1|" + lower-case hex group id + "|" + decimal epoch.
    static Bytes info(ByteView groupID, std::uint32_t epoch);
    // The AES-256 key of one letter; format unless the secret is 32 bytes.
    static Secret messageKey(ByteView secret, ByteView groupID, std::uint32_t epoch, ByteView messageID);
    // What both halves sign: the prefix, header bytes 3..38, the login's
    // bytes, the 8-byte time and the SHA-256 of the payload.
    static Bytes signedMessage(ByteView header, ByteView login, std::uint64_t timeMS, ByteView payload);

    // The sealed letter. format for ids other than 16 bytes, an empty login,
    // a field too long for its prefix, a secret other than 32 bytes or a
    // letter over `limit`; errors of `sign` and of the cipher pass through.
    static Bytes seal(std::string_view login, ByteView groupID, std::uint32_t epoch, ByteView secret,
                      ByteView payload, std::uint64_t timeMS, ByteView messageID,
                      const GroupLetterSign& sign);
    // Opens and checks a letter: format, stale-key, format (secret), auth,
    // format (inner record), resolver errors, sender, signature, in that
    // order. The time is returned as it stands.
    static GroupLetterOpened open(ByteView letter, const GroupEpochSecrets& secrets,
                                  const GroupLetterResolve& resolve);
};

}  // namespace qel
