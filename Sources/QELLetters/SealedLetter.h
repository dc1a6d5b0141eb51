#pragma once

#include "QELBundleVerifier/BundleVerifier.h"
#include "QELLetters/LetterCrypto.h"
#include "QELLetters/Persona.h"
#include "QELWire/Bytes.h"
#include "QELWire/Secret.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace qel {

// What opening a letter yields.
struct OpenedLetter {
    std::string sender;  // login of the verified author bundle
    Bytes messageID;     // 16 bytes
    std::uint64_t timestampMS = 0;
    PlainBytes payload;  // plaintext: wiped when released

    // The stated time, but never more than five minutes after `nowMS`.
    std::uint64_t clampedTimestampMS(std::uint64_t nowMS) const;
    bool operator==(const OpenedLetter&) const = default;
};

// The end-to-end form of a direct message: hybrid key agreement to one
// epoch of the recipient's bundle, AES-256-GCM under the header, and a
// hybrid signature of the sender inside. Every failure is a WireError.
namespace SealedLetter {

inline constexpr std::array<std::uint8_t, 3> magic = {'Z', 'E', 0x01};
inline constexpr std::size_t limit = 65536;
inline constexpr std::size_t headerLength = 1607;
inline constexpr std::size_t minimumLength = headerLength + 16;
inline constexpr std::size_t maxPayload = 65536;

// A function from a login to its verified bundle, or none; may throw.
using Resolve = std::function<std::optional<VerifiedBundle>(const std::string& login)>;

// Returns the message identifier used and the blob.
std::pair<Bytes, Bytes> seal(const Persona& sender, const VerifiedBundle& recipient, ByteView payload,
                             std::uint64_t nowMS, const std::optional<Bytes>& messageID = std::nullopt,
                             LetterRandom& random = systemLetterRandom());

OpenedLetter open(const Persona& recipient, ByteView blob, const std::string& sender, const Resolve& resolve);

}  // namespace SealedLetter

}  // namespace qel
