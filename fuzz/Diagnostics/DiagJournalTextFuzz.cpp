// Reads a journal file from outside bytes as the trim, the first-run finder
// and the panel's tail do. The first run found lies within the data, starts
// a line, holds the run's start and ends with its "  конец:" line; a trim
// keeps the new header first and at most the bounded block and tail; the
// tail fits its budget and is well-formed UTF-8.

#include "DiagnosticText.h"

#include "QELWire/UTF8.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using qel::DiagJournalText;
    const qel::ByteView bytes(data, size);
    if (const auto block = DiagJournalText::firstRunBlock(bytes)) {
        const auto [start, end] = *block;
        if (start >= end || end > size || end - start > DiagJournalText::blockLimit) std::abort();
        if (start > 0 && data[start - 1] != '\n') std::abort();
        const std::string text(data + start, data + end);
        if (text.find(DiagJournalText::runStart) == std::string::npos) std::abort();
        if (text.find("\n  конец:") == std::string::npos) std::abort();
    }
    const std::string header = "H\n";
    const qel::Bytes trimmed = DiagJournalText::trimmed(bytes, header);
    if (!std::equal(header.begin(), header.end(), trimmed.begin())) std::abort();
    if (trimmed.size() > header.size() + DiagJournalText::blockHeading.size() + 1 + DiagJournalText::blockLimit +
                             DiagJournalText::cutHeading.size() + 1 + DiagJournalText::keptTail) {
        std::abort();
    }
    const std::size_t budget = size % 97;
    const auto [tail, cut] = DiagJournalText::tail(std::string(data, data + size), budget);
    if (!cut && tail.size() != size) std::abort();
    if (cut && !qel::isWellFormedUTF8(std::string_view(tail))) std::abort();
    if (cut && tail.size() > budget * 3) std::abort();  // each byte kept becomes at most one U+FFFD
    return 0;
}
