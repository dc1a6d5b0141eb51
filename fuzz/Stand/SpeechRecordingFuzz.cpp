// Reads any bytes as an uploaded recording. A good one holds no more
// samples than its bytes can carry, and what the host writes of those
// samples reads back good with the same samples.

#include "Speech/SpeechWav.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    const qel::stand::SpeechRecording r = qel::stand::readRecording(file);
    if (r.verdict != qel::stand::SpeechRecording::Verdict::good) {
        if (!r.samples.empty()) std::abort();
        return 0;
    }
    if (size < 44 || r.samples.size() * 2 > size - 44) std::abort();
    const qel::stand::SpeechRecording back = qel::stand::readRecording(qel::stand::wavOf(r.samples, 16000));
    if (back.verdict != qel::stand::SpeechRecording::Verdict::good || back.samples != r.samples) std::abort();
    return 0;
}
