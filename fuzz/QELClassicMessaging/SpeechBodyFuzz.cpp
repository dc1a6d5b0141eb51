// Turns a voice-note file into a transcription body. A body is a 16 kHz
// mono 16-bit file of the expected length that checks again; a failure is
// one of the three reasons and never counts as sent.

#include "QELClassicAccount/Speech/ClassicTranscriptProblem.h"
#include "QELClassicMessaging/Speech/ClassicVoiceNote.h"

#include "../QELWire/FuzzCheck.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace note = qel::ClassicVoiceNote;
    using Reason = qel::ClassicTranscriptProblem::Reason;
    const qel::ByteView file(data, size);
    qel::Bytes body;
    try {
        body = note::speechBody(file);
    } catch (const qel::ClassicTranscriptProblem& problem) {
        QEL_FUZZ_CHECK(!problem.sent());
        QEL_FUZZ_CHECK(problem.reason() == Reason::tooLong || problem.reason() == Reason::notVoice ||
                       problem.reason() == Reason::tooLarge);
        return 0;
    }
    const note::Info in = note::info(file);
    const note::Located out = note::located(body);
    QEL_FUZZ_CHECK(out.offset == 44 && body.size() == 44 + 2 * static_cast<std::size_t>(out.info.frames));
    QEL_FUZZ_CHECK(out.info.channels == 1 && out.info.rate == 16000 && out.info.width == 2);
    const std::int64_t k = in.rate / 16000;
    const std::int64_t frames = in.rate == 16000        ? in.frames
                                : in.rate % 16000 == 0 ? in.frames / k
                                                       : in.frames * 16000 / in.rate;
    QEL_FUZZ_CHECK(out.info.frames == frames);
    return 0;
}
