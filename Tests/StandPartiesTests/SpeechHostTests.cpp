// The stand's speech host seen from a raw TLS client: its TLS and head
// rules, the voices and avatars, speech and recognition with their tickets
// and refusals, and every scripted fault.

#include "PartiesClient.h"
#include "SpeechWire.h"
#include "StandProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qel::testing {
namespace {

// A file that can't be opened gives an empty string, which then shows up as a wrong line count in
// the callers.
std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The newline is dropped and a final one adds no empty line: "a\nb\n" and "a\nb" both give two
// lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) out.push_back(line);
    return out;
}

// The samples and rate of a mono 16-bit WAV file.
struct Sound {
    std::uint32_t rate = 0;
    std::vector<std::int16_t> samples;
};

// Input that is not RIFF/WAVE gives rate 0 and no samples instead of failing, so the caller's own
// checks report it. The channel count and sample width are not looked at: the data is read as mono
// 16-bit.
Sound soundOf(const std::string& wav) {
    Sound sound;
    if (wav.size() < 44 || wav.compare(0, 4, "RIFF") != 0 || wav.compare(8, 4, "WAVE") != 0) return sound;
    auto le32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        // Goes from the highest byte down, as WAV numbers are little-endian: 80 3E 00 00 becomes
        // 0x3E80, 16000. The cast to unsigned char keeps a byte above 7F from being sign-extended
        // over the others.
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(wav[at + static_cast<std::size_t>(i)]);
        return v;
    };
    sound.rate = le32(24);
    // Searches for the data chunk instead of assuming offset 36, because other chunks may stand
    // between the format and the data.
    const std::size_t data = wav.find("data", 36);
    if (data == std::string::npos) return sound;
    // Takes the smaller of the length the chunk states and the bytes after its 8-byte header. With
    // the chunk at 36 in a file of 1044 bytes, at most 1000 are used, whatever the header says.
    const std::size_t size = std::min<std::size_t>(le32(data + 4), wav.size() - data - 8);
    // The test on i + 1 leaves out an odd last byte. Each pair is low byte first, and the cast
    // restores the sign: FF FF is 65535 and becomes -1.
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        sound.samples.push_back(static_cast<std::int16_t>(static_cast<unsigned char>(wav[data + 8 + i]) |
                                                          static_cast<unsigned char>(wav[data + 9 + i]) << 8));
    }
    return sound;
}

// Widens to int before abs, so -32768 counts as 32768. No samples give 0, which fails a loudness
// check.
int loudest(const std::vector<std::int16_t>& samples) {
    int peak = 0;
    for (const std::int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
    return peak;
}

// Linear resampling, enough for a recogniser to hear words.
std::vector<std::int16_t> resampled(const Sound& sound, std::uint32_t rate) {
    std::vector<std::int16_t> out;
    if (sound.samples.empty()) return out;
    // The step is how far to move in the source for each output sample: from 22050 Hz to 16000 Hz
    // it is 1.378125.
    const double step = static_cast<double>(sound.rate) / rate;
    // Stops while a following sample still exists, since each output value is mixed from samples i
    // and i + 1. At position 1.378125 that is about 62% of sample 1 and 38% of sample 2.
    for (double at = 0; at + 1 < static_cast<double>(sound.samples.size()); at += step) {
        const auto i = static_cast<std::size_t>(at);
        const double f = at - static_cast<double>(i);
        out.push_back(static_cast<std::int16_t>(std::lround(sound.samples[i] * (1 - f) + sound.samples[i + 1] * f)));
    }
    return out;
}

// The JSON library does the quoting and escaping, so this can only build well-formed bodies; the
// broken JSON case is written by hand.
std::string speakBody(const std::string& text, const std::string& voice) {
    return nlohmann::json{{"text", text}, {"voice", voice}, {"format", "wav"}}.dump();
}

// Every answer of the host: a final status, its length given (or chunked), never a content coding.
void expectPlainFraming(const SpeechWireAnswer& a) {
    // Also catches an answer that never arrived or could not be parsed, because its status stays
    // 0.
    EXPECT_GE(a.status, 200);
    EXPECT_TRUE(a.fields.count("content-encoding") == 0);
    if (a.field("transfer-encoding").empty()) {
        // The assertion leaves only this helper, not the calling test. It stops here because
        // comparing the length makes sense only when the field came exactly once.
        ASSERT_EQ(a.fields.count("content-length"), 1u) << a.raw.substr(0, 200);
        EXPECT_EQ(a.field("content-length"), std::to_string(a.body.size()));
    }
}

// One stand serves the whole suite, so faults scripted by one test would hit the next if they were
// not used up. Tickets and faults are ordered over the framed channel with a short-lived
// PartiesClient, while the speech requests themselves go over raw TLS, with a new connection for
// each since the host answers once per connection.
class SpeechHostTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The port is chosen before the stand starts, because it goes on the command line and
        // every SpeechWire needs it too.
        port_ = freeLoopbackPort();
        stand_ = new StandProcess({"--test-mode", "--features", "users-1,asr-ticket-1,tts-ticket-1", "--speech-listen",
                                   "127.0.0.1:" + std::to_string(port_)});
    }
    static void TearDownTestSuite() {
        delete stand_;
        stand_ = nullptr;
    }
    // Runs after the clients that ticket() and script() made on io have been destroyed.
    void TearDown() override { settle(io); }

    // Each call draws a new ticket of the given kind, "speak" or "transcribe". The client doesn't
    // sign in first.
    std::string ticket(const std::string& kind) {
        PartiesClient c(io, *stand_);
        return member(c.ask("test_ticket", {{"kind", CanonicalValue(kind)}}).fields, "ticket");
    }
    // The count is the number of coming answers the fault spoils: with 2, the next two requests
    // get it and the third is answered normally.
    void script(const std::string& fault, std::int64_t count = 1) {
        PartiesClient c(io, *stand_);
        c.ask("test_speech_fault", {{"fault", CanonicalValue(fault)}, {"count", CanonicalValue(count)}});
    }
    SpeechWireAnswer ask(const std::string& request) {
        SpeechWire wire(port_, stand_->caPEM());
        // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a
        // function that returns one. After a failed handshake the answer comes back with status 0.
        EXPECT_TRUE(wire.handshaken());
        return wire.exchange(request);
    }
    SpeechWireAnswer voices() { return ask(speechHead("GET", "/tts/v1/voices", {"Accept: application/json"})); }
    // Content-Length counts bytes, not letters; a Cyrillic letter takes two bytes in UTF-8, so
    // body.size() is the right measure.
    SpeechWireAnswer speak(const std::string& body, const std::string& pass) {
        return ask(speechHead("POST", "/tts/v1/speak",
                              {"Authorization: Bearer " + pass, "Content-Type: application/json",
                               "Content-Length: " + std::to_string(body.size()), "Accept: audio/wav"}) +
                   body);
    }
    // An empty pass still sends the Authorization field, with nothing after "Bearer ", which is
    // how a missing ticket is tried.
    SpeechWireAnswer transcribe(const std::string& wav, const std::string& pass) {
        return ask(speechHead("POST", "/qel/v1/transcribe",
                              {"Authorization: Bearer " + pass, "Content-Type: audio/wav",
                               "Content-Length: " + std::to_string(wav.size()), "Accept: application/json"}) +
                   wav);
    }

    static inline StandProcess* stand_ = nullptr;
    static inline int port_ = 0;
    asio::io_context io;
};

TEST_F(SpeechHostTest, ServesTls13WithHttp11AndTheFirstPinnedKey) {
    SpeechWire wire(port_, stand_->caPEM());
    ASSERT_TRUE(wire.handshaken());
    EXPECT_EQ(wire.version(), "TLSv1.3");
    EXPECT_EQ(wire.protocol(), "http/1.1");
    const auto pins = lines(readText(stand_->state() / "speech-pins.txt"));
    // The file holds two pins, one per line: first the key served by default, then another key
    // that is not in use here.
    ASSERT_EQ(pins.size(), 2u);
    EXPECT_EQ(wire.pin(), pins[0]);
    EXPECT_NE(pins[0], pins[1]);
    // 51 is the 7 characters of "sha256/" and the 44 that Base64 needs for a 32-byte digest.
    EXPECT_EQ(pins[1].size(), 51u);
    // Its own key: not the framed channel's.
    EXPECT_NE(wire.pin(), stand_->pin());

    SpeechWireOptions h2;
    // ALPN lists are in wire form, each name after its length byte. Offering h2 alone leaves no
    // protocol in common, and the host must end the handshake instead of going on without one.
    h2.protocols = std::string("\x02h2", 3);
    SpeechWire other(port_, stand_->caPEM(), h2);
    EXPECT_FALSE(other.handshaken());
    SpeechWireOptions old;
    // Without --tls12-only the host must not step down to TLS 1.2, even for a client that can do
    // no better.
    old.maxVersion = TLS1_2_VERSION;
    SpeechWire older(port_, stand_->caPEM(), old);
    EXPECT_FALSE(older.handshaken());
}

TEST_F(SpeechHostTest, ListsRussianAndEnglishVoicesWithTheirPictures) {
    const auto a = voices();
    ASSERT_EQ(a.status, 200);
    expectPlainFraming(a);
    // Compares only the 16 characters of the media type, so a parameter such as a charset may
    // follow.
    EXPECT_EQ(a.field("content-type").substr(0, 16), "application/json");
    const auto list = nlohmann::json::parse(a.body);
    std::set<std::string> hints;
    ASSERT_TRUE(list["voices"].is_array());
    // Each avatar path from the list is fetched on its own connection, and its ending decides
    // which content type and leading bytes are expected.
    for (const auto& voice : list["voices"]) {
        hints.insert(voice["hint"].get<std::string>());
        const std::string path = voice["avatar"].get<std::string>();
        SCOPED_TRACE(path);
        const auto picture = ask(speechHead("GET", path, {"Accept: image/png, image/webp"}));
        ASSERT_EQ(picture.status, 200);
        expectPlainFraming(picture);
        if (path.ends_with(".png")) {
            EXPECT_EQ(picture.field("content-type"), "image/png");
            EXPECT_EQ(picture.body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        } else {
            EXPECT_EQ(picture.field("content-type"), "image/webp");
            // A WebP file is a RIFF container: the tag at 0, a size in bytes 4 to 7, then WEBP at
            // 8.
            EXPECT_EQ(picture.body.substr(0, 4), "RIFF");
            EXPECT_EQ(picture.body.substr(8, 4), "WEBP");
        }
    }
    // The set folds voices that share a hint, so this asks for at least one voice of each language
    // and allows others.
    EXPECT_TRUE(hints.count("ru") == 1 && hints.count("en") == 1);
    EXPECT_GE(list["attribution"].size(), 1u);
    // Only the table's paths: nothing named by the request reaches the disk.
    for (const std::string path : {"/tts/v1/avatars/nobody.png", "/tts/v1/avatars/../../../etc/passwd",
                                   "/tts/v1/avatars/%2e%2e/ca.key", "/tts/v1/avatars/"}) {
        SCOPED_TRACE(path);
        // The raw client sends the path exactly as written. An ordinary HTTP client might resolve
        // the ".." itself, and the host would never see it.
        const auto missing = ask(speechHead("GET", path, {}));
        EXPECT_EQ(missing.status, 404);
        expectPlainFraming(missing);
    }
}

TEST_F(SpeechHostTest, SpeaksRussianOnceForEachSpeakTicket) {
    const std::string pass = ticket("speak");
    const auto a = speak(speakBody("Привет, это проверка речи.", "espeak-ru"), pass);
    ASSERT_EQ(a.status, 200) << a.body;
    expectPlainFraming(a);
    EXPECT_EQ(a.field("content-type"), "audio/wav");
    const Sound sound = soundOf(a.body);
    EXPECT_GT(sound.rate, 8000u);
    // More samples than half the rate means more than half a second of sound: at 22050 Hz, over
    // 11025 samples. The loudness check then rules out a file of silence.
    EXPECT_GT(sound.samples.size(), sound.rate / 2);
    EXPECT_GT(loudest(sound.samples), 1000);
    // The same ticket again, or a transcription ticket, is refused.
    EXPECT_EQ(speak(speakBody("Ещё раз.", "espeak-ru"), pass).status, 401);
    // This ticket is new, so the refusal is due to its kind and not to earlier use.
    EXPECT_EQ(speak(speakBody("Ещё раз.", "espeak-ru"), ticket("transcribe")).status, 401);
}

TEST_F(SpeechHostTest, RefusesSpeechRequestsItCannotServe) {
    const std::string good = speakBody("hello", "espeak-en-us");
    struct Case {
        const char* name;
        std::string request;
        int status;
    };
    auto post = [](const std::vector<std::string>& fields, const std::string& body) {
        return speechHead("POST", "/tts/v1/speak", fields) + body;
    };
    // Draws a new ticket at each call. Tickets work once, so a shared one could turn a later case
    // into a 401 and hide the status under test.
    auto bearer = [this] { return "Authorization: Bearer " + ticket("speak"); };
    const std::string json = "Content-Type: application/json";
    auto length = [](const std::string& body) { return "Content-Length: " + std::to_string(body.size()); };
    // One byte more than 16 KiB. The 1001-letter body further down is only a little over 1 KB, so
    // its 413 comes from the length of the text and not of the body.
    const std::string big(16385, 'a');
    // The cases refer to these by index, so the order matters: unknown voice, JSON cut off, blank
    // text, 1001 letters.
    const std::string bodies[] = {speakBody("hello", "espeak-nobody"), "{\"text\":", speakBody("  ", "espeak-en-us"),
                                  speakBody(std::string(1001, 'a'), "espeak-en-us")};
    const Case cases[] = {
        {"no ticket", post({json, length(good)}, good), 401},
        {"unknown ticket", post({"Authorization: Bearer kt1.AAAA.BBBB", json, length(good)}, good), 401},
        {"no length", post({bearer(), json}, good), 411},
        {"too large", post({bearer(), json, length(big)}, big), 413},
        {"not json", post({bearer(), "Content-Type: text/plain", length(good)}, good), 415},
        {"unknown voice", post({bearer(), json, length(bodies[0])}, bodies[0]), 404},
        {"broken json", post({bearer(), json, length(bodies[1])}, bodies[1]), 400},
        {"blank text", post({bearer(), json, length(bodies[2])}, bodies[2]), 400},
        {"1001 letters", post({bearer(), json, length(bodies[3])}, bodies[3]), 413},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto a = ask(c.request);
        EXPECT_EQ(a.status, c.status);
        expectPlainFraming(a);
    }
}

TEST_F(SpeechHostTest, TranscribesEspeakSpeechAndHearsNothingInSilence) {
    const auto spoken = speak(speakBody("the weather is fine today and the sun is shining", "espeak-en-us"), ticket("speak"));
    ASSERT_EQ(spoken.status, 200);
    // The transcription side refuses other rates with 415, as the 8 kHz case shows, so the spoken
    // answer is brought to 16 kHz first.
    const auto speech = resampled(soundOf(spoken.body), 16000);
    const auto heard = transcribe(speechWav(speech, 16000), ticket("transcribe"));
    ASSERT_EQ(heard.status, 200) << heard.body;
    expectPlainFraming(heard);
    EXPECT_EQ(heard.field("content-type"), "application/json");
    const auto answer = nlohmann::json::parse(heard.body);
    // Only asks for some text, not for the exact words, so the test doesn't depend on how well the
    // recogniser hears a synthetic voice.
    EXPECT_FALSE(answer["text"].get<std::string>().empty());
    EXPECT_EQ(answer["model"].get<std::string>().substr(0, 6), "gigaam");
    EXPECT_NE(answer["model"].get<std::string>().find("pocketsphinx"), std::string::npos);

    // 16000 zero samples are one second of silence. That is a valid recording, so it must give 200
    // with empty text and not a refusal.
    const auto quiet = transcribe(speechWav(std::vector<std::int16_t>(16000, 0), 16000), ticket("transcribe"));
    ASSERT_EQ(quiet.status, 200);
    EXPECT_EQ(nlohmann::json::parse(quiet.body)["text"], "");
}

TEST_F(SpeechHostTest, RefusesRecordingsItCannotHear) {
    const std::vector<std::int16_t> second(16000, 100);
    std::string damaged = speechWav(second, 16000);
    // Byte 40 is the lowest byte of the data length. One second is 32000 bytes, 0x7D00; with 7F
    // there it reads 0x7D7F, 32127, which is 127 more than the file holds.
    damaged[40] = '\x7f';  // a data chunk longer than the file
    // The header is 44 bytes and its last 8 are the data chunk's tag and length, so 36 bytes end
    // right after the format chunk. The RIFF size leaves out its own first 8 bytes, hence 28.
    std::string noData = speechWav({}, 16000).substr(0, 36);
    noData[4] = 28;  // RIFF size of what is there: a format chunk and no data
    struct Case {
        const char* name;
        std::string wav;
        int status;
    };
    // A format the host doesn't take gives 415, while a WAV of the right format whose chunks don't
    // add up gives 422. In the float case 3 is the WAV format code for floating point.
    const Case cases[] = {
        {"not a wav", std::string(2000, 'x'), 415},
        {"8 kHz", speechWav(second, 8000), 415},
        {"stereo", speechWav(second, 16000, 2), 415},
        {"8-bit", speechWav(second, 16000, 1, 8), 415},
        {"float", speechWav(second, 16000, 1, 16, 3), 415},
        {"damaged", damaged, 422},
        {"no data", noData, 422},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets its own ticket, so a refusal can only be about the recording.
        const auto a = transcribe(c.wav, ticket("transcribe"));
        EXPECT_EQ(a.status, c.status);
        expectPlainFraming(a);
    }
    EXPECT_EQ(transcribe(speechWav(second, 16000), "").status, 401);
    EXPECT_EQ(transcribe(speechWav(second, 16000), ticket("speak")).status, 401);
    const std::string pass = ticket("transcribe");
    // The same recording passes with a new ticket and fails with it the second time, so the 401 is
    // about the ticket and not the sound.
    EXPECT_EQ(transcribe(speechWav(second, 16000), pass).status, 200);
    EXPECT_EQ(transcribe(speechWav(second, 16000), pass).status, 401);
    // No length; a length past the largest body: answered from the head alone.
    const auto noLength = ask(speechHead("POST", "/qel/v1/transcribe",
                                         {"Authorization: Bearer " + ticket("transcribe"), "Content-Type: audio/wav"}));
    EXPECT_EQ(noLength.status, 411);
    // No body is sent at all. A host that waited for it would leave the client reading until its
    // 30 s limit, and the status would then be 0 and not 413.
    const auto over = ask(speechHead("POST", "/qel/v1/transcribe",
                                     {"Authorization: Bearer " + ticket("transcribe"), "Content-Type: audio/wav",
                                      "Content-Length: 9600045"}));
    EXPECT_EQ(over.status, 413);
    expectPlainFraming(over);
}

TEST_F(SpeechHostTest, ReadsOneStrictHeadPerConnection) {
    // A voice list request whose head (before its blank line) has `size` bytes.
    auto filled = [](std::size_t size) {
        // Measures the head with an empty filler, less the 4 bytes of the final line end and blank
        // line. That is 102 bytes, so filled(16384) adds 16282 letters and filled(16385) one more,
        // just on either side of the limit.
        const std::size_t bare = speechHead("GET", "/tts/v1/voices", {"X-Filler: "}).size() - 4;
        return speechHead("GET", "/tts/v1/voices", {"X-Filler: " + std::string(size - bare, 'f')});
    };
    struct Case {
        const char* name;
        std::string request;
        int status;
    };
    // speechHead writes a Host field and HTTP/1.1 itself. An extra Host among the fields therefore
    // makes two, and the requests lacking a host or the right version are spelled out by hand. A
    // malformed request line is 400, but a well-formed one with another version is 505.
    const Case cases[] = {
        {"other host", speechHead("GET", "/tts/v1/voices", {}, "example.org"), 400},
        {"host with the port", speechHead("GET", "/tts/v1/voices", {}, "localhost:" + std::to_string(port_)), 200},
        {"two hosts", speechHead("GET", "/tts/v1/voices", {"Host: localhost"}), 400},
        {"no host", "GET /tts/v1/voices HTTP/1.1\r\nConnection: close\r\n\r\n", 400},
        {"HTTP/1.0", "GET /tts/v1/voices HTTP/1.0\r\nHost: localhost\r\n\r\n", 505},
        {"no version", "GET /tts/v1/voices\r\nHost: localhost\r\n\r\n", 400},
        {"bad field", speechHead("GET", "/tts/v1/voices", {"No colon here"}), 400},
        {"content coding", speechHead("GET", "/tts/v1/voices", {"Content-Encoding: gzip"}), 415},
        {"head of 16 KiB", filled(16384), 200},
        {"head past 16 KiB", filled(16385), 431},
        {"unknown path", speechHead("GET", "/tts/v2/voices", {}), 404},
        {"post to the list", speechHead("POST", "/tts/v1/voices", {"Content-Length: 0"}), 405},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto a = ask(c.request);
        EXPECT_EQ(a.status, c.status);
        expectPlainFraming(a);
    }
    // A second request on the same connection is never read: one answer, then the end.
    const std::string twice = speechHead("GET", "/tts/v1/voices", {}) + speechHead("GET", "/tts/v1/voices", {});
    const auto once = ask(twice);
    EXPECT_EQ(once.status, 200);
    // Searching from 1 skips the answer's own status line, so a match would be the start of a
    // second answer.
    EXPECT_EQ(once.raw.find("HTTP/1.1", 1), std::string::npos);
}

TEST_F(SpeechHostTest, ShowsEachScriptedFault) {
    // Taken before any fault is scripted: the chunked and cut answers below are measured against
    // this body.
    const auto normal = voices();
    ASSERT_EQ(normal.status, 200);

    // Each script() below spoils one answer, and the voices() call after it uses that up. The
    // pairs have to stay together, or a fault would land on the wrong check.
    script("redirect");
    const auto moved = voices();
    EXPECT_EQ(moved.status, 307);
    EXPECT_FALSE(moved.field("location").empty());
    struct Refusal {
        const char* fault;
        int status;
    };
    for (const Refusal& r : {Refusal{"busy", 429}, Refusal{"unavailable", 503}}) {
        SCOPED_TRACE(r.fault);
        script(r.fault);
        const auto a = voices();
        EXPECT_EQ(a.status, r.status);
        expectPlainFraming(a);
    }

    script("chunked");
    const auto chunked = voices();
    EXPECT_EQ(chunked.status, 200);
    EXPECT_EQ(chunked.field("transfer-encoding"), "chunked");
    EXPECT_EQ(chunked.fields.count("content-length"), 0u);
    std::string decoded;
    bool extensions = true;
    std::size_t at = 0;
    // Decodes the chunks by hand: a line with the size in hex and perhaps an extension after ';',
    // that many bytes, then a line end. A line "1a;x" would announce 26 bytes.
    for (;;) {
        const std::size_t end = chunked.body.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        const std::string line = chunked.body.substr(at, end - at);
        // Stays true only if every size line, the final zero one included, carries an extension.
        extensions = extensions && line.find(';') != std::string::npos;
        const std::size_t size = std::stoul(line.substr(0, line.find(';')), nullptr, 16);
        at = end + 2;
        // Leaves with at just past the zero chunk's line, where the trailer begins; the last check
        // of this answer relies on that.
        if (size == 0) break;
        decoded += chunked.body.substr(at, size);
        ASSERT_EQ(chunked.body.substr(at + size, 2), "\r\n");
        at += size + 2;
    }
    EXPECT_TRUE(extensions);
    EXPECT_EQ(decoded, normal.body);
    EXPECT_EQ(chunked.body.substr(at), "X-Stand-Trailer: done\r\n\r\n");

    script("oversized");
    const auto oversized = voices();
    EXPECT_EQ(oversized.field("content-length"), "65537");
    // One byte more than 64 KiB, and the bytes are really sent, not just announced in the head.
    EXPECT_EQ(oversized.body.size(), 65537u);

    script("cut_short");
    const auto cut = voices();
    // The head promises the full length and fewer bytes follow, so a client can tell the loss only
    // by comparing the two.
    EXPECT_EQ(cut.field("content-length"), std::to_string(normal.body.size()));
    EXPECT_LT(cut.body.size(), normal.body.size());

    script("close_mid_answer");
    const auto broken = voices();
    // Some bytes came but the blank line did not, so the connection ended inside the head and no
    // status was parsed.
    EXPECT_FALSE(broken.raw.empty());
    EXPECT_FALSE(broken.headComplete);

    // Silence: the request is read and never answered; the host only
    // closes once the client has.
    script("silent");
    {
        SpeechWire wire(port_, stand_->caPEM());
        ASSERT_TRUE(wire.write(speechHead("GET", "/tts/v1/voices", {})));
        // Ending the client's side is what lets the host close. Without it readAll would sit out
        // its 30 s receive limit.
        wire.finishWriting();
        EXPECT_EQ(wire.readAll(), "");
    }

    // Two in a row, then the normal answer again.
    script("busy", 2);
    EXPECT_EQ(voices().status, 429);
    EXPECT_EQ(voices().status, 429);
    // Shows that the count is used up, and leaves no fault behind for the suite's other tests.
    EXPECT_EQ(voices().status, 200);
}

TEST_F(SpeechHostTest, RefusesTheTicketAfterTheFirstUploadSlice) {
    script("refuse_after_slice");
    // 100000 samples make a file of 200044 bytes. Only 65536 are sent below, so 134508 are still
    // owed when the answer is read.
    const std::string wav = speechWav(std::vector<std::int16_t>(100000, 5), 16000);
    SpeechWire wire(port_, stand_->caPEM());
    ASSERT_TRUE(wire.handshaken());
    // Head and body are written separately because ask() would send the whole request before
    // reading. The ticket is new and of the right kind, so the 401 comes from the scripted fault.
    ASSERT_TRUE(wire.write(speechHead("POST", "/qel/v1/transcribe",
                                      {"Authorization: Bearer " + ticket("transcribe"), "Content-Type: audio/wav",
                                       "Content-Length: " + std::to_string(wav.size())})));
    ASSERT_TRUE(wire.write(wav.substr(0, 65536)));
    // The answer comes with most of the body unsent.
    const auto a = parseSpeechAnswer(wire.readAll());
    EXPECT_EQ(a.status, 401);
    expectPlainFraming(a);
}

TEST(SpeechHostKeysTest, ServesTheKeyAskedForUnderTheSameTwoPins) {
    struct Case {
        const char* key;
        int pinned;  // which line of speech-pins.txt, -1 for neither
    };
    std::string pins;
    // All three starts share this directory, which is where the pins are kept. It is emptied
    // first, so that files left by an earlier process with the same id can't supply them.
    const std::string state = (std::filesystem::temp_directory_path() / ("qel-speech-keys-" + std::to_string(getpid()))).string();
    std::filesystem::remove_all(state);
    // Starting with the second key shows that both pins are written whichever key is served. Each
    // stand is destroyed at the end of its turn, before the next one opens the same directory.
    for (const Case& c : {Case{"second", 1}, Case{"third", -1}, Case{"first", 0}}) {
        SCOPED_TRACE(c.key);
        const int port = freeLoopbackPort();
        StandProcess stand({"--speech-listen", "127.0.0.1:" + std::to_string(port), "--speech-key", c.key}, "127.0.0.1",
                           state);
        const std::string now = readText(stand.state() / "speech-pins.txt");
        // The first turn has nothing to compare with; it only records the pins.
        if (!pins.empty()) {
            EXPECT_EQ(now, pins);  // kept from one start to the next
        }
        pins = now;
        const auto both = lines(now);
        ASSERT_EQ(both.size(), 2u);
        SpeechWire wire(port, stand.caPEM());
        ASSERT_TRUE(wire.handshaken());
        // The third key still completes the handshake, as its certificate chains to the stand's
        // CA. Only comparing pins tells it from the other two.
        if (c.pinned < 0) {
            EXPECT_NE(wire.pin(), both[0]);
            EXPECT_NE(wire.pin(), both[1]);
        } else {
            EXPECT_EQ(wire.pin(), both[static_cast<std::size_t>(c.pinned)]);
        }
    }
    std::filesystem::remove_all(state);
}

TEST(SpeechHostKeysTest, TheTls12OptionAndTheLeafKindApplyToIt) {
    const int port = freeLoopbackPort();
    StandProcess stand({"--speech-listen", "127.0.0.1:" + std::to_string(port), "--tls12-only", "--leaf", "expired"});
    // The client is held to TLS 1.2 for both stands. The second handshake succeeds with the same
    // options and a normal leaf, so the first one fails over the expired leaf and not over the
    // version.
    SpeechWireOptions old;
    old.maxVersion = TLS1_2_VERSION;
    // The expired leaf fails the client's check of the chain.
    SpeechWire wire(port, stand.caPEM(), old);
    EXPECT_FALSE(wire.handshaken());

    const int other = freeLoopbackPort();
    StandProcess plain({"--speech-listen", "127.0.0.1:" + std::to_string(other), "--tls12-only"});
    SpeechWire twelve(other, plain.caPEM(), old);
    ASSERT_TRUE(twelve.handshaken());
    EXPECT_EQ(twelve.version(), "TLSv1.2");
    EXPECT_EQ(twelve.protocol(), "http/1.1");
}

// The speech host keeps to --max-connections as the main listener does:
// beyond it a new connection is closed at once, and once one leaves a new
// one is served again.
TEST(SpeechHostLimitTest, BeyondTheCapANewConnectionIsClosedAtOnce) {
    // A hello written to a connection the host already closed must not end the test.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    const int port = freeLoopbackPort();
    StandProcess stand({"--max-connections", "2", "--speech-listen", "127.0.0.1:" + std::to_string(port)});
    // Holding the connections keeps both places taken. They are held by pointer because a
    // SpeechWire can't be copied or moved, and so that one can be dropped on its own later.
    std::vector<std::unique_ptr<SpeechWire>> seated;
    for (int k = 0; k < 2; ++k) {
        seated.push_back(std::make_unique<SpeechWire>(port, stand.caPEM()));
        ASSERT_TRUE(seated.back()->handshaken());
    }
    for (int k = 0; k < 3; ++k) {
        SpeechWire refused(port, stand.caPEM());
        // The TCP connection itself still succeeds, otherwise the constructor would throw; the
        // host's closing shows as a failed handshake.
        EXPECT_FALSE(refused.handshaken());
    }
    // One is answered and leaves; the host notices the end on its own time.
    EXPECT_EQ(seated.front()->exchange(speechHead("GET", "/tts/v1/voices", {})).status, 200);
    // Destroying the client closes its socket, which frees the place.
    seated.front().reset();
    bool served = false;
    // The host may not have noticed the departure yet, so early refusals are expected and retried.
    // The limit of 1000 makes a place that is never freed fail the test instead of hanging it.
    for (int attempt = 0; attempt < 1000 && !served; ++attempt) {
        SpeechWire again(port, stand.caPEM());
        if (!again.handshaken()) continue;
        EXPECT_EQ(again.exchange(speechHead("GET", "/tts/v1/voices", {})).status, 200);
        served = true;
    }
    EXPECT_TRUE(served);
    // How SIGPIPE is handled belongs to the whole process, so the earlier setting is put back for
    // the tests that follow.
    std::signal(SIGPIPE, previous);
}

}  // namespace
}  // namespace qel::testing
