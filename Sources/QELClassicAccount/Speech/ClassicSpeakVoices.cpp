/*
 * Checks what the speech host sent back and turns it into voices, a picture or a sound file. Each
 * of the three parsers looks at the status first, then at the media type, then at the body, and
 * throws a ClassicSpeakProblem at the first mismatch. The voice list is strict about its frame but
 * lenient inside: a bad top level refuses the answer, while a bad entry is left out and a bad
 * optional field is just not set. Avatar paths are filtered here too, as they later become part of
 * a request.
 */
#include "QELClassicAccount/Speech/ClassicSpeakVoices.h"

#include "QELAccountHello/StrictJSON.h"
#include "QELClassicAccount/Speech/ClassicSpeakProblem.h"
#include "QELClassicAccount/Speech/ClassicSpeakingText.h"
#include "QELClassicAccount/Speech/ClassicSpeechExchange.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace qel::ClassicSpeaking {

namespace {

using Reason = ClassicSpeakProblem::Reason;

// Being noreturn, it can end a branch or a whole function that must return a value, as in
// avatar().
[[noreturn]] void badAnswer() { throw ClassicSpeakProblem(Reason::badAnswer); }

void checkStatus(const ClassicSpeechAnswer& answer) {
    // Only 200 passes: 302 becomes a redirect, while 204 and 503 both become a status problem.
    if (answer.status == 200) return;
    if (answer.status >= 300 && answer.status <= 399) throw ClassicSpeakProblem::redirect(answer.status);
    throw ClassicSpeakProblem::status(answer.status);
}

// The media type: the first Content-Type up to ";", trimmed, lower case.
std::string kind(const ClassicSpeechAnswer& answer) {
    const auto found = answer.headers.find("content-type");
    // A missing header gives an empty type, which matches none of the types the parsers accept.
    if (found == answer.headers.end() || found->second.empty()) return {};
    const std::string& value = found->second.front();
    // With no ";" the find gives npos and the whole value is kept. "Audio/WAV; x=1" ends as
    // "audio/wav".
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(value.substr(0, value.find(';')));
    int32_t from = 0, to = text.length();
    // A tab and the Unicode space separators count as blank. The trimming loops step by whole code
    // points, so a surrogate pair is not split.
    const auto blank = [](UChar32 c) { return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR; };
    while (from < to && blank(text.char32At(from))) from = text.moveIndex32(from, 1);
    while (to > from && blank(text.char32At(text.moveIndex32(to, -1)))) to = text.moveIndex32(to, -1);
    std::string out;
    text.tempSubStringBetween(from, to).toUTF8String(out);
    // Lowering ASCII by hand keeps the result independent of the locale.
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// User-perceived characters of a text.
std::size_t characters(const std::string& text) {
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without a break iterator the code points are counted instead, which can give more: "e" with
    // a combining accent is one character but two code points.
    if (U_FAILURE(status) || !breaks) return static_cast<std::size_t>(unicode.countChar32());
    breaks->setText(unicode);
    std::size_t count = 0;
    // Each call to next() gives the boundary after one character, so boundaries and characters
    // match in number. An empty text is DONE at once and counts 0.
    for (int32_t at = breaks->next(); at != icu::BreakIterator::DONE; at = breaks->next()) ++count;
    return count;
}

std::optional<std::string> cleanedWithin(const std::string& text, std::size_t most) {
    std::string cleaned = ClassicTranscription::clean(text);
    // Counted after cleaning, so a text that cleaning empties is refused. The limit is inclusive
    // and nothing is cut: with 32, a label of 33 characters is dropped whole.
    const std::size_t count = characters(cleaned);
    if (count < 1 || count > most) return std::nullopt;
    return cleaned;
}

std::optional<std::string> shortLabel(const StrictJSONValue* value) {
    // Missing, not a string and too long all end as nullopt, so a poor label does not cost the
    // voice its place.
    if (value == nullptr || value->stringValue() == nullptr) return std::nullopt;
    return cleanedWithin(*value->stringValue(), 32);
}

bool startsWith(const Bytes& body, std::size_t at, std::string_view tag) {
    // The size test comes first, so memcmp does not read past the end of a short body.
    return body.size() >= at + tag.size() && std::memcmp(body.data() + at, tag.data(), tag.size()) == 0;
}

}  // namespace

bool validAvatarPath(std::string_view path) {
    if (path.size() > 128 || !path.starts_with(avatarsPath)) return false;
    const std::string_view name = path.substr(avatarsPath.size());
    // The lowered copy serves only the suffix test, so ".PNG" is accepted and the caller's path
    // keeps its case.
    std::string lower(name);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    std::size_t suffix = 0;
    if (lower.ends_with(".png")) suffix = 4;
    else if (lower.ends_with(".webp")) suffix = 5;
    else return false;
    if (name.find("..") != std::string_view::npos || name.starts_with(".")) return false;
    if (name.size() == suffix) return false;
    // Neither "/" nor "%", "?", a space or a line break is in this set, so the name stays one
    // plain path segment and cannot alter the request line it is written into.
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '-';
    });
}

ClassicSpeakVoices voices(const ClassicSpeechAnswer& answer) {
    checkStatus(answer);
    if (kind(answer) != "application/json") badAnswer();
    ByteView body(answer.body);
    const auto blank = [](std::uint8_t b) { return b == '\t' || b == '\n' || b == '\r' || b == ' '; };
    while (!body.empty() && blank(body.front())) body = body.subspan(1);
    while (!body.empty() && blank(body.back())) body = body.first(body.size() - 1);
    // Declared outside the try because the pointers taken below lead into it; it has to live until
    // the lists are copied out.
    StrictJSONObject top;
    try {
        top = StrictJSON::object(body, 8);
    } catch (...) {
        badAnswer();
    }
    const StrictJSONValue* list = top.find("voices");
    // An oversized list is refused outright and not shortened. An empty array passes and gives no
    // voices.
    if (list == nullptr || list->arrayValue() == nullptr || list->arrayValue()->size() > voicesMax) badAnswer();

    ClassicSpeakVoices out;
    for (const StrictJSONValue& element : *list->arrayValue()) {
        if (element.objectValue() == nullptr) continue;
        const StrictJSONValue* id = element.member("id");
        if (id == nullptr || id->stringValue() == nullptr || !validVoice(*id->stringValue())) continue;
        const std::string& voiceId = *id->stringValue();
        // The first voice with an id wins. Only kept voices are compared, so an entry dropped for
        // its name does not block a later one with the same id.
        if (std::any_of(out.voices.begin(), out.voices.end(), [&](const auto& v) { return v.id == voiceId; })) continue;
        const StrictJSONValue* name = element.member("name");
        if (name == nullptr || name->stringValue() == nullptr) continue;
        std::optional<std::string> cleanName = cleanedWithin(*name->stringValue(), 64);
        if (!cleanName) continue;
        ClassicSpeakVoice voice;
        voice.id = voiceId;
        voice.name = std::move(*cleanName);
        voice.gender = shortLabel(element.member("gender"));
        voice.engine = shortLabel(element.member("engine"));
        voice.hint = shortLabel(element.member("hint"));
        const StrictJSONValue* commercial = element.member("commercial");
        // Only an explicit false clears the flag: a missing value, a value of another type and
        // true all give true.
        voice.commercial = commercial == nullptr || !commercial->boolValue() || *commercial->boolValue();
        const StrictJSONValue* picture = element.member("avatar");
        // A path that fails the check leaves the voice without a picture but still listed.
        if (picture != nullptr && picture->stringValue() != nullptr && validAvatarPath(*picture->stringValue()))
            voice.avatar = *picture->stringValue();
        out.voices.push_back(std::move(voice));
    }
    const StrictJSONValue* credits = top.find("attribution");
    // Credits are optional: if they are missing or not an array, the voices are still returned.
    if (credits != nullptr && credits->arrayValue() != nullptr) {
        for (const StrictJSONValue& line : *credits->arrayValue()) {
            // Counts the lines kept, so skipped ones do not use up the 16 places.
            if (out.attribution.size() >= 16) break;
            if (line.stringValue() == nullptr) continue;
            if (std::optional<std::string> kept = cleanedWithin(*line.stringValue(), 200))
                out.attribution.push_back(std::move(*kept));
        }
    }
    return out;
}

Bytes avatar(const ClassicSpeechAnswer& answer) {
    checkStatus(answer);
    const Bytes& body = answer.body;
    if (body.empty() || body.size() > avatarMax) badAnswer();
    const std::string type = kind(answer);
    if (type == "image/png") {
        static constexpr std::uint8_t signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
        // The bytes must agree with the declared type: a PNG labelled image/webp is refused, and
        // so is the reverse.
        if (body.size() < 8 || std::memcmp(body.data(), signature, 8) != 0) badAnswer();
        return body;
    }
    if (type == "image/webp") {
        // Bytes 4 to 7 lie between the two tags and are not compared, so 12 bytes is the least
        // that can match.
        if (body.size() < 12 || !startsWith(body, 0, "RIFF") || !startsWith(body, 8, "WEBP")) badAnswer();
        return body;
    }
    badAnswer();
}

Bytes audio(const ClassicSpeechAnswer& answer) {
    checkStatus(answer);
    const std::string type = kind(answer);
    // WAV goes by several media type names, and these four are accepted.
    if (type != "audio/wav" && type != "audio/x-wav" && type != "audio/wave" && type != "audio/vnd.wave") badAnswer();
    const Bytes& body = answer.body;
    // A body of 44 bytes is refused even with both tags right; 45 is the shortest that passes.
    if (body.size() < 45 || !startsWith(body, 0, "RIFF") || !startsWith(body, 8, "WAVE")) badAnswer();
    return body;
}

}  // namespace qel::ClassicSpeaking
