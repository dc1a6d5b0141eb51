// A request header line through the member readers the parties use: what a
// reader accepts must be exactly the text it was given, read back.

#include "Fields.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Unlike assert, this check stays active when NDEBUG is defined, and the abort is what libFuzzer
// records as a crash.
void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    // With exceptions off, malformed text gives a discarded value, which is not an object, so the
    // next check drops it too.
    const auto header = nlohmann::json::parse(line, nullptr, false);
    if (!header.is_object()) return 0;
    for (const char* key : {"login", "id", "rev", "seq", "device"}) {
        const auto text = qel::stand::stringMember(header, key);
        for (std::size_t bytes : {16U, 32U}) {
            if (const auto decoded = qel::stand::hexMember(header, key, bytes)) {
                require(decoded->size() == bytes);
                require(text && qel::stand::hexOf(*decoded) == *text);
            }
        }
        // The bound is 2^53 - 1. Comparing dumps also catches a float taken as an integer: 5.0
        // dumps as "5.0", not "5". Indexing the const header needs the key present, so it happens
        // only after a successful read.
        if (const auto n = qel::stand::wireIntegerMember(header, key)) {
            require(*n >= 0 && *n <= 9007199254740991LL);
            require(header[key].dump() == std::to_string(*n));
        }
        if (text && qel::stand::isNormalLogin(*text)) {
            require(text->size() >= 3 && text->size() <= 20 && (*text)[0] >= 'a' && (*text)[0] <= 'z');
            for (const char c : *text) require((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_');
        }
    }
    return 0;
}
