// Reads a voice list answer of the speech host. A list that is accepted
// keeps every rule its readers rely on: at most 64 voices with valid, unique
// ids, valid avatar paths, at most 16 credit lines; a refusal is badAnswer.

#include "QELClassicAccount/Speech/ClassicSpeakProblem.h"
#include "QELClassicAccount/Speech/ClassicSpeakVoices.h"
#include "QELClassicAccount/Speech/ClassicSpeakingText.h"

#include "../QELWire/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > qel::ClassicSpeaking::listMax) return 0;
    qel::ClassicSpeechAnswer answer;
    answer.status = 200;
    answer.headers["content-type"] = {"application/json"};
    answer.body.assign(data, data + size);
    qel::ClassicSpeakVoices list;
    try {
        list = qel::ClassicSpeaking::voices(answer);
    } catch (const qel::ClassicSpeakProblem& problem) {
        QEL_FUZZ_CHECK(problem.reason() == qel::ClassicSpeakProblem::Reason::badAnswer);
        return 0;
    }
    QEL_FUZZ_CHECK(list.voices.size() <= 64);
    QEL_FUZZ_CHECK(list.attribution.size() <= 16);
    std::set<std::string> ids;
    for (const qel::ClassicSpeakVoice& voice : list.voices) {
        QEL_FUZZ_CHECK(qel::ClassicSpeaking::validVoice(voice.id));
        QEL_FUZZ_CHECK(ids.insert(voice.id).second);
        QEL_FUZZ_CHECK(!voice.name.empty());
        QEL_FUZZ_CHECK(!voice.avatar || qel::ClassicSpeaking::validAvatarPath(*voice.avatar));
        for (const auto* label : {&voice.gender, &voice.engine, &voice.hint}) QEL_FUZZ_CHECK(!*label || !(*label)->empty());
    }
    for (const std::string& line : list.attribution) QEL_FUZZ_CHECK(!line.empty());
    return 0;
}
