/*
 * Turns a finished HTTP answer into the recognised text or throws a ClassicTranscriptProblem.
 * text() tests the status first, then the media type, then the JSON and its fields, and stops at
 * the first failed test, which picks the reason. Problems thrown from here carry sent as true.
 */
#include "QELClassicAccount/Speech/ClassicTranscriptAnswer.h"

#include "QELAccountHello/StrictJSON.h"
#include "QELClassicAccount/Speech/ClassicSpeechExchange.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>
#include <string_view>

namespace qel::ClassicTranscription {

namespace {

using Reason = ClassicTranscriptProblem::Reason;

constexpr std::size_t textBytesMax = 65536;
constexpr std::size_t textCharactersMax = 8000;
// The model name is lower-cased before it is compared, so this prefix must itself be lower case.
constexpr std::string_view modelPrefix = "gigaam";

[[noreturn]] void refuse(Reason reason) { throw ClassicTranscriptProblem(reason, true); }

// Changes ASCII letters only, so it does not depend on a locale and leaves multi-byte UTF-8
// intact.
std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The first Content-Type up to ";", trimmed of whitespace, lower case.
std::string mediaType(const ClassicSpeechAnswer& answer) {
    const auto found = answer.headers.find("content-type");
    // An empty value list is treated like a missing field, because front() needs at least one
    // element.
    if (found == answer.headers.end() || found->second.empty()) return {};
    const std::string& value = found->second.front();
    // Without a ";" find gives npos and the whole value is taken. "Application/JSON ;
    // charset=utf-8" ends up as "application/json".
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(value.substr(0, value.find(';')));
    int32_t from = 0, to = text.length();
    while (from < to && u_isUWhiteSpace(text.char32At(from))) from = text.moveIndex32(from, 1);
    while (to > from && u_isUWhiteSpace(text.char32At(text.moveIndex32(to, -1)))) to = text.moveIndex32(to, -1);
    std::string out;
    text.tempSubStringBetween(from, to).toUTF8String(out);
    return lower(std::move(out));
}

// User-perceived characters of a text.
std::size_t characters(const std::string& text) {
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Falls back to code points, which are never fewer than the user-perceived characters, so the
    // limit can only get stricter: "e" with a combining accent counts 2 here and 1 below.
    if (U_FAILURE(status) || !breaks) return static_cast<std::size_t>(unicode.countChar32());
    breaks->setText(unicode);
    std::size_t count = 0;
    for (int32_t at = breaks->next(); at != icu::BreakIterator::DONE; at = breaks->next()) ++count;
    return count;
}

}  // namespace

std::string text(const ClassicSpeechAnswer& answer) {
    if (answer.status != 200) {
        if (answer.status >= 300 && answer.status <= 399) throw ClassicTranscriptProblem::redirect(answer.status, true);
        throw ClassicTranscriptProblem::status(answer.status, true);
    }
    if (mediaType(answer) != "application/json") refuse(Reason::badAnswer);
    ByteView body(answer.body);
    const auto blank = [](std::uint8_t b) { return b == '\t' || b == '\n' || b == '\r' || b == ' '; };
    while (!body.empty() && blank(body.front())) body = body.subspan(1);
    while (!body.empty() && blank(body.back())) body = body.first(body.size() - 1);
    StrictJSONObject top;
    try {
        top = StrictJSON::object(body, 8);
    } catch (...) {
        refuse(Reason::badAnswer);
    }
    const StrictJSONValue* said = top.find("text");
    if (said == nullptr || said->stringValue() == nullptr) refuse(Reason::badAnswer);
    // Bounds the raw bytes before cleaning and character counting do any work; the character limit
    // is applied to the cleaned text further down.
    if (said->stringValue()->size() > textBytesMax) refuse(Reason::longText);
    const StrictJSONValue* model = top.find("model");
    if (model == nullptr || model->stringValue() == nullptr || !lower(*model->stringValue()).starts_with(modelPrefix)) {
        refuse(Reason::badAnswer);
    }
    std::string cleaned = clean(*said->stringValue());
    if (characters(cleaned) > textCharactersMax) refuse(Reason::longText);
    return cleaned;
}

}  // namespace qel::ClassicTranscription
