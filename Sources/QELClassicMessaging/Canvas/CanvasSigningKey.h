#pragma once

#include "QELWire/Bytes.h"
#include "QELWire/Secret.h"

#include <cstddef>

namespace qel {

// A room's ephemeral P-256 signing key: made for one room, its scalar kept
// in a cleansing secret. Errors are WireError (format, backend).
class CanvasSigningKey {
public:
    static constexpr std::size_t pointLength = 65;

    // A fresh key from the system's secure random source.
    static CanvasSigningKey generate();
    // The key of a 32-byte scalar in 1...n-1.
    explicit CanvasSigningKey(Secret scalar);

    // The public point in X9.63 uncompressed form: 0x04, then x and y.
    const Bytes& publicPoint() const noexcept { return point_; }
    // ECDSA P-256 with SHA-256 over `message`, in strict DER.
    Bytes sign(ByteView message) const;

    // True when `der` is a valid signature over `message` by the key whose
    // uncompressed point is `point`; false for any malformed input.
    static bool verify(ByteView point, ByteView message, ByteView der);
    // True when `point` is an uncompressed point of the curve.
    static bool onCurve(ByteView point);

private:
    Secret scalar_;
    Bytes point_;
};

}  // namespace qel
