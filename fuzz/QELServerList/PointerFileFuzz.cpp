// A pointer file that reads has one element per non-empty line after its
// header; each line that reads, written again in the store's form (through
// the writer's own number and hex forms), reads back to the same entry, and
// a line that does not read is never in that form.
#include "FuzzCheck.h"
#include "QELServerList/ListStore.h"
#include "QELWire/Binary.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const qel::ByteView input(data, size);
    const auto lines = qel::ListStore::parsePointer(input);
    if (!lines) return 0;
    const std::string_view text = qel::textOf(input);
    std::size_t segments = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) ++segments;
        start = end + 1;
    }
    QEL_FUZZ_CHECK(segments >= 1 && lines->size() == segments - 1);
    std::string again = "QEL-SERVERS-INDEX-1\n";
    std::size_t present = 0;
    for (const auto& line : *lines) {
        if (!line) continue;
        ++present;
        QEL_FUZZ_CHECK(line->fingerprint.size() == 32);
        again += std::to_string(line->seq) + " " + qel::Hex::encode(line->fingerprint) + " " +
                 std::to_string(line->seen) + "\n";
    }
    const auto reread = qel::ListStore::parsePointer(qel::bytesOf(again));
    QEL_FUZZ_CHECK(reread && reread->size() == present);
    std::size_t n = 0;
    for (const auto& line : *lines) {
        if (!line) continue;
        QEL_FUZZ_CHECK((*reread)[n] == line);
        ++n;
    }
    return 0;
}
