#include "QELClassicAccount/Layout/ClassicRecords.h"

#include "QELWire/Binary.h"
#include "QELWire/WireError.h"

#include <nlohmann/json.hpp>

#include <limits>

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

Bytes base64(const nlohmann::json& object, const char* key) { return Base64::decode(text(object, key)); }

Bytes dump(const nlohmann::json& value) {
    const std::string text = value.dump();
    return Bytes(text.begin(), text.end());
}

}  // namespace

Bytes ClassicLoginRecord::encode() const {
    nlohmann::json value = nlohmann::json::object();
    value["login"] = login;
    value["slot"] = slot.text();
    return dump(value);
}

ClassicLoginRecord ClassicLoginRecord::decode(ByteView json) {
    const nlohmann::json value = parse(json);
    ClassicLoginRecord record;
    record.login = text(value, "login");
    const std::optional<UUID> slot = UUID::parse(text(value, "slot"));
    if (!slot) throw WireError(WireError::Code::format);
    record.slot = *slot;
    return record;
}

Bytes ClassicAnchor::encode() const {
    nlohmann::json value = nlohmann::json::object();
    value["keyID"] = Base64::encode(keyID);
    value["rev"] = rev;
    value["digest"] = Base64::encode(digest);
    value["fingerprint"] = fingerprint;
    if (pending) value["pending"] = Base64::encode(*pending);
    return dump(value);
}

ClassicAnchor ClassicAnchor::decode(ByteView json) {
    const nlohmann::json value = parse(json);
    ClassicAnchor anchor;
    anchor.keyID = base64(value, "keyID");
    const auto rev = value.find("rev");
    if (rev == value.end() || !rev->is_number_integer()) throw WireError(WireError::Code::format);
    anchor.rev = rev->get<std::int64_t>();
    if (rev->is_number_unsigned() && rev->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
        throw WireError(WireError::Code::format);
    }
    anchor.digest = base64(value, "digest");
    anchor.fingerprint = text(value, "fingerprint");
    if (value.contains("pending")) anchor.pending = base64(value, "pending");
    return anchor;
}

}  // namespace qel
