// A release record file that decodes writes back to the same records.
#include "FuzzCheck.h"
#include "QELPrivateCloud/Library/CloudReleaseRecord.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const auto records = qel::CloudReleaseRecord::decodeList(text);
        QEL_FUZZ_CHECK(qel::CloudReleaseRecord::decodeList(qel::CloudReleaseRecord::encodeList(records)) == records);
    } catch (const qel::CloudDecodingError&) {
    }
    return 0;
}
