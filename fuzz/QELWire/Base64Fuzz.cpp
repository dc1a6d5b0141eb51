// What Base64 decodes re-encodes to its text; any bytes survive encode and decode.
#include "FuzzCheck.h"
#include "QELWire/Binary.h"
#include "QELWire/WireError.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const qel::ByteView input(data, size);
    const std::string text(qel::textOf(input));
    try {
        const qel::Bytes bytes = qel::Base64::decode(text);
        // Comparing with the text requires one spelling for each byte string, so a decoder that
        // ignored stray characters would fail here.
        QEL_FUZZ_CHECK(qel::Base64::encode(bytes) == text);
    } catch (const qel::WireError& e) {
        QEL_FUZZ_CHECK(e == qel::WireError::format);
    }
    // Outside the try on purpose: encoder output has to decode, and a WireError here would escape
    // and stop the run.
    QEL_FUZZ_CHECK(qel::Base64::decode(qel::Base64::encode(input)) == qel::Bytes(input.begin(), input.end()));
    return 0;
}
