// A stored archive that decodes writes back to the same archive.
#include "FuzzCheck.h"
#include "QELPrivateCloud/Archive/CloudR1Archive.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const qel::CloudR1Archive archive = qel::CloudR1Archive::fromStoredJSON(text);
        QEL_FUZZ_CHECK(qel::CloudR1Archive::fromStoredJSON(archive.storedJSON()) == archive);
    } catch (const qel::CloudDecodingError&) {
    }
    return 0;
}
