// Reads an answer of the speech host as it arrives in pieces. The first
// bytes choose where the rest is cut; every split gives the same answer or
// the same failure as the whole, an answer's body stays within the limit and
// only a 200 answer has a body.

#include "QELClassicAccount/Speech/ClassicSpeechReader.h"
#include "QELClassicAccount/Speech/ClassicTranscriptProblem.h"

#include "../QELWire/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

namespace {

constexpr std::size_t limit = 2048;

using Outcome = std::variant<qel::ClassicSpeechAnswer, qel::ClassicTranscriptProblem::Reason, std::monostate>;

Outcome read(qel::ByteView stream, const std::vector<std::size_t>& cuts) {
    qel::ClassicSpeechReader reader(limit, 4);
    std::size_t from = 0;
    try {
        for (std::size_t i = 0; i <= cuts.size(); ++i) {
            const std::size_t to = i < cuts.size() ? cuts[i] : stream.size();
            if (auto answer = reader.feed(stream.subspan(from, to - from), i == cuts.size())) return std::move(*answer);
            from = to;
        }
    } catch (const qel::ClassicTranscriptProblem& problem) {
        QEL_FUZZ_CHECK(problem.sent());
        return problem.reason();
    }
    return std::monostate{};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const qel::ByteView stream(data + 3, size - 3);
    const Outcome whole = read(stream, {});
    QEL_FUZZ_CHECK(!std::holds_alternative<std::monostate>(whole));
    if (const auto* answer = std::get_if<qel::ClassicSpeechAnswer>(&whole)) {
        QEL_FUZZ_CHECK(answer->status >= 0 && answer->status <= 999);
        QEL_FUZZ_CHECK(answer->body.size() <= limit);
        QEL_FUZZ_CHECK(answer->status == 200 || answer->body.empty());
    }
    std::vector<std::size_t> cuts;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t cut = stream.empty() ? 0 : data[i] * stream.size() / 255;
        if (cuts.empty() || cut >= cuts.back()) cuts.push_back(cut);
    }
    QEL_FUZZ_CHECK(read(stream, cuts) == whole);
    std::vector<std::size_t> bytes;
    for (std::size_t i = 1; i < stream.size() && i < 600; ++i) bytes.push_back(i);
    QEL_FUZZ_CHECK(read(stream, bytes) == whole);
    return 0;
}
