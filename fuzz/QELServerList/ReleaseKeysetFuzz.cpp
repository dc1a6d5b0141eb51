// A keyset that parses writes back to its input, including the fingerprint
// it was checked against, and keeps its threshold within its keys.
#include "FuzzCheck.h"
#include "QELServerList/ReleaseKeyset.h"
#include "QELWire/WireError.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const qel::ByteView input(data, size);
    try {
        const qel::ReleaseKeyset keyset = qel::ReleaseKeyset::parse(input);
        QEL_FUZZ_CHECK(qel::Canonical::encode(keyset.canonical()) == qel::Bytes(input.begin(), input.end()));
        QEL_FUZZ_CHECK(qel::ReleaseKeyset(keyset.canonical()) == keyset);
        QEL_FUZZ_CHECK(keyset.threshold() >= 1 &&
                       static_cast<std::size_t>(keyset.threshold()) <= keyset.release().size());
        QEL_FUZZ_CHECK(keyset.delay() >= 86400 && keyset.delay() <= 60 * 86400);
        QEL_FUZZ_CHECK(keyset.revoke().has_value() == keyset.revokeFingerprint().has_value());
    } catch (const qel::WireError& e) {
        QEL_FUZZ_CHECK(e == qel::WireError::format || e == qel::WireError::size);
    }
    return 0;
}
