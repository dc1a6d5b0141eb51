#pragma once

#include "QELClassicMessaging/Groups/Documents/GroupLetterKeys.h"
#include "QELWire/Bytes.h"
#include "QELWire/HybridSignature.h"
#include "QELWire/Keys.h"

#include <functional>

namespace qel {

// The check of a hybrid signature (both halves required) against a member's
// keys. The message is verified exactly as given: callers build their own
// domain label and fields.
namespace GroupSignatures {

// The hybrid check itself; production is HybridSignature::verify.
using Check = std::function<void(ByteView message, const HybridSignature& signature,
                                 const KeyObject& key, KeyRole role)>;

// Returns when both halves verify over `message` under `keys`. Throws
// GroupCryptoRefusal::Code::signature for malformed keys or halves and for a
// signature that does not verify; a failure of the crypto layer comes out
// unchanged as the common WireError ("backend"), so a bad signature stays
// distinct from a check that could not be made.
void verify(ByteView ecdsa, ByteView mldsa, ByteView message, const GroupLetterKeys& keys);
void verify(ByteView ecdsa, ByteView mldsa, ByteView message, const GroupLetterKeys& keys,
            const Check& check);

}  // namespace GroupSignatures

}  // namespace qel
