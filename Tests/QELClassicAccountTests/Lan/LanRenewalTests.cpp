// Key renewal by reconnection: two links in memory on a fake clock, and a
// hand-written peer for the out-of-turn steps.
#include "LanLinkFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace qel {
namespace {

using namespace lantest;

using Json = nlohmann::json;
using Phase = LanLink::Phase;

// Builds a frame with exactly these two keys. The tests compare parsed frames, so the order in
// which dump() writes the keys does not matter.
std::string refresh(const std::string& type, const std::string& id) {
    return Json({{"type", type}, {"id", id}}).dump();
}

class LanRenewalTest : public LanLinkTest {
protected:
    // Clears the events of the first connection and comparison, so counts and kinds in the tests
    // start from the renewal itself.
    void secureBoth() {
        connect();
        confirmBoth();
        dialler.events.clear();
        acceptor.events.clear();
    }
    // Moving the fake clock runs nothing by itself; drive() then lets the timers that fell due and
    // the work they start run. Several short calls are therefore not the same as one long one.
    void advance(std::uint64_t nanoseconds) {
        clock->advance(nanoseconds);
        testing::drive(io);
    }
};

TEST_F(LanRenewalTest, TheDiallerRenewsEveryPeriodByReconnectingWithoutAComparison) {
    secureBoth();
    const auto pins = dialler.store->pins();
    // One second short of the 1800-second period nothing may happen; the next second starts and
    // completes the whole switch within one drive.
    advance(1799 * LanLink::second);
    EXPECT_EQ(dialler.count(Kind::renewing), 0u);
    advance(LanLink::second);
    EXPECT_EQ(dialler.kinds(), (std::vector<Kind>{Kind::renewing, Kind::renewed}));
    EXPECT_EQ(acceptor.kinds(), (std::vector<Kind>{Kind::renewing, Kind::renewed}));
    // A renewal replaces the connection: the first pipe is closed and a second one carries the
    // session on.
    EXPECT_EQ(pipes.size(), 2u);
    EXPECT_TRUE(pipes[0]->closed_);
    EXPECT_EQ(state(dialler).phase, Phase::secure);
    EXPECT_EQ(state(acceptor).phase, Phase::secure);
    EXPECT_EQ(state(acceptor).peer, dialler.identity.legacyID());
    // Same pins before and after, so the renewal neither added an entry nor altered the existing
    // one.
    EXPECT_EQ(dialler.store->pins(), pins);
    EXPECT_EQ(sendFrom(dialler, "after"), nullptr);
    EXPECT_EQ(sendFrom(acceptor, "и обратно"), nullptr);
    for (const auto& r : dialler.history(acceptor)) {
        EXPECT_TRUE(r.status == LanRecord::Status::delivered || r.status == LanRecord::Status::received) << r.text;
    }
    EXPECT_EQ(dialler.history(acceptor).size(), 2u);

    // The next renewal is due a whole period after the last one.
    advance(1799 * LanLink::second);
    // The events were not cleared, so these are totals: still 1 at 3599 seconds and 2 at 3600.
    EXPECT_EQ(dialler.count(Kind::renewed), 1u);
    advance(LanLink::second);
    EXPECT_EQ(dialler.count(Kind::renewed), 2u);
    EXPECT_EQ(acceptor.count(Kind::renewed), 2u);
}

TEST_F(LanRenewalTest, NoRenewalStartsWhileAMessageAwaitsItsAck) {
    secureBoth();
    advance(1799 * LanLink::second);
    // The acceptor's answers are held (for less than its 15 s write limit):
    // the dialler's message stays pending while the renewal falls due.
    pipes.back()->holdWrites(1, true);
    // A null result means the send itself raised no error. It completes although the
    // acknowledgement is held back, which leaves the message pending.
    EXPECT_EQ(sendFrom(dialler, "pending"), nullptr);
    // The clock passes 1800 and reaches 1801 seconds, so the renewal is due on both steps and put
    // off on both.
    advance(LanLink::second);
    advance(LanLink::second);
    EXPECT_EQ(dialler.count(Kind::renewing), 0u);
    pipes.back()->holdWrites(1, false);
    pipes.back()->releaseWrites();
    testing::drive(io);
    EXPECT_EQ(dialler.history(acceptor)[0].status, LanRecord::Status::delivered);
    // The postponed renewal is not lost or moved by a whole period: it goes ahead at 1802 seconds,
    // once the message has its acknowledgement.
    advance(LanLink::second);
    EXPECT_EQ(dialler.count(Kind::renewed), 1u);
}

TEST_F(LanRenewalTest, SendingDuringTheSwitchIsRefusedWithRenewingAndStoresNothing) {
    secureBoth();
    // The reconnection waits until the test lets it dial.
    std::shared_ptr<Continuation<bool>> parked = std::make_shared<Continuation<bool>>();
    // The hook hands its continuation to `parked` and sleeps there, which freezes the switch after
    // the old connection is gone and before the new one exists. Hook and test share the pointer,
    // so the test can wake it later.
    dialHook = [this, parked](std::string, std::uint16_t) -> asio::awaitable<std::shared_ptr<ChannelTransport>> {
        auto install = [parked](Continuation<bool> c) { *parked = c; };
        auto waiting = suspend<bool>(std::move(install));
        co_await std::move(waiting);
        auto dialling = dialAcceptor();
        co_return co_await std::move(dialling);
    };
    advance(1800 * LanLink::second);
    // The two sides wait in different phases, yet both must refuse with the same code: the dialler
    // is busy reconnecting and the acceptor expects it back.
    EXPECT_EQ(state(dialler).phase, Phase::handshaking);
    EXPECT_EQ(state(acceptor).phase, Phase::awaitingPeer);
    EXPECT_EQ(codeOf(sendFrom(dialler, "now")), Code::renewing);
    EXPECT_EQ(codeOf(sendFrom(acceptor, "now")), Code::renewing);
    const auto offered = testing::spawn(io, dialler.link->offerFile(dialler.folder.path() / "peers.bin"));
    testing::drive(io);
    EXPECT_EQ(codeOf(offered->error), Code::renewing);
    // A refused text must leave no record on either side; a stored one would look like a message
    // still waiting to go out.
    EXPECT_TRUE(dialler.history(acceptor).empty());
    EXPECT_TRUE(acceptor.history(dialler).empty());
    // Dialling now runs to its end, the renewal completes, and the text refused before is
    // accepted.
    parked->resume(true);
    testing::drive(io);
    EXPECT_EQ(dialler.count(Kind::renewed), 1u);
    EXPECT_EQ(sendFrom(dialler, "now"), nullptr);
}

TEST_F(LanRenewalTest, AFailedRedialEndsTheDiallerWithItsErrorAndTheAcceptorAfterSixtySeconds) {
    secureBoth();
    // The old connection is already given up when this throws, so the dialler has nothing to fall
    // back on and ends with the error of the dial.
    dialHook = [](std::string, std::uint16_t) -> asio::awaitable<std::shared_ptr<ChannelTransport>> {
        throw LanLinkError(Code::unreachable);
    };
    advance(1800 * LanLink::second);
    EXPECT_EQ(dialler.last(Kind::ended)->error, Code::unreachable);
    EXPECT_EQ(state(acceptor).phase, Phase::awaitingPeer);
    // The acceptor gets no word of the failed dial and can only run out of time. One tick before
    // the limit it still waits; the two ticks after that reach the limit and then pass it.
    advance(LanLink::renewalStepLimit - LanLink::tickPeriod);
    EXPECT_FALSE(acceptor.last(Kind::ended).has_value());
    advance(LanLink::tickPeriod);
    advance(LanLink::tickPeriod);
    ASSERT_TRUE(acceptor.last(Kind::ended).has_value());
    EXPECT_EQ(acceptor.last(Kind::ended)->error, Code::closed);
}

TEST_F(LanRenewalTest, AThirdDeviceArrivingForTheReconnectionEndsTheSessionWithKeyChanged) {
    secureBoth();
    // Keeps the real dialler away so that the acceptor is still waiting when the stranger arrives.
    dialHook = [](std::string, std::uint16_t) -> asio::awaitable<std::shared_ptr<ChannelTransport>> {
        throw LanLinkError(Code::unreachable);
    };
    advance(1800 * LanLink::second);
    ASSERT_EQ(state(acceptor).phase, Phase::awaitingPeer);
    // The third side has its own identity. Its dial function ignores host and port and leads
    // straight to the acceptor, so the address given to connect() plays no part.
    Side third(io, clock, [this](std::string, std::uint16_t) { return dialAcceptor(); });
    run(third.link->connect("192.168.1.20", 45821));
    EXPECT_EQ(acceptor.last(Kind::ended)->error, Code::keyChanged);
    // The stranger is not offered for comparison as a new peer would be, and the single pin shows
    // that it was not stored.
    EXPECT_EQ(acceptor.count(Kind::incoming), 0u);
    EXPECT_EQ(acceptor.store->pins().size(), 1u);
}

using LanRenewalHandTest = LanHandTest;

// Two different identifiers in lower case. Tests use the second where a new attempt is needed or
// where the identifier must not match.
const std::string idA = "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b";
const std::string idB = "0a9b8c7d-6e5f-4a3b-9c1d-2e3f4a5b6c7d";

TEST_F(LanRenewalHandTest, TheAcceptorDefersWhileItsOwnMessageIsUnacknowledgedThenSwitches) {
    open(true);
    ASSERT_EQ(linkState().phase, Phase::secure);
    // Nothing acknowledges this text yet, and that open message is what makes the link answer the
    // first prepare with a deferral.
    testing::spawn(io, link->send("ждёт ответа"));
    testing::drive(io);
    const auto message = hand->listen(io);
    ASSERT_EQ(message.size(), 1u);
    hand->say(io, refresh("refresh_prepare", idA));
    EXPECT_EQ(hand->listen(io), (std::vector<Json>{Json::parse(refresh("refresh_defer", idA))}));
    // Deferring leaves no trace for the acceptor's user: no renewing event, and the session stays
    // secure.
    EXPECT_EQ(count(Kind::renewing), 0u);
    EXPECT_EQ(linkState().phase, Phase::secure);

    // The acknowledgement has to carry the message's own identifier. The second prepare then uses
    // a new one, since a deferred identifier may not come again.
    hand->say(io, Json({{"type", "ack"}, {"id", message[0]["id"]}}).dump());
    hand->say(io, refresh("refresh_prepare", idB));
    EXPECT_EQ(hand->listen(io), (std::vector<Json>{Json::parse(refresh("refresh_ready", idB))}));
    EXPECT_EQ(count(Kind::renewing), 1u);
    EXPECT_EQ(linkState().phase, Phase::ready);
    EXPECT_EQ(linkState().renewalID, idB);

    hand->say(io, refresh("refresh_commit", idB));
    // On the commit it is the accepting link that closes the old connection. That is an expected
    // close, so no ended event follows.
    EXPECT_EQ(linkState().phase, Phase::awaitingPeer);
    EXPECT_TRUE(pipes.back()->closed_);
    EXPECT_FALSE(ended().has_value());

    // The dialler comes back on a new connection with the same keys.
    meet();
    EXPECT_EQ(linkState().phase, Phase::secure);
    EXPECT_EQ(count(Kind::renewed), 1u);
    // The one incoming event comes from the first connection; the return of a pinned peer during a
    // renewal does not raise another.
    EXPECT_EQ(count(Kind::incoming), 1u);
    EXPECT_FALSE(ended().has_value());
}

TEST_F(LanRenewalHandTest, TheDiallerRetriesFiveSecondsAfterADeferralWithANewIdentifier) {
    open(false);
    clock->advance(1800 * LanLink::second);
    testing::drive(io);
    const auto first = hand->listen(io);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0]["type"], "refresh_prepare");
    const std::string id1 = first[0]["id"];
    // Canonicalising leaves the identifier unchanged, so the link already sends it in the form it
    // demands from others.
    EXPECT_EQ(LanText::canonical(id1), id1);
    EXPECT_EQ(linkState().renewalID, id1);
    hand->say(io, refresh("refresh_defer", id1));
    EXPECT_EQ(linkState().phase, Phase::secure);
    // The retry is measured from the deferral: one tick before renewalRetry no frame may appear,
    // and the next tick brings it.
    clock->advance(LanLink::renewalRetry - LanLink::tickPeriod);
    testing::drive(io);
    EXPECT_TRUE(hand->listen(io).empty());
    clock->advance(LanLink::tickPeriod);
    testing::drive(io);
    const auto second = hand->listen(io);
    ASSERT_EQ(second.size(), 1u);
    const std::string id2 = second[0]["id"];
    EXPECT_NE(id1, id2);
    hand->say(io, refresh("refresh_ready", id2));
    EXPECT_EQ(hand->listen(io), (std::vector<Json>{Json::parse(refresh("refresh_commit", id2))}));
    EXPECT_EQ(linkState().phase, Phase::committed);
    // The dialler reports renewing once for each prepare it sends, so the deferred attempt counts
    // too, while just one renewed follows.
    EXPECT_EQ(count(Kind::renewing), 2u);

    // The acceptor closes the old connection; the link dials again.
    pipes.back()->closeAll();
    meet();
    // The hand-written peer has closed the old pipe and met the link again, which takes the
    // session from committed back to secure.
    EXPECT_EQ(linkState().phase, Phase::secure);
    EXPECT_EQ(count(Kind::renewed), 1u);
    EXPECT_FALSE(ended().has_value());
}

TEST_F(LanRenewalHandTest, ARenewalStepWithoutAnAnswerEndsAfterSixtySeconds) {
    open(false);
    clock->advance(1800 * LanLink::second);
    testing::drive(io);
    ASSERT_EQ(linkState().phase, Phase::renewing);
    // Exactly at the limit the session still stands; it ends on the following tick. The peer never
    // answered the prepare.
    clock->advance(LanLink::renewalStepLimit);
    testing::drive(io);
    EXPECT_FALSE(ended().has_value());
    clock->advance(LanLink::tickPeriod);
    testing::drive(io);
    EXPECT_EQ(ended(), Code::closed);
}

// Renewal frames out of turn or out of form: each ends the session with
// protocolError and the store keeps its pin and history.
class LanRenewalTable : public LanRenewalHandTest {
public:
    // gtest's Test leaves TestBody pure virtual. An empty one lets the table create the fixture as
    // an ordinary object, once for each case. gtest runs SetUp and TearDown just for tests it
    // starts itself, so such an object relies on its constructor and open().
    void TestBody() override {}
};

void say(LanRenewalTable& t, const std::string& frame) { t.hand->say(t.io, frame); }
// Makes the renewal due at once; meant for cases where the link is the dialler, the side that
// sends the prepare.
void becomeDue(LanRenewalTable& t) {
    t.clock->advance(1800 * LanLink::second);
    testing::drive(t.io);
}
// Takes the waiting frames off the connection and returns the identifier the link chose, or an
// empty string if it sent no prepare. Calls for its effect alone just empty the queue.
std::string promptedID(LanRenewalTable& t) {
    const auto frames = t.hand->listen(t.io);
    for (const auto& f : frames) {
        if (f.value("type", "") == "refresh_prepare") return f["id"];
    }
    return {};
}

TEST(LanRenewalHostile, OutOfTurnOrMalformedRenewalFramesEndWithProtocolError) {
    // Well formed in itself, so a case that sends it fails because of its timing and not its
    // content.
    const std::string message = R"({"type":"message","id":"0f8fad5b-d9cb-469f-a165-70867728950e","text":"x"})";
    struct Case {
        std::string name;
        // The role the link plays; the hand-written peer takes the other. Several frames are wrong
        // purely because of this role.
        bool linkAccepts;
        std::function<void(LanRenewalTable&)> steps;
    };
    // Cases fall into three groups: a frame with a bad form, a frame sent to the wrong role, and a
    // good frame in the wrong phase. The upper-case identifier is idA itself, so nothing but its
    // letters can be the cause.
    const std::vector<Case> cases = {
        {"prepare in upper case", true,
         [](auto& t) { say(t, refresh("refresh_prepare", "6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B")); }},
        {"prepare with a third key", true,
         [](auto& t) { say(t, R"({"type":"refresh_prepare","id":")" + idA + R"(","x":"y"})"); }},
        {"prepare replayed after a deferral", true,
         [](auto& t) {
             // The unacknowledged text makes the first prepare end in a deferral. The second is
             // identical, and repeating the identifier is the error.
             testing::spawn(t.io, t.link->send("pending"));
             testing::drive(t.io);
             say(t, refresh("refresh_prepare", idA));
             say(t, refresh("refresh_prepare", idA));
         }},
        {"commit outside ready", true, [](auto& t) { say(t, refresh("refresh_commit", idA)); }},
        {"commit with another identifier", true,
         [](auto& t) {
             // The prepare is accepted and the link is ready for idA, so a commit for idB belongs
             // to no attempt it knows.
             say(t, refresh("refresh_prepare", idA));
             say(t, refresh("refresh_commit", idB));
         }},
        {"message while ready", true,
         [message](auto& t) {
             say(t, refresh("refresh_prepare", idA));
             say(t, message);
         }},
        {"ready to the acceptor", true, [](auto& t) { say(t, refresh("refresh_ready", idA)); }},
        {"defer to the acceptor", true, [](auto& t) { say(t, refresh("refresh_defer", idA)); }},
        {"prepare to the dialler", false, [](auto& t) { say(t, refresh("refresh_prepare", idA)); }},
        {"commit to the dialler", false, [](auto& t) { say(t, refresh("refresh_commit", idA)); }},
        {"defer outside renewing", false, [](auto& t) { say(t, refresh("refresh_defer", idA)); }},
        {"ready with another identifier", false,
         [](auto& t) {
             becomeDue(t);
             // The result is dropped on purpose: the answer below carries idB, which the link did
             // not choose.
             promptedID(t);
             say(t, refresh("refresh_ready", idB));
         }},
        {"ready with a third key", false,
         [](auto& t) {
             becomeDue(t);
             // The identifier is the right one here, so the extra key alone makes the frame
             // invalid.
             const std::string id = promptedID(t);
             say(t, R"({"type":"refresh_ready","id":")" + id + R"(","x":"y"})");
         }},
        {"message while committed", false,
         [message](auto& t) {
             becomeDue(t);
             // A matching ready moves the link to committed. From then on the old connection is
             // meant to be closed, and any further content on it is out of turn.
             say(t, refresh("refresh_ready", promptedID(t)));
             t.hand->listen(t.io);
             say(t, message);
         }},
        {"file offer while committed", false,
         [](auto& t) {
             becomeDue(t);
             say(t, refresh("refresh_ready", promptedID(t)));
             t.hand->listen(t.io);
             say(t, R"({"type":"file_offer","id":")" + idB + R"(","name":"a.txt","size":1})");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case gives it its own clock, store and connection, so an ended
        // session cannot affect the next one.
        LanRenewalTable t;
        t.open(c.linkAccepts);
        c.steps(t);
        EXPECT_EQ(t.ended(), Code::protocolError);
        EXPECT_EQ(t.count(Kind::renewed), 0u);
        // Checked before indexing. The pin made by open() must survive the error, so that a bad
        // frame cannot make the link forget or replace its peer.
        ASSERT_EQ(t.store->pins().size(), 1u);
        EXPECT_EQ(t.store->pins()[0].legacyID, t.peerIdentity->legacyID());
        // For the file offer this shows that the frame was refused before it left a record; in the
        // other cases no file was ever involved.
        for (const auto& r : t.store->records(t.peerIdentity->legacyID())) EXPECT_FALSE(r.file.has_value());
    }
}

}  // namespace
}  // namespace qel
