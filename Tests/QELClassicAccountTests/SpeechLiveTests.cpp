// End to end: the speech clients against the stand's speech host, with
// tickets the account session asks the stand for after a real sign-in.
// espeak-ng speaks, Debian's pocketsphinx model listens.

#include "LiveStandSupport.h"

#include "QELClassicAccount/Speech/ClassicSpeakProblem.h"
#include "QELClassicAccount/Speech/ClassicSpeakService.h"
#include "QELClassicAccount/Speech/ClassicSpeechService.h"
#include "QELClassicAccount/Speech/ClassicTranscriptProblem.h"
#include "QELClassicMessaging/Speech/ClassicVoiceNote.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qel::testing {
namespace {

constexpr const char* kPassword = "long enough password";

// Binding to port 0 makes the kernel choose a free port. The socket is closed before returning, so
// that the stand can bind the same number.
int freeLoopbackPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    const bool bound = ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0;
    ::close(s);
    if (!bound) throw std::runtime_error("no free port");
    return ntohs(address.sin_port);
}

// Splits on runs of whitespace, so an empty or blank text gives an empty list.
std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string word; s >> word;) out.push_back(word);
    return out;
}

// Words added plus words lost between two lists, keeping the order.
std::size_t wordsApart(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    // common[i][j] is the length of the longest common subsequence of the first i words of a and
    // the first j words of b. Row and column 0 stand for an empty list and stay 0.
    std::vector<std::vector<std::size_t>> common(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            common[i][j] = a[i - 1] == b[j - 1] ? common[i - 1][j - 1] + 1 : std::max(common[i - 1][j], common[i][j - 1]);
        }
    }
    // Words outside the common sequence were added or lost. Hearing "one two four five" for the
    // five digits gives 4 + 5 - 2 * 4 = 1; one wrong word in five costs 2, as it is both lost and
    // added.
    return a.size() + b.size() - 2 * common[a.size()][b.size()];
}

// The loudest sample of a 16-bit PCM WAV file past its 44-byte head.
int loudest(const Bytes& wav) {
    int peak = 0;
    // Stops before a lone last byte; a file with no samples past its head gives 0.
    for (std::size_t i = 44; i + 1 < wav.size(); i += 2) {
        // Samples are little-endian and signed: the bytes 18 FC make 0xFC18, which is -1000.
        const auto s = static_cast<std::int16_t>(wav[i] | wav[i + 1] << 8);
        // The absolute value is taken as an int, where 32768, the size of the lowest sample, still
        // fits.
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    }
    return peak;
}

// 16 kHz mono 16-bit silence.
Bytes silence(std::uint32_t samples) {
    Bytes out = bytesOf("RIFF");
    // WAV numbers are little-endian, so the lowest byte goes first.
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto put16 = [&](std::uint16_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    // The RIFF size leaves out its own first 8 bytes: for 16000 samples it is 36 + 32000 = 32036
    // in a file of 32044 bytes.
    put32(36 + samples * 2);
    for (char c : std::string("WAVEfmt ")) out.push_back(static_cast<std::uint8_t>(c));
    // A 16-byte format block: PCM, one channel, 16000 samples a second, 32000 bytes a second, 2
    // bytes a frame, 16 bits a sample. The byte rate must stay the sample rate times the frame
    // size.
    put32(16);
    put16(1);
    put16(1);
    put32(16000);
    put32(32000);
    put16(2);
    put16(16);
    for (char c : std::string("data")) out.push_back(static_cast<std::uint8_t>(c));
    put32(samples * 2);
    out.resize(out.size() + samples * 2, 0);
    return out;
}

// A stand with tickets on offer and its speech host on a port of its own,
// an account signed in on it, and both speech clients for that host.
class LiveSpeech {
public:
    // Leaves a registered account with a session behind; the session's id is kept because each
    // ticket request names it.
    explicit LiveSpeech(asio::io_context& io, std::vector<std::string> more = {})
        : port_(freeLoopbackPort()), stand_(arguments(port_, std::move(more))), device_(io, stand_), io_(io) {
        useWordList();
        auto words = runToEnd(io, device_.account->registrationWords("speaker", kPassword));
        runToEnd(io, device_.account->registerAccount("speaker", kPassword, words, std::nullopt));
        session_ = runToEnd(io, device_.account->session()).id;
    }

    // Where the host is: localhost, its port, the two pins it wrote. The
    // stand's CA is trusted through SSL_CERT_FILE, as the app does it.
    ClassicSpeechHost host() const {
        // Reads the pins anew at each call, one to a line. A file that cannot be opened leaves the
        // list empty.
        std::ifstream in(stand_.state() / "speech-pins.txt");
        ClassicSpeechHost h{"localhost", static_cast<std::uint16_t>(port_), {}};
        for (std::string line; std::getline(in, line);) h.pins.push_back(line);
        return h;
    }
    ClassicSpeakService speaking() const { return ClassicSpeakService::live(host()); }
    ClassicSpeechService listening() const { return ClassicSpeechService::live(host()); }
    // The callable holds its own copies of the account handle and session id, so it does not
    // depend on this object. Every call asks the account for a ticket.
    ClassicSpeakService::Ticket speakTicket() const {
        return [account = device_.account, id = session_]() { return account->speakingTicket(id); };
    }
    ClassicSpeechService::Ticket transcribeTicket() const {
        return [account = device_.account, id = session_]() { return account->transcriptionTicket(id); };
    }

    Bytes speak(const std::string& text, const std::string& voice) {
        return runToEnd(io_, speaking().speak(text, voice, speakTicket()));
    }
    // Drives the io context until the answer is in; the empty callback means the test takes no
    // notice of that signal.
    std::string transcribe(const Bytes& body) {
        return runToEnd(io_, listening().transcribe(Secret(body), transcribeTicket(), [] {}));
    }

private:
    // Static because it runs in the initialiser list, before the stand exists. A test's extra
    // arguments follow the common ones.
    static std::vector<std::string> arguments(int port, std::vector<std::string> more) {
        std::vector<std::string> out{"--test-mode", "--features", "users-1,client-version-1,asr-ticket-1,tts-ticket-1",
                                     "--speech-listen", "127.0.0.1:" + std::to_string(port)};
        out.insert(out.end(), more.begin(), more.end());
        return out;
    }

    // The order of these members matters: the port goes into the stand's arguments, and the device
    // is built from the stand.
    int port_;
    LiveStand stand_;
    LiveDevice device_;
    asio::io_context& io_;
    UUID session_;
};

TEST(LiveSpeechTest, ListsVoicesWithTheirPicturesAndSpeaksRussian) {
    asio::io_context io;
    LiveSpeech live(io);
    const ClassicSpeakVoices list = runToEnd(io, live.speaking().voices());
    std::set<std::string> hints;
    for (const ClassicSpeakVoice& voice : list.voices) {
        SCOPED_TRACE(voice.id);
        // A voice without a hint adds an empty string, which makes the comparison with the two
        // languages fail.
        hints.insert(voice.hint.value_or(""));
        // Stops the test before the avatar is dereferenced below.
        ASSERT_TRUE(voice.avatar);
        const Bytes picture = runToEnd(io, live.speaking().avatar(*voice.avatar));
        EXPECT_GE(picture.size(), 12u);
    }
    EXPECT_EQ(hints, (std::set<std::string>{"en", "ru"}));
    EXPECT_FALSE(list.attribution.empty());

    const Bytes wav = live.speak("Привет! Это проверка чтения вслух.", "espeak-ru");
    // Asks for more than 22050 bytes of sound, half a second of 16-bit mono at 22050 Hz. It also
    // ends the test before a short body could be read past its end.
    ASSERT_GT(wav.size(), 44u + 22050);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_GT(loudest(wav), 1000);
}

TEST(LiveSpeechTest, EspeakSpeechComesBackAsTextAndSilenceAsNone) {
    asio::io_context io;
    LiveSpeech live(io);
    const Bytes spoken = live.speak("the weather is fine today and the sun is shining", "espeak-en-us");
    // espeak-ng speaks at 22050 Hz: the body is the recording at 16 kHz.
    const Bytes body = ClassicVoiceNote::speechBody(spoken);
    // Going from 22050 to 16000 samples a second leaves about 73 percent of the sound data, so a
    // recording passed on unchanged would fail here.
    EXPECT_LT(body.size(), spoken.size());
    EXPECT_FALSE(live.transcribe(body).empty());
    // One second of silence is a good answer with no text, not a problem.
    EXPECT_EQ(live.transcribe(silence(16000)), "");
}

TEST(LiveSpeechTest, UnderADigitGrammarTheDigitsComeBackInOrder) {
    TempDir folder;
    const std::filesystem::path grammar = folder.path() / "digits.gram";
    // The temporary stream closes at the end of this statement, so the grammar is fully written
    // before the stand starts.
    std::ofstream(grammar) << "#JSGF V1.0;\ngrammar digits;\n"
                              "public <digits> = ( zero | one | two | three | four | five | six | seven | eight | nine )+ ;\n";
    asio::io_context io;
    LiveSpeech live(io, {"--speech-grammar", grammar.string()});
    const Bytes spoken = live.speak("one two three four five", "espeak-en-us");
    const std::string heard = live.transcribe(ClassicVoiceNote::speechBody(spoken));
    SCOPED_TRACE(heard);
    // Allows a single word lost or added; a digit heard as another one counts as two and fails.
    EXPECT_LE(wordsApart(wordsOf(heard), {"one", "two", "three", "four", "five"}), 1u);
}

TEST(LiveSpeechTest, ASpentTicketIsRefusedByTheHost) {
    asio::io_context io;
    LiveSpeech live(io);
    const std::string ticket = runToEnd(io, live.speakTicket()());
    // Gives out the same ticket at each call, where speakTicket would fetch another one.
    const auto again = [ticket]() -> asio::awaitable<std::string> { co_return ticket; };
    // The first use has to succeed, or the 401 below would not show that spending the ticket is
    // what made it bad.
    EXPECT_GT(runToEnd(io, live.speaking().speak("один", "espeak-ru", again)).size(), 44u);
    try {
        runToEnd(io, live.speaking().speak("два", "espeak-ru", again));
        // Without this line the test would pass when the second request is not refused.
        ADD_FAILURE() << "a spent ticket spoke";
    } catch (const ClassicSpeakProblem& p) {
        EXPECT_EQ(p, ClassicSpeakProblem::status(401));
    }
}

}  // namespace
}  // namespace qel::testing
