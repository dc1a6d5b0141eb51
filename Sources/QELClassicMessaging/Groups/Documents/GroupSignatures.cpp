/*
 * Checks a two-part signature by building key and signature objects from raw bytes and handing
 * them to a check. Both overloads run through one template, so the default check and a supplied
 * one have their errors sorted alike.
 */
#include "QELClassicMessaging/Groups/Documents/GroupSignatures.h"

#include "QELClassicMessaging/Groups/Documents/GroupCryptoRefusal.h"
#include "QELWire/WireError.h"

#include <optional>

namespace qel {

namespace GroupSignatures {

namespace {

[[noreturn]] void refuseSignature() {
    throw GroupCryptoRefusal(GroupCryptoRefusal::Code::signature);
}

template <class Run>
void verifyWith(ByteView ecdsa, ByteView mldsa, ByteView message, const GroupLetterKeys& keys,
                const Run& run) {
    std::optional<KeyObject> key;
    try {
        // While the key is built, every WireError becomes a signature refusal.
        key.emplace(keys.spki, keys.mldsa);
    } catch (const WireError&) {
        refuseSignature();
    }
    try {
        const HybridSignature signature(Fingerprint::of(KeyRole::persona, *key),
                                        Bytes(ecdsa.begin(), ecdsa.end()),
                                        Bytes(mldsa.begin(), mldsa.end()));
        run(message, signature, *key, KeyRole::persona);
    } catch (const WireError& error) {
        // While the signature is built and checked, only these two codes mean a bad signature; any
        // other is rethrown as it came.
        if (error.code() == WireError::Code::signature || error.code() == WireError::Code::format) {
            refuseSignature();
        }
        throw;
    }
}

}  // namespace

void verify(ByteView ecdsa, ByteView mldsa, ByteView message, const GroupLetterKeys& keys) {
    verifyWith(ecdsa, mldsa, message, keys,
               [](ByteView m, const HybridSignature& s, const KeyObject& k, KeyRole r) {
                   HybridSignature::verify(m, s, k, r);
               });
}

void verify(ByteView ecdsa, ByteView mldsa, ByteView message, const GroupLetterKeys& keys,
            const Check& check) {
    verifyWith(ecdsa, mldsa, message, keys, check);
}

}  // namespace GroupSignatures

}  // namespace qel
