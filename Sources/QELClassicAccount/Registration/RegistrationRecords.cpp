/*
 * Turns the two records of a pending registration into JSON bytes and back, with byte fields as
 * Base64 text and the fingerprint as plain text. Decoding looks at the shape of the JSON alone, so
 * a caller asks valid() before it relies on the lengths in a draft.
 */
#include "QELClassicAccount/Registration/RegistrationRecords.h"

#include "QELClassicAccount/Detail/RecordJSON.h"
#include "QELWire/Binary.h"
#include "QELWire/Secret.h"
#include "QELWire/WireError.h"

#include <nlohmann/json.hpp>

namespace qel {

using detail::dumpRecord;
using detail::parseRecord;
using detail::recordBase64;
using detail::recordText;

Bytes RegistrationDraft::encode() const {
    nlohmann::json value = nlohmann::json::object();
    value["recovery"] = Base64::encode(recovery);
    value["seedWrap"] = Base64::encode(seedWrap);
    value["vault"] = Base64::encode(vault);
    value["fingerprint"] = fingerprint;
    // The record holds the recovery proof: its tree is wiped once written.
    Bytes out = dumpRecord(value);
    wipeJSON(value);
    return out;
}

RegistrationDraft RegistrationDraft::decode(ByteView json) {
    const auto value = parseRecord(json);
    RegistrationDraft draft;
    // The proof arrives in ordinary Bytes, so it is copied into the self-wiping field and the
    // temporary is wiped at once.
    Bytes recovery = recordBase64(value, "recovery");
    draft.recovery.assign(recovery.begin(), recovery.end());
    Secret::wipe(recovery);
    draft.seedWrap = recordBase64(value, "seedWrap");
    draft.vault = recordBase64(value, "vault");
    draft.fingerprint = recordText(value, "fingerprint");
    return draft;
}

bool RegistrationDraft::valid() const {
    // The vault range is closed at both ends: 262144 bytes pass, 262145 do not.
    return recovery.size() == 32 && seedWrap.size() == 60 && vault.size() >= 28 && vault.size() <= 262144;
}

Bytes RegistrationEnvelope::encode() const {
    nlohmann::json value = nlohmann::json::object();
    value["wrappedKey"] = Base64::encode(wrappedKey);
    value["ciphertext"] = Base64::encode(ciphertext);
    return dumpRecord(value);
}

RegistrationEnvelope RegistrationEnvelope::decode(ByteView json) {
    const auto value = parseRecord(json);
    // Braces evaluate left to right, so an error in wrappedKey is reported first.
    return RegistrationEnvelope{recordBase64(value, "wrappedKey"), recordBase64(value, "ciphertext")};
}

}  // namespace qel
