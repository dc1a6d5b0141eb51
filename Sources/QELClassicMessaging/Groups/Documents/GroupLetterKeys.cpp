/*
 * Builds one key object from both public keys and hashes it in the persona role;
 * GroupReceiving::receive compares the resulting hex with the roster's fingerprint.
 */
#include "QELClassicMessaging/Groups/Documents/GroupLetterKeys.h"

#include "QELWire/Keys.h"
#include "QELWire/WireError.h"

namespace qel {

std::optional<std::string> GroupLetterKeys::fingerprint() const {
    try {
        const KeyObject key(spki, mldsa);
        return Fingerprint::of(KeyRole::persona, key).hex();
    } catch (const WireError&) {
        return std::nullopt;
    }
}

}  // namespace qel
