// Catalog JSON that reads writes back to the same catalog; sealed bytes fail
// only as wrongCode, and what opens seals and opens again to the same value.
#include "FuzzCheck.h"
#include "QELPrivateCloud/Archive/CloudR1Archive.h"
#include "QELPrivateCloud/Catalog/HorizonCatalog.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const qel::HorizonCatalog catalog = qel::HorizonCatalog::fromJSON(text);
        std::string written;
        try {
            written = catalog.json();
        } catch (const qel::CloudDecodingError&) {
            return 0;  // text that is not UTF-8 is not written
        }
        QEL_FUZZ_CHECK(qel::HorizonCatalog::fromJSON(written) == catalog);
    } catch (const qel::CloudDecodingError&) {
    }
    static const qel::Bytes secret(32, 0x24);
    static const std::string scope = "00112233445566778899aabbccddeeff";
    try {
        const qel::HorizonCatalog opened = qel::HorizonCatalog::open(qel::ByteView(data, size), secret, scope);
        QEL_FUZZ_CHECK(qel::HorizonCatalog::open(opened.sealed(secret, scope), secret, scope) == opened);
    } catch (const qel::CloudR1Error& e) {
        QEL_FUZZ_CHECK(e.code() == qel::CloudR1Error::Code::wrongCode);
    }
    return 0;
}
