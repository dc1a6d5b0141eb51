/*
 * Checks a permit in two stages: the private constructor tests the form of the record and copies
 * its members out, then verify() checks the single signature against the service key. verify()
 * returns a Permit only when both stages succeed, which lets server() and until() read `fields_`
 * without testing for absence. The four members shared by the kinds are taken out of `fields_`,
 * and what remains must be exactly the set its kind prescribes. No clock is read here, so whether
 * a permit has expired is for the caller to decide.
 */
#include "QELServerList/Permit.h"

#include "QELServerList/Detail/Document.h"
#include "QELServerList/ServerList.h"
#include "QELWire/Binary.h"
#include "QELWire/WireError.h"
#include "QELWire/WirePrefix.h"

#include <initializer_list>
#include <limits>

namespace qel {

namespace {

// Indexed by the enum value, so the order must match Permit::Kind: suspend comes fifth and has
// index 4.
constexpr std::array<std::string_view, 5> kindNames = {"reserved", "recover", "unprotect", "resolve", "suspend"};

// Equal counts and every key found together rule out an extra member, provided `keys` names none
// twice.
bool hasExactly(const CanonicalValue::Object& fields, std::initializer_list<std::string_view> keys) {
    if (fields.size() != keys.size()) return false;
    for (std::string_view key : keys) {
        if (fields.find(key) == fields.end()) return false;
    }
    return true;
}

// The lookup is dereferenced untested, so hasExactly must have confirmed the key first.
const CanonicalValue& field(const CanonicalValue::Object& fields, std::string_view key) {
    return fields.find(key)->second;
}

void requireName(const CanonicalValue& value) {
    if (!SignedName::isValid(detail::string(value))) throw WireError::format;
}

// The decoded bytes are dropped; the call is made for the error it throws on a bad digest.
void requireDigest(const CanonicalValue& value) { Hex::decode(detail::string(value), 32); }

// "until" may lie anywhere up to issued + span; the sum cannot overflow
// because canonical integers stay below 2^53.
void requireUntil(const CanonicalValue& value, std::int64_t issued, std::int64_t span) {
    // The bound itself passes: issued 1000 with the span 2592000 allows 2593000 and refuses
    // 2593001.
    if (detail::integer(value) > issued + span) throw WireError::format;
}

}  // namespace

std::string_view rawValue(Permit::Kind kind) noexcept { return kindNames[static_cast<std::size_t>(kind)]; }

std::optional<Permit::Kind> permitKind(std::string_view rawValue) noexcept {
    for (Permit::Kind kind : Permit::allKinds) {
        if (kindNames[static_cast<std::size_t>(kind)] == rawValue) return kind;
    }
    return std::nullopt;
}

Permit Permit::verify(ByteView bytes, const KeyObject& service) {
    if (bytes.size() > maxBytes) throw WireError::size;
    const Envelope envelope(Canonical::parse(bytes));
    return verify(envelope, service);
}

Permit Permit::verify(const Envelope& envelope, const KeyObject& service) {
    // A second signature is refused even if one of the two would verify.
    if (envelope.signatures().size() != 1) throw WireError::format;
    // The form is judged before the signature, so `permit` holds unproven data until
    // envelope.verify returns; if that throws, the object is discarded.
    Permit permit(envelope);
    const Signer signer{KeyRole::service, service};
    envelope.verify(WirePrefix::service(), std::span<const Signer>(&signer, 1));
    return permit;
}

Permit::Permit(const Envelope& envelope) : envelope_(envelope) {
    const CanonicalValue& r = envelope.r();
    detail::requireInteger(detail::member(r, "v"), 1);
    const auto kind = permitKind(detail::string(detail::member(r, "kind")));
    if (!kind) throw WireError::format;
    kind_ = *kind;
    id_ = detail::string(detail::member(r, "id"));
    // The id stays text; decoding merely tests that it is hex for 16 bytes.
    Hex::decode(id_, 16);
    issued_ = detail::integer(detail::member(r, "issued"));
    const CanonicalValue::Object* record = r.objectValue();
    if (record == nullptr) throw WireError::format;
    fields_ = *record;
    // The four reads above must come first, because erase needs an iterator to a member that is
    // present.
    for (std::string_view key : {"v", "kind", "id", "issued"}) fields_.erase(fields_.find(key));

    switch (kind_) {
    case Kind::reserved:
        if (!hasExactly(fields_, {"name", "fp", "until"})) throw WireError::format;
        requireName(field(fields_, "name"));
        requireDigest(field(fields_, "fp"));
        requireUntil(field(fields_, "until"), issued_, reservedSpan);
        break;
    case Kind::recover:
        if (!hasExactly(fields_, {"login", "device", "pw", "persona"})) throw WireError::format;
        requireName(field(fields_, "login"));
        requireDigest(field(fields_, "device"));
        requireDigest(field(fields_, "pw"));
        requireDigest(field(fields_, "persona"));
        break;
    case Kind::unprotect:
        if (!hasExactly(fields_, {"login"})) throw WireError::format;
        requireName(field(fields_, "login"));
        break;
    case Kind::resolve: {
        if (!hasExactly(fields_, {"name_kind", "name", "s", "cert"})) throw WireError::format;
        const std::string& nameKind = detail::string(field(fields_, "name_kind"));
        if (nameKind != "login" && nameKind != "channel") throw WireError::format;
        requireName(field(fields_, "name"));
        if (detail::integer(field(fields_, "s")) < 1) throw WireError::format;
        const CanonicalValue& cert = field(fields_, "cert");
        // "cert" may be null but not absent, since hasExactly has already asked for the member.
        if (!cert.isNull()) requireDigest(cert);
        break;
    }
    case Kind::suspend:
        if (!hasExactly(fields_, {"server", "until"})) throw WireError::format;
        if (!ListText::isServerID(detail::string(field(fields_, "server")))) throw WireError::format;
        requireUntil(field(fields_, "until"), issued_, suspendSpan);
        break;
    }
}

std::optional<std::string> Permit::server() const {
    if (kind_ != Kind::suspend) return std::nullopt;
    return *fields_.find("server")->second.stringValue();
}

std::optional<std::int64_t> Permit::until() const {
    // For the other kinds find would return end(), so they must leave before the dereference.
    if (kind_ != Kind::suspend && kind_ != Kind::reserved) return std::nullopt;
    return fields_.find("until")->second.integerValue();
}

// The label must be the one verify() passes to the envelope, or these bytes would differ from the
// signed ones.
Bytes Permit::message() const { return detail::labelled(WirePrefix::service(), envelope_.body()); }

}  // namespace qel
