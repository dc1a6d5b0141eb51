// The speech host in this process with a substitute engine that holds a
// recognition until the test lets it go: the other connections are served
// meanwhile, and the held one is answered once it is let go.

#include "../StandPartiesTests/SpeechWire.h"
#include "Certificates.h"
#include "Hub.h"
#include "Speech/SpeechDesk.h"
#include "Speech/SpeechEngine.h"
#include "Speech/SpeechHost.h"
#include "Speech/SpeechWav.h"
#include "StandState.h"
#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace qel::stand {
namespace {

// Hears "held" once the test lets it; speaks one sample.
class HeldEngine final : public SpeechEngine {
public:
    const std::vector<SpeechVoice>& voices() const override { return voices_; }
    // Answers at once without taking the mutex, so speaking never waits for a held recognition.
    std::string speak(const std::string&, const std::string&) override { return wavOf({1}, 16000); }
    // Reports that it has been entered, then blocks its calling thread until release. The wait
    // gives up the mutex meanwhile, otherwise neither waitEntered nor release could get in.
    std::string transcribe(const std::vector<std::int16_t>&) override {
        std::unique_lock lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        // The predicate covers spurious wakeups and a release that came before the wait. Nothing
        // resets the flag, so later recognitions would return at once.
        changed_.wait(lock, [this] { return released_; });
        return "held";
    }
    std::string model() const override { return "gigaam-substitute"; }

    void waitEntered() {
        std::unique_lock lock(mutex_);
        // Shares one condition variable with transcribe, each side waiting for its own flag; hence
        // notify_all, as a single wakeup could reach the wrong waiter.
        changed_.wait(lock, [this] { return entered_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::vector<SpeechVoice> voices_{{"stand-voice", "Голос", "female", "ru", "/tts/v1/avatars/espeak-ru.png"}};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool released_ = false;
};

TEST(SpeechHostWorkerTest, ARecognitionInProgressHoldsNoOtherConnection) {
    TempDirectory directory;
    StandState state(directory.path() / "stand.sqlite");
    asio::io_context io;
    Hub hub(io.get_executor(), state);
    StandOptions options;
    options.speech = true;
    // Port 0 lets the system pick a free one, which is read back from the host after start.
    options.speechPort = 0;
    SpeechDesk desk(options);
    hub.join(desk);
    HeldEngine engine;
    const KeyedCertificate authority = makeAuthority("speech test CA");
    SpeechHost host(io, options, issueLeaf(authority, LeafKind::valid, "127.0.0.1"), hub, desk, engine);
    host.start();
    // Keeps run from returning whenever nothing is pending; the runner thread then ends only
    // through io.stop.
    auto work = asio::make_work_guard(io);
    std::thread runner([&io] { io.run(); });
    const int port = host.port();
    // Issued before the host's threads touch the database, so on no strand.
    const std::string heard = desk.issue("transcribe");
    // A separate ticket for the second request, since a ticket works once and for one kind.
    const std::string spoken = desk.issue("speak");

    std::string held;
    // The exchange blocks until its answer comes, so it needs a thread of its own while the test
    // goes on.
    std::thread listener([&] {
        // 1600 samples at 16 kHz are a tenth of a second of sound.
        const std::string wav = wavOf(std::vector<std::int16_t>(1600, 3), 16000);
        qel::testing::SpeechWire wire(port, authority.certificatePEM);
        held = wire.exchange(qel::testing::speechHead("POST", "/qel/v1/transcribe",
                                                      {"Authorization: Bearer " + heard, "Content-Type: audio/wav",
                                                       "Content-Length: " + std::to_string(wav.size())}) +
                             wav)
                   .raw;
    });
    // Without this wait the requests below could be served before the recognition had begun, and
    // would prove nothing.
    engine.waitEntered();
    {
        // The voice list is asked for without a ticket.
        qel::testing::SpeechWire wire(port, authority.certificatePEM);
        const auto list = wire.exchange(qel::testing::speechHead("GET", "/tts/v1/voices", {}));
        EXPECT_EQ(list.status, 200);
        EXPECT_NE(list.body.find("stand-voice"), std::string::npos);
    }
    {
        // The length sent is in bytes, not letters: the two Cyrillic letters take four bytes in
        // UTF-8.
        const std::string body = R"({"text":"да","voice":"stand-voice","format":"wav"})";
        qel::testing::SpeechWire wire(port, authority.certificatePEM);
        const auto audio = wire.exchange(qel::testing::speechHead("POST", "/tts/v1/speak",
                                                                  {"Authorization: Bearer " + spoken,
                                                                   "Content-Type: application/json",
                                                                   "Content-Length: " + std::to_string(body.size())}) +
                                         body);
        EXPECT_EQ(audio.status, 200);
    }
    // Still empty because the listener's exchange has not returned. It must be read before the
    // release; after that the listener may write it until it is joined.
    EXPECT_TRUE(held.empty());
    // Has to come before the join, as the listener waits for an answer that depends on it.
    engine.release();
    listener.join();
    const auto answer = qel::testing::parseSpeechAnswer(held);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, R"({"model":"gigaam-substitute","text":"held"})");
    // The work guard is still alive, so joining without this stop would never end.
    io.stop();
    runner.join();
}

}  // namespace
}  // namespace qel::stand
