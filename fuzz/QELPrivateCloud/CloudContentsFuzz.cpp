// Plaintext that validates is consumed whole, and its files fill exactly
// what follows the manifest.
#include "FuzzCheck.h"
#include "QELPrivateCloud/Archive/CloudContents.h"
#include "QELPrivateCloud/Archive/CloudFormatError.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

// Feeds the plaintext to the validator through a callback that yields at most three bytes a call,
// then works out the layout again from the raw input and compares it with the accepted contents.
// The callback moves offset forward, so its value after validate shows how much was read.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t offset = 0;
    const qel::CloudContents::Read read = [&](std::size_t wanted) -> qel::ByteView {
        QEL_FUZZ_CHECK(wanted >= 1);
        // Once the input is used up the count is 0, so the validator gets an empty view as its end
        // signal.
        const std::size_t count = std::min({wanted, std::size_t{3}, size - offset});
        const qel::ByteView out(data + offset, count);
        offset += count;
        return out;
    };
    try {
        const qel::CloudContents contents = qel::CloudContents::validate(read);
        QEL_FUZZ_CHECK(offset == size);
        const std::uint32_t manifest = (std::uint32_t{data[0]} << 24) | (std::uint32_t{data[1]} << 16) |
                                       (std::uint32_t{data[2]} << 8) | std::uint32_t{data[3]};
        // Manifest length bytes 00 00 01 02 give 258, so the total starts at 262 before file sizes
        // are added.
        std::uint64_t total = 4 + std::uint64_t{manifest};
        for (const auto& f : contents.files) {
            QEL_FUZZ_CHECK(f.size >= 0);
            QEL_FUZZ_CHECK(qel::CloudContents::validID(f.id));
            total += static_cast<std::uint64_t>(f.size);
        }
        QEL_FUZZ_CHECK(total == size);
        for (const auto& m : contents.messages) QEL_FUZZ_CHECK(m.direction == "in" || m.direction == "out");
    } catch (const qel::CloudFormatError& e) {
        QEL_FUZZ_CHECK(e.code() == qel::CloudFormatError::Code::size || e.code() == qel::CloudFormatError::Code::manifest ||
                       e.code() == qel::CloudFormatError::Code::integrity);
    }
    return 0;
}
