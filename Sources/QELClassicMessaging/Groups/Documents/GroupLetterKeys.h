#pragma once

#include "QELWire/Bytes.h"

#include <optional>
#include <string>

namespace qel {

// One member's public signing keys as a letter's or post's resolver gives
// them. Building the value checks nothing; the sizes are checked where the
// keys are used.
struct GroupLetterKeys {
    std::string login;
    Bytes spki;   // P-256 SubjectPublicKeyInfo, 91 bytes when valid
    Bytes mldsa;  // ML-DSA-87 public key, 2,592 bytes when valid

    // The persona fingerprint of the keys as 64 lower-case hex digits, or
    // none when the keys are malformed (or cannot be hashed). Never throws.
    std::optional<std::string> fingerprint() const;

    friend bool operator==(const GroupLetterKeys&, const GroupLetterKeys&) = default;
};

}  // namespace qel
