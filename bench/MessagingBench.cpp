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
//
// messaging_required: the same two devices, in streams of `kBlock` messages
// timed in alternation with blocks of a floor that adds to the seal, open
// and transfer every durable commit one message needs and every round trip
// its handling needs while a mailbox lock is held, each measured raw:
// Alice's store commits the message with its outbox row, the sealed letter
// beside the row, the row sent and the receipt (4); Bob's store commits the
// letter and, in his chat with Alice, the time of her newest announcement of
// letter features, which every newer text refreshes (2); the stand commits
// the letter, Bob's "ack" with the receipt it queues and Alice's "ack" of
// the receipt (3, at the stand's settings); the round trips under a lock
// are Alice's "send", Bob's "ack" and Alice's "ack" (3, the first of them
// the letter's transfer). Each commit is one transaction inserting one row
// as long as the letter into a database of its own kind at the same
// settings on the same disk; each further round trip is a request as long
// as an "ack" answered on the floor's TLS connection. Beside the ratio: p50
// and p99 latency, and per message the syncs of SQLite files (all, and of
// write-ahead logs) and the requests of each kind that the run made,
// against the syncs the floor made and the commits and round trips it
// assumed.
#include "QELAccountKeysTests/TestSupport.h"
#include "QELAccountKeys/LocalAccountExit.h"
#include "QELClassicAccount/ClassicAccount.h"
#include "QELClassicAccount/Layout/ClassicFiles.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"
#include "QELLetters/Persona.h"
#include "QELLetters/SealedLetter.h"
#include "StandProcess.h"
#include "SyncRun.h"
#include "Interleaved.h"
#include "LoopbackTLS.h"
#include "SyncCount.h"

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

#include "TestPaths.h"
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
constexpr int kBlock = 200;    // messages per timed block of messaging_required
constexpr int kRounds = 9;     // rounds of messaging_required
// What the floor of messaging_required assumes per message.
constexpr int kSenderCommits = 4;
constexpr int kReceiverCommits = 2;
constexpr int kStandCommits = 3;
constexpr int kLockedRoundTrips = 3;
constexpr std::size_t kAckRequest = 48;  // the length of an "ack" request frame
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

    // How many requests of each kind there were so far.
    std::map<std::string, std::size_t> counts() const {
        std::lock_guard hold(lock_);
        std::map<std::string, std::size_t> out;
        for (const auto& [op, trip] : trips_) out[op] = trip.first;
        return out;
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

// The figure of messaging_required, measured by messaging/qel.
struct RequiredFigure {
    qel::bench::Paired paired;
    std::vector<double> latency;           // ms, every message of the timed blocks
    std::uint64_t messages = 0;            // of the subject's blocks
    std::uint64_t runSyncs = 0;            // SQLite syncs in the subject's blocks
    std::uint64_t runWalSyncs = 0;         // of them, of write-ahead logs
    std::map<std::string, std::size_t> runRequests;  // requests of both devices in them
    std::uint64_t floorMessages = 0;
    std::uint64_t floorSyncs = 0;          // SQLite syncs in the floor's blocks
    std::uint64_t floorWalSyncs = 0;
    std::string failure;
};
RequiredFigure& requiredFigure() {
    static RequiredFigure figure;
    return figure;
}

// Times `subject` (one block of kBlock messages, seconds per message) in
// alternation with blocks of the floor; defined with the floor below.
qel::bench::Paired againstRequiredFloor(const qel::bench::Block& subject, RequiredFigure& figure);

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

void messagingQel(benchmark::State& state) {
    ::setenv("QEL_PHRASE_WORDS", QEL_PHRASE_WORDS_FILE, 0);
    // The devices' stores count their syncs from here on.
    qel::bench::countSyncs();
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

    // messaging_required: streams of kBlock messages against the floor.
    RequiredFigure& figure = requiredFigure();
    int block = 0;
    const qel::bench::Block subject = [&]() -> double {
        try {
            const auto counted = [&] {
                auto all = alice.tap->counts();
                for (const auto& [op, n] : bob.tap->counts()) all[op] += n;
                return all;
            };
            const auto requestsBefore = counted();
            const std::uint64_t syncsBefore = qel::bench::syncCount().load();
            const std::uint64_t walSyncsBefore = qel::bench::walSyncCount().load();
            const auto [returned, bobBase, started, ended] = streamOf(kBlock, "required " + std::to_string(block++));
            figure.runSyncs += qel::bench::syncCount().load() - syncsBefore;
            figure.runWalSyncs += qel::bench::walSyncCount().load() - walSyncsBefore;
            for (const auto& [op, n] : counted()) {
                const auto before = requestsBefore.find(op);
                figure.runRequests[op] += n - (before == requestsBefore.end() ? 0 : before->second);
            }
            const std::vector<Clock::time_point> stored = bob.tap->ackTimes();
            if (stored.size() - bobBase != returned.size()) throw std::runtime_error("an acknowledgement was repeated");
            for (std::size_t i = 0; i < returned.size(); ++i) {
                figure.latency.push_back(
                    std::chrono::duration<double, std::milli>(stored.at(bobBase + i) - returned[i]).count());
            }
            figure.messages += kBlock;
            return std::chrono::duration<double>(ended - started).count() / kBlock;
        } catch (const std::exception& e) {
            figure.failure = e.what();
            return 0.0;
        }
    };
    figure.paired = againstRequiredFloor(subject, figure);
    if (figure.paired.subject <= 0 && figure.failure.empty()) figure.failure = "the floor failed";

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
    const std::size_t total = static_cast<std::size_t>(kMessages + kWarmUp) + static_cast<std::size_t>(block) * kBlock;
    bool once = texts.size() == total;
    for (int i = 0; i < kMessages && once; ++i) once = texts.count("message " + std::to_string(i)) == 1;
    if (!once || delivered != total || !queued.empty()) {
        const std::string found = "messages were lost, doubled or left undelivered: " + std::to_string(texts.size()) +
                                  " stored, " + std::to_string(delivered) + " delivered, " +
                                  std::to_string(queued.size()) + " queued";
        state.SkipWithError(found.c_str());
        figure.failure = found;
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

// The floor of messaging_required: the pieces of messaging/raw, the raw
// commits and the further round trips, for one message at a time.
class RequiredFloor {
public:
    explicit RequiredFloor(const FloorInputs& inputs)
        : letters_(inputs.letterLength), tls_(inputs), folder_(makeFolder()),
          sender_(folder_ / "sender.sqlite", qel::bench::RawStore::storePragmas),
          receiver_(folder_ / "receiver.sqlite", qel::bench::RawStore::storePragmas),
          stand_(folder_ / "stand.sqlite", qel::bench::RawStore::standPragmas),
          row_(inputs.letterLength, 'r'), ack_(kAckRequest, 'a') {}
    ~RequiredFloor() {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    RequiredFloor(const RequiredFloor&) = delete;
    RequiredFloor& operator=(const RequiredFloor&) = delete;

    bool message() {
        const auto resolve = [this](const std::string&) -> std::optional<qel::VerifiedBundle> {
            return letters_.aliceBundle;
        };
        const auto sealed = qel::SealedLetter::seal(*letters_.alice, letters_.bobBundle, letters_.payload, kNowMS);
        const qel::OpenedLetter opened = qel::SealedLetter::open(*letters_.bob, sealed.second, "alice", resolve);
        benchmark::DoNotOptimize(opened.payload.data());
        bool ok = tls_.transfer(sealed.second);
        for (int i = 1; i < kLockedRoundTrips; ++i) ok = tls_.transfer(ack_) && ok;
        for (int i = 0; i < kSenderCommits; ++i) ok = sender_.commit(row_) && ok;
        for (int i = 0; i < kReceiverCommits; ++i) ok = receiver_.commit(row_) && ok;
        for (int i = 0; i < kStandCommits; ++i) ok = stand_.commit(row_) && ok;
        return ok;
    }

private:
    static fs::path makeFolder() {
        std::string pattern = (fs::temp_directory_path() / "qel-bench-floor-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        return pattern;
    }

    Letters letters_;
    LetterLink tls_;
    fs::path folder_;
    qel::bench::RawStore sender_, receiver_, stand_;
    std::vector<std::uint8_t> row_;
    Bytes ack_;
};

qel::bench::Paired againstRequiredFloor(const qel::bench::Block& subject, RequiredFigure& figure) {
    RequiredFloor floor(floorInputs());
    const qel::bench::Block floorBlock = [&]() -> double {
        const std::uint64_t syncsBefore = qel::bench::syncCount().load();
        const std::uint64_t walSyncsBefore = qel::bench::walSyncCount().load();
        bool ok = true;
        const double each = qel::bench::perOperation(kBlock, [&] {
            for (int i = 0; i < kBlock; ++i) ok = floor.message() && ok;
        });
        figure.floorSyncs += qel::bench::syncCount().load() - syncsBefore;
        figure.floorWalSyncs += qel::bench::walSyncCount().load() - walSyncsBefore;
        figure.floorMessages += kBlock;
        return ok ? each : 0.0;
    };
    return qel::bench::interleaved(subject, floorBlock, kRounds);
}

void messagingRequiredQel(benchmark::State& state) {
    const RequiredFigure& figure = requiredFigure();
    if (!figure.failure.empty() || figure.paired.subject <= 0 || figure.messages == 0) {
        const std::string why = figure.failure.empty() ? "run messaging/qel first: it measures this figure" : figure.failure;
        state.SkipWithError(why.c_str());
        return;
    }
    for (auto _ : state) state.SetIterationTime(figure.paired.subject);
    const auto perMessage = [&](double n) { return n / static_cast<double>(figure.messages); };
    state.counters["p50_ms"] = percentile(figure.latency, 0.50);
    state.counters["p99_ms"] = percentile(figure.latency, 0.99);
    state.counters["syncs_per_msg"] = perMessage(static_cast<double>(figure.runSyncs));
    state.counters["wal_syncs_per_msg"] = perMessage(static_cast<double>(figure.runWalSyncs));
    std::size_t requests = 0;
    for (const auto& [op, n] : figure.runRequests) {
        state.counters["req_" + op] = perMessage(static_cast<double>(n));
        requests += n;
    }
    state.counters["requests_per_msg"] = perMessage(static_cast<double>(requests));
}

void messagingRequiredRaw(benchmark::State& state) {
    const RequiredFigure& figure = requiredFigure();
    if (!figure.failure.empty() || figure.paired.floor <= 0 || figure.floorMessages == 0) {
        state.SkipWithError("run messaging/qel first: it measures this figure");
        return;
    }
    for (auto _ : state) state.SetIterationTime(figure.paired.floor);
    state.counters["assumed_synced_commits"] = kSenderCommits + kReceiverCommits;
    state.counters["assumed_stand_commits"] = kStandCommits;
    state.counters["assumed_round_trips"] = kLockedRoundTrips;
    state.counters["syncs_per_msg"] =
        static_cast<double>(figure.floorSyncs) / static_cast<double>(figure.floorMessages);
    state.counters["wal_syncs_per_msg"] =
        static_cast<double>(figure.floorWalSyncs) / static_cast<double>(figure.floorMessages);
}

}  // namespace

BENCHMARK(messagingQel)->Name("messaging/qel")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(messagingRaw)->Name("messaging/raw")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(messagingRequiredQel)->Name("messaging_required/qel")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(messagingRequiredRaw)->Name("messaging_required/raw")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
