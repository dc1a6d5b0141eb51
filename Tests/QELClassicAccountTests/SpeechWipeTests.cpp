// Replaces the global operator new and delete to look into freed memory, so
// it runs in a program of its own: a speech ticket, the speech host's bearer
// token, leaves no copy behind in the speaking or the transcription client,
// whether the host answers or refuses. The substitute host keeps every write
// (the request head with the ticket in it) until the watch has stopped.

#include "FreedMemory.h"
#include "SpeechTestSupport.h"

#include "QELClassicAccount/Speech/ClassicSpeakService.h"
#include "QELClassicAccount/Speech/ClassicSpeechService.h"

#include <gtest/gtest.h>

#include <string>

namespace qel {
namespace {

// Longer than any string keeps inside itself; a ticket both clients accept.
const std::string pass = "kt1.watched_speech_ticket_5d0c2f.Q2xhc3NpYy1zcGVlY2g-71ab==";

using testing::speechWave;

Bytes voice(std::size_t size) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i % 251 + 1);
    return out;
}

TEST(SpeechWipe, TheTicketLeavesNoCopyBehind) {
    struct Case {
        const char* name;
        bool speaking;
        std::string answer;
        bool answered;  // whether the call gives a result
    };
    const Case cases[] = {
        {"speech", true, testing::speechAnswer(200, "audio/wav", speechWave()), true},
        {"speech refused", true, testing::speechAnswer(503, "application/json", R"({"error":"busy"})"), false},
        {"transcription", false,
         testing::speechAnswer(200, "application/json", R"({"text":"один два","model":"GigaAM-rnnt"})"), true},
        {"transcription refused", false, testing::speechAnswer(503, "application/json", R"({"error":"busy"})"),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        asio::io_context io;
        asio::cancellation_signal signal;
        auto clock = std::make_shared<testing::SpeechClock>();
        auto transport = std::make_shared<testing::SpeechTransport>();
        transport->feed(c.answer);
        const ClassicSpeechDial dial = [transport]() -> asio::awaitable<std::shared_ptr<ChannelTransport>> {
            co_return transport;
        };
        // The caller's function hands over a fresh string, as the account does.
        const std::function<asio::awaitable<std::string>()> ticket = []() -> asio::awaitable<std::string> {
            co_return std::string(pass);
        };
        ClassicSpeakService speaking;
        speaking.host = "speech.example";
        speaking.clock = clock;
        speaking.dial = dial;
        ClassicSpeechService hearing;
        hearing.host = "speech.example";
        hearing.clock = clock;
        hearing.dial = dial;
        Bytes wav = voice(1000);
        std::shared_ptr<testing::Finished<Bytes>> spoken;
        std::shared_ptr<testing::Finished<std::string>> heard;
        {
            testing::FreedMemoryWatch watch(pass);
            if (c.speaking) {
                spoken = testing::start(io, signal, speaking.speak("привет", "ru-anna", ticket));
            } else {
                heard = testing::start(io, signal, hearing.transcribe(Secret::consume(wav), ticket, [] {}));
            }
            testing::settle(io);
            EXPECT_EQ(watch.stop(), 0u) << "the ticket left in freed memory";
        }
        if (c.speaking) {
            ASSERT_TRUE(spoken->done);
            EXPECT_EQ(spoken->value.has_value(), c.answered);
        } else {
            ASSERT_TRUE(heard->done);
            EXPECT_EQ(heard->value.has_value(), c.answered);
        }
        const std::vector<Bytes> writes = transport->writes();
        ASSERT_FALSE(writes.empty());
        EXPECT_NE(textOf(writes[0]).find("Authorization: Bearer " + pass + "\r\n"), std::string_view::npos);
    }
}

}  // namespace
}  // namespace qel
