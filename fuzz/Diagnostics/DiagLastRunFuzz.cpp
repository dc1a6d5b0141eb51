// Reads the last background run's file from outside bytes. A time read is
// finite and its distance from now rounds into a signed 64-bit count, so
// the interval text of that distance is always defined.

#include "DiagnosticText.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const double now = 1'798'372'800;
    const std::optional<double> run = qel::DiagJournalText::lastRun(qel::ByteView(data, size), now);
    if (!run) return 0;
    if (!std::isfinite(*run)) std::abort();
    const double distance = std::round(now - *run);
    if (!(distance >= -9223372036854775808.0 && distance < 9223372036854775808.0)) std::abort();
    if (qel::DiagTime::interval(now - *run).empty()) std::abort();
    return 0;
}
