/*
 * Builds the labels that keep one use of a key or hash apart from another. Each accessor makes its
 * bytes on the first call, through text() with a closing zero byte or bare() without one, and then
 * hands out the same object. The spelling is part of what gets signed, hashed or derived: changing
 * one character, even its case, makes earlier results stop matching.
 */
#include "QELWire/WirePrefix.h"

#include "QELWire/Detail/Label.h"

#include <string_view>

namespace qel {

namespace {

// A terminated label: the text, then one zero byte.
Bytes text(std::string_view label) { return detail::terminatedLabel(label); }

// No byte is added: "yelto-vault-1|" stays 14 bytes, while text("yelto-op-1") turns 10 characters
// into 11 bytes.
Bytes bare(std::string_view label) { return Bytes(label.begin(), label.end()); }

}  // namespace

// A function-local static is built once even when threads race to the first call, and the
// reference stays good until the program's statics are destroyed. The other accessors with a label
// of their own work the same way.
const Bytes& WirePrefix::servers() {
    static const Bytes label = text("yelto-servers-1");
    return label;
}

const Bytes& WirePrefix::service() {
    static const Bytes label = text("yelto-service-1");
    return label;
}

const Bytes& WirePrefix::epoch() {
    static const Bytes label = text("yelto-epoch-1");
    return label;
}

const Bytes& WirePrefix::greeting() {
    static const Bytes label = text("yelto-greeting-1");
    return label;
}

const Bytes& WirePrefix::login() {
    static const Bytes label = text("yelto-login-1");
    return label;
}

const Bytes& WirePrefix::accountRecord() {
    static const Bytes label = text("yelto-account-record-1");
    return label;
}

const Bytes& WirePrefix::op() {
    static const Bytes label = text("yelto-op-1");
    return label;
}

const Bytes& WirePrefix::receipt() {
    static const Bytes label = text("yelto-receipt-1");
    return label;
}

const Bytes& WirePrefix::nameRequest() {
    static const Bytes label = text("yelto-name-request-1");
    return label;
}

const Bytes& WirePrefix::vote() {
    static const Bytes label = text("yelto-vote-1");
    return label;
}

const Bytes& WirePrefix::oplogHead() {
    static const Bytes label = text("yelto-oplog-head-1");
    return label;
}

// The closing zero byte keeps this label from being a prefix of hkdfPeerKeys(): byte 13 is zero
// here and a bar there.
const Bytes& WirePrefix::peer() {
    static const Bytes label = text("yelto-peer-1");
    return label;
}

const Bytes& WirePrefix::post() {
    static const Bytes label = text("yelto-post-1");
    return label;
}

const Bytes& WirePrefix::legacy() {
    static const Bytes label = text("yelto-legacy-1");
    return label;
}

// Holds copies of the labels, built on first use by calling each accessor. A new signature label
// has to be added to this list as well, or code that walks the list will not see it.
const std::vector<Bytes>& WirePrefix::allSignatures() {
    static const std::vector<Bytes> all = {
        servers(),
        service(),
        epoch(),
        greeting(),
        login(),
        accountRecord(),
        op(),
        receipt(),
        nameRequest(),
        vote(),
        oplogHead(),
        peer(),
        post(),
        legacy(),
    };
    return all;
}

// Differs from servers() in its capital letter and its version suffix, so the two never give the
// same bytes. Most labels of this group start with a capital, but not all, so copy the spelling
// exactly.
const Bytes& WirePrefix::serversList() {
    static const Bytes label = text("Yelto-servers-v1");
    return label;
}

const Bytes& WirePrefix::accountRecordID() {
    static const Bytes label = text("Yelto-account-record-id-1");
    return label;
}

const Bytes& WirePrefix::accountCred() {
    static const Bytes label = text("Yelto-account-cred-1");
    return label;
}

const Bytes& WirePrefix::opID() {
    static const Bytes label = text("Yelto-op-id-1");
    return label;
}

const Bytes& WirePrefix::letterUID() {
    static const Bytes label = text("Yelto-letter-uid-1");
    return label;
}

const Bytes& WirePrefix::systemID() {
    static const Bytes label = text("Yelto-system-id-1");
    return label;
}

const Bytes& WirePrefix::nameRequestID() {
    static const Bytes label = text("Yelto-name-request-id-1");
    return label;
}

const Bytes& WirePrefix::nameCert() {
    static const Bytes label = text("Yelto-name-cert-1");
    return label;
}

const Bytes& WirePrefix::oplogEntry() {
    static const Bytes label = text("Yelto-oplog-entry-1");
    return label;
}

const Bytes& WirePrefix::deviceCommit() {
    static const Bytes label = text("yelto-device-commit-1");
    return label;
}

const Bytes& WirePrefix::deviceCode() {
    static const Bytes label = text("yelto-device-code-1");
    return label;
}

const Bytes& WirePrefix::accountSalt() {
    static const Bytes label = text("Yelto-account-v1");
    return label;
}

const Bytes& WirePrefix::phraseCheck() {
    static const Bytes label = text("Yelto-phrase-v1");
    return label;
}

const Bytes& WirePrefix::keyset() {
    static const Bytes label = text("Yelto-keyset-v2");
    return label;
}

// Not part of allSignatures(). It shares "yelto-revoke-" with revokeCosign() and parts from it at
// the next byte, "2" against "c".
const Bytes& WirePrefix::revoke() {
    static const Bytes label = text("yelto-revoke-2");
    return label;
}

const Bytes& WirePrefix::revokeCosign() {
    static const Bytes label = text("yelto-revoke-cosign-1");
    return label;
}

const Bytes& WirePrefix::revocations() {
    static const Bytes label = text("Yelto-revocations-v2");
    return label;
}

// The bytes belong to DeviceID; forwarding keeps a single definition of them.
const Bytes& WirePrefix::deviceID() { return DeviceID::prefix(); }

// Here the label depends on the argument, so the choice is left to prefix(role).
const Bytes& WirePrefix::fingerprint(KeyRole role) { return prefix(role); }

// The part after the bar names the key to derive. The ECDSA and ML-DSA labels differ only there,
// which is enough for HKDF to give unrelated keys from the same input.
const Bytes& WirePrefix::hkdfPasswordECDSA() {
    static const Bytes label = bare("yelto-password-key-1|ecdsa");
    return label;
}

const Bytes& WirePrefix::hkdfPasswordMLDSA() {
    static const Bytes label = bare("yelto-password-key-1|mldsa");
    return label;
}

const Bytes& WirePrefix::hkdfPhraseECDSA() {
    static const Bytes label = bare("yelto-phrase-1|key-ecdsa");
    return label;
}

const Bytes& WirePrefix::hkdfPhraseMLDSA() {
    static const Bytes label = bare("yelto-phrase-1|key-mldsa");
    return label;
}

const Bytes& WirePrefix::hkdfPhraseAuth() {
    static const Bytes label = bare("yelto-phrase-1|auth");
    return label;
}

const Bytes& WirePrefix::hkdfPhraseWrap() {
    static const Bytes label = bare("yelto-phrase-1|wrap");
    return label;
}

const Bytes& WirePrefix::hkdfPeerKeys() {
    static const Bytes label = bare("yelto-peer-1|keys");
    return label;
}

// Ends in the bar because the caller appends its own data directly after it.
const Bytes& WirePrefix::wrapAAD() {
    static const Bytes label = bare("yelto-wrap-1|");
    return label;
}

const Bytes& WirePrefix::vaultAAD() {
    static const Bytes label = bare("yelto-vault-1|");
    return label;
}

}  // namespace qel
