#include "QELClassicAccount/Registration/RegistrationRecords.h"

#include "QELWire/Binary.h"
#include "QELWire/WireError.h"

#include <nlohmann/json.hpp>

namespace qel {

namespace {

nlohmann::json parse(ByteView json) {
    nlohmann::json value = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    if (value.is_discarded() || !value.is_object()) throw WireError(WireError::Code::format);
    return value;
}

const std::string& text(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) throw WireError(WireError::Code::format);
    return found->get_ref<const std::string&>();
}

Bytes dump(nlohmann::json& value) {
    const std::string text = value.dump();
    return Bytes(text.begin(), text.end());
}

}  // namespace

Bytes RegistrationDraft::encode() const {
    nlohmann::json value = nlohmann::json::object();
    value["recovery"] = Base64::encode(recovery);
    value["seedWrap"] = Base64::encode(seedWrap);
    value["vault"] = Base64::encode(vault);
    value["fingerprint"] = fingerprint;
    return dump(value);
}

RegistrationDraft RegistrationDraft::decode(ByteView json) {
    const nlohmann::json value = parse(json);
    RegistrationDraft draft;
    draft.recovery = Base64::decode(text(value, "recovery"));
    draft.seedWrap = Base64::decode(text(value, "seedWrap"));
    draft.vault = Base64::decode(text(value, "vault"));
    draft.fingerprint = text(value, "fingerprint");
    return draft;
}

bool RegistrationDraft::valid() const {
    return recovery.size() == 32 && seedWrap.size() == 60 && vault.size() >= 28 && vault.size() <= 262144;
}

Bytes RegistrationEnvelope::encode() const {
    nlohmann::json value = nlohmann::json::object();
    value["wrappedKey"] = Base64::encode(wrappedKey);
    value["ciphertext"] = Base64::encode(ciphertext);
    return dump(value);
}

RegistrationEnvelope RegistrationEnvelope::decode(ByteView json) {
    const nlohmann::json value = parse(json);
    return RegistrationEnvelope{Base64::decode(text(value, "wrappedKey")), Base64::decode(text(value, "ciphertext"))};
}

}  // namespace qel
