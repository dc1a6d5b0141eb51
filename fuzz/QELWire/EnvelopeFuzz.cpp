// A parsed envelope writes back to its input, its body is the record's
// encoding and its signatures stand in ascending key order.
#include "FuzzCheck.h"
#include "QELWire/Envelope.h"
#include "QELWire/WireError.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const qel::ByteView input(data, size);
    try {
        const qel::Envelope envelope = qel::Envelope::parse(input);
        QEL_FUZZ_CHECK(qel::Canonical::encode(envelope.canonical()) == qel::Bytes(input.begin(), input.end()));
        QEL_FUZZ_CHECK(envelope.body() == qel::Canonical::encode(envelope.r()));
        const auto& signatures = envelope.signatures();
        QEL_FUZZ_CHECK(!signatures.empty() && signatures.size() <= qel::Envelope::maxSignatures);
        for (std::size_t i = 1; i < signatures.size(); ++i) {
            QEL_FUZZ_CHECK(signatures[i - 1].key() < signatures[i].key());
        }
    } catch (const qel::WireError& e) {
        QEL_FUZZ_CHECK(e == qel::WireError::format);
    }
    return 0;
}
