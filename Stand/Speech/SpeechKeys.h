#pragma once

#include "Certificates.h"

#include <filesystem>
#include <string>

namespace qel::stand {

// The keys of the speech host, kept in the state directory so its pins stay
// the same from one start to the next: the first (served normally), the
// second (the spare the clients also pin) and a third that no client pins.
enum class SpeechKey { first, second, third };

struct SpeechIdentity {
    KeyedCertificate leaf;  // the leaf served, under the chosen key
    std::string firstPin;
    std::string secondPin;
};

// Makes the keys missing in `state` (speech-first.key, speech-second.key,
// speech-third.key, owner-readable only), issues a leaf of `kind` for
// `host` and localhost under `key`, signed by `authority`, and writes the
// first and second pins to state/speech-pins.txt, one a line.
SpeechIdentity speechIdentity(const std::filesystem::path& state, const KeyedCertificate& authority, LeafKind kind,
                              const std::string& host, SpeechKey key);

}  // namespace qel::stand
