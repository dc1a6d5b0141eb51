/*
 * Converts the login record and the vault anchor to and from JSON objects, with byte fields as
 * Base64 text. Decoding checks form only; rules on the values, such as a normalized login or a
 * 32-byte digest, are left to ClassicLocal.
 */
#include "QELClassicAccount/Layout/ClassicRecords.h"

#include "QELClassicAccount/Detail/RecordJSON.h"
#include "QELWire/Binary.h"
#include "QELWire/WireError.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace qel {

using detail::dumpRecord;
using detail::parseRecord;
using detail::recordBase64;
using detail::recordText;

Bytes ClassicLoginRecord::encode() const {
    nlohmann::json value = nlohmann::json::object();
    value["login"] = login;
    value["slot"] = slot.text();
    return dumpRecord(value);
}

ClassicLoginRecord ClassicLoginRecord::decode(ByteView json) {
    const auto value = parseRecord(json);
    ClassicLoginRecord record;
    record.login = recordText(value, "login");
    const std::optional<UUID> slot = UUID::parse(recordText(value, "slot"));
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
    // The key is left out when nothing is pending, and decode tells the two states apart by its
    // presence.
    if (pending) value["pending"] = Base64::encode(*pending);
    return dumpRecord(value);
}

ClassicAnchor ClassicAnchor::decode(ByteView json) {
    const auto value = parseRecord(json);
    ClassicAnchor anchor;
    anchor.keyID = recordBase64(value, "keyID");
    const auto rev = value.find("rev");
    // A missing rev, a string or a fraction such as 1.0 is refused. Negative integers pass here
    // and are rejected by ClassicLocal::anchor.
    if (rev == value.end() || !rev->is_number_integer()) throw WireError(WireError::Code::format);
    anchor.rev = rev->get<std::int64_t>();
    // The parser keeps non-negative integers as unsigned, so 9223372036854775808 would have turned
    // negative in the conversion above; the original value is checked instead.
    if (rev->is_number_unsigned() && rev->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
        throw WireError(WireError::Code::format);
    }
    anchor.digest = recordBase64(value, "digest");
    anchor.fingerprint = recordText(value, "fingerprint");
    if (value.contains("pending")) anchor.pending = recordBase64(value, "pending");
    return anchor;
}

}  // namespace qel
