// A parsed composite body is rebuilt byte for byte from its head and parts.
#include "FuzzCheck.h"
#include "QELWire/CompositeBody.h"
#include "QELWire/WireError.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const qel::ByteView input(data, size);
    try {
        const qel::CompositeBody body = qel::CompositeBody::parse(input);
        const qel::Bytes head = qel::Canonical::encode(body.json());
        const auto n = static_cast<std::uint32_t>(head.size());
        qel::Bytes rebuilt;
        rebuilt.reserve(input.size());
        // Writes the head's length as four big-endian bytes, the cast keeping the low eight bits
        // of each shift: a head of 258 bytes gives 00 00 01 02.
        for (int shift = 24; shift >= 0; shift -= 8) rebuilt.push_back(static_cast<std::uint8_t>(n >> shift));
        rebuilt.insert(rebuilt.end(), head.begin(), head.end());
        // Parts follow the head in order with nothing between them, so a byte the parser skipped,
        // read twice or left over at the end makes the comparison fail.
        for (const auto& part : body.parts()) rebuilt.insert(rebuilt.end(), part.data.begin(), part.data.end());
        QEL_FUZZ_CHECK(rebuilt == qel::Bytes(input.begin(), input.end()));
    } catch (const qel::WireError& e) {
        QEL_FUZZ_CHECK(e == qel::WireError::format || e == qel::WireError::backend);
    }
    return 0;
}
