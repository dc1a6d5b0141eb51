#pragma once

#include "QELWire/Bytes.h"
#include "QELWire/Canonical.h"
#include "QELWire/Envelope.h"
#include "QELWire/Keys.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qel {

// A record signed by a list's service key that allows one action of a fixed
// kind for a bounded time. It comes in an envelope with exactly one
// signature under the service label.
class Permit {
public:
    enum class Kind { reserved, recover, unprotect, resolve, suspend };
    static constexpr std::array<Kind, 5> allKinds = {Kind::reserved, Kind::recover, Kind::unprotect,
                                                     Kind::resolve, Kind::suspend};

    static constexpr std::size_t maxBytes = 16384;
    static constexpr std::int64_t reservedSpan = 2592000;  // 30 days
    static constexpr std::int64_t suspendSpan = 1209600;   // 14 days

    // WireError::size above maxBytes, the canonical and envelope readers'
    // errors, then verify(envelope, service).
    static Permit verify(ByteView bytes, const KeyObject& service);
    // WireError::format unless the envelope holds exactly one signature and
    // a well-formed record; the envelope check's errors for a signature that
    // is not the service key's or does not verify.
    static Permit verify(const Envelope& envelope, const KeyObject& service);

    Kind kind() const noexcept { return kind_; }
    const std::string& id() const noexcept { return id_; }
    std::int64_t issued() const noexcept { return issued_; }
    // The record's members other than "v", "kind", "id" and "issued".
    const CanonicalValue::Object& fields() const noexcept { return fields_; }
    const Envelope& envelope() const noexcept { return envelope_; }

    // "server" of a suspend permit.
    std::optional<std::string> server() const;
    // "until" of a suspend or reserved permit.
    std::optional<std::int64_t> until() const;
    // The service label followed by the envelope body: what the signature covers.
    Bytes message() const;

    friend bool operator==(const Permit&, const Permit&) = default;

private:
    explicit Permit(const Envelope& envelope);

    Kind kind_ = Kind::reserved;
    std::string id_;
    std::int64_t issued_ = 0;
    CanonicalValue::Object fields_;
    Envelope envelope_;
};

std::string_view rawValue(Permit::Kind kind) noexcept;
// The kind with exactly that raw value.
std::optional<Permit::Kind> permitKind(std::string_view rawValue) noexcept;

}  // namespace qel
