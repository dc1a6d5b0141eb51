// The acks a reader owes against a channel that, like the real one, keeps one
// request in flight and picks the next by priority: a user's letter sent
// while a big backlog is being acknowledged goes out behind one "ack" at
// most, and the acks in the channel stay few.
#include "MailboxFixture.h"

#include <gtest/gtest.h>

#include <numeric>

namespace qel::test {
namespace {

// One request in flight, the rest waiting by priority then arrival; each
// answer() is one round trip of the test's making.
class RoundTripChannel final : public ServersChannel {
public:
    using Handler = FakeChannel::Handler;

    explicit RoundTripChannel(std::size_t maxEvents = 8192, std::size_t maxEventBytes = 64u << 20)
        : events_(std::make_shared<EventBuffer>(maxEvents, maxEventBytes)) {}

    std::shared_ptr<EventBuffer> events() const override { return events_; }
    asio::awaitable<Reply> request(ChannelRequest request, std::optional<Bytes> body, std::int64_t,
                                   ChannelPriority priority) override {
        auto install = [this, &request, &body, priority](Continuation<Reply> c) {
            if (request.op() == "ack" && !events_->belowBounds()) ++acksBeyondBounds;
            waiting_.push_back(Waiting{request, body, priority, std::move(c), answers_});
            countAcks();
            pump();
        };
        co_return co_await suspend<Reply>(std::move(install));
    }
    void close() override { events_->finish(); }

    void push(ServerEvent event) { events_->push(std::move(event)); }

    // Answers the request in flight; its op, or nothing when none was.
    std::optional<std::string> answer() {
        if (!flight_) return std::nullopt;
        Waiting done = std::move(*flight_);
        flight_.reset();
        ++answers_;
        const std::string op = done.request.op();
        if (auto handler = handlers.find(op); handler != handlers.end()) {
            try {
                done.continuation.resume(handler->second(done.request, done.body));
            } catch (...) {
                done.continuation.fail(std::current_exception());
            }
        } else {
            done.continuation.resume(Reply{});
        }
        pump();
        return op;
    }
    std::optional<std::string> inFlight() const {
        return flight_ ? std::optional<std::string>(flight_->request.op()) : std::nullopt;
    }

    std::map<std::string, Handler> handlers;
    std::vector<std::string> sent;   // ops in the order they went out
    std::vector<std::int64_t> acks;  // "seq" of each "ack", in that order
    std::size_t mostAcks = 0;        // most acks in the channel at once
    std::size_t acksBeyondBounds = 0;  // acks handed over while the events were not below their bounds
    // By op: the most round trips a request waited in the channel.
    std::map<std::string, std::size_t> mostWaited;

private:
    struct Waiting {
        ChannelRequest request;
        std::optional<Bytes> body;
        ChannelPriority priority;
        Continuation<Reply> continuation;
        std::size_t answersBefore;  // answers given when it came
    };
    void pump() {
        if (flight_ || waiting_.empty()) return;
        auto next = std::min_element(waiting_.begin(), waiting_.end(), [](const Waiting& a, const Waiting& b) {
            return static_cast<int>(a.priority) < static_cast<int>(b.priority);
        });
        flight_ = std::move(*next);
        waiting_.erase(next);
        sent.push_back(flight_->request.op());
        std::size_t& waited = mostWaited[flight_->request.op()];
        waited = std::max(waited, answers_ - flight_->answersBefore);
        if (flight_->request.op() == "ack") acks.push_back(*flight_->request.fields().at("seq").integerValue());
    }
    void countAcks() {
        std::size_t n = flight_ && flight_->request.op() == "ack" ? 1 : 0;
        for (const Waiting& w : waiting_) n += w.request.op() == "ack" ? 1 : 0;
        mostAcks = std::max(mostAcks, n);
    }

    std::shared_ptr<EventBuffer> events_;
    std::deque<Waiting> waiting_;
    std::optional<Waiting> flight_;
    std::size_t answers_ = 0;
};

class MailboxAckLane : public MailboxTest {
protected:
    void SetUp() override {
        MailboxTest::SetUp();
        useLane(std::make_shared<RoundTripChannel>());
    }
    // A fresh mailbox on the same store, over `next`.
    void useLane(std::shared_ptr<RoundTripChannel> next) {
        lane = std::move(next);
        lane->handlers["keys_get"] = channel->handlers["keys_get"];
        mailbox.reset();
        ClassicSession session(account->id, alice.login, alice.bundle.fingerprint, lane, store, 65536, 1 << 20,
                               ClassicCloudAccess::disabled, false);
        ClassicMailboxSettings settings;
        settings.clock = clock;
        settings.developer = TrustRules::Developer{"qel_developer", {}};
        mailbox = ClassicMailbox::create(io.get_executor(), account, session, settings);
    }
    // Answers round trips until nothing is in flight.
    void answerAll() {
        settle();
        while (lane->answer()) settle();
    }

    std::shared_ptr<RoundTripChannel> lane;
};

TEST_F(MailboxAckLane, AUserLetterGoesOutBehindOneAckWhateverTheBacklog) {
    for (const std::int64_t backlog : {200, 5000}) {
        SCOPED_TRACE(backlog);
        if (backlog != 200) {
            // A fresh mailbox on the same store for the second backlog.
            TearDown();
            SetUp();
        }
        pinInVault(bob);
        auto starting = mailbox->start();
        asio::co_spawn(io, std::move(starting), asio::detached);
        answerAll();
        for (std::int64_t seq = 1; seq <= backlog; ++seq) lane->push(letterEvent(seq, "anon", std::nullopt, std::nullopt));
        settle();
        ASSERT_EQ(lane->inFlight(), std::optional<std::string>("ack"));

        bool queued = false;
        asio::co_spawn(
            io,
            [this, &queued]() -> asio::awaitable<void> {
                co_await mailbox->send("hello", "bob", std::nullopt, std::nullopt);
                queued = true;
            },
            asio::detached);
        settle();
        // Round trips until the letter is on the wire: its key lookup, and
        // one "ack" ahead of each.
        int roundTrips = 0;
        while (lane->inFlight() != std::optional<std::string>("send")) {
            if (roundTrips >= 50) {
                std::string ops;
                for (const std::string& op : lane->sent) ops += op + " ";
                FAIL() << "the letter waits behind the acks: " << ops.substr(0, 600) << " queued " << queued;
            }
            ASSERT_TRUE(lane->answer()) << "nothing in flight";
            ++roundTrips;
            settle();
        }
        EXPECT_LE(roundTrips, 3);
        EXPECT_LE(lane->mostWaited["send"], 1u);
        EXPECT_TRUE(queued);
        answerAll();

        // Every letter acknowledged once, in order, never more than one ack
        // in the channel at a time.
        std::vector<std::int64_t> expected(static_cast<std::size_t>(backlog));
        std::iota(expected.begin(), expected.end(), 1);
        EXPECT_EQ(lane->acks, expected);
        EXPECT_EQ(lane->mostAcks, 1u);
        EXPECT_EQ(std::count(lane->sent.begin(), lane->sent.end(), "send"), 1);
    }
}

// The reader takes letters while their acks wait, up to a bound: then it
// waits for their answers, outside the mailbox lock.
TEST_F(MailboxAckLane, TheReaderWaitsOnceManyAcksAreOwed) {
    auto starting = mailbox->start();
    asio::co_spawn(io, std::move(starting), asio::detached);
    answerAll();
    const std::int64_t letters = 3 * static_cast<std::int64_t>(ClassicMailbox::maxOwedAcks);
    for (std::int64_t seq = 1; seq <= letters; ++seq) lane->push(letterEvent(seq, "anon", std::nullopt, std::nullopt));
    settle();
    EXPECT_FALSE(ClassicMailboxProbe::lockHeld(*mailbox));
    EXPECT_EQ(lane->acks, std::vector<std::int64_t>{1});
    EXPECT_EQ(ClassicMailboxProbe::acksOwed(*mailbox), ClassicMailbox::maxOwedAcks);
    // One answer lets one more letter in.
    lane->answer();
    settle();
    EXPECT_EQ(lane->acks, (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(ClassicMailboxProbe::acksOwed(*mailbox), ClassicMailbox::maxOwedAcks);
    answerAll();
    EXPECT_EQ(ClassicMailboxProbe::acksOwed(*mailbox), 0u);
    EXPECT_EQ(static_cast<std::int64_t>(lane->acks.size()), letters);
    EXPECT_TRUE(runOne(mailbox->connectionStatus()));
}

// An "ack" goes out only while the event buffer is below its bounds: acks
// sent back to back beyond them would keep the channel reading on to its
// reach, and a request of the reader's own would then find its reply behind
// more than that. A backlog far beyond the bounds holds the lane until the
// reader has taken the buffer below them; letters that come while the
// reader waits for the acks stop it again after the ack in flight. Every
// letter is still acknowledged, once and in order.
TEST_F(MailboxAckLane, AcksGoOutOnlyWhileTheEventBufferIsBelowItsBounds) {
    constexpr std::size_t bounds = 4;
    useLane(std::make_shared<RoundTripChannel>(bounds));
    auto starting = mailbox->start();
    asio::co_spawn(io, std::move(starting), asio::detached);
    answerAll();
    std::int64_t seq = 0;
    const auto pushLetters = [&](int count) {
        for (int k = 0; k < count; ++k) lane->push(letterEvent(++seq, "anon", std::nullopt, std::nullopt));
    };

    // The backlog: the lane opens once the reader is near its end.
    pushLetters(200);
    settle();
    EXPECT_EQ(lane->acksBeyondBounds, 0u) << "an ack went out with the backlog in the buffer";
    ASSERT_EQ(lane->inFlight(), std::optional<std::string>("ack"));
    ASSERT_EQ(lane->acks.size(), 1u);

    // More letters while the reader waits for its acks.
    ASSERT_GT(ClassicMailboxProbe::acksOwed(*mailbox), ClassicMailbox::maxOwedAcks - 1);
    pushLetters(50);
    settle();
    ASSERT_FALSE(lane->events()->belowBounds());
    answerAll();
    EXPECT_EQ(lane->acksBeyondBounds, 0u) << "an ack went out with the new letters in the buffer";

    std::vector<std::int64_t> expected(static_cast<std::size_t>(seq));
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(lane->acks, expected);
    EXPECT_EQ(lane->mostAcks, 1u);
    EXPECT_EQ(ClassicMailboxProbe::acksOwed(*mailbox), 0u);
    EXPECT_TRUE(runOne(mailbox->connectionStatus()));
}

}  // namespace
}  // namespace qel::test
