// A canonical parse re-encodes to its input, and the value reads back equal.
#include "FuzzCheck.h"
#include "QELWire/Canonical.h"
#include "QELWire/WireError.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const qel::ByteView input(data, size);
    qel::CanonicalValue value;
    try {
        value = qel::Canonical::parse(input);
    } catch (const qel::WireError& e) {
        QEL_FUZZ_CHECK(e == qel::WireError::format);
        return 0;
    }
    // No try surrounds this call or the second parse, so a value that parses but cannot be
    // encoded, or whose encoding is refused, stops the run.
    const qel::Bytes encoded = qel::Canonical::encode(value);
    QEL_FUZZ_CHECK(encoded == qel::Bytes(input.begin(), input.end()));
    QEL_FUZZ_CHECK(qel::Canonical::parse(encoded) == value);
    return 0;
}
