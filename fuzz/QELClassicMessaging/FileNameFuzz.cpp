// The name rule over any bytes. Properties: the cleaned name is never
// empty, never "." or "..", holds no "/" or "\" and no control byte, and
// is valid UTF-8.
#include "../QELWire/FuzzCheck.h"
#include "QELClassicMessaging/Files/ClassicFileDescriptor.h"

#include <unicode/unistr.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view name(reinterpret_cast<const char*>(data), size);
    const std::string cleaned = qel::ClassicFileDescriptor::clean(name);
    QEL_FUZZ_CHECK(!cleaned.empty());
    QEL_FUZZ_CHECK(cleaned != "." && cleaned != "..");
    QEL_FUZZ_CHECK(cleaned.find_first_of("/\\") == std::string::npos);
    for (const char c : cleaned) QEL_FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(cleaned);
    std::string again;
    text.toUTF8String(again);
    QEL_FUZZ_CHECK(again == cleaned);
    return 0;
}
