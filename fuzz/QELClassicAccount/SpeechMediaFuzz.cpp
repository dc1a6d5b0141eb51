// Checks a 200 answer of the speech host as an avatar and as speech audio.
// The first byte picks the content type. An accepted picture or audio file is
// the body unchanged, within its limits and with its format's signature; a
// refusal is badAnswer.

#include "QELClassicAccount/Speech/ClassicSpeakProblem.h"
#include "QELClassicAccount/Speech/ClassicSpeakVoices.h"

#include "../QELWire/FuzzCheck.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr std::array<const char*, 6> types = {"image/png", " Image/WEBP ; q=1", "audio/wav", "audio/x-wav",
                                              "text/plain", ""};

bool opens(const qel::Bytes& body, std::size_t at, const char* tag) {
    const std::size_t length = std::strlen(tag);
    return body.size() >= at + length && std::memcmp(body.data() + at, tag, length) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 600000) return 0;
    qel::ClassicSpeechAnswer answer;
    answer.status = 200;
    answer.headers["content-type"] = {types[data[0] % types.size()]};
    answer.body.assign(data + 1, data + size);
    try {
        const qel::Bytes picture = qel::ClassicSpeaking::avatar(answer);
        QEL_FUZZ_CHECK(picture == answer.body);
        QEL_FUZZ_CHECK(!picture.empty() && picture.size() <= qel::ClassicSpeaking::avatarMax);
        QEL_FUZZ_CHECK(opens(picture, 1, "PNG") || (opens(picture, 0, "RIFF") && opens(picture, 8, "WEBP")));
    } catch (const qel::ClassicSpeakProblem& problem) {
        QEL_FUZZ_CHECK(problem.reason() == qel::ClassicSpeakProblem::Reason::badAnswer);
    }
    try {
        const qel::Bytes audio = qel::ClassicSpeaking::audio(answer);
        QEL_FUZZ_CHECK(audio == answer.body);
        QEL_FUZZ_CHECK(audio.size() >= 45 && opens(audio, 0, "RIFF") && opens(audio, 8, "WAVE"));
    } catch (const qel::ClassicSpeakProblem& problem) {
        QEL_FUZZ_CHECK(problem.reason() == qel::ClassicSpeakProblem::Reason::badAnswer);
    }
    return 0;
}
