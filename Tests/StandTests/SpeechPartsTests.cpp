// The speech host's pure parts: its request heads, its reading of uploaded
// recordings and the one-time tickets of the speech party.

#include "Hub.h"
#include "Speech/SpeechDesk.h"
#include "Speech/SpeechRequest.h"
#include "Speech/SpeechWav.h"
#include "StandOptions.h"
#include "StandState.h"
#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <algorithm>
#include <cctype>

namespace qel::stand {
namespace {

TEST(SpeechRequestTest, RefusesHeadsOutsideItsForm) {
    struct Case {
        const char* name;
        std::string head;
        int refusal;
    };
    // A refusal of 0 means the head was accepted. The text before the x's in the last two cases is
    // 19 bytes long, so they make heads of exactly 16384 bytes, which pass, and 16385 bytes, which
    // get 431. HTTP/1.0 is well formed but not spoken and gets 505, while HTTP/2 without a minor
    // number counts as malformed.
    const Case cases[] = {
        {"good", "GET /tts/v1/voices HTTP/1.1\r\nHost: localhost", 0},
        {"no fields", "GET / HTTP/1.1", 0},
        {"two spaces", "GET  / HTTP/1.1", 400},
        {"relative target", "GET tts HTTP/1.1", 400},
        {"control in target", std::string("GET /a\x01 HTTP/1.1"), 400},
        {"HTTP/1.0", "GET / HTTP/1.0", 505},
        {"HTTP/2", "GET / HTTP/2", 400},
        {"no colon", "GET / HTTP/1.1\r\nHost localhost", 400},
        {"empty name", "GET / HTTP/1.1\r\n: x", 400},
        {"space in name", "GET / HTTP/1.1\r\nHo st: x", 400},
        {"bare LF in value", "GET / HTTP/1.1\r\nHost: a\nb", 400},
        {"tab in value", "GET / HTTP/1.1\r\nX: a\tb", 0},
        {"16 KiB", "GET / HTTP/1.1\r\nX: " + std::string(16384 - 19, 'x'), 0},
        {"past 16 KiB", "GET / HTTP/1.1\r\nX: " + std::string(16384 - 18, 'x'), 431},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseRequestHead(c.head).refusal, c.refusal);
    }
}

TEST(SpeechRequestTest, ReadsLengthsTicketsAndHosts) {
    // Field names and the bearer scheme match in any case, blanks around a value are dropped, and
    // the length is read as decimal despite its leading zeros: 0017 is 17, not octal 15.
    const auto parsed = parseRequestHead(
        "POST /tts/v1/speak HTTP/1.1\r\nHOST:  localhost:443 \r\nauthorization: bearer kt1.a.b\r\nContent-Length: 0017");
    // Stops here on a refusal, since the checks below need a parsed request.
    ASSERT_EQ(parsed.refusal, 0);
    EXPECT_EQ(parsed.request.method, "POST");
    EXPECT_EQ(parsed.request.target, "/tts/v1/speak");
    EXPECT_EQ(parsed.request.header("host"), "localhost:443");
    EXPECT_EQ(parsed.request.bearer(), "kt1.a.b");
    EXPECT_EQ(parsed.request.contentLength(), 17);

    // No value means the field is absent; -1 means it is there but cannot be used.
    struct Length {
        const char* fields;
        std::optional<long long> length;
    };
    // Repeating the field is refused even when both values agree, and so is a number of 16 digits
    // although it would fit a long long. 9600044 is the size of the longest accepted recording:
    // 300 s of 16000 two-byte samples plus a 44-byte header.
    for (const Length& c : {Length{"", std::nullopt}, Length{"Content-Length: 12\r\nContent-Length: 12", -1},
                            Length{"Content-Length: -1", -1}, Length{"Content-Length: 1e3", -1},
                            Length{"Content-Length: 1234567890123456", -1}, Length{"Content-Length: 9600044", 9600044}}) {
        SCOPED_TRACE(c.fields);
        EXPECT_EQ(parseRequestHead(std::string("POST / HTTP/1.1\r\n") + c.fields).request.contentLength(), c.length);
    }
    // A scheme with nothing after it is no ticket, with or without the blank.
    for (const char* field : {"Authorization: Basic a", "Authorization: Bearer ", "Authorization: Bearer"}) {
        SCOPED_TRACE(field);
        EXPECT_FALSE(parseRequestHead(std::string("GET / HTTP/1.1\r\n") + field).request.bearer());
    }

    // The name must match as a whole but in any case. The port may be left out here, where it is
    // 443, the default of HTTPS; if given it must be the same.
    const std::vector<std::string> names{"localhost", "127.0.0.1"};
    EXPECT_TRUE(hostMatches("localhost", names, 443));
    EXPECT_TRUE(hostMatches("LocalHost:443", names, 443));
    EXPECT_TRUE(hostMatches("127.0.0.1", names, 443));
    EXPECT_FALSE(hostMatches("localhost:444", names, 443));
    EXPECT_FALSE(hostMatches("localhost.evil", names, 443));
    EXPECT_FALSE(hostMatches("", names, 443));
}

// Builds a WAV file byte by byte instead of through wavOf, so the reader is not tested only
// against its own counterpart. The header takes 44 bytes: the RIFF size is at offset 4, the format
// chunk at 12, the byte rate at 28, the data chunk at 36, its size at 40 and the samples from 44.
// The tests below patch these offsets.
std::string wav(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits, std::uint32_t samples) {
    // WAV numbers are little-endian: 0x12345678 is written as 78 56 34 12.
    auto put32 = [](std::string& out, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    auto put16 = [](std::string& out, std::uint16_t v) {
        out.push_back(static_cast<char>(v & 0xFF));
        out.push_back(static_cast<char>(v >> 8));
    };
    // 800 mono samples of 16 bits make 1600 bytes.
    const std::uint32_t data = samples * channels * bits / 8;
    std::string out = "RIFF";
    // The RIFF size leaves out its own first 8 bytes, hence 36 and not 44: with 1600 bytes of data
    // it is 1636.
    put32(out, 36 + data);
    out += "WAVEfmt ";
    put32(out, 16);
    put16(out, 1);
    put16(out, channels);
    put32(out, rate);
    put32(out, rate * channels * bits / 8);
    put16(out, static_cast<std::uint16_t>(channels * bits / 8));
    put16(out, bits);
    out += "data";
    put32(out, data);
    // Equal bytes of 1 make every 16-bit sample 0x0101, which the test checks on the first one.
    out.append(data, '\x01');
    return out;
}

TEST(SpeechWavTest, TakesOnly16kMono16BitPcmThatHoldsTogether) {
    using Verdict = SpeechRecording::Verdict;
    const std::string good = wav(16000, 1, 16, 800);
    std::string withList = good;
    // A LIST chunk of odd size (padded) before the data chunk.
    withList.insert(36, std::string("LIST\x03\0\0\0abc\0", 12));
    // The inserted chunk adds 4 bytes of name, 4 of size, 3 of content and 1 of padding. Patching
    // the low byte is enough, as 1636 has 100 there and 112 does not carry.
    withList[4] = static_cast<char>(withList[4] + 12);
    std::string shortData = good;
    shortData[40] = static_cast<char>(shortData[40] + 2);  // data promises a sample more
    // The RIFF size is raised along with the data size so that the two agree with each other; only
    // the file itself is too short. The case below cuts off one more sample.
    shortData[4] = static_cast<char>(shortData[4] + 2);
    // File, data size and RIFF size all grow by one byte and still agree, so the odd length is the
    // only thing wrong.
    std::string oddData = good + "\x01";
    oddData[40] = static_cast<char>(oddData[40] + 1);
    oddData[4] = static_cast<char>(oddData[4] + 1);
    std::string riffTooLong = good;
    riffTooLong[4] = static_cast<char>(riffTooLong[4] + 1);
    std::string badRate = good;
    // The byte rate 32000 is 0x7D00, stored as 00 7D 00 00 from offset 28. Clearing the second
    // byte turns it into 0.
    badRate[29] = 0;  // a byte rate that does not fit the format
    // Swaps the two chunks behind the 12-byte RIFF header. All sizes stay right and only the order
    // is wrong.
    std::string dataFirst = good.substr(0, 12) + good.substr(36) + good.substr(12, 24);
    struct Case {
        const char* name;
        std::string file;
        Verdict verdict;
    };
    // A sound file in another format is notVoice, while the right format with parts that
    // contradict each other is damaged. The length limit is inclusive: 300 s are 4800000 samples
    // and pass, one more is tooLong.
    const Case cases[] = {
        {"good", good, Verdict::good},
        {"with a padded LIST chunk", withList, Verdict::good},
        {"empty", "", Verdict::notVoice},
        {"not RIFF", "RIFX" + good.substr(4), Verdict::notVoice},
        {"8 kHz", wav(8000, 1, 16, 800), Verdict::notVoice},
        {"48 kHz", wav(48000, 1, 16, 800), Verdict::notVoice},
        {"stereo", wav(16000, 2, 16, 800), Verdict::notVoice},
        {"8-bit", wav(16000, 1, 8, 800), Verdict::notVoice},
        {"data past the end", shortData.substr(0, shortData.size() - 2), Verdict::damaged},
        {"half a sample", oddData, Verdict::damaged},
        {"RIFF size past the end", riffTooLong, Verdict::damaged},
        {"byte rate wrong", badRate, Verdict::damaged},
        {"data before format", dataFirst, Verdict::damaged},
        {"header only, no data chunk", good.substr(0, 36).replace(4, 1, 1, '\x1c'), Verdict::damaged},
        {"300 s", wav(16000, 1, 16, 16000 * 300), Verdict::good},
        {"300 s and a sample", wav(16000, 1, 16, 16000 * 300 + 1), Verdict::tooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SpeechRecording r = readRecording(c.file);
        EXPECT_EQ(r.verdict, c.verdict);
        if (c.verdict == Verdict::good) {
            // Two bytes per sample after the 44-byte header. The LIST case is recognised by being
            // 12 bytes longer than the good file, and those 12 are taken off too: (1656 - 44 - 12)
            // / 2 is 800.
            EXPECT_EQ(r.samples.size(), (c.file.size() - 44 - (c.file.size() - good.size() == 12 ? 12 : 0)) / 2);
            EXPECT_EQ(r.samples.front(), 0x0101);
        }
    }
    // What the host speaks reads back as it was written.
    const std::vector<std::int16_t> samples{0, -1, 32767, -32768, 12};
    // The samples include both ends of the 16-bit range and -1, so a lost sign or a clipped value
    // would show.
    const SpeechRecording back = readRecording(wavOf(samples, 16000));
    EXPECT_EQ(back.verdict, Verdict::good);
    EXPECT_EQ(back.samples, samples);
}

TEST(SpeechOptionsTest, ReadsTheSpeechHostsOptions) {
    // Speech stays off unless --speech-listen is given.
    const StandOptions none = parseOptions({"--state", "s"});
    EXPECT_FALSE(none.speech);
    EXPECT_EQ(none.speechKey, 0);
    // Keys are named by ordinal words but kept as an index from 0, so "third" becomes 2.
    const StandOptions o = parseOptions(
        {"--state", "s", "--speech-listen", "[::1]:443", "--speech-key", "third", "--speech-grammar", "digits.gram"});
    EXPECT_TRUE(o.speech);
    EXPECT_EQ(o.speechHost, "::1");
    EXPECT_EQ(o.speechPort, 443);
    EXPECT_EQ(o.speechKey, 2);
    EXPECT_EQ(o.speechGrammar, "digits.gram");
    EXPECT_EQ(parseOptions({"--state", "s", "--speech-key", "second"}).speechKey, 1);
    // A listen address needs both a host and a port of at most 65535. The last list ends where the
    // option's value should follow.
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"--speech-listen", "443"}, {"--speech-listen", "h:65536"}, {"--speech-key", "fourth"},
             {"--speech-grammar", ""}, {"--speech-listen"}}) {
        // The list without a value has one element, so the second is read only if it is there.
        SCOPED_TRACE(bad.front() + " " + (bad.size() > 1 ? bad[1] : ""));
        std::vector<std::string> line{"--state", "s"};
        line.insert(line.end(), bad.begin(), bad.end());
        EXPECT_THROW(parseOptions(line), UsageError);
    }
}

class SpeechDeskTest : public ::testing::Test {
protected:
    // The state opens its database inside the temporary directory and the hub refers to the state,
    // so the members must stay declared in this order. Joining the desk waits for the constructor
    // body, when the desk, declared last, exists.
    SpeechDeskTest() : state(directory.path() / "stand.sqlite"), hub(io.get_executor(), state) {
        options.testMode = true;
        hub.join(desk);
    }

    TempDirectory directory;
    asio::io_context io;
    StandState state;
    Hub hub;
    StandOptions options;
    std::int64_t now = 1'000'000;
    // The desk asks this clock for the time in milliseconds, so a test lets time pass by adding to
    // now instead of sleeping.
    SpeechDesk desk{options, [this] { return now; }};
};

TEST_F(SpeechDeskTest, ATicketWorksOnceForItsKindUntilItExpires) {
    const std::string speak = desk.issue("speak");
    EXPECT_EQ(speak.substr(0, 4), "kt1.");
    // One dot closes the prefix and the other divides the rest into two parts; the checks on the
    // dots below make sure that neither part is empty.
    EXPECT_EQ(std::count(speak.begin(), speak.end(), '.'), 2);
    // Both ticket forms of the clients: letters, digits, "-" and "_" around the dots.
    EXPECT_TRUE(std::all_of(speak.begin() + 4, speak.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_' || c == '.';
    }));
    EXPECT_NE(speak.find('.', 4), 4u);
    EXPECT_NE(speak.back(), '.');
    EXPECT_TRUE(desk.redeem(speak, "speak"));
    // The first redemption used the ticket up.
    EXPECT_FALSE(desk.redeem(speak, "speak"));

    // Shown for the wrong kind, it is spent all the same.
    const std::string heard = desk.issue("transcribe");
    EXPECT_FALSE(desk.redeem(heard, "speak"));
    EXPECT_FALSE(desk.redeem(heard, "transcribe"));

    const std::string late = desk.issue("transcribe");
    // One millisecond before its life is over a ticket is still good.
    now += SpeechDesk::ticketLifeMS - 1;
    const std::string fresh = desk.issue("transcribe");
    EXPECT_TRUE(desk.redeem(late, "transcribe"));
    now += 1;
    const std::string expiring = desk.issue("speak");
    // Exactly one full life after issue it is refused, so the last good moment is ticketLifeMS -
    // 1.
    now += SpeechDesk::ticketLifeMS;
    EXPECT_FALSE(desk.redeem(expiring, "speak"));
    // Two tickets must never be the same text, whatever their kinds.
    EXPECT_TRUE(desk.issue("speak") != fresh);
    EXPECT_FALSE(desk.redeem("", "speak"));
    EXPECT_FALSE(desk.redeem("kt1.made.up", "speak"));
}

TEST_F(SpeechDeskTest, ScriptedFaultsComeOldestFirstEachForItsCount) {
    // Calls the desk's handler directly, without a connection or a body, and returns the answer as
    // the bytes of its line.
    auto script = [this](nlohmann::json header) {
        const std::string op = "test_speech_fault";
        const std::optional<std::string> body;
        const std::shared_ptr<Link> from;
        return desk.testFault(Call{1, op, header, body, from, hub}).bytes;
    };
    // The u suffix makes nlohmann store an unsigned number, the type its parser also gives to a
    // non-negative integer read from text.
    EXPECT_EQ(script({{"fault", "busy"}, {"count", 2u}}), "{\"i\":1,\"ok\":true}\n");
    // Without a count the fault is meant to happen once, as the order below confirms.
    EXPECT_EQ(script({{"fault", "silent"}}), "{\"i\":1,\"ok\":true}\n");
    // An unknown fault, a missing one and counts of 0 and 1001 are all refused.
    for (const nlohmann::json& bad : {nlohmann::json{{"fault", "nonsense"}}, nlohmann::json{{"fault", "busy"}, {"count", 0u}},
                                      nlohmann::json{{"fault", "busy"}, {"count", 1001u}}, nlohmann::json{{"count", 1u}}}) {
        SCOPED_TRACE(bad.dump());
        EXPECT_NE(script(bad).find("invalid_request"), std::string::npos);
    }
    // Two busy, one silent, then none: this also shows that the refused scripts left nothing in
    // the queue.
    EXPECT_EQ(desk.nextFault(), SpeechFault::busy);
    EXPECT_EQ(desk.nextFault(), SpeechFault::busy);
    EXPECT_EQ(desk.nextFault(), SpeechFault::silent);
    EXPECT_EQ(desk.nextFault(), SpeechFault::none);
    EXPECT_EQ(speechFaultNamed("busy"), SpeechFault::busy);
    EXPECT_EQ(speechFaultNamed("refuse_after_slice"), SpeechFault::refuseAfterSlice);
    // An unknown name gives none, the same value that nextFault returns when nothing is scripted.
    EXPECT_EQ(speechFaultNamed("nonsense"), SpeechFault::none);
}

}  // namespace
}  // namespace qel::stand
