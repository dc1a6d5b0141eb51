/*
 * Feeds hand-built answers to the speaking functions and compares the whole outcome, either a
 * parsed value or a refusal. Each table row pairs an answer with its expected outcome, and its
 * name goes into the failure trace. Most rows depend on one difference from a good answer, such as
 * a status, a type, one byte or one character, so a failing row points at one rule. No network,
 * clock or shared state is involved, so rows can be added or moved freely.
 */
#include "QELClassicAccount/Speech/ClassicSpeakProblem.h"
#include "QELClassicAccount/Speech/ClassicSpeakVoices.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qel {
namespace {

namespace speaking = ClassicSpeaking;
using Speak = ClassicSpeakProblem;
using SpeakReason = Speak::Reason;

// An empty type leaves the content-type header out altogether instead of storing an empty one; the
// "no type" row relies on that. The type is stored exactly as given, so the blanks and capitals in
// a row reach the code under test.
ClassicSpeechAnswer answerOf(int status, std::string type, std::string body) {
    ClassicSpeechAnswer answer;
    answer.status = status;
    if (!type.empty()) answer.headers["content-type"] = {std::move(type)};
    answer.body = bytesOf(body);
    return answer;
}

// Holds either outcome of a read, so that one EXPECT_EQ can compare a result with a result, a
// problem with a problem, and fail when one stands where the other was expected.
template <class T>
using Read = std::variant<T, Speak>;

// Turns a thrown ClassicSpeakProblem into a value. Another kind of exception is not caught here
// and fails the test, so a parser error that escapes untranslated does not pass for a refusal.
template <class F>
auto attempt(F read) -> Read<decltype(read())> {
    try {
        return read();
    } catch (const Speak& problem) {
        return problem;
    }
}

// Sets the two required members and leaves the others at their defaults. A row that expects such a
// voice therefore also checks that bad or missing labels left those defaults in place.
ClassicSpeakVoice voice(std::string id, std::string name) {
    ClassicSpeakVoice v;
    v.id = std::move(id);
    v.name = std::move(name);
    return v;
}

// Joins raw JSON texts without checking them, so a row can pass elements that are no voices at
// all. The extra text lands after the array but inside the object and must bring its own comma: an
// extra of ,"x":1 with no elements gives {"voices":[],"x":1}.
std::string list(const std::vector<std::string>& elements, std::string extra = "") {
    std::string out = R"({"voices":[)";
    for (std::size_t i = 0; i < elements.size(); ++i) out += (i ? "," : "") + elements[i];
    return out + "]" + extra + "}";
}

TEST(SpeechVoices, Lists) {
    // The expected form of the "every field" row. The name has no blanks here, while the row sends
    // it with a leading space and a trailing newline, so trimming is checked too; the unknown
    // member x must be ignored.
    ClassicSpeakVoice full = voice("ru-anna", "Анна");
    full.gender = "женский";
    full.engine = "espeak";
    full.commercial = false;
    full.avatar = "/tts/v1/avatars/anna.WEBP";
    full.hint = "спокойный";
    std::vector<std::string> many;
    // The ids v0 to v64 all differ, so this list is refused for its length and not thinned out as
    // duplicates.
    for (int i = 0; i < 65; ++i) many.push_back(R"({"id":"v)" + std::to_string(i) + R"(","name":"n"})");
    std::vector<std::string> credits;
    for (int i = 0; i < 17; ++i) credits.push_back("\"line " + std::to_string(i) + "\"");
    std::vector<std::string> sixteen;
    for (int i = 0; i < 16; ++i) sixteen.push_back("line " + std::to_string(i));
    const auto voicesOf = [](std::vector<ClassicSpeakVoice> v, std::vector<std::string> a = {}) {
        return Read<ClassicSpeakVoices>(ClassicSpeakVoices{std::move(v), std::move(a)});
    };
    const auto refused = [](Speak problem) { return Read<ClassicSpeakVoices>(problem); };
    const std::string json = "application/json";
    struct Case {
        const char* name;
        ClassicSpeechAnswer answer;
        Read<ClassicSpeakVoices> expected;
    };
    // Two kinds of fault are kept apart. A wrong status, type or outer shape, or too many voices,
    // refuses the whole answer; a faulty element, label or credit line costs just itself. The 302
    // row carries a good type and body, so the status must decide before the content does.
    const std::vector<Case> cases = {
        {"redirect", answerOf(302, json, list({})), refused(Speak::redirect(302))},
        {"status", answerOf(404, json, "{}"), refused(Speak::status(404))},
        {"capital type with a charset", answerOf(200, " Application/JSON ; charset=utf-8", list({})), voicesOf({})},
        {"other type", answerOf(200, "text/plain", list({})), refused(Speak(SpeakReason::badAnswer))},
        {"no type", answerOf(200, "", list({})), refused(Speak(SpeakReason::badAnswer))},
        {"not JSON", answerOf(200, json, "{"), refused(Speak(SpeakReason::badAnswer))},
        {"voices missing", answerOf(200, json, "{}"), refused(Speak(SpeakReason::badAnswer))},
        {"voices not an array", answerOf(200, json, R"({"voices":{}})"), refused(Speak(SpeakReason::badAnswer))},
        {"65 voices", answerOf(200, json, list(many)), refused(Speak(SpeakReason::badAnswer))},
        {"blanks around the body", answerOf(200, json, "\r\n " + list({}) + " \t\n"), voicesOf({})},
        {"every field",
         answerOf(200, json, list({R"({"id":"ru-anna","name":" Анна\n","gender":"женский","engine":"espeak",)"
                                   R"("commercial":false,"avatar":"/tts/v1/avatars/anna.WEBP","hint":"спокойный","x":1})"})),
         voicesOf({full})},
        {"same id twice keeps the first",
         answerOf(200, json, list({R"({"id":"a","name":"first"})", R"({"id":"a","name":"second"})"})),
         voicesOf({voice("a", "first")})},
        {"bad elements are skipped",
         answerOf(200, json, list({R"({"id":"nameless"})", R"({"id":"Upper","name":"x"})", R"({"id":"b","name":"\u200b "})",
                                   R"("text")", R"({"id":"c","name":"kept"})"})),
         voicesOf({voice("c", "kept")})},
        {"a name of 65 characters is skipped, 64 kept",
         answerOf(200, json, list({R"({"id":"a","name":")" + std::string(65, 'n') + "\"}",
                                   R"({"id":"b","name":")" + std::string(64, 'n') + "\"}"})),
         voicesOf({voice("b", std::string(64, 'n'))})},
        {"commercial unless false",
         answerOf(200, json, list({R"({"id":"a","name":"a","commercial":"no"})", R"({"id":"b","name":"b","commercial":true})"})),
         voicesOf({voice("a", "a"), voice("b", "b")})},
        {"long or empty labels become none",
         answerOf(200, json, list({R"({"id":"a","name":"a","gender":")" + std::string(33, 'g') + R"(","engine":"","hint":5})"})),
         voicesOf({voice("a", "a")})},
        {"credits: first 16 strings, numbers passed over",
         answerOf(200, json, list({}, R"(,"attribution":[1,)" + [&] {
                                           std::string s;
                                           for (std::size_t i = 0; i < credits.size(); ++i) s += (i ? "," : "") + credits[i];
                                           return s;
                                       }() + "]")),
         voicesOf({}, sixteen)},
        {"a credit line of 201 characters is dropped",
         answerOf(200, json, list({}, R"(,"attribution":[")" + std::string(201, 'c') + R"(",")" + std::string(200, 'c') + "\"]")),
         voicesOf({}, {std::string(200, 'c')})},
        {"characters, not scalars: a flag counts once",
         answerOf(200, json, list({R"({"id":"a","name":")" + [] {
                                       // Each flag is two scalars and eight UTF-8 bytes, so 64
                                       // flags make 128 scalars and 512 bytes. The name is kept,
                                       // which holds only if the limit of 64 counts characters as
                                       // a reader sees them.
                                       std::string s;
                                       for (int i = 0; i < 64; ++i) s += "\U0001F1F7\U0001F1FA";
                                       return s;
                                   }() + "\"}"})),
         voicesOf({voice("a", [] {
             std::string s;
             for (int i = 0; i < 64; ++i) s += "\U0001F1F7\U0001F1FA";
             return s;
         }())})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(attempt([&] { return speaking::voices(c.answer); }), c.expected);
    }
}

TEST(SpeechVoices, AvatarPaths) {
    // The folder must match in case, while the file ending may be in capitals. The last two rows
    // mark the length limit: 16 characters of folder, 108 letters and 4 of ending make 128 and
    // pass; one letter more makes 129 and fails.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"/tts/v1/avatars/anna.WEBP", true},    {"/tts/v1/avatars/a-b_c.1.png", true},
        {"/tts/v1/other/anna.png", false},      {"/TTS/v1/avatars/anna.png", false},
        {"/tts/v1/avatars/anna.jpg", false},    {"/tts/v1/avatars/.anna.png", false},
        {"/tts/v1/avatars/an..na.png", false},  {"/tts/v1/avatars/.png", false},
        {"/tts/v1/avatars/a/b.png", false},     {"/tts/v1/avatars/a b.png", false},
        {"/tts/v1/avatars/" + std::string(108, 'a') + ".png", true},
        {"/tts/v1/avatars/" + std::string(109, 'a') + ".png", false},
    };
    for (const auto& [path, valid] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(speaking::validAvatarPath(path), valid);
    }
}

TEST(SpeechVoices, AvatarsAndAudio) {
    const std::string png = "\x89PNG\r\n\x1A\n....";
    // The length is given because the text contains zero bytes; without it the string would end
    // after the fifth byte.
    const std::string webp("RIFF\x04\x00\x00\x00WEBP", 12);
    const Speak bad(SpeakReason::badAnswer);
    struct Case {
        const char* name;
        bool isAudio;
        ClassicSpeechAnswer answer;
        // No refusal means that the call must return the body of the answer unchanged.
        std::optional<Speak> refusal;
    };
    // Type and leading bytes must agree, so a good WebP body under a PNG type is refused. In the
    // misplaced row the mark starts at byte 7 instead of 8, though the length is still 12. The
    // limits are tried on both sides: 524288 bytes pass for an avatar and 524289 fail; audio
    // passes with 12 + 33 = 45 bytes and fails with 44.
    const std::vector<Case> cases = {
        {"png", false, answerOf(200, "image/png", png), std::nullopt},
        {"webp", false, answerOf(200, "Image/WebP", webp), std::nullopt},
        {"webp of 11 bytes", false, answerOf(200, "image/webp", webp.substr(0, 11)), bad},
        {"WEBP misplaced", false, answerOf(200, "image/webp", std::string("RIFF\x04\x00\x00WEBP\x00", 12)), bad},
        {"png type, webp body", false, answerOf(200, "image/png", webp), bad},
        {"jpeg", false, answerOf(200, "image/jpeg", png), bad},
        {"empty", false, answerOf(200, "image/png", ""), bad},
        {"png over the limit", false, answerOf(200, "image/png", png + std::string(524288 - png.size() + 1, 'x')), bad},
        {"png at the limit", false, answerOf(200, "image/png", png + std::string(524288 - png.size(), 'x')), std::nullopt},
        {"avatar 404", false, answerOf(404, "image/png", png), Speak::status(404)},
        {"audio of 45 bytes", true, answerOf(200, "audio/wav", "RIFF\x01\x02\x03\x04WAVE" + std::string(33, 'x')), std::nullopt},
        {"audio of 44 bytes", true, answerOf(200, "audio/wav", "RIFF\x01\x02\x03\x04WAVE" + std::string(32, 'x')), bad},
        {"audio/x-wav", true, answerOf(200, "audio/x-wav", "RIFF....WAVE" + std::string(33, 'x')), std::nullopt},
        {"audio/wave", true, answerOf(200, "audio/wave", "RIFF....WAVE" + std::string(33, 'x')), std::nullopt},
        {"audio/vnd.wave", true, answerOf(200, "audio/vnd.wave;codec=1", "RIFF....WAVE" + std::string(33, 'x')), std::nullopt},
        {"audio/mpeg", true, answerOf(200, "audio/mpeg", "RIFF....WAVE" + std::string(33, 'x')), bad},
        {"no WAVE", true, answerOf(200, "audio/wav", "RIFF....WAVX" + std::string(33, 'x')), bad},
        {"audio redirect", true, answerOf(399, "audio/wav", ""), Speak::redirect(399)},
        {"audio 300", true, answerOf(300, "audio/wav", ""), Speak::redirect(300)},
        {"audio 400", true, answerOf(400, "audio/wav", ""), Speak::status(400)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read<Bytes> got =
            attempt([&] { return c.isAudio ? speaking::audio(c.answer) : speaking::avatar(c.answer); });
        if (c.refusal) EXPECT_EQ(got, Read<Bytes>(*c.refusal));
        else EXPECT_EQ(got, Read<Bytes>(c.answer.body));
    }
}

}  // namespace
}  // namespace qel
