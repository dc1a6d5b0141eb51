/*
 * Decodes UTF-8 into a vector of scalars, does all measuring, trimming and cutting on scalar
 * indices, and encodes the chosen range back to UTF-8, so a cut cannot split a multi-byte
 * character. The text of a single request goes through the same clipping as a message, with a
 * clipped result turned into an error. The splitter walks its own decoded vector from cut to cut.
 * No state is kept between calls.
 */
#include "QELClassicAccount/Speech/ClassicSpeakingText.h"

#include "QELClassicAccount/Speech/ClassicSpeakProblem.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace qel::ClassicSpeaking {

namespace {

using Scalars = std::vector<UChar32>;

Scalars scalarsOf(std::string_view text) {
    Scalars out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t at = 0; at < length;) {
        UChar32 c;
        U8_NEXT_OR_FFFD(bytes, at, length, c);
        out.push_back(c);
    }
    return out;
}

std::string textOf(const Scalars& scalars, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
        char buffer[4];
        int32_t length = 0;
        UBool failed = false;
        U8_APPEND(reinterpret_cast<std::uint8_t*>(buffer), length, 4, scalars[i], failed);
        if (!failed) out.append(buffer, static_cast<std::size_t>(length));
    }
    return out;
}

bool blank(UChar32 c) { return (c >= 0x1C && c <= 0x1F) || u_isUWhiteSpace(c); }

bool sentenceEnd(UChar32 c) { return c == 0x0A || c == 0x0D || c == '!' || c == '.' || c == '?' || c == 0x2026; }

// The range [from, to) without blanks at its ends.
std::pair<std::size_t, std::size_t> trimmed(const Scalars& scalars, std::size_t from, std::size_t to) {
    while (from < to && blank(scalars[from])) ++from;
    while (to > from && blank(scalars[to - 1])) --to;
    return {from, to};
}

}  // namespace

ClippedText clippedMessage(std::string_view text, long long limit) {
    const Scalars scalars = scalarsOf(text);
    const auto [from, to] = trimmed(scalars, 0, scalars.size());
    if (from == to) throw ClassicSpeakProblem(ClassicSpeakProblem::Reason::empty);
    // The range is tested while the limit is still signed, so a negative value cannot turn into a
    // huge size; 0 and 100001 both give 5000.
    const std::size_t inForce = limit >= 1 && limit <= 100000 ? static_cast<std::size_t>(limit) : 5000;
    if (to - from <= inForce) return {textOf(scalars, from, to), false};
    // The range starts at a non-blank scalar, so this second trim can only shorten the end and
    // never empties it: "abcd efgh" with limit 5 is cut to "abcd " and becomes "abcd".
    const auto [cutFrom, cutTo] = trimmed(scalars, from, from + inForce);
    return {textOf(scalars, cutFrom, cutTo), true};
}

std::string spokenText(std::string_view text) {
    ClippedText clipped = clippedMessage(text, static_cast<long long>(textMax));
    if (clipped.truncated) throw ClassicSpeakProblem(ClassicSpeakProblem::Reason::tooLong);
    return std::move(clipped.text);
}

std::vector<std::string> parts(std::string_view text) {
    const Scalars scalars = scalarsOf(text);
    const auto [start, n] = trimmed(scalars, 0, scalars.size());
    std::vector<std::string> out;
    for (std::size_t p = start; p < n;) {
        std::size_t end = 0;
        if (n - p <= textMax) {
            end = n;
        } else {
            // Searches backwards so that the latest sentence end wins, and i + 1 keeps the mark in
            // this part. An end of 0 means not found, since a real cut is at least p + 500.
            for (std::size_t i = p + 999; i >= p + 500 && end == 0; --i) {
                if (sentenceEnd(scalars[i])) end = i + 1;
            }
            for (std::size_t i = p + 999; i >= p + 500 && end == 0; --i) {
                // The blank itself is left to the next part, where trimming removes it.
                if (blank(scalars[i])) end = i;
            }
            if (end == 0) end = p + textMax;
        }
        const auto [from, to] = trimmed(scalars, p, end);
        // A stretch of nothing but blanks gives no part, yet p still moves on to the cut, so the
        // loop ends.
        if (from < to) out.push_back(textOf(scalars, from, to));
        p = end;
    }
    return out;
}

bool validVoice(std::string_view voice) {
    if (voice.empty() || voice.size() > 64) return false;
    return std::all_of(voice.begin(), voice.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    });
}

}  // namespace qel::ClassicSpeaking
