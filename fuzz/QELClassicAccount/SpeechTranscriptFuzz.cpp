// Reads a 200 answer of the speech host as a transcription. Accepted text is
// already clean (cleaning it again changes nothing) and within 65536 bytes;
// every refusal is badAnswer or longText, sent.

#include "QELClassicAccount/Speech/ClassicSpeechExchange.h"
#include "QELClassicAccount/Speech/ClassicTranscriptAnswer.h"

#include "../QELWire/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 262144) return 0;
    qel::ClassicSpeechAnswer answer;
    answer.status = 200;
    answer.headers["content-type"] = {"application/json; charset=utf-8"};
    answer.body.assign(data, data + size);
    using Reason = qel::ClassicTranscriptProblem::Reason;
    try {
        const std::string text = qel::ClassicTranscription::text(answer);
        QEL_FUZZ_CHECK(text.size() <= 65536 * 3);
        QEL_FUZZ_CHECK(qel::ClassicTranscription::clean(text) == text);
    } catch (const qel::ClassicTranscriptProblem& problem) {
        QEL_FUZZ_CHECK(problem.sent());
        QEL_FUZZ_CHECK(problem.reason() == Reason::badAnswer || problem.reason() == Reason::longText);
    }
    return 0;
}
