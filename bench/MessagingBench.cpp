// Messages between two clients through a real qel-stand over loopback TLS,
// against the floor of what one message cannot do without: one seal, one
// open and the TLS round trip of the sealed letter, measured in the same run.
//
// messaging/qel: two devices, each its account session, chat store (at its
// own settings, on disk) and mailbox on a thread of its own. Alice sends
// `kMessages` texts to Bob, keeping at most `kWindow` of them whose receipt
// she has not yet taken, a burst typed ahead of the network; Bob opens,
// stores and acknowledges each, and the stand's receipts come back to Alice.
// The time per message is the whole stream (first send to the last receipt
// acknowledged at Alice) over its length. The latency of a message runs
// from its send() returning to Bob's "ack" of it, which the mailbox sends
// only once the letter is in Bob's store. Beside them: the mean round trip
// of Alice's "send" requests and of the "ack" requests of both, the part of
// each message that waits on the stand.
//
// messaging/raw: SealedLetter::seal and ::open of a payload whose letter is
// as long as the ones Alice sent, and the letter written over a TLS 1.3
// connection on 127.0.0.1 (the stand's own certificate) to a reader that
// answers one byte once it has all of it: the letter's way to the stand and
// the answer its sender waits for.
#include "QELAccountKeysTests/TestSupport.h"
#include "QELAccountKeys/LocalAccountExit.h"
#include "QELClassicAccount/ClassicAccount.h"
#include "QELClassicAccount/Layout/ClassicFiles.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"
#include "QELLetters/Persona.h"
#include "QELLetters/SealedLetter.h"
#include "StandProcess.h"
#include "SyncRun.h"
#include "LoopbackTLS.h"

#include <benchmark/benchmark.h>

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include <openssl/ssl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using qel::Bytes;

constexpr int kMessages = 1000;
constexpr int kWindow = 32;
constexpr int kWarmUp = 10;
constexpr const char* kPassword = "long enough password";

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What the raw side needs from the measured run: the stand's certificate
// and the length of the letters Alice sent.
struct FloorInputs {
    std::string caPEM, leafPEM, leafKeyPEM;
    std::size_t letterLength = 0;
};
FloorInputs& floorInputs() {
    static FloorInputs inputs;
    return inputs;
}

// What one client's channels carried: the times of its "ack" requests and
// the length of the last letter it sent.
class Tap {
public:
    // The time a request of `op` took, from its call to its reply.
    void took(const std::string& op, double ms) {
        std::lock_guard hold(lock_);
        auto& [count, total] = trips_[op];
        count += 1;
        total += ms;
    }
    // The mean round trip of `op` so far, and how many there were.
    std::pair<double, std::size_t> trip(const std::string& op) const {
        std::lock_guard hold(lock_);
        const auto found = trips_.find(op);
        if (found == trips_.end() || found->second.first == 0) return {0, 0};
        return {found->second.second / static_cast<double>(found->second.first), found->second.first};
    }

    void ack() {
        const auto now = Clock::now();
        {
            std::lock_guard hold(lock_);
            acks_.push_back(now);
        }
    }
    void sent(std::size_t length) { letterLength_.store(length); }
    void acknowledged() {
        ++done_;
        if (onAck) onAck();
    }
    // The "ack" requests the stand answered.
    std::size_t done() const { return done_.load(); }

    std::size_t acks() const {
        std::lock_guard hold(lock_);
        return acks_.size();
    }
    std::vector<Clock::time_point> ackTimes() const {
        std::lock_guard hold(lock_);
        return acks_;
    }
    std::size_t letterLength() const { return letterLength_.load(); }

    // Runs on the channel's thread after each "ack" is noted (set while idle).
    std::function<void()> onAck;

private:
    mutable std::mutex lock_;
    std::vector<Clock::time_point> acks_;
    std::map<std::string, std::pair<std::size_t, double>> trips_;
    std::atomic<std::size_t> letterLength_{0};
    std::atomic<std::size_t> done_{0};
};

class TappedChannel final : public qel::ServersChannel {
public:
    TappedChannel(std::shared_ptr<qel::ServersChannel> inner, std::shared_ptr<Tap> tap)
        : inner_(std::move(inner)), tap_(std::move(tap)) {}
    std::shared_ptr<qel::EventBuffer> events() const override { return inner_->events(); }
    asio::awaitable<qel::Reply> request(qel::ChannelRequest request, std::optional<Bytes> body, std::int64_t limit,
                                        qel::ChannelPriority priority) override {
        const bool ack = request.op() == "ack";
        if (ack) tap_->ack();
        if (request.op() == "send" && body) tap_->sent(body->size());
        const std::string name = request.op();
        const auto began = Clock::now();
        auto op = inner_->request(std::move(request), std::move(body), limit, priority);
        qel::Reply reply = co_await std::move(op);
        tap_->took(name, std::chrono::duration<double, std::milli>(Clock::now() - began).count());
        if (ack) tap_->acknowledged();
        co_return reply;
    }
    using qel::ServersChannel::request;
    void close() override { inner_->close(); }

private:
    std::shared_ptr<qel::ServersChannel> inner_;
    std::shared_ptr<Tap> tap_;
};

// One device: its folder, in-memory keychain, account, mailbox and thread.
struct Device {
    Device(const qel::testing::StandProcess& stand, std::string name) : login(std::move(name)) {
        std::string pattern = (fs::temp_directory_path() / ("qel-bench-" + login + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        folder = pattern;
        qel::ClassicServerSettings settings;
        settings.host = "127.0.0.1";
        settings.pin = stand.pin();
        settings.serverPort = stand.port();
        auto executor = io.get_executor();
        auto tapped = tap;
        qel::ClassicConnect connect = [executor, settings, tapped]() -> asio::awaitable<qel::ClassicLink> {
            qel::ClassicConnect real = qel::classicConnect(executor, settings);
            auto opening = real();
            qel::ClassicLink link = co_await std::move(opening);
            link.channel = std::make_shared<TappedChannel>(link.channel, tapped);
            co_return link;
        };
        const fs::path root = folder / "root";
        qel::ClassicLocal local(root, std::make_shared<qel::test::MemoryKeychain>(), "org.qel.ios.classic.bench",
                                std::make_shared<qel::FileInstallMarker>(root / "installed", std::vector<fs::path>{}),
                                std::make_shared<qel::DiskClassicFiles>());
        qel::ClassicAccount::Services services{std::make_shared<qel::SystemClassicAccountClock>(), nullptr, nullptr};
        account = qel::ClassicAccount::create(executor, std::move(local), false, std::nullopt, connect, services);

        auto words = qel::testing::runToEnd(io, account->registrationWords(login, kPassword));
        qel::testing::runToEnd(io, account->registerAccount(login, kPassword, words, std::nullopt));
        const qel::ClassicSession session = qel::testing::runToEnd(io, account->session());
        store = session.store;
        mailbox = qel::ClassicMailbox::create(executor, std::make_shared<qel::LiveMailboxAccount>(account), session);
        qel::testing::runToEnd(io, mailbox->start());
    }
    ~Device() {
        if (thread.joinable()) {
            auto mail = mailbox;
            auto acct = account;
            auto ending = asio::co_spawn(
                io,
                [mail, acct]() -> asio::awaitable<void> {
                    co_await mail->stop();
                    co_await acct->lock();
                },
                asio::use_future);
            ending.wait_for(std::chrono::seconds(20));
            work.reset();
            io.stop();
            thread.join();
        }
        mailbox.reset();
        store.reset();
        account.reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    void run() {
        io.restart();
        thread = std::thread([this] { io.run(); });
    }
    // Runs a coroutine on the device's thread and waits for its end.
    template <class F>
    auto call(F f) {
        auto done = asio::co_spawn(io, std::move(f), asio::use_future);
        return done.get();
    }

    std::string login;
    fs::path folder;
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
    std::thread thread;
    std::shared_ptr<Tap> tap = std::make_shared<Tap>();
    std::shared_ptr<qel::ClassicAccount> account;
    std::shared_ptr<qel::ChatStore> store;
    std::shared_ptr<qel::ClassicMailbox> mailbox;
};

// Every record of one chat, newest first.
asio::awaitable<std::vector<qel::StoredMessage>> chatRecords(std::shared_ptr<qel::ChatStore> store,
                                                             std::string peer) {
    std::vector<qel::StoredMessage> out;
    auto exists = store->chatExists(peer);
    if (!co_await std::move(exists)) co_return out;
    auto findChat = store->chatID(peer);
    const qel::ChatID chat = co_await std::move(findChat);
    std::optional<qel::MessageCursor> before;
    for (;;) {
        auto reading = store->chatPage(chat, before);
        const qel::StoredChatPage page = co_await std::move(reading);
        out.insert(out.end(), page.records.begin(), page.records.end());
        if (!page.before || page.records.empty()) break;
        before = page.before;
    }
    co_return out;
}

// Alice's side of a stream: `count` sends, at most `window` of them whose
// receipt Alice has not yet acknowledged, then the wait until Bob has
// acknowledged all of them and Alice all of their receipts. Gives the time
// each send returned.
asio::awaitable<std::vector<Clock::time_point>> stream(Device& alice, const Tap& bobTap, std::size_t bobBase,
                                                       std::size_t aliceBase, int count, int window,
                                                       const std::string& label, asio::steady_timer& nudge) {
    std::vector<Clock::time_point> returned;
    returned.reserve(static_cast<std::size_t>(count));
    auto waitFor = [&](auto ready) -> asio::awaitable<void> {
        int spins = 0;
        while (!ready()) {
            // Nothing moved for a minute: the stream has stopped.
            if (++spins > 1200) throw std::runtime_error("the stream stopped");
            nudge.expires_after(std::chrono::milliseconds(50));
            asio::error_code ignored;
            co_await nudge.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        }
    };
    for (int i = 0; i < count; ++i) {
        auto roomy = [&] { return returned.size() - (alice.tap->done() - aliceBase) < static_cast<std::size_t>(window); };
        auto room = waitFor(roomy);
        co_await std::move(room);
        auto sending = alice.mailbox->send(label + " " + std::to_string(i), "bob", std::nullopt, std::nullopt);
        co_await std::move(sending);
        returned.push_back(Clock::now());
    }
    auto all = [&] {
        return bobTap.done() - bobBase >= static_cast<std::size_t>(count) &&
               alice.tap->done() - aliceBase >= static_cast<std::size_t>(count);
    };
    auto finishing = waitFor(all);
    co_await std::move(finishing);
    co_return returned;
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

void messagingQel(benchmark::State& state) {
    ::setenv("QEL_PHRASE_WORDS", QEL_PHRASE_WORDS_FILE, 0);
    qel::testing::StandProcess stand({"--test-mode"});
    // The classic connect trusts OpenSSL's default store, which this extends.
    ::setenv("SSL_CERT_FILE", (stand.state() / "ca.pem").c_str(), 1);
    FloorInputs& inputs = floorInputs();
    inputs.caPEM = stand.caPEM();
    inputs.leafPEM = readFile(stand.state() / "leaf.pem");
    inputs.leafKeyPEM = readFile(stand.state() / "leaf.key");

    Device alice(stand, "alice");
    Device bob(stand, "bob");
    qel::testing::runToEnd(alice.io, alice.mailbox->addContact("bob"));
    qel::testing::runToEnd(bob.io, bob.mailbox->addContact("alice"));

    asio::steady_timer nudge(alice.io);
    // Each acknowledgement wakes Alice's sender loop on her own thread.
    auto wake = [&alice, &nudge] { asio::post(alice.io, [&nudge] { nudge.cancel(); }); };
    alice.tap->onAck = wake;
    bob.tap->onAck = wake;
    alice.run();
    bob.run();

    auto streamOf = [&](int count, const std::string& label) {
        const std::size_t bobBase = bob.tap->acks();
        const std::size_t bobDone = bob.tap->done();
        const std::size_t aliceDone = alice.tap->done();
        const auto started = Clock::now();
        auto returned =
            alice.call([&]() { return stream(alice, *bob.tap, bobDone, aliceDone, count, kWindow, label, nudge); });
        const auto ended = Clock::now();
        return std::make_tuple(returned, bobBase, started, ended);
    };

    // Contact letters and the first connections settle before the measure.
    try {
        streamOf(kWarmUp, "warm-up");
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        for (auto _ : state) {
        }
        return;
    }
    inputs.letterLength = alice.tap->letterLength();

    for (auto _ : state) {
        std::vector<Clock::time_point> returned;
        std::size_t bobBase = 0;
        Clock::time_point started, ended;
        try {
            std::tie(returned, bobBase, started, ended) = streamOf(kMessages, "message");
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
        const double seconds = std::chrono::duration<double>(ended - started).count();
        state.SetIterationTime(seconds / kMessages);

        const std::vector<Clock::time_point> stored = bob.tap->ackTimes();
        // Bob's acknowledgements are one at a time and in order: the i-th of
        // the stream is the i-th message's, when none was tried twice.
        if (stored.size() - bobBase != returned.size()) state.SkipWithError("an acknowledgement was repeated");
        std::vector<double> latency;
        for (std::size_t i = 0; i < returned.size(); ++i) {
            latency.push_back(std::chrono::duration<double, std::milli>(stored.at(bobBase + i) - returned[i]).count());
        }
        state.counters["msgs_per_s"] = kMessages / seconds;
        state.counters["p50_ms"] = percentile(latency, 0.50);
        state.counters["p99_ms"] = percentile(latency, 0.99);
        state.counters["letter_bytes"] = static_cast<double>(inputs.letterLength);
        state.counters["send_rtt_ms"] = alice.tap->trip("send").first;
        const auto [aliceAck, aliceAcks] = alice.tap->trip("ack");
        const auto [bobAck, bobAcks] = bob.tap->trip("ack");
        state.counters["ack_rtt_ms"] = aliceAcks + bobAcks == 0 ? 0.0
            : (aliceAck * static_cast<double>(aliceAcks) + bobAck * static_cast<double>(bobAcks)) /
                  static_cast<double>(aliceAcks + bobAcks);
    }

    // Every message once at Bob, every one delivered at Alice, nothing queued.
    const auto atBob = bob.call([&]() { return chatRecords(bob.store, "alice"); });
    const auto atAlice = alice.call([&]() { return chatRecords(alice.store, "bob"); });
    const auto queued = alice.call([&]() { return alice.store->outgoingSchedule(); });
    std::multiset<std::string> texts;
    for (const qel::StoredMessage& m : atBob) {
        if (m.direction == qel::RecordDirection::incoming && m.content && m.content->text) texts.insert(*m.content->text);
    }
    std::size_t delivered = 0;
    for (const qel::StoredMessage& m : atAlice) {
        delivered += m.direction == qel::RecordDirection::outgoing && m.status == qel::MessageStatus::delivered ? 1 : 0;
    }
    bool once = texts.size() == static_cast<std::size_t>(kMessages + kWarmUp);
    for (int i = 0; i < kMessages && once; ++i) once = texts.count("message " + std::to_string(i)) == 1;
    if (!once || delivered != static_cast<std::size_t>(kMessages + kWarmUp) || !queued.empty()) {
        const std::string found = "messages were lost, doubled or left undelivered: " + std::to_string(texts.size()) +
                                  " stored, " + std::to_string(delivered) + " delivered, " +
                                  std::to_string(queued.size()) + " queued";
        state.SkipWithError(found.c_str());
    }
    alice.tap->onAck = nullptr;
    bob.tap->onAck = nullptr;
}

// ---- the floor

constexpr std::uint64_t kCreated = 1'700'000'000;
constexpr std::uint64_t kNowMS = kCreated * 1000;

struct Letters {
    std::unique_ptr<qel::Persona> alice, bob;
    qel::VerifiedBundle aliceBundle, bobBundle;
    Bytes payload;

    explicit Letters(std::size_t letterLength) {
        alice = std::make_unique<qel::Persona>(qel::Persona::newClassicVault("alice", kCreated));
        bob = std::make_unique<qel::Persona>(qel::Persona::newClassicVault("bob", kCreated));
        aliceBundle = alice->bundle(kCreated);
        bobBundle = bob->bundle(kCreated);
        // A payload whose letter is as long as Alice's were.
        const std::size_t overhead = sealedLength(0);
        payload.assign(letterLength > overhead ? letterLength - overhead : 1, 'p');
    }
    std::size_t sealedLength(std::size_t payloadLength) const {
        const Bytes probe(payloadLength, 'p');
        return qel::SealedLetter::seal(*alice, bobBundle, probe, kNowMS).second.size();
    }
};

// The floor's connection: the server thread takes whole letters, each with
// its length in front, and answers each with one byte.
class LetterLink {
public:
    explicit LetterLink(const FloorInputs& inputs)
        : link_(qel::bench::LoopbackCertificates{inputs.caPEM, inputs.leafPEM, inputs.leafKeyPEM}, [](SSL* ssl) {
              std::vector<std::uint8_t> letter;
              auto readAll = [ssl](std::uint8_t* into, std::size_t length) {
                  std::size_t have = 0;
                  while (have < length) {
                      const int n = SSL_read(ssl, into + have, static_cast<int>(length - have));
                      if (n <= 0) return false;
                      have += static_cast<std::size_t>(n);
                  }
                  return true;
              };
              for (;;) {
                  std::uint8_t header[4];
                  if (!readAll(header, 4)) break;
                  letter.resize(std::size_t(header[0]) << 24 | std::size_t(header[1]) << 16 |
                                std::size_t(header[2]) << 8 | header[3]);
                  if (!readAll(letter.data(), letter.size())) break;
                  const std::uint8_t ok = 1;
                  if (SSL_write(ssl, &ok, 1) != 1) break;
              }
          }, true) {}

    // The letter with its length in front, as one write.
    bool transfer(const Bytes& letter) {
        frame_.resize(4 + letter.size());
        const std::size_t n = letter.size();
        frame_[0] = static_cast<std::uint8_t>(n >> 24);
        frame_[1] = static_cast<std::uint8_t>(n >> 16);
        frame_[2] = static_cast<std::uint8_t>(n >> 8);
        frame_[3] = static_cast<std::uint8_t>(n);
        std::copy(letter.begin(), letter.end(), frame_.begin() + 4);
        if (SSL_write(link_.ssl(), frame_.data(), static_cast<int>(frame_.size())) != static_cast<int>(frame_.size())) {
            return false;
        }
        std::uint8_t ok = 0;
        return SSL_read(link_.ssl(), &ok, 1) == 1;
    }

private:
    qel::bench::LoopbackTLS link_;
    Bytes frame_;
};

void messagingRaw(benchmark::State& state) {
    const FloorInputs& inputs = floorInputs();
    if (inputs.letterLength == 0) {
        state.SkipWithError("run messaging/qel first: it measures the letters");
        return;
    }
    const Letters letters(inputs.letterLength);
    const auto resolve = [&letters](const std::string&) -> std::optional<qel::VerifiedBundle> {
        return letters.aliceBundle;
    };
    const std::size_t floorLength = letters.sealedLength(letters.payload.size());
    LetterLink tls(inputs);
    for (auto _ : state) {
        const auto sealed = qel::SealedLetter::seal(*letters.alice, letters.bobBundle, letters.payload, kNowMS);
        const qel::OpenedLetter opened = qel::SealedLetter::open(*letters.bob, sealed.second, "alice", resolve);
        benchmark::DoNotOptimize(opened.payload.data());
        if (!tls.transfer(sealed.second)) state.SkipWithError("TLS transfer failed");
    }
    state.counters["letter_bytes"] = static_cast<double>(floorLength);
}

}  // namespace

BENCHMARK(messagingQel)->Name("messaging/qel")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(messagingRaw)->Name("messaging/raw")->UseRealTime()->Unit(benchmark::kMillisecond);
