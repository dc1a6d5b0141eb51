#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qel::ClassicSpeaking {

// The most Unicode scalars in one read-aloud part and in one speech request.
inline constexpr std::size_t textMax = 1000;

struct ClippedText {
    std::string text;
    bool truncated = false;
};

// Texts are UTF-8 and measured in Unicode scalars; a byte that is not UTF-8
// counts as U+FFFD. Blanks are White_Space and U+001C...U+001F.

// The text without blanks at its ends, cut to `limit` scalars (a limit
// outside 1...100000 is 5000) and trimmed again when cut. Throws
// ClassicSpeakProblem empty when nothing but blanks is left.
ClippedText clippedMessage(std::string_view text, long long limit);
// The trimmed text of one speech request; ClassicSpeakProblem empty, or
// tooLong past textMax scalars.
std::string spokenText(std::string_view text);
// The parts a message is read in, each at most textMax scalars, cut after a
// sentence end or before a blank in the part's last 500 scalars when there
// is one; none for a blank text.
std::vector<std::string> parts(std::string_view text);
// 1 to 64 bytes of a-z, 0-9, ".", "_" and "-".
bool validVoice(std::string_view voice);

}  // namespace qel::ClassicSpeaking
