// The speech host of the app's environment, and the live desks built on it.

#include "QELChatUI/Desks/ClassicLiveDesks.h"
#include "QELChatUI/Model/ClassicClientRuntime.h"
#include "QELChatUI/Model/ClassicSpeechSetting.h"
#include "QELChatUI/Speech/ClassicSpeakDesk.h"
#include "QELChatUI/Speech/ClassicSpeechDesk.h"

#include "QtWait.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qel {
namespace {

// The Base64 of 32 bytes (sha256 of nothing, any value of the right form).
const std::string pinA = "sha256/47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=";
const std::string pinB = "sha256/ypeBEsobvcr6wjGzmiPcTaeG7/gUfE5yuYB3ha/uSLs=";
// A well-formed pair for the rows that break some other field, so that a refusal there cannot come
// from the pins.
const std::string both = pinA + "," + pinB;

// Each row gives a set of variables and the setting expected from them, or nullopt where the whole
// setting is refused. The variables come from the row's map through a lookup function, so the real
// process environment plays no part in what the lookup returns.
TEST(SpeechSetting, ReadsTheHostPortAndPins) {
    using Env = std::map<std::string, std::string>;
    struct Case {
        const char* name;
        // A key left out means an unset variable, which differs from an empty value: without
        // QEL_SPEECH_PORT the port is 443, while "" is refused.
        Env env;
        std::optional<ClassicSpeechHost> expected;
    };
    // Accepted rows come first. Pins are split at commas, trimmed, and blank items dropped;
    // exactly two must remain. So " A ,, B ," gives A and B, while "A,," leaves one and is
    // refused. One malformed pin refuses the pair: substr(7) cuts off "sha256/", and the 44
    // asterisks have a digest's length but are not Base64. Ports 0 and 65536 fall just outside the
    // accepted range.
    const Case cases[] = {
        {"all three", {{"QEL_SPEECH_HOST", "localhost"}, {"QEL_SPEECH_PORT", "8443"}, {"QEL_SPEECH_PINS", pinA + "," + pinB}},
         ClassicSpeechHost{"localhost", 8443, {pinA, pinB}}},
        {"port unset is 443", {{"QEL_SPEECH_HOST", "speech.example"}, {"QEL_SPEECH_PINS", pinA + "," + pinB}},
         ClassicSpeechHost{"speech.example", 443, {pinA, pinB}}},
        {"space and empty items", {{"QEL_SPEECH_HOST", "h"}, {"QEL_SPEECH_PINS", " " + pinA + " ,, " + pinB + ","}},
         ClassicSpeechHost{"h", 443, {pinA, pinB}}},
        {"largest port", {{"QEL_SPEECH_HOST", "h"}, {"QEL_SPEECH_PORT", "65535"}, {"QEL_SPEECH_PINS", pinA + "," + pinB}},
         ClassicSpeechHost{"h", 65535, {pinA, pinB}}},
        {"one pin", {{"QEL_SPEECH_HOST", "h"}, {"QEL_SPEECH_PINS", pinA}}, std::nullopt},
        {"one pin and empty items", {{"QEL_SPEECH_HOST", "h"}, {"QEL_SPEECH_PINS", pinA + ",,"}}, std::nullopt},
        {"three pins", {{"QEL_SPEECH_HOST", "h"}, {"QEL_SPEECH_PINS", pinA + "," + pinB + "," + pinA}}, std::nullopt},
        {"no host", {{"QEL_SPEECH_PINS", both}}, std::nullopt},
        {"empty host", {{"QEL_SPEECH_HOST", ""}, {"QEL_SPEECH_PINS", both}}, std::nullopt},
        {"host with space", {{"QEL_SPEECH_HOST", "a b "}, {"QEL_SPEECH_PINS", both}}, std::nullopt},
        {"no pins", {{"QEL_SPEECH_HOST", "h"}}, std::nullopt},
        {"only commas", {{"QEL_SPEECH_HOST", "h"}, {"QEL_SPEECH_PINS", ", ,"}}, std::nullopt},
        {"pin without prefix", {{"QEL_SPEECH_HOST", "h"}, {"QEL_SPEECH_PINS", pinA.substr(7) + "," + pinB}}, std::nullopt},
        {"short digest", {{"QEL_SPEECH_HOST", "h"}, {"QEL_SPEECH_PINS", "sha256/AAAA," + pinB}}, std::nullopt},
        {"one bad pin of two", {{"QEL_SPEECH_HOST", "h"}, {"QEL_SPEECH_PINS", pinA + ",sha256/" + std::string(44, '*')}},
         std::nullopt},
        {"port zero", {{"QEL_SPEECH_HOST", "h"}, {"QEL_SPEECH_PORT", "0"}, {"QEL_SPEECH_PINS", both}}, std::nullopt},
        {"port too large", {{"QEL_SPEECH_HOST", "h"}, {"QEL_SPEECH_PORT", "65536"}, {"QEL_SPEECH_PINS", both}},
         std::nullopt},
        {"port with sign", {{"QEL_SPEECH_HOST", "h"}, {"QEL_SPEECH_PORT", "+443"}, {"QEL_SPEECH_PINS", both}},
         std::nullopt},
        {"empty port", {{"QEL_SPEECH_HOST", "h"}, {"QEL_SPEECH_PORT", ""}, {"QEL_SPEECH_PINS", both}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ClassicSpeechHost> read =
            ClassicSpeechSetting::read([&](const char* name) -> std::optional<std::string> {
                auto found = c.env.find(name);
                if (found == c.env.end()) return std::nullopt;
                return found->second;
            });
        // Must stay an ASSERT: the comparisons below dereference both optionals, and this line
        // ensures that they are filled or empty together.
        ASSERT_EQ(read.has_value(), c.expected.has_value());
        if (!read) continue;
        EXPECT_EQ(read->host, c.expected->host);
        EXPECT_EQ(read->port, c.expected->port);
        EXPECT_EQ(read->pins, c.expected->pins);
    }
}

TEST(LiveSpeechDesks, AreTheScreensDesksAndWithoutAHostOfferNoVoices) {
    // Declared before the desks that use its executor, so it is destroyed after them.
    auto runtime = std::make_shared<ClassicClientRuntime>();
    ClassicLiveDesks desks(runtime->executor());
    auto audio = std::make_shared<ClassicAudioUse>();
    const std::shared_ptr<ClassicSpeechDesk> speech = desks.makeSpeech(audio);
    const std::shared_ptr<ClassicSpeakDesk> speak = desks.makeSpeak(audio);
    // The factory returns interface pointers; the casts check that the concrete desks from the
    // voice namespace are behind them.
    ASSERT_NE(dynamic_cast<voice::ClassicSpeechDesk*>(speech.get()), nullptr);
    auto* reading = dynamic_cast<voice::ClassicSpeakDesk*>(speak.get());
    ASSERT_NE(reading, nullptr);
    // Only the presence of the load and save hooks is checked; neither is called here, so no
    // settings are touched by these two lines.
    EXPECT_TRUE(reading->choice().load) << "the app's settings file keeps the chosen voice";
    EXPECT_TRUE(reading->choice().save);

    reading->loadVoices(true);
    // The list is read straight after this, so the failure has to arrive while these events are
    // processed.
    test::drainEvents();
    // The test sets no speech host itself and relies on its process having none.
    EXPECT_EQ(reading->list().kind, voice::ClassicSpeakDesk::ListState::Kind::failed);
    EXPECT_EQ(reading->list().text, "Озвучка пока недоступна.");
}

}  // namespace
}  // namespace qel
