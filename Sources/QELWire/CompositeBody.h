#pragma once

#include "QELWire/Bytes.h"
#include "QELWire/Canonical.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// A canonical JSON head and named binary parts in one byte string:
// a 4-byte big-endian head length, the head, then the parts back to back.
// The head's "parts" lists each part as [name, length, sha-256 hex].
class CompositeBody {
public:
    struct Part {
        std::string name;
        Bytes data;

        friend bool operator==(const Part&, const Part&) = default;
    };

    // WireError::format for every refusal, WireError::backend when a digest
    // cannot be computed.
    static CompositeBody parse(ByteView bytes);

    // The whole head object, "parts" included.
    const CanonicalValue& json() const noexcept { return json_; }
    const std::vector<Part>& parts() const noexcept { return parts_; }
    // The bytes of the first part with that name.
    std::optional<ByteView> part(std::string_view name) const noexcept;

    friend bool operator==(const CompositeBody&, const CompositeBody&) = default;

private:
    CompositeBody() = default;
    CanonicalValue json_;
    std::vector<Part> parts_;
};

}  // namespace qel
