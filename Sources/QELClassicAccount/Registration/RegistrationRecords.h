#pragma once

#include "QELWire/Bytes.h"
#include "QELWire/Secret.h"

#include <string>

namespace qel {

// What a pending registration holds, sealed inside its envelope.
struct RegistrationDraft {
    PlainBytes recovery;  // 32 bytes: the phrase proof, wiped when released
    Bytes seedWrap;  // 60 bytes: the account key wrapped under the phrase
    Bytes vault;     // 28...262,144 bytes: the first vault, sealed for revision 1
    std::string fingerprint;

    // {"recovery","seedWrap","vault","fingerprint"}, bytes in Base64.
    Bytes encode() const;
    // WireError "format" for a missing key, a wrong type or bad Base64;
    // other keys are ignored. Lengths are checked by `valid()`.
    static RegistrationDraft decode(ByteView json);
    bool valid() const;
};

// The pending registration file's content: the account key wrapped under the
// password and the draft sealed under the account key.
struct RegistrationEnvelope {
    Bytes wrappedKey;
    Bytes ciphertext;

    Bytes encode() const;
    static RegistrationEnvelope decode(ByteView json);
};

}  // namespace qel
