/*
 * These tests drive the connection rounds step by step on a single-threaded io_context, with fakes
 * in place of the network, the clock, randomness, the target list and the host. A test lists
 * targets, starts a round and calls drain() to run the queued work until everything is suspended.
 * It then passes or fails a held connection, or fires the held timer, and drains again before
 * looking at the result. The fakes only record what they are asked and move on when told, so no
 * test depends on real time or sockets.
 */
#include "QELMessaging/core/MessagingRounds.h"

#include "QELAccountTLS/AccountTLSError.h"
#include "QELWire/WireError.h"

#include <asio/io_context.hpp>
#include <asio/strand.hpp>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace qel {
namespace {

// The reported pin is built from the id just as list() builds the allowed one, so the two agree
// for the same target. A link counts its closes instead of keeping a flag, which lets a test prove
// that it was closed exactly once.
class FakeLink final : public MessagingLink {
public:
    FakeLink(std::string id, int port) : id_(std::move(id)), port_(port) {}
    int port() const override { return port_; }
    asio::awaitable<AccountTLSPeer> verifiedPeer() override { co_return AccountTLSPeer{"TLS1.3", "pin-" + id_}; }
    asio::awaitable<StartedChannel> startChannel() override { throw ChannelError(ChannelError::Code::closed); }
    void close() override { ++closed; }

    int closed = 0;

private:
    std::string id_;
    int port_;
};

// Connections wait until the test lets them pass or fail.
class HeldOpener final : public ChannelOpener {
public:
    // Entries stay in the list after their continuation has finished, so the list is also the full
    // dialling history in order. A target dialled twice appears twice.
    struct Held {
        std::string id;
        Continuation<std::shared_ptr<MessagingLink>> continuation;
    };
    asio::awaitable<std::shared_ptr<MessagingLink>> connect(MessagingTarget target) override {
        const std::string id = target.id;
        auto install = [this, id](Continuation<std::shared_ptr<MessagingLink>> c) { held.push_back({id, c}); };
        auto onCancel = [this, id](Continuation<std::shared_ptr<MessagingLink>>& c) {
            cancelled.push_back(id);
            // The cancellation is recorded even for an id in ignoreCancel, but that continuation
            // stays pending. This plays a connection that completes after it was told to stop.
            if (!ignoreCancel.count(id)) c.fail(std::system_error(asio::error::operation_aborted));
        };
        auto waiting = suspend<std::shared_ptr<MessagingLink>>(std::move(install), std::move(onCancel));
        co_return co_await std::move(waiting);
    }
    std::vector<std::string> dialled() const {
        std::vector<std::string> out;
        for (const Held& h : held) out.push_back(h.id);
        return out;
    }
    // Finished entries are skipped, so after a redial the id leads to the new attempt and not to
    // the old one. With nothing pending the test is marked as failed and an empty continuation is
    // returned.
    Continuation<std::shared_ptr<MessagingLink>> of(const std::string& id) {
        for (const Held& h : held) {
            if (h.id == id && h.continuation.pending()) return h.continuation;
        }
        ADD_FAILURE() << "no pending connection to " << id;
        return {};
    }
    std::shared_ptr<FakeLink> pass(const std::string& id) {
        auto link = std::make_shared<FakeLink>(id, 4000);
        of(id).resume(link);
        return link;
    }
    void fail(const std::string& id, std::exception_ptr error) { of(id).fail(std::move(error)); }

    std::vector<Held> held;
    std::vector<std::string> cancelled;
    std::set<std::string> ignoreCancel;
};

// One wait is held at a time: a new sleep replaces the pending continuation, while asked keeps the
// length of every wait requested. A sleep ends only through fire(), or from outside when the
// rounds drop it.
class HeldTimer final : public MessagingTimer {
public:
    asio::awaitable<void> sleep(double seconds) override {
        asked.push_back(seconds);
        auto install = [this](Continuation<bool> c) { pending = c; };
        auto waiting = suspend<bool>(std::move(install));
        co_await std::move(waiting);
    }
    void fire() { pending.resume(true); }

    std::vector<double> asked;
    Continuation<bool> pending;
};

// A unit of 0.5 is the middle of the backoff spread, so the tests see the plain table values, 2 s
// and then 4 s.
class FixedRandom final : public MessagingRandom {
public:
    double unit() override { return value; }
    Bytes bytes(std::int64_t count) override { return Bytes(static_cast<std::size_t>(std::max<std::int64_t>(count, 0))); }
    double value = 0.5;
};

// The accepted transport value is 32 copies of the last character of the id, for example 32 times
// '3' for "s3". A test can therefore tell which target's value reached the host. An id in refused
// makes the acceptance throw after the connection itself has succeeded.
class ListedTargets final : public TargetSource {
public:
    TargetList targets() override { return list; }
    Bytes acceptTransport(const MessagingTarget& target, int, const AccountTLSPeer&) override {
        if (refused.count(target.id)) throw WireError::tls;
        return Bytes(32, static_cast<std::uint8_t>(target.id.back()));
    }
    void sessionEstablished(const std::string&) override {}
    bool listChanged(const std::string&, const MessagingTarget&, int, ByteView) override { return true; }

    TargetList list{TargetList::Targets{}};
    std::set<std::string> refused;
};

// The arguments of one beginSession call, kept for comparison; the link itself is not kept.
struct Began {
    std::uint64_t generation;
    std::string server;
    Bytes tls;
    std::int64_t listSeq;
};

// A session counts as present from the first beginSession until abandonSession. The abandoned flag
// is never cleared, so a host that has abandoned once reports no session from then on.
class RecordingHost final : public MessagingRounds::Host {
public:
    bool canConnect() const override { return allowed; }
    bool hasSession() const override { return !began.empty() && !abandoned; }
    void beginSession(std::uint64_t generation, MessagingTarget target, std::shared_ptr<MessagingLink>, Bytes tls,
                      std::int64_t listSeq) override {
        began.push_back({generation, target.id, std::move(tls), listSeq});
    }
    void abandonSession() override { abandoned = true; }
    void halt(HaltReason reason) override { halts.push_back(reason); }
    void publish() override { ++published; }

    bool allowed = true;
    bool abandoned = false;
    std::vector<Began> began;
    std::vector<HaltReason> halts;
    int published = 0;
};

class MessagingRoundsTest : public ::testing::Test {
protected:
    // The strand serialises the work of the rounds on the fixture's io_context, and nothing runs
    // on it until drain() polls.
    MessagingRoundsTest()
        : opener(std::make_shared<HeldOpener>()),
          timer(std::make_shared<HeldTimer>()),
          random(std::make_shared<FixedRandom>()),
          targets(std::make_shared<ListedTargets>()),
          rounds(MessagingRounds::make(asio::make_strand(io.get_executor()), opener, timer, random, targets, host)) {}
    void TearDown() override {
        // Nothing stays suspended: every held connection and the wait end.
        rounds->abandonRound();
        // The round is abandoned before the held connections are failed, because a failure inside
        // a live round leads to further attempts or to a backoff. The loop also visits entries
        // that finished earlier, and the last drain lets the resumed coroutines run to their end.
        rounds->resetBackoff();
        for (auto& h : opener->held) h.continuation.fail(std::system_error(asio::error::operation_aborted));
        drain();
    }

    void list(std::vector<std::string> ids, std::int64_t seq = 7) {
        TargetList::Targets found;
        for (const auto& id : ids) found.targets.push_back(MessagingTarget{id, "localhost", {4000}, {"pin-" + id}});
        found.listSeq = seq;
        targets->list = TargetList{found};
    }
    // A poll that runs out of work leaves the io_context stopped, and a stopped context runs
    // nothing. Without the restart, every drain after the first could return at once and leave new
    // work untouched.
    void drain() {
        io.restart();
        io.poll();
    }
    // The result is empty both when there is no round and when a round has no target left to dial.
    // Tests that care about the difference check round() itself.
    std::vector<std::string> queue() const {
        std::vector<std::string> out;
        if (rounds->round()) {
            for (const auto& t : rounds->round()->queue) out.push_back(t.id);
        }
        return out;
    }

    // The order of these members matters. The io_context and the host must exist before the
    // constructor builds rounds, and since members are destroyed in reverse, rounds is released
    // before the io_context it runs on.
    asio::io_context io;
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    std::shared_ptr<HeldOpener> opener;
    std::shared_ptr<HeldTimer> timer;
    std::shared_ptr<FixedRandom> random;
    std::shared_ptr<ListedTargets> targets;
    std::shared_ptr<MessagingRounds> rounds;
};

using Strings = std::vector<std::string>;

// Follows one round from a single attempt, through the widening after a failure, to a winner and a
// straggler. Five targets are the least that fill three parallel attempts after the first failure
// and still leave one in the queue.
TEST_F(MessagingRoundsTest, OneAttemptUntilAFailureThenThreeAndTheWinnerGivesTheOthersBackInOrder) {
    list({"s1", "s2", "s3", "s4", "s5"});
    rounds->mayStart();
    drain();
    EXPECT_EQ(opener->dialled(), (Strings{"s1"}));

    opener->fail("s1", std::make_exception_ptr(AccountTLSError(AccountTLSError::Code::connection)));
    drain();
    EXPECT_EQ(opener->dialled(), (Strings{"s1", "s2", "s3", "s4"}));
    EXPECT_EQ(queue(), (Strings{"s5"}));

    // s3 answers late to its cancellation: its link, when it comes, is closed.
    opener->ignoreCancel.insert("s4");
    // With s2, s3 and s4 running, s3 wins and the other two are cancelled. s2 ends at once, while
    // s4 only notes the cancellation and stays pending for the later step.
    opener->pass("s3");
    drain();
    ASSERT_EQ(host->began.size(), 1u);
    EXPECT_EQ(host->began[0].server, "s3");
    // The generation is 3 because s3 was the third connection dialled, after s1 and s2.
    EXPECT_EQ(host->began[0].generation, 3u);
    EXPECT_EQ(host->began[0].listSeq, 7);
    EXPECT_EQ(host->began[0].tls, Bytes(32, '3'));
    EXPECT_EQ(opener->cancelled, (Strings{"s2", "s4"}));
    // The cancelled targets return ahead of s5, in list order. s1 is missing because it failed,
    // and s3 because it won.
    EXPECT_EQ(queue(), (Strings{"s2", "s4", "s5"}));
    EXPECT_TRUE(rounds->round()->running.empty());

    const auto late = opener->pass("s4");
    drain();
    // The late link is closed without starting a second session, and the queue is not changed by
    // it.
    EXPECT_EQ(late->closed, 1);
    EXPECT_EQ(host->began.size(), 1u);
    EXPECT_EQ(queue(), (Strings{"s2", "s4", "s5"}));
}

TEST_F(MessagingRoundsTest, ASingleFailingTargetBacksOffAndTheWaitStartsTheNextRound) {
    list({"s1"});
    rounds->mayStart();
    drain();
    opener->fail("s1", std::make_exception_ptr(ChannelError(ChannelError::Code::closed)));
    drain();
    // The only target has failed, so the round is over and the wait takes its place. One failed
    // round asks for 2 s.
    EXPECT_FALSE(rounds->round().has_value());
    ASSERT_EQ(timer->asked.size(), 1u);
    EXPECT_DOUBLE_EQ(timer->asked[0], 2.0);
    EXPECT_EQ(rounds->waitingSeconds(), 2.0);
    EXPECT_EQ(rounds->failedRounds(), 1);

    // While the wait is pending, no round starts.
    rounds->mayStart();
    drain();
    EXPECT_EQ(opener->dialled().size(), 1u);
    timer->fire();
    drain();
    EXPECT_EQ(opener->dialled(), (Strings{"s1", "s1"}));
    // Firing the timer clears the wait before the second round dials s1 again.
    EXPECT_FALSE(rounds->waitingSeconds().has_value());

    // The second failure waits longer: 4 s with the same spread.
    opener->fail("s1", std::make_exception_ptr(ChannelError(ChannelError::Code::closed)));
    drain();
    ASSERT_EQ(timer->asked.size(), 2u);
    EXPECT_DOUBLE_EQ(timer->asked[1], 4.0);
}

TEST_F(MessagingRoundsTest, AStaleWaitChangesNothing) {
    list({"s1"});
    rounds->scheduleBackoff(0);
    drain();
    // The serial is taken while its wait is still current. The reset then ends that wait, so the
    // later waitEnded(old) names one that no longer counts and must not start a round.
    const std::uint64_t old = rounds->waitSerial();
    rounds->resetBackoff();
    drain();
    EXPECT_EQ(rounds->failedRounds(), 0);
    EXPECT_FALSE(rounds->waiting());
    rounds->waitEnded(old);
    drain();
    EXPECT_TRUE(opener->dialled().empty());
    // Not allowed to connect: the wait ends without a round.
    host->allowed = false;
    rounds->scheduleBackoff(0);
    drain();
    timer->fire();
    drain();
    EXPECT_TRUE(opener->dialled().empty());
    EXPECT_FALSE(rounds->waitingSeconds().has_value());
}

TEST_F(MessagingRoundsTest, WhatTheListsSayStartsARoundBacksOffOrHalts) {
    struct Case {
        // Each case gets its own host, timer and source, so that nothing carries over. The opener
        // is shared, and one check after the loop shows that no case dialled.
        const char* name;
        TargetList list;
        bool waits;
        bool halted;
        bool unavailable;
    };
    const Case cases[] = {
        {"unavailable", TargetList{TargetList::Unavailable{}}, true, false, true},
        {"damaged", TargetList{TargetList::Damaged{}}, false, true, false},
        {"empty", TargetList{TargetList::Targets{{}, 3, true}}, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto own = std::make_shared<RecordingHost>();
        auto clock = std::make_shared<HeldTimer>();
        auto source = std::make_shared<ListedTargets>();
        source->list = c.list;
        auto made = MessagingRounds::make(asio::make_strand(io.get_executor()), opener, clock, random, source, own);
        made->startRound();
        drain();
        EXPECT_EQ(made->waiting(), c.waits);
        EXPECT_EQ(own->halts.size(), c.halted ? 1u : 0u);
        if (c.halted) {
            EXPECT_EQ(own->halts[0], HaltReason::of(HaltReason::Kind::listsDamaged));
        }
        EXPECT_EQ(made->listsUnavailable(), c.unavailable);
        EXPECT_FALSE(made->round().has_value());
        EXPECT_GE(own->published, 1);
        // This wait belongs to the local timer, which TearDown does not reach, so it has to be
        // ended here.
        made->resetBackoff();
        drain();
    }
    EXPECT_TRUE(opener->dialled().empty());
}

TEST_F(MessagingRoundsTest, ARefusedPinIsUnconfirmedAndTheAvoidedServerGoesLast) {
    list({"s1", "s2", "s3"});
    // With s1 avoided the dialling order becomes s2, s3, s1.
    rounds->avoid() = "s1";
    targets->refused.insert("s2");
    rounds->mayStart();
    drain();
    EXPECT_EQ(opener->dialled(), (Strings{"s2"}));
    const auto refused = opener->pass("s2");
    drain();
    EXPECT_EQ(refused->closed, 1);
    ASSERT_TRUE(rounds->round().has_value());
    EXPECT_EQ(rounds->round()->unconfirmed, "s2");
    EXPECT_TRUE(rounds->round()->failedOnce);
    // The refusal after connecting counts as a failure like any other, so both remaining targets
    // are dialled together.
    EXPECT_EQ(opener->dialled(), (Strings{"s2", "s3", "s1"}));
    // A later unconfirmed failure keeps the first one.
    opener->fail("s3", std::make_exception_ptr(AccountTLSError(AccountTLSError::Code::pinMismatch)));
    drain();
    // s3 fails with a pin mismatch, which is also unconfirmed, yet the name noted first stays.
    EXPECT_EQ(rounds->round()->unconfirmed, "s2");
    opener->pass("s1");
    drain();
    ASSERT_EQ(host->began.size(), 1u);
    EXPECT_EQ(host->began[0].server, "s1");
}

// Abandoning is no failure: the running attempt is cancelled and the host drops its session, but
// no wait is requested and s2 is never dialled.
TEST_F(MessagingRoundsTest, AnAbandonedRoundStopsItsAttemptsWithoutBackingOff) {
    list({"s1", "s2"});
    rounds->mayStart();
    drain();
    rounds->abandonRound();
    drain();
    EXPECT_EQ(opener->cancelled, (Strings{"s1"}));
    EXPECT_TRUE(host->abandoned);
    EXPECT_FALSE(rounds->round().has_value());
    EXPECT_FALSE(rounds->waiting());
    EXPECT_TRUE(timer->asked.empty());
}

}  // namespace
}  // namespace qel
