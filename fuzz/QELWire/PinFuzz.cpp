// A pin text that reads is the prefix and the Base64 of its 32-byte digest.
#include "FuzzCheck.h"
#include "QELWire/Binary.h"
#include "QELWire/WireError.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(qel::textOf(qel::ByteView(data, size)));
    try {
        const qel::Bytes digest = qel::Pin::digest(text);
        QEL_FUZZ_CHECK(digest.size() == 32);
        QEL_FUZZ_CHECK(std::string(qel::Pin::prefix) + qel::Base64::encode(digest) == text);
    } catch (const qel::WireError& e) {
        QEL_FUZZ_CHECK(e == qel::WireError::format);
    }
    return 0;
}
