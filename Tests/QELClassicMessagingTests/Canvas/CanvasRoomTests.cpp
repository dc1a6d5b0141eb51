/*
 * Plays one canvas room, or two rooms joined by a relay, against scripted input and checks what
 * the room shows, what it writes and what it gives back when it ends. Tests push a join reply and
 * then frames into a Pipe, let the io_context run until nothing is ready, and read the result
 * through snapshot() or the probe. Time moves only when a test advances the manual clock, so every
 * limit is met at an exact second. The fixtures build on each other: a bare room, a room that
 * found a contact when it joined, the same room owed a copy of the board, and a room that joined
 * alone and met its contact later. The order matters throughout: a contact's hello comes before
 * its "here", and its "here" before anything else it sends is acted on.
 */
#include "CanvasRoomHarness.h"

#include "QELAccountKeys/AccountKeys.h"
#include "QELAccountKeys/Vault.h"
#include "QELAccountKeys/VaultSession.h"
#include "QELWire/WireError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace qel {
namespace {

using namespace canvasroom;
using Phase = ClassicCanvasState::Phase;
using Probe = ClassicCanvasRoomProbe;

// The text a failed room is expected to show for a code. The state carries only text, so tests
// compare against this and not against the code.
std::string shown(CanvasError::Code code) { return std::string(CanvasError(code).text()); }

// Points of a level line: x runs from 10 to 1509 and then wraps, while y and width stay fixed.
// line(10) is therefore the exact beginning of line(25), which the preview test needs for one
// growing stroke, and line(1001) is one point over the length a stroke may have.
std::vector<ClassicCanvasPoint> line(std::size_t count, std::int64_t y = 100, std::int64_t width = 8) {
    std::vector<ClassicCanvasPoint> points;
    for (std::size_t i = 0; i < count; ++i) points.push_back({static_cast<std::int64_t>(10 + i % 1500), y, width});
    return points;
}

// Holds what the rooms of a test share: one io_context, one clock, one session id and one secret.
// Everything runs on the test's own thread, so between two calls to settle() nothing changes
// behind a test's back.
class CanvasRoomTest : public ::testing::Test {
protected:
    // One end of a canvas with the things a test looks at from outside. The scope's callback
    // raises "released", so a value of 1 means that the slot was given back exactly once, and 0
    // that it is still held.
    struct Side {
        std::shared_ptr<ClassicCanvasRoom> room;
        std::shared_ptr<Pipe> pipe;
        std::shared_ptr<ClassicVoiceScope> scope;
        UUID id;
        std::shared_ptr<int> released = std::make_shared<int>(0);
    };

    // Builds a room but does not start it. The pid is derived from the session id, the fresh
    // public key and the login, and the hello is signed over the same values, so both have to be
    // made before the key is moved into the setup. The permit is the one the fixture holds at this
    // moment; a test that needs another must replace it before opening the room.
    Side open(const Identity& me, const Identity& other, std::shared_ptr<Pipe> pipe,
              ClassicCanvasRoom::TrustCheck trust = nullptr) {
        Side side;
        side.pipe = std::move(pipe);
        side.scope = std::make_shared<ClassicVoiceScope>();
        // Each room of a test gets its own id, 1, 2, 3 and so on in the first byte, which stays
        // distinct for up to 255 rooms.
        side.id = UUID{{static_cast<std::uint8_t>(++rooms)}};
        side.scope->reserve(side.id);
        // The callback captures the shared counter and not the Side, because the Side is returned
        // to the caller and the local one is gone by the time the slot is released.
        auto released = side.released;
        side.scope->attach(side.id, [released] { ++*released; });
        CanvasSigningKey eph = CanvasSigningKey::generate();
        const Bytes pid = CanvasWire::pid(rawSID, eph.publicPoint(), me.login);
        StrictJSONObject hello = signedHello(me.signer, rawSID, helloBody(me.login, eph.publicPoint(), hexOf(pid)));
        ClassicCanvasRoom::Setup setup{side.id, hexOf(rawSID), secret.copy(), me.bundle, other.bundle, std::move(eph),
                                       pid, std::move(hello), side.pipe, side.scope, permit, std::move(trust)};
        side.room = ClassicCanvasRoom::make(io.get_executor(), std::move(setup), clock);
        made.push_back(side.room);
        return side;
    }

    // The owner ends every room, so that no task is left waiting.
    void TearDown() override {
        // Goes over every room made, also those whose Side a loop has since replaced and those
        // that already failed or closed. Closing has to be harmless for a room that has ended
        // before.
        for (const auto& room : made) testing::runReady(io, room->closeFromOwner());
        settle();
    }

    // Runs handlers until a poll finds none ready. An io_context that ran out of work stays
    // stopped, and poll() would then return 0 without looking, so it is restarted each time. The
    // bound of 200 rounds keeps a room that goes on producing work from hanging the test.
    void settle() {
        for (int i = 0; i < 200; ++i) {
            io.restart();
            if (io.poll() == 0) return;
        }
    }
    // Goes forward one second at a time and settles after each. A wait that the room sets anew
    // during one second is then in place before the next one passes, which a single jump of 32
    // seconds would not give.
    void advance(int seconds) {
        for (int i = 0; i < seconds; ++i) {
            clock->advance(second);
            settle();
        }
    }
    // Runs one operation to its end and then lets everything it set off finish, such as the other
    // room of a pair taking the frame that was just relayed.
    void call(asio::awaitable<void> op) {
        testing::runReady(io, std::move(op));
        settle();
    }
    ClassicCanvasState state(const Side& side) { return testing::runReady(io, side.room->snapshot()); }
    // Joins with a token of 64 characters, "ab" and 62 times "c"; the join test expects the same
    // token in the line that is written.
    void start(const Side& side) { call(side.room->start("ab" + std::string(62, 'c'))); }

    // A room that joined a scripted relay answering `reply`.
    Side joined(const std::string& reply) {
        // The reply is pushed only after start() has settled, so the room has written its join
        // line and is waiting for the answer. Nothing is asserted here: a bad reply gives back a
        // room that has already failed, and the caller checks it.
        Side side = open(alice, bob, std::make_shared<Pipe>());
        start(side);
        side.pipe->push(replyLine(reply));
        settle();
        return side;
    }

    // Declared first and so destroyed last. The list of rooms further down is destroyed first,
    // which keeps the executor's context alive for as long as this fixture holds a room on it.
    asio::io_context io;
    std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
    // The vault permit handed to each new room. The default one is enough for a room to work; the
    // test that locks the vault puts a borrow from a real session here first.
    std::shared_ptr<VaultBorrow> permit = std::make_shared<VaultBorrow>();
    Identity alice{"alice", 1};
    Identity bob{"bob", 2};
    Identity carol{"carol", 3};
    Bytes rawSID = Bytes(16, 0x5a);
    Secret secret{Bytes(32, 0x11)};
    int rooms = 0;
    // Shares ownership of each room that open() made, so that TearDown can still close it after
    // its Side is gone.
    std::vector<std::shared_ptr<ClassicCanvasRoom>> made;
};

// A seat is written as 32 hex digits in a join reply but as 16 raw bytes in an "entered" frame.
// This one is the same seat as Bytes(16, 0xbb), and 32 times "c" is the same as Bytes(16, 0xcc).
const std::string seatTwo(32, 'b');
// The reply for a room that takes slot 1 and finds one member in slot 2. It uses seatTwo, which
// has to be defined above it because both are initialised in order of definition.
const std::string oneMember =
    R"({"v":2,"status":"joined","max":8,"slot":1,"seat":")" + std::string(32, 'a') + R"(","members":[[2,")" + seatTwo + R"("]]})";

// Follows a room from before its start to waiting alone. The written bytes are compared whole, so
// the order of the keys (id, op, token, v) and the single line end are part of what is checked.
TEST_F(CanvasRoomTest, JoinsWithOneLineAndWaitsAlone) {
    Side a = open(alice, bob, std::make_shared<Pipe>());
    EXPECT_EQ(state(a).phase, Phase::connecting);
    EXPECT_EQ(state(a).paperNotice(), std::string(ClassicCanvasState::connectingNotice));
    start(a);
    start(a);  // the second start does nothing
    // Line ends are counted before any reply arrives. Later the pipe also carries binary frames,
    // in which a byte of the same value could turn up by chance.
    ASSERT_EQ(std::count(a.pipe->written.begin(), a.pipe->written.end(), std::uint8_t{'\n'}), 1);
    const Written out = split(a.pipe->written);
    ASSERT_TRUE(out.line);
    // The id that the relay gets is derived from the secret and the session id under a label of
    // its own, so the line carries neither of the two.
    const Bytes roomKey = canvastest::hkdf(secret.view(), rawSID, "yelto-canvas-1|room");
    EXPECT_EQ(std::string(a.pipe->written.begin(), a.pipe->written.end()),
              R"({"id":")" + hexOf(roomKey) + R"(","op":"room","token":"ab)" + std::string(62, 'c') + "\",\"v\":2}\n");

    a.pipe->push(replyLine(R"({"v":2,"status":"joined","max":100,"slot":3,"seat":")" + std::string(32, 'a') +
                           R"(","members":[]})"));
    settle();
    const ClassicCanvasState s = state(a);
    EXPECT_EQ(s.phase, Phase::waiting);
    EXPECT_FALSE(s.peerHere);
    EXPECT_EQ(s.paperNotice(), std::string(ClassicCanvasState::aloneNotice));
    // The reply offered 100 slots and the room keeps 64: a larger maximum is cut down and not
    // refused. With nobody there at the join there is also no board to fetch, hence no copy is
    // needed.
    EXPECT_EQ(Probe::maxSlot(*a.room), 64);
    EXPECT_FALSE(Probe::needSnapshot(*a.room));
    // Its hello and its "here" went to everyone, "here" signed with "m" 1.
    const Written after = split(a.pipe->written);
    ASSERT_EQ(after.frames.size(), 2u);
    // Carol has no part in this canvas, but whoever holds the secret and the session id can open a
    // packet. Two numberings show here: the packet counter starts at 0 with the hello and is 1 for
    // "here", while "m" counts signed operations only and so is 1 for the first of them.
    Participant observer(carol, rawSID, secret);
    const auto hello = CanvasWire::open(secret, rawSID, after.frames[0].packet, observer.pid);
    const auto here = CanvasWire::open(secret, rawSID, after.frames[1].packet, observer.pid);
    EXPECT_EQ(after.frames[0].destination, 0);
    EXPECT_EQ(hello.counter, 0u);
    EXPECT_EQ(here.counter, 1u);
    EXPECT_EQ(*hello.message.find("t")->stringValue(), "hello");
    const StrictJSONObject op = parse(*here.message.find("o")->stringValue());
    EXPECT_EQ(op, parse(R"({"m":1,"seat":")" + std::string(32, 'a') + R"(","t":"here"})"));
}

TEST_F(CanvasRoomTest, ASidThatIsNotLowerCaseHexMakesNoRoom) {
    // The first is of the right length but in upper case, the second has an odd number of digits,
    // and the third decodes to 17 bytes instead of 16. make() throws before there is a room, so
    // nothing has to be closed afterwards.
    for (const std::string& sid : {std::string(32, 'A'), std::string(31, 'a'), std::string(34, 'a')}) {
        ClassicCanvasRoom::Setup setup{UUID{{1}}, sid, secret.copy(), alice.bundle, bob.bundle,
                                       CanvasSigningKey::generate(), Bytes(16, 1), {}, std::make_shared<Pipe>(),
                                       std::make_shared<ClassicVoiceScope>(), permit, nullptr};
        EXPECT_THROW(ClassicCanvasRoom::make(io.get_executor(), std::move(setup), clock), WireError) << sid;
    }
}

// A taken seat is enough for peerHere, although nobody has yet proved who sits there. Since a
// member was present at the join, a board may exist already, so the room shows that it is loading
// and stays in waiting until it has a copy.
TEST_F(CanvasRoomTest, AJoinReplyWithAMemberWaitsForTheBoard) {
    Side a = joined(oneMember);
    const ClassicCanvasState s = state(a);
    EXPECT_EQ(s.phase, Phase::waiting);
    EXPECT_TRUE(s.peerHere);
    EXPECT_EQ(s.paperNotice(), std::string(ClassicCanvasState::loadingNotice));
    EXPECT_TRUE(Probe::needSnapshot(*a.room));
}

TEST_F(CanvasRoomTest, BadJoinRepliesEndTheRoomWithTheirText) {
    const std::string own = std::string(32, 'a');
    // The piece begins and ends with a comma, so it fits between the slot and the members of a
    // reply.
    const std::string seat = R"(,"seat":")" + own + R"(",)";
    struct Case {
        std::string reply;
        CanvasError::Code error;
    };
    // A wrong version or status means that the canvas is unavailable; a joined reply whose
    // contents do not hold together is malformed. Among the latter are slot 9 of 8, two members
    // beside the room where the maximum is 2, a member on the room's own slot or with its own
    // seat, a slot or a seat listed twice, and a slot written 7.0 instead of 7.
    const std::vector<Case> cases = {
        {R"({"v":1,"status":"joined","max":8,"slot":1)" + seat + R"("members":[]})", CanvasError::Code::unavailable},
        {R"({"v":"2","status":"joined","max":8,"slot":1)" + seat + R"("members":[]})", CanvasError::Code::unavailable},
        {R"({"v":2,"status":"full"})", CanvasError::Code::unavailable},
        {R"({"v":2,"status":"joined","max":1,"slot":1)" + seat + R"("members":[]})", CanvasError::Code::malformed},
        {R"({"v":2,"status":"joined","max":8,"slot":9)" + seat + R"("members":[]})", CanvasError::Code::malformed},
        {R"({"v":2,"status":"joined","max":8,"slot":1,"seat":")" + std::string(32, 'A') + R"(","members":[]})",
         CanvasError::Code::malformed},
        {R"({"v":2,"status":"joined","max":8,"slot":1,"seat":")" + std::string(30, 'a') + R"(","members":[]})",
         CanvasError::Code::malformed},
        {R"({"v":2,"status":"joined","max":8,"slot":1)" + seat + R"("members":{}})", CanvasError::Code::malformed},
        {R"({"v":2,"status":"joined","max":2,"slot":1)" + seat + R"("members":[[2,")" + seatTwo + R"("],[3,")" +
             std::string(32, 'c') + R"("]]})",
         CanvasError::Code::malformed},
        {R"({"v":2,"status":"joined","max":8,"slot":1)" + seat + R"("members":[[1,")" + seatTwo + R"("]]})",
         CanvasError::Code::malformed},
        {R"({"v":2,"status":"joined","max":8,"slot":1)" + seat + R"("members":[[2,")" + own + R"("]]})",
         CanvasError::Code::malformed},
        {R"({"v":2,"status":"joined","max":8,"slot":1)" + seat + R"("members":[[2,")" + seatTwo + R"("],[2,")" +
             std::string(32, 'c') + R"("]]})",
         CanvasError::Code::malformed},
        {R"({"v":2,"status":"joined","max":8,"slot":1)" + seat + R"("members":[[2,")" + seatTwo + R"("],[3,")" +
             seatTwo + R"("]]})",
         CanvasError::Code::malformed},
        {R"({"v":2,"status":"joined","max":8,"slot":1)" + seat + R"("members":[[7.0,")" + seatTwo + R"("]]})",
         CanvasError::Code::malformed},
        {R"({"v":2,"status":"joined","max":8,"slot":1)" + seat + R"("members":[[2]]})", CanvasError::Code::malformed},
    };
    // Whichever rule was broken, the room ends in the same way: it shows the error's text also as
    // its notice, gives its slot back once and closes the pipe.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        Side a = joined(c.reply);
        const ClassicCanvasState s = state(a);
        EXPECT_EQ(s.phase, Phase::failed);
        EXPECT_EQ(s.error, shown(c.error));
        EXPECT_EQ(s.paperNotice(), shown(c.error));
        EXPECT_EQ(*a.released, 1);
        EXPECT_FALSE(a.scope->current(a.id));
        EXPECT_TRUE(a.pipe->closed());
    }
    // A member's slot written canonically is taken.
    Side good = joined(R"({"v":2,"status":"joined","max":8,"slot":1)" + seat + R"("members":[[7,")" + seatTwo + R"("]]})");
    EXPECT_EQ(state(good).phase, Phase::waiting);
    EXPECT_EQ(Probe::seats(*good.room).count(7), 1u);
}

TEST_F(CanvasRoomTest, RelayFramesAfterTheJoin) {
    struct Case {
        std::string name;
        Bytes frame;
        std::optional<CanvasError::Code> error;  // nothing: the room goes on
        std::size_t seats;
    };
    // The arguments of frameIn are type, slot and body. Type 1 carries a packet, type 2 reports a
    // seat entered with its 16 bytes, and type 3 reports a slot left and has no body. Frames that
    // contradict the room's list of seats end it, but a packet or a leave from a slot it holds
    // empty is passed over. The bodies of 44 bytes are just as long as a packet with no text in
    // it.
    const std::vector<Case> cases = {
        {"entered, 15 bytes", frameIn(2, 3, Bytes(15, 1)), CanvasError::Code::malformed, 1},
        {"entered, 17 bytes", frameIn(2, 3, Bytes(17, 1)), CanvasError::Code::malformed, 1},
        {"left with a body", frameIn(3, 2, Bytes(1, 0)), CanvasError::Code::malformed, 1},
        {"type 4", frameIn(4, 2, {}), CanvasError::Code::malformed, 1},
        {"entered on a held slot", frameIn(2, 2, Bytes(16, 0xcc)), CanvasError::Code::malformed, 1},
        {"entered with a present seat", frameIn(2, 3, Bytes(16, 0xbb)), CanvasError::Code::malformed, 1},
        {"from slot 0", frameIn(1, 0, Bytes(44, 0)), CanvasError::Code::malformed, 1},
        {"packet from an empty slot", frameIn(1, 5, Bytes(44, 0)), std::nullopt, 1},
        {"left from an empty slot", frameIn(3, 6, {}), std::nullopt, 1},
        {"a new member", frameIn(2, 3, Bytes(16, 0xcc)), std::nullopt, 2},
        {"the member left", frameIn(3, 2, {}), std::nullopt, 0},
    };
    // Each frame meets a fresh room with one member on slot 2, so the expected number of seats
    // starts from 1: a new member makes it 2, and the member leaving makes it 0 and takes peerHere
    // away.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Side a = joined(oneMember);
        a.pipe->push(c.frame);
        settle();
        const ClassicCanvasState s = state(a);
        if (c.error) {
            EXPECT_EQ(s.phase, Phase::failed);
            EXPECT_EQ(s.error, shown(*c.error));
        } else {
            EXPECT_EQ(s.phase, Phase::waiting);
            EXPECT_EQ(s.error, std::nullopt);
            EXPECT_EQ(Probe::seats(*a.room).size(), c.seats);
            EXPECT_EQ(s.peerHere, c.seats > 0);
        }
    }
}

// Without a reply the room is still connecting after 16 seconds and has failed by the 17th. An
// ended stream gives the same text at once, without waiting for the clock.
TEST_F(CanvasRoomTest, SilenceOrAnEndedStreamInterruptTheRoom) {
    Side silent = open(alice, bob, std::make_shared<Pipe>());
    start(silent);
    advance(16);
    EXPECT_EQ(state(silent).phase, Phase::connecting);
    advance(1);
    EXPECT_EQ(state(silent).error, shown(CanvasError::Code::interrupted));
    EXPECT_EQ(*silent.released, 1);

    Side ended = joined(oneMember);
    ended.pipe->close();
    settle();
    EXPECT_EQ(state(ended).error, shown(CanvasError::Code::interrupted));
    // Closing after a failure shows the room as closed; the slot is released once.
    call(ended.room->closeFromOwner());
    // An owner's close replaces the failed phase with closed, but it must not release the slot a
    // second time: the failure already did.
    EXPECT_EQ(state(ended).phase, Phase::closed);
    EXPECT_EQ(state(ended).paperNotice(), std::string(ClassicCanvasState::closedNotice));
    EXPECT_EQ(*ended.released, 1);
}

TEST_F(CanvasRoomTest, LosingTheSlotOrTheTrustEndsTheRoom) {
    Side lost = joined(oneMember);
    // The slot is taken away from outside, without a word to the room. The room finds out by its
    // own check within the next second and reports it as expired.
    lost.scope->release(lost.id);
    advance(1);
    EXPECT_EQ(state(lost).error, shown(CanvasError::Code::expired));

    auto trusted = std::make_shared<bool>(true);
    ClassicCanvasRoom::TrustCheck check = [trusted]() -> asio::awaitable<void> {
        if (!*trusted) throw CanvasError(CanvasError::Code::trust);
        co_return;
    };
    Side a = open(alice, bob, std::make_shared<Pipe>(), check);
    start(a);
    a.pipe->push(replyLine(oneMember));
    settle();
    // The length is compared after trust is lost. The room has to end without writing even a
    // goodbye, because everything it sends goes out under that trust.
    const std::size_t before = a.pipe->written.size();
    *trusted = false;
    advance(1);
    EXPECT_EQ(state(a).error, shown(CanvasError::Code::trust));
    EXPECT_EQ(a.pipe->written.size(), before);
    EXPECT_EQ(*a.released, 1);
}

// A scripted contact on slot 2 of a room that joined as slot 1.
class CanvasRoomHelloTest : public CanvasRoomTest {
protected:
    // Leaves the room in slot 1 with a contact in slot 2 who has not said anything yet. Because
    // the contact was there at the join, the room needs a copy of the board from it. One test
    // calls this again to get a fresh room for each of its cases.
    void SetUp() override { a = joined(oneMember); }
    void from(const Bytes& packet) {
        a.pipe->push(frameIn(1, 2, packet));
        settle();
    }
    // Refers into the room's own list, so it shows the seat as it is now. at() throws if slot 2
    // has left, so this is only for tests where the contact keeps its seat.
    const CanvasSeat& seat() { return Probe::seats(*a.room).at(2); }
    // Returns all frames written to the slot since the join, not just the new ones, so counts in
    // the tests add up. Destination 0 means everyone.
    std::vector<OutFrame> framesTo(std::uint8_t slot) {
        std::vector<OutFrame> out;
        // The loop binds to a member of the temporary that split() returns, which keeps the whole
        // temporary alive until the loop ends. The frames can therefore be moved out of it.
        for (OutFrame& f : split(a.pipe->written).frames) {
            if (f.destination == slot) out.push_back(std::move(f));
        }
        return out;
    }
    Side a;
};

// Shows the two steps by which a seat becomes the partner. The hello fixes who sits there and is
// answered with two packets to that slot; only a "here" that names the seat's own id makes it the
// partner, and then the room asks it for its board.
TEST_F(CanvasRoomHelloTest, TheContactsHelloIsAnsweredAndItsHereMakesItThePartner) {
    Participant b(bob, rawSID, secret);
    from(b.packet(b.hello));
    EXPECT_EQ(seat().pid, b.pid);
    EXPECT_EQ(seat().bad, 0);
    const std::vector<OutFrame> replies = framesTo(2);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(*CanvasWire::open(secret, rawSID, replies[0].packet, b.pid).message.find("t")->stringValue(), "hello");
    // The same hello again is dropped; so is a replayed counter.
    from(b.packet(b.hello));
    EXPECT_EQ(framesTo(2).size(), 2u);
    // Counter 0 was used by the first hello, so this "here" is a replay. It is dropped without
    // raising the bad count: an old packet is not held against the seat.
    from(b.packet(b.here(seatTwo, 1), 0));
    EXPECT_EQ(seat().here, std::nullopt);
    EXPECT_EQ(seat().bad, 0);
    // A "here" naming another seat is dropped; the right one is taken.
    from(b.packet(b.here(std::string(32, 'c'), 1)));
    EXPECT_EQ(Probe::remote(*a.room), std::nullopt);
    from(b.packet(b.here(seatTwo, 1)));
    EXPECT_EQ(Probe::remote(*a.room), 2);
    EXPECT_TRUE(seat().here.has_value());
    // The room needs the contact's board: it asked for it and waits.
    EXPECT_EQ(state(a).phase, Phase::waiting);
    const std::vector<OutFrame> asked = framesTo(2);
    ASSERT_EQ(asked.size(), 3u);
    const auto need = CanvasWire::open(secret, rawSID, asked[2].packet, b.pid);
    EXPECT_EQ(need.message, parse(R"({"full":true,"k":1,"t":"need"})"));
    // An old "m" is dropped.
    from(b.packet(b.here(seatTwo, 1)));
    EXPECT_EQ(seat().hereSerial, 1);
}

// While there is a partner, a hello from another seat is neither taken nor counted as bad. That
// hello is not kept either, so the newcomer has to send it again once the partner has left.
TEST_F(CanvasRoomHelloTest, OtherSeatsAreHeardOnlyOnceThePartnerLeft) {
    Participant b(bob, rawSID, secret);
    from(b.packet(b.hello));
    from(b.packet(b.here(seatTwo, 1)));
    ASSERT_EQ(Probe::remote(*a.room), 2);
    a.pipe->push(frameIn(2, 3, Bytes(16, 0xcc)));
    Participant again(bob, rawSID, secret);
    a.pipe->push(frameIn(1, 3, again.packet(again.hello)));
    settle();
    const CanvasSeat& third = Probe::seats(*a.room).at(3);
    EXPECT_EQ(third.pid, std::nullopt);
    EXPECT_EQ(third.bad, 0);
    // The partner's seat leaves: the room waits alone again and hears the newcomer.
    a.pipe->push(frameIn(3, 2, {}));
    settle();
    EXPECT_EQ(Probe::remote(*a.room), std::nullopt);
    // The copy was owed by the partner that left, so the need for it goes too. peerHere stays true
    // all the same, because slot 3 is still taken.
    EXPECT_FALSE(Probe::needSnapshot(*a.room));
    EXPECT_EQ(state(a).phase, Phase::waiting);
    EXPECT_TRUE(state(a).peerHere);
    a.pipe->push(frameIn(1, 3, again.packet(again.hello)));
    settle();
    EXPECT_EQ(Probe::seats(*a.room).at(3).pid, again.pid);
}

// A packet counts as taken when the seat's counter moves up to that packet's counter. The cases
// run in order on one room, so each relies on those before it: the preview of stroke 1 has to
// exist before its continuations, and the stroke itself before the late preview for it.
TEST_F(CanvasRoomHelloTest, ThePartnersMessagesAndTheCounterTheyAdvance) {
    Participant b(bob, rawSID, secret);
    from(b.packet(b.hello));
    from(b.packet(b.here(seatTwo, 1)));
    ASSERT_EQ(seat().seq, 1u);
    auto ink = [](const std::string& fields) { return parse(R"({"t":"ink",)" + fields + "}"); };
    // Three numbers make one point: the first triple and then 999 times 0,0,0 give 1,000 points.
    // Sent as a continuation after 1 point they would make 1,001, one more than a stroke may have.
    std::string many = R"("p":[1,1,4)";
    for (int i = 1; i < 1000; ++i) many += ",0,0,0";
    many += "]";
    struct Case {
        std::string name;
        StrictJSONObject message;
        bool taken;
        std::int64_t bad;  // the seat's count afterwards
    };
    // The last column adds up over the cases. Messages that are well formed but do not fit the
    // present state, such as a continuation from point 3 where 1 is held, are dropped and leave it
    // alone; wrong types, too many points, a foreign key or a signature made for other text raise
    // it by one each, up to 4. An eraser's colour is not looked at, so even one out of range
    // passes.
    const std::vector<Case> cases = {
        {"an unknown kind", parse(R"({"t":"zzz"})"), true, 0},
        {"a signed operation of an unknown kind", b.op(parse(R"({"m":2,"t":"stay"})")), true, 0},
        {"an eraser preview whose colour is out of range",
         ink(R"("n":1,"i":0,"tool":"eraser","c":99999999,"p":[1,1,4],"l":1)"), true, 0},
        {"a continuation with the wrong count", ink(R"("n":1,"i":3,"tool":"eraser","p":[1,1,4],"l":1)"), false, 0},
        {"a continuation with another tool", ink(R"("n":1,"i":1,"tool":"pen","c":0,"p":[1,1,4],"l":1)"), false, 0},
        {"an unknown tool", ink(R"("n":1,"i":0,"tool":"brush","p":[1,1,4],"l":1)"), false, 0},
        {"a tool that is no text", ink(R"("n":1,"i":0,"tool":1,"p":[1,1,4],"l":1)"), false, 1},
        {"a continuation past 1,000 points", ink(R"("n":1,"i":1,"tool":"eraser",)" + many + R"(,"l":1)"), false, 2},
        {"an op with another key", [&] {
             StrictJSONObject op = b.op(parse(R"({"m":3,"t":"stay"})"));
             op.insert("x", num(1));
             return op;
         }(),
         false, 3},
        {"an op whose signature is another's", [&] {
             StrictJSONObject op = b.op(parse(R"({"m":3,"t":"stay"})"));
             StrictJSONObject other = b.op(parse(R"({"m":4,"t":"stay"})"));
             return object({{"t", str("op")}, {"o", *op.find("o")}, {"s", *other.find("s")}});
         }(),
         false, 4},
        {"the stroke the preview was for",
         b.op(parse(R"({"c":5,"k":"stroke","l":1,"m":5,"n":1,"p":[1,1,4],"t":"add","tool":"pen"})")), true, 4},
        {"a preview for a stroke the board holds", ink(R"("n":1,"i":0,"tool":"pen","c":1,"p":[1,1,4],"l":2)"), false, 4},
        {"a shape this version cannot draw",
         b.op(parse(R"({"k":"text","l":1,"m":6,"n":2,"t":"add"})")), false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Refused packets still use up the sender's counters. The seat's counter stays where the
        // eraser preview left it during seven refused packets and then goes straight to the
        // stroke's, so gaps are accepted as long as the number rises.
        const std::uint64_t before = *seat().seq;
        const std::uint64_t counter = b.next;
        from(b.packet(c.message));
        // Only the last case may end the room: leaving out a shape it cannot draw would make the
        // two boards differ unnoticed. What was drawn before stays visible in the failed state,
        // while the preview is gone.
        if (state(a).phase == Phase::failed) {
            EXPECT_EQ(c.name, "a shape this version cannot draw");
            EXPECT_EQ(state(a).error, shown(CanvasError::Code::unsupportedObject));
            break;
        }
        EXPECT_EQ(*seat().seq, c.taken ? counter : before);
        EXPECT_EQ(seat().bad, c.bad);
    }
    EXPECT_EQ(state(a).phase, Phase::failed);
    const ClassicCanvasState s = state(a);
    EXPECT_EQ(s.preview, std::nullopt);
    ASSERT_EQ(s.strokes.size(), 1u);
    EXPECT_EQ(s.strokes[0].author, b.pid);
}

TEST_F(CanvasRoomHelloTest, SnapshotPartsAreBoundToThePartnerAndTakenOnce) {
    Participant b(bob, rawSID, secret);
    from(b.packet(b.hello));
    const StrictJSONObject here = b.here(seatTwo, 1);
    from(b.packet(here));
    ASSERT_TRUE(Probe::needSnapshot(*a.room));
    const std::string own = Probe::pid(*a.room);
    // A record is the form in which signed operations travel in a copy: the author's pid, the
    // exact text that was signed, and the signature. Here it is made from the same "here" that
    // made the contact the partner.
    const StrictJSONObject presence =
        object({{"a", str(b.pid)}, {"o", *here.find("o")}, {"s", *here.find("s")}});
    const StrictJSONObject stroke =
        b.op(object({{"t", str("add")}, {"k", str("stroke")}, {"n", num(1)}, {"m", num(2)}, {"l", num(1)},
                     {"tool", str("pen")}, {"c", num(5)}, {"p", StrictJSONValue::makeArray({num(10), num(10), num(4)})}}));
    const StrictJSONObject record = object({{"a", str(b.pid)}, {"o", *stroke.find("o")}, {"s", *stroke.find("s")}});
    // Builds one part of a copy. An empty "to" stands for the room's own pid; part numbers start
    // at 0, so the parts of a copy of two are 0 and 1.
    auto part = [&](std::int64_t n, std::int64_t of, std::vector<StrictJSONObject> ops, std::string to = "") {
        StrictJSONValue::Array list;
        for (auto& op : ops) list.push_back(StrictJSONValue::makeObject(op));
        return object({{"t", str("state")}, {"to", str(to.empty() ? own : to)}, {"part", num(n)}, {"of", num(of)},
                       {"ppl", StrictJSONValue::makeArray({})}, {"ops", StrictJSONValue::makeArray(std::move(list))}});
    };
    // The numbers of the parts that the room has acknowledged so far, in the order sent and with
    // repeats kept.
    auto gots = [&] {
        std::vector<std::int64_t> out;
        for (const OutFrame& f : framesTo(2)) {
            const auto opened = CanvasWire::open(secret, rawSID, f.packet, b.pid);
            if (*opened.message.find("t")->stringValue() == "got") {
                out.push_back(CanvasWire::number(opened.message, "part", 0, 255));
            }
        }
        return out;
    };
    from(b.packet(part(0, 2, {presence, record}, std::string(32, 'e'))));  // for someone else
    from(b.packet(part(1, 2, {record})));                                  // before part 0
    // Only the second of the two counts. A part for another pid is ignored, but part 1 with no
    // copy begun breaks the order of parts.
    EXPECT_EQ(seat().bad, 1);
    from(b.packet(part(0, 2, {record})));  // not bound to the partner's presence
    EXPECT_TRUE(gots().empty());
    EXPECT_EQ(seat().bad, 1);
    from(b.packet(part(0, 2, {presence, record})));
    from(b.packet(part(0, 2, {presence, record})));  // acknowledged again, taken once
    EXPECT_EQ(gots(), (std::vector<std::int64_t>{0, 0}));
    // Part 0 was acknowledged twice, but its stroke is on the board once. The presence record
    // beside it is no part of the drawing and does not count here.
    EXPECT_EQ(Probe::board(*a.room).count(), 1u);
    EXPECT_EQ(state(a).phase, Phase::waiting);
    // The copy was begun with 2 parts, so a part that claims 3 is refused and the copy stays open.
    // The right last part still completes it and makes the room active.
    from(b.packet(part(1, 3, {})));  // a different count
    EXPECT_EQ(seat().bad, 2);
    from(b.packet(part(1, 2, {})));
    EXPECT_EQ(gots(), (std::vector<std::int64_t>{0, 0, 1}));
    const ClassicCanvasState s = state(a);
    EXPECT_EQ(s.phase, Phase::active);
    ASSERT_EQ(s.strokes.size(), 1u);
    EXPECT_EQ(s.strokes[0].author, b.pid);
    EXPECT_EQ(s.strokes[0].color, 5u);
}

// The contact's hello and "here" taken, the room waits for its copy; parts
// of that copy as the contact sends them.
class CanvasRoomCopyTest : public CanvasRoomHelloTest {
protected:
    // The base has to run first, since from() writes to the room it opens. The presence record
    // repeats the operation text and signature of the very "here" that was accepted, because part
    // 0 is taken only with the partner's presence in it.
    void SetUp() override {
        CanvasRoomHelloTest::SetUp();
        from(b.packet(b.hello));
        const StrictJSONObject here = b.here(seatTwo, 1);
        from(b.packet(here));
        presence = object({{"a", str(b.pid)}, {"o", *here.find("o")}, {"s", *here.find("s")}});
    }
    StrictJSONObject part(std::int64_t n, std::int64_t of, const std::vector<StrictJSONObject>& ops) {
        StrictJSONValue::Array list;
        for (const StrictJSONObject& op : ops) list.push_back(StrictJSONValue::makeObject(op));
        return object({{"t", str("state")}, {"to", str(Probe::pid(*a.room))}, {"part", num(n)}, {"of", num(of)},
                       {"ppl", StrictJSONValue::makeArray({})}, {"ops", StrictJSONValue::makeArray(std::move(list))}});
    }
    // A record the contact signed of an operation that draws nothing.
    StrictJSONObject record(std::int64_t m) {
        const StrictJSONObject op = b.op(object({{"t", str("x")}, {"m", num(m)}}));
        return object({{"a", str(b.pid)}, {"o", *op.find("o")}, {"s", *op.find("s")}});
    }

    Participant b{bob, rawSID, secret};
    StrictJSONObject presence;
};

TEST_F(CanvasRoomCopyTest, RecordsUnderTheOwnNameAreSkippedAndNotCounted) {
    ASSERT_TRUE(Probe::needSnapshot(*a.room));
    // Under the room's own name, with a signature no key made.
    const StrictJSONObject mine =
        object({{"a", str(Probe::pid(*a.room))}, {"o", str(R"({"m":9,"n":1,"t":"del"})")}, {"s", str("AAAA")}});
    // The part carries two records and the count becomes 1, for the presence alone. The record
    // under the room's own pid has to be skipped before its signature is looked at; otherwise the
    // unusable signature would get the part refused and the room would never become active.
    from(b.packet(part(0, 1, {presence, mine})));
    EXPECT_EQ(seat().bad, 0);
    EXPECT_EQ(seat().snapshotOps, 1);
    EXPECT_EQ(Probe::board(*a.room).count(), 0u);
    EXPECT_FALSE(Probe::needSnapshot(*a.room));
    EXPECT_EQ(state(a).phase, Phase::active);
}

// Parts are gathered for one request only. Asking again drops what has come so far, so that parts
// of two copies, perhaps made from different states of the board, are not mixed.
TEST_F(CanvasRoomCopyTest, AskingAgainStartsTheCopyAfresh) {
    from(b.packet(part(0, 2, {presence})));
    EXPECT_EQ(Probe::partCount(*a.room), 2);
    // No second part within 31 s: the room asks again.
    advance(32);
    ASSERT_EQ(state(a).phase, Phase::waiting);
    EXPECT_EQ(Probe::partCount(*a.room), 0);
    // The second part of the earlier copy no longer fits; a new copy starts at its part 0.
    from(b.packet(part(1, 2, {})));
    EXPECT_EQ(seat().bad, 1);
    EXPECT_TRUE(Probe::needSnapshot(*a.room));
    from(b.packet(part(0, 1, {presence})));
    EXPECT_EQ(seat().bad, 1);
    EXPECT_FALSE(Probe::needSnapshot(*a.room));
    EXPECT_EQ(state(a).phase, Phase::active);
}

TEST_F(CanvasRoomCopyTest, ASeatGivesAtMost4096ForeignRecordsAMinute) {
    // 14 parts of 300 records are 4,200, over the limit of 4,096, while the first 13 come to 3,900
    // and pass. The clock stands still meanwhile, so all of them fall into the same minute.
    constexpr std::int64_t of = 14, each = 300;
    // Starts at 2 because the contact's "here" already used 1.
    std::int64_t m = 2;
    for (std::int64_t n = 0; n < of; ++n) {
        SCOPED_TRACE(n);
        std::vector<StrictJSONObject> ops;
        // The presence takes one of the 300 places in part 0 and is counted like the other
        // records, which is why the count is exactly 300 after the first part.
        if (n == 0) ops.push_back(presence);
        while (static_cast<std::int64_t>(ops.size()) < each) ops.push_back(record(m++));
        from(b.packet(part(n, of, ops)));
        if (n < of - 1) {
            // 3,900 records after the thirteenth part.
            EXPECT_EQ(seat().snapshotOps, (n + 1) * each);
            EXPECT_EQ(state(a).phase, Phase::waiting);
        }
    }
    EXPECT_EQ(state(a).phase, Phase::failed);
    EXPECT_EQ(state(a).error, shown(CanvasError::Code::capacity));
}

// The owner closes the room while an answer to the contact is on its way
// out (the write done, the room not yet back from it): the path that sent
// it finds the room closed and leaves it so, neither waiting nor active
// again, and nothing fails afterwards.
TEST_F(CanvasRoomTest, ARoomClosedWhileAnAnswerGoesOutStaysClosed) {
    struct Case {
        const char* name;
        std::function<StrictJSONObject(Participant&, const StrictJSONObject& presence)> message;
        const char* answer;  // what the room writes back
    };
    const Case cases[] = {
        {"the contact leaves, answered with stay",
         [](Participant& b, const StrictJSONObject&) { return b.op(parse(R"({"h":"x","m":2,"t":"leave"})")); }, "stay"},
        {"the copy's last part, acknowledged with got",
         [&](Participant&, const StrictJSONObject& presence) {
             return object({{"t", str("state")}, {"to", str(Probe::pid(*made.back()))}, {"part", num(0)}, {"of", num(1)},
                            {"ppl", StrictJSONValue::makeArray({})},
                            {"ops", StrictJSONValue::makeArray({StrictJSONValue::makeObject(presence)})}});
         },
         "got"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Side a = joined(oneMember);
        Participant b(bob, rawSID, secret);
        a.pipe->push(frameIn(1, 2, b.packet(b.hello)));
        const StrictJSONObject here = b.here(seatTwo, 1);
        a.pipe->push(frameIn(1, 2, b.packet(here)));
        settle();
        ASSERT_EQ(Probe::remote(*a.room), 2);
        ASSERT_EQ(state(a).phase, Phase::waiting);
        const StrictJSONObject presence = object({{"a", str(b.pid)}, {"o", *here.find("o")}, {"s", *here.find("s")}});
        const std::size_t before = split(a.pipe->written).frames.size();
        // The close is handed to the room as the answer's bytes are written.
        bool closing = false;
        // The hook runs inside the write. It posts the close instead of running it there, so the
        // write returns first and the close takes its turn between the write and the rest of the
        // sending path. Only the first write triggers it, since the close could cause writes of
        // its own.
        a.pipe->onWrite = [&](const Bytes&) {
            if (closing) return;
            closing = true;
            asio::post(io, [&] { asio::co_spawn(io, a.room->closeFromOwner(), asio::detached); });
        };
        a.pipe->push(frameIn(1, 2, b.packet(c.message(b, presence))));
        settle();
        // The hook refers to locals of this round, while the pipe can live on with the room until
        // TearDown. It has to be removed before they go out of scope.
        a.pipe->onWrite = nullptr;
        ASSERT_TRUE(closing);
        const std::vector<OutFrame> frames = split(a.pipe->written).frames;
        // Exactly one more frame went out, the answer itself: the owner's close adds no goodbye.
        ASSERT_EQ(frames.size(), before + 1);
        const auto answer = CanvasWire::open(secret, rawSID, frames.back().packet, b.pid);
        const std::string* kind = answer.message.find("t")->stringValue();
        // "stay" is a signed operation, so its kind stands inside the signed text of an "op"
        // message, while "got" is a plain message whose kind is on the outside.
        const std::string sent = *kind == "op" ? *parse(*answer.message.find("o")->stringValue()).find("t")->stringValue() : *kind;
        EXPECT_EQ(sent, c.answer);
        // Two more seconds let the room's timed checks run, so a late failure would show as an
        // error or as a second release.
        advance(2);
        const ClassicCanvasState s = state(a);
        EXPECT_EQ(s.phase, Phase::closed);
        EXPECT_EQ(s.error, std::nullopt);
        EXPECT_EQ(s.paperNotice(), std::string(ClassicCanvasState::closedNotice));
        EXPECT_EQ(*a.released, 1);
    }
}

// The reply for a room that joins an empty canvas. It needs no copy, so a contact that enters
// later makes it active as soon as its hello and "here" are taken.
const std::string noMember =
    R"({"v":2,"status":"joined","max":8,"slot":1,"seat":")" + std::string(32, 'a') + R"(","members":[]})";

// The slot or the vault goes while an answer to the partner is being
// written: the path that sent it stops there, the phase stays as it was
// (not waiting again after "stay", not active after the copy's last "got"),
// and the room then fails with the text of what it lost.
TEST_F(CanvasRoomTest, AnAnswerWrittenAsTheSlotOrTheVaultGoesTakesNoStep) {
    enum class Answer { stay, got };
    enum class Lost { slot, vault };
    struct Case {
        const char* name;
        Answer answer;
        Lost lost;
        CanvasError::Code shownAs;
    };
    const Case cases[] = {
        {"stay, the slot taken away", Answer::stay, Lost::slot, CanvasError::Code::expired},
        {"stay, the vault locked", Answer::stay, Lost::vault, CanvasError::Code::interrupted},
        {"got, the slot taken away", Answer::got, Lost::slot, CanvasError::Code::expired},
        {"got, the vault locked", Answer::got, Lost::vault, CanvasError::Code::interrupted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A real vault session is opened so that the permit is a live borrow that can be ended
        // during the test. It has to be in place before joined(), which hands the permit to the
        // room.
        const AccountKey key = AccountKey::generate();
        VaultSession vault{"alice"};
        vault.open(key, Vault::seal(bytesOf("{}"), key, "alice", 1), 1);
        permit = vault.borrow(key);
        // "stay": the contact came after the room joined alone, so the room
        // is active; "got": the contact was there first, so the room waits
        // for its copy.
        const bool stay = c.answer == Answer::stay;
        Side a = joined(stay ? noMember : oneMember);
        if (stay) a.pipe->push(frameIn(2, 2, Bytes(16, 0xbb)));
        Participant b(bob, rawSID, secret);
        a.pipe->push(frameIn(1, 2, b.packet(b.hello)));
        const StrictJSONObject here = b.here(seatTwo, 1);
        a.pipe->push(frameIn(1, 2, b.packet(here)));
        settle();
        ASSERT_EQ(Probe::remote(*a.room), 2);
        const Phase before = stay ? Phase::active : Phase::waiting;
        ASSERT_EQ(state(a).phase, before);
        const StrictJSONObject presence = object({{"a", str(b.pid)}, {"o", *here.find("o")}, {"s", *here.find("s")}});
        const StrictJSONObject message =
            stay ? b.op(parse(R"({"h":"x","m":2,"t":"leave"})"))
                 : object({{"t", str("state")}, {"to", str(Probe::pid(*a.room))}, {"part", num(0)}, {"of", num(1)},
                           {"ppl", StrictJSONValue::makeArray({})},
                           {"ops", StrictJSONValue::makeArray({StrictJSONValue::makeObject(presence)})}});
        const std::size_t written = split(a.pipe->written).frames.size();
        bool lost = false;
        // Unlike a posted close, the loss happens within the write itself. When the write returns,
        // the answer is out and the slot or the permit is already gone, so the path has to check
        // again before its next step.
        a.pipe->onWrite = [&](const Bytes&) {
            if (lost) return;
            lost = true;
            if (c.lost == Lost::slot) {
                a.scope->release(a.id);
            } else {
                vault.endBorrowing();
            }
        };
        std::exception_ptr error;
        try {
            // The packet is given to the room directly and not through the pipe, so that the
            // exception which ends the path reaches the test. The counter in the packet is the
            // contact's next, just as if it had come from the relay.
            testing::runReady(io, Probe::receive(*a.room, 2, b.packet(message)));
        } catch (...) {
            error = std::current_exception();
        }
        a.pipe->onWrite = nullptr;
        ASSERT_TRUE(lost);
        ASSERT_EQ(split(a.pipe->written).frames.size(), written + 1) << "the answer went out";
        EXPECT_TRUE(static_cast<bool>(error)) << "the path went on as if nothing was lost";
        // The exception alone does not change the phase. The room fails only when its own check
        // runs in the next second, and that check picks the text: expired for the slot,
        // interrupted for the vault.
        EXPECT_EQ(state(a).phase, before);
        EXPECT_EQ(Probe::needSnapshot(*a.room), !stay);
        advance(1);
        const ClassicCanvasState s = state(a);
        EXPECT_EQ(s.phase, Phase::failed);
        EXPECT_EQ(s.error, shown(c.shownAs));
        EXPECT_EQ(*a.released, 1);
    }
}

// The contact says it leaves; while the room's "stay" waits to go out, the
// relay reports that seat gone and a new one come, and the contact, back
// with a new key on the new seat, becomes the partner. The late answer to
// the old seat leaves the new partnership as it is.
TEST_F(CanvasRoomTest, AStayForASeatThatLeftLeavesTheNextPartnerActive) {
    // Works once: the trust check that finds it set clears it and then waits. Only the "stay" is
    // held up, and the sends to the new partner that follow pass the check freely.
    auto hold = std::make_shared<bool>(false);
    auto held = std::make_shared<Continuation<bool>>();
    // The flag and the continuation belong to the closure and not to the coroutine's frame, so the
    // closure that was called has to stay alive while the check is suspended. Both are shared
    // pointers, so the test and the room's copy see the same objects.
    ClassicCanvasRoom::TrustCheck check = [hold, held]() -> asio::awaitable<void> {
        if (!*hold) co_return;
        *hold = false;
        auto install = [held](Continuation<bool> waiting) { *held = waiting; };
        co_await suspend<bool>(std::move(install));
    };
    Side a = open(alice, bob, std::make_shared<Pipe>(), check);
    start(a);
    a.pipe->push(replyLine(noMember));
    a.pipe->push(frameIn(2, 2, Bytes(16, 0xbb)));
    Participant b(bob, rawSID, secret);
    a.pipe->push(frameIn(1, 2, b.packet(b.hello)));
    a.pipe->push(frameIn(1, 2, b.packet(b.here(seatTwo, 1))));
    settle();
    ASSERT_EQ(Probe::remote(*a.room), 2);
    ASSERT_EQ(state(a).phase, Phase::active);

    // The answer's send stops in its trust check until released.
    *hold = true;
    bool answered = false;
    // Spawned and not run to its end, because it cannot finish before the test resumes the trust
    // check. Any outcome sets "answered", which shows further down that the path did come to its
    // end.
    asio::co_spawn(io, Probe::receive(*a.room, 2, b.packet(b.op(parse(R"({"h":"x","m":2,"t":"leave"})")))),
                   [&](std::exception_ptr) { answered = true; });
    settle();
    ASSERT_TRUE(held->pending());
    ASSERT_FALSE(answered);

    const std::string seatThree(32, 'c');
    Participant again(bob, rawSID, secret);
    // The four frames are queued together and taken in this order: slot 2 is left, slot 3 is
    // entered, and the contact introduces itself there. The leave has to come first, since a hello
    // from another seat is not heard while there is a partner.
    a.pipe->push(frameIn(3, 2, {}));
    a.pipe->push(frameIn(2, 3, Bytes(16, 0xcc)));
    a.pipe->push(frameIn(1, 3, again.packet(again.hello)));
    a.pipe->push(frameIn(1, 3, again.packet(again.here(seatThree, 1))));
    settle();
    ASSERT_EQ(Probe::remote(*a.room), 3);
    ASSERT_EQ(state(a).phase, Phase::active);

    held->resume(true);
    settle();
    ASSERT_TRUE(answered);
    const std::vector<OutFrame> frames = split(a.pipe->written).frames;
    ASSERT_FALSE(frames.empty());
    // The held answer still goes to slot 2, now empty. What it must not do is the step that
    // normally follows a "stay", going back to waiting, because the partner it was meant for is no
    // longer the one on slot 3.
    EXPECT_EQ(frames.back().destination, 2);
    const auto stay = CanvasWire::open(secret, rawSID, frames.back().packet, b.pid);
    EXPECT_EQ(*parse(*stay.message.find("o")->stringValue()).find("t")->stringValue(), "stay");
    EXPECT_EQ(Probe::remote(*a.room), 3);
    const ClassicCanvasState s = state(a);
    EXPECT_EQ(s.phase, Phase::active);
    EXPECT_EQ(s.paperNotice(), std::nullopt);
}

// Four requests go out in all, the first as soon as the "here" is taken and the others at 32, 64
// and 96 seconds. At 128 seconds the room gives up without a fifth and ends as interrupted.
TEST_F(CanvasRoomHelloTest, AnUnansweredBoardRequestIsRepeatedFourTimesThenTheRoomEnds) {
    Participant b(bob, rawSID, secret);
    from(b.packet(b.hello));
    from(b.packet(b.here(seatTwo, 1)));
    auto needs = [&] {
        std::size_t n = 0;
        for (const OutFrame& f : framesTo(2)) {
            if (*CanvasWire::open(secret, rawSID, f.packet, b.pid).message.find("t")->stringValue() == "need") ++n;
        }
        return n;
    };
    EXPECT_EQ(needs(), 1u);
    // Its ping tells that it waits for a copy.
    const std::vector<OutFrame> everyone = framesTo(0);
    ASSERT_FALSE(everyone.empty());
    const auto ping = CanvasWire::open(secret, rawSID, everyone.back().packet, b.pid).message;
    EXPECT_EQ(*ping.find("t")->stringValue(), "ping");
    // The value 0 under "r" tells the partner that this side is itself waiting for a copy; a ping
    // with 0 there does not make the receiver ask for one.
    EXPECT_EQ(ping, object({{"t", str("ping")}, {"c", num(0)}, {"h", str(Probe::board(*a.room).digest())}, {"r", num(0)}}));
    advance(31);
    EXPECT_EQ(needs(), 1u);
    advance(1);
    EXPECT_EQ(needs(), 2u);
    advance(64);
    EXPECT_EQ(needs(), 4u);
    EXPECT_EQ(state(a).phase, Phase::waiting);
    advance(32);
    EXPECT_EQ(needs(), 4u);
    EXPECT_EQ(state(a).error, shown(CanvasError::Code::interrupted));
}

TEST_F(CanvasRoomTest, ACopyIsGivenAtMostEveryThirtySeconds) {
    Side a = joined(R"({"v":2,"status":"joined","max":8,"slot":1,"seat":")" + std::string(32, 'a') +
                    R"(","members":[]})");
    a.pipe->push(frameIn(2, 2, Bytes(16, 0xbb)));
    Participant b(bob, rawSID, secret);
    auto from = [&](const StrictJSONObject& message) {
        a.pipe->push(frameIn(1, 2, b.packet(message)));
        settle();
    };
    auto sent = [&](const std::string& kind) {
        std::size_t n = 0;
        for (const OutFrame& f : split(a.pipe->written).frames) {
            if (f.destination != 2) continue;
            if (*CanvasWire::open(secret, rawSID, f.packet, b.pid).message.find("t")->stringValue() == kind) ++n;
        }
        return n;
    };
    from(b.hello);
    from(b.here(seatTwo, 1));
    ASSERT_EQ(state(a).phase, Phase::active);
    const StrictJSONObject full = object({{"t", str("need")}, {"k", num(1)}, {"full", StrictJSONValue::makeBool(true)}});
    // The first request gets a copy, and the same request at once gets nothing, yet neither is
    // held against the seat. A summary has a limit of its own and is still given in between. After
    // 30 seconds the full copy is given again.
    from(full);
    EXPECT_EQ(sent("state"), 1u);
    from(full);
    EXPECT_EQ(sent("state"), 1u);
    from(object({{"t", str("need")}, {"k", num(2)}, {"sum", StrictJSONValue::makeBool(true)}}));
    EXPECT_EQ(sent("sum"), 1u);
    // A "got" with "sha" or for a part not sent is ignored, a good one taken.
    const std::string own = Probe::pid(*a.room);
    from(object({{"t", str("got")}, {"to", str(own)}, {"part", num(0)}, {"sha", str("x")}}));
    from(object({{"t", str("got")}, {"to", str(own)}, {"part", num(5)}}));
    from(object({{"t", str("got")}, {"to", str(own)}, {"part", num(0)}}));
    EXPECT_EQ(Probe::seats(*a.room).at(2).bad, 0);
    advance(30);
    from(full);
    EXPECT_EQ(sent("state"), 2u);
    EXPECT_EQ(state(a).phase, Phase::active);
}

TEST_F(CanvasRoomHelloTest, RefusedHellosCountAgainstTheSeat) {
    struct Case {
        std::string name;
        std::function<Bytes(Participant&)> packet;
    };
    // Each case makes one packet that must leave the seat without a pid, cost it one bad mark and
    // get no answer. A valid signature is not enough: the signer, the login, the pid and the key
    // all have to belong together and to the expected contact.
    const std::vector<Case> cases = {
        {"signed by another persona",
         [&](Participant& p) {
             return p.packet(signedHello(carol.signer, rawSID, helloBody(bob.login, p.eph.publicPoint(), p.pid)));
         }},
        {"a pid of another key",
         [&](Participant& p) {
             const std::string other = hexOf(CanvasWire::pid(rawSID, CanvasSigningKey::generate().publicPoint(), bob.login));
             return p.packet(signedHello(bob.signer, rawSID, helloBody(bob.login, p.eph.publicPoint(), other)));
         }},
        {"the pid in upper case",
         [&](Participant& p) {
             // The same pid in upper case stands for the same bytes but is refused, since a pid is
             // compared as text elsewhere and may have only one spelling.
             std::string upper = p.pid;
             std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
             return p.packet(signedHello(bob.signer, rawSID, helloBody(bob.login, p.eph.publicPoint(), upper)));
         }},
        {"a stranger's login",
         [&](Participant&) {
             Participant c(carol, rawSID, secret);
             return c.packet(c.hello);
         }},
        {"the room's own login",
         [&](Participant&) {
             Participant own(alice, rawSID, secret);
             return own.packet(own.hello);
         }},
        {"sealed as the room itself",
         [&](Participant& p) {
             // Sending keys are derived from the shared secret and a pid, so a holder of the
             // secret can also seal under the room's own pid. The room has to refuse such a packet
             // although it opens correctly.
             const std::string ownPID = Probe::pid(*a.room);
             const Secret key = CanvasWire::key(secret.view(), rawSID, "send|" + ownPID);
             const std::string text = CanvasWire::bytes(p.hello, CanvasWire::packetLimit);
             return CanvasWire::seal(key, Hex::decode(ownPID), 5, view(text));
         }},
        {"sealed under another secret",
         [&](Participant& p) {
             Participant stranger(bob, rawSID, Secret(Bytes(32, 0x99)));
             (void)p;
             return stranger.packet(stranger.hello);
         }},
        {"a message without a kind", [&](Participant& p) { return p.packet(object({{"o", str("x")}})); }},
        {"an extra key",
         [&](Participant& p) {
             StrictJSONObject hello = p.hello;
             hello.insert("x", num(1));
             return p.packet(hello);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh room for each case, so that the bad count is 1 every time and does not add up.
        SetUp();
        Participant b(bob, rawSID, secret);
        from(c.packet(b));
        EXPECT_EQ(seat().pid, std::nullopt);
        EXPECT_EQ(seat().bad, 1);
        EXPECT_TRUE(framesTo(2).empty());
        EXPECT_EQ(state(a).phase, Phase::waiting);
    }
}

// Packets that open correctly but come before the hello are dropped without a bad mark, unlike a
// message with no kind at all. They must not spoil the seat for the hello that follows.
TEST_F(CanvasRoomHelloTest, AnyKindBeforeTheHelloIsDropped) {
    Participant b(bob, rawSID, secret);
    from(b.packet(b.here(seatTwo, 1)));
    from(b.packet(object({{"t", str("ping")}})));
    EXPECT_EQ(seat().bad, 0);
    EXPECT_EQ(seat().pid, std::nullopt);
    EXPECT_EQ(Probe::remote(*a.room), std::nullopt);
    // The hello still comes through afterwards.
    from(b.packet(b.hello));
    EXPECT_EQ(seat().pid, b.pid);
}

TEST_F(CanvasRoomHelloTest, TwentyBadPacketsSilenceASeatForAMinute) {
    Participant b(bob, rawSID, secret);
    // Twenty bad packets use up the seat's allowance. The good hello after them is not even looked
    // at, and it takes a full minute of the clock before the seat is heard again.
    for (int i = 0; i < 20; ++i) from(b.packet(object({{"o", str("x")}})));
    EXPECT_EQ(seat().bad, 20);
    from(b.packet(b.hello));
    EXPECT_EQ(seat().pid, std::nullopt);
    advance(60);
    from(b.packet(b.hello));
    EXPECT_EQ(seat().pid, b.pid);
}

// Each wrong hello comes from a new participant with its own key and so counts as a new
// introduction. After 12 of them even a correct hello is refused and marked bad. The count of 13
// is below 20, so this limit and not the silencing of the seat is at work.
TEST_F(CanvasRoomHelloTest, ASeatIntroducesAtMostTwelveParticipantsAMinute) {
    for (int i = 0; i < 12; ++i) {
        Participant wrong(bob, rawSID, secret);
        from(wrong.packet(signedHello(carol.signer, rawSID, helloBody(bob.login, wrong.eph.publicPoint(), wrong.pid))));
    }
    EXPECT_EQ(seat().hellos, 12);
    Participant b(bob, rawSID, secret);
    from(b.packet(b.hello));
    EXPECT_EQ(seat().pid, std::nullopt);
    EXPECT_EQ(seat().bad, 13);
}

TEST_F(CanvasRoomTest, OutgoingTextBoundsAndCounters) {
    Side a = joined(oneMember);
    // The braces, keys and quotes around the filler take 16 characters, so the text comes out
    // exactly "length" bytes long. A length below 16 would wrap around and must not be passed.
    auto padded = [](std::size_t length) {
        return object({{"t", str("x")}, {"y", str(std::string(length - 16, 'q'))}});
    };
    // True only for a capacity error. Another code gives false, and an exception of another type
    // goes through to the test.
    auto capacity = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const CanvasError& e) {
            return e.code() == CanvasError::Code::capacity;
        }
        return false;
    };
    EXPECT_EQ(CanvasWire::bytes(padded(8192), 9000).size(), 8192u);
    EXPECT_NO_THROW(Probe::sign(*a.room, padded(8192)));
    EXPECT_TRUE(capacity([&] { Probe::sign(*a.room, padded(8193)); }));

    const std::uint64_t seq = Probe::seq(*a.room);
    const std::size_t frames = split(a.pipe->written).frames.size();
    call(Probe::send(*a.room, 0, padded(61440)));
    EXPECT_EQ(Probe::seq(*a.room), seq + 1);
    // One byte too many, or a number with a fraction, is refused before a counter is taken, so the
    // value checked afterwards has gone up only for the one packet that was sent.
    EXPECT_TRUE(capacity([&] { testing::runReady(io, Probe::send(*a.room, 0, padded(61441))); }));
    StrictJSONObject fraction = object({{"t", str("x")}, {"n", StrictJSONValue::makeNumber("1.5")}});
    EXPECT_THROW(testing::runReady(io, Probe::send(*a.room, 0, fraction)), CanvasError);
    EXPECT_EQ(Probe::seq(*a.room), seq + 1);
    const Written out = split(a.pipe->written);
    ASSERT_EQ(out.frames.size(), frames + 1);
    // A packet is 44 bytes longer than its text; the largest text of 61,440 bytes makes a packet
    // of 61,484.
    EXPECT_EQ(out.frames.back().packet.size(), 61440u + 44u);
    // A failed write still uses up its counter.
    a.pipe->refuseWrites = true;
    EXPECT_THROW(testing::runReady(io, Probe::send(*a.room, 2, padded(20))), CanvasError);
    EXPECT_EQ(Probe::seq(*a.room), seq + 2);
    a.pipe->refuseWrites = false;
    call(Probe::send(*a.room, 2, padded(20)));
    const Written last = split(a.pipe->written);
    ASSERT_EQ(last.frames.size(), frames + 2);
    Participant observer(carol, rawSID, secret);
    // The probe shows the next counter to be used. With S at the start, the first send took S and
    // the failed one S + 1, so this packet carries S + 2. The receiver sees a gap, which it
    // accepts, and not one counter used for two packets.
    EXPECT_EQ(CanvasWire::open(secret, rawSID, last.frames.back().packet, observer.pid).counter, seq + 2);
}

TEST_F(CanvasRoomTest, ASendAsksForTheContactsTrustFirst) {
    auto trusted = std::make_shared<bool>(true);
    ClassicCanvasRoom::TrustCheck check = [trusted]() -> asio::awaitable<void> {
        if (!*trusted) throw CanvasError(CanvasError::Code::trust);
        co_return;
    };
    Side a = open(alice, bob, std::make_shared<Pipe>(), check);
    start(a);
    a.pipe->push(replyLine(oneMember));
    settle();
    const StrictJSONObject message = object({{"t", str("x")}});
    call(Probe::send(*a.room, 2, message));
    const std::uint64_t seq = Probe::seq(*a.room);
    const std::size_t written = a.pipe->written.size();
    *trusted = false;
    // The trust check comes before the counter is taken and before anything is written. That
    // differs from a failed write, which does use up its counter.
    try {
        testing::runReady(io, Probe::send(*a.room, 2, message));
        ADD_FAILURE() << "sent without trust";
    } catch (const CanvasError& e) {
        EXPECT_EQ(e.code(), CanvasError::Code::trust);
    }
    settle();
    EXPECT_EQ(Probe::seq(*a.room), seq);
    EXPECT_EQ(a.pipe->written.size(), written);
}

TEST_F(CanvasRoomTest, LimitsEndTheRoomWithCapacity) {
    Relay relay;
    Side a = open(alice, bob, relay.connect());
    Side b = open(bob, alice, relay.connect());
    start(a);
    start(b);
    ASSERT_EQ(state(a).phase, Phase::active);
    call(a.room->inputOverflow());
    EXPECT_EQ(state(a).error, shown(CanvasError::Code::capacity));
    EXPECT_EQ(*a.released, 1);

    // Stroke number 8192 is past the last one that can be given. The room ends with capacity
    // before the stroke reaches even its own board.
    Probe::setNextStroke(*b.room, 8192);
    call(b.room->stroke(line(3), 0, false));
    EXPECT_EQ(state(b).error, shown(CanvasError::Code::capacity));
    EXPECT_TRUE(Probe::board(*b.room).strokes().empty());
}

TEST_F(CanvasRoomTest, TwoRoomsDrawTogether) {
    Relay relay;
    Side a = open(alice, bob, relay.connect());
    start(a);
    EXPECT_EQ(state(a).phase, Phase::waiting);
    Side b = open(bob, alice, relay.connect());
    start(b);
    ASSERT_EQ(state(a).phase, Phase::active);
    ASSERT_EQ(state(b).phase, Phase::active);
    EXPECT_TRUE(state(a).peerHere);
    EXPECT_EQ(state(a).paperNotice(), std::nullopt);

    // Previews: 10 points, then 25, arrive as one growing stroke of A's next number.
    call(a.room->ink(line(10), 0x123456, false));
    ASSERT_TRUE(state(b).preview);
    EXPECT_EQ(state(b).preview->points, line(10));
    call(a.room->ink(line(25), 0x123456, false));
    // ink() is given the whole stroke so far and sends only the points beyond those already sent.
    // 25 points after 10 send 15 more, and the same 25 again send nothing.
    call(a.room->ink(line(25), 0x123456, false));  // nothing new to send
    ASSERT_TRUE(state(b).preview);
    EXPECT_EQ(state(b).preview->points, line(25));
    EXPECT_EQ(state(b).preview->number, 1);
    EXPECT_EQ(state(b).preview->color, 0x123456u);
    // After cancelling, the next preview starts from the first point again.
    call(a.room->cancelInk());
    call(a.room->ink(line(4, 300), 0x123456, false));
    EXPECT_EQ(state(b).preview->points, line(4, 300));
    call(a.room->ink(line(1001), 0x123456, false));
    // A preview of 1,001 points is ignored and the other side keeps showing the 4 points it had.
    EXPECT_EQ(state(b).preview->points, line(4, 300));

    // The finished stroke replaces the preview on both boards.
    call(a.room->stroke(line(30), 0x123456, false));
    EXPECT_EQ(state(b).preview, std::nullopt);
    call(b.room->ink(line(5, 500), 0, true));
    ASSERT_TRUE(state(a).preview);
    EXPECT_TRUE(state(a).preview->eraser);
    // The eraser was started with colour 0 but is shown in white, whatever colour came with it.
    EXPECT_EQ(state(a).preview->color, 0xFFFFFFu);
    advance(3);
    EXPECT_EQ(state(a).preview, std::nullopt);  // not renewed for 2 s
    call(b.room->stroke(line(6, 500), 0, true));
    // An empty stroke and one of 1,001 points are ignored and do not end the room, so the boards
    // below hold just the pen stroke and the eraser stroke.
    call(b.room->stroke({}, 0, false));
    call(b.room->stroke(line(1001), 0, false));

    const ClassicCanvasState sa = state(a);
    const ClassicCanvasState sb = state(b);
    ASSERT_EQ(sa.strokes.size(), 2u);
    EXPECT_EQ(sa.strokes, sb.strokes);
    EXPECT_EQ(sa.strokes[0].points, line(30));
    EXPECT_EQ(sa.strokes[0].author, Probe::pid(*a.room));
    EXPECT_TRUE(sa.strokes[1].eraser);
    EXPECT_EQ(Probe::board(*a.room).digest(), Probe::board(*b.room).digest());
    // Signed messages count up from 1 across "here" and strokes.
    EXPECT_EQ(Probe::serial(*a.room), 2);

    // Pings keep both sides in step: equal digests ask for nothing.
    const std::size_t routed = relay.routed;
    advance(10);
    EXPECT_EQ(state(a).phase, Phase::active);
    EXPECT_EQ(state(b).phase, Phase::active);
    EXPECT_EQ(relay.routed, routed + 2);  // one ping each
}

TEST_F(CanvasRoomTest, LongStrokesGoOutInPiecesThatShareTheirSplitPoint) {
    Relay relay;
    Side a = open(alice, bob, relay.connect());
    Side b = open(bob, alice, relay.connect());
    start(a);
    start(b);
    std::vector<ClassicCanvasPoint> zigzag;
    // Every point moves far from the one before, so each takes at least 11 characters, as in
    // "397,211,37,". 1,000 of them need more than 11,000, which does not fit into the 8,192 bytes
    // of one signed operation, and the stroke has to be split.
    for (std::int64_t i = 0; i < 1000; ++i) zigzag.push_back({(i * 397) % 1600, (i * 211) % 1200, 1 + (i * 37) % 512});
    call(a.room->stroke(zigzag, 0xABCDEF, false));
    const ClassicCanvasState sb = state(b);
    ASSERT_GE(sb.strokes.size(), 2u);
    EXPECT_EQ(sb.strokes, state(a).strokes);
    std::vector<ClassicCanvasPoint> joined;
    for (std::size_t i = 0; i < sb.strokes.size(); ++i) {
        EXPECT_EQ(sb.strokes[i].number, static_cast<std::int64_t>(i + 1));
        const auto& points = sb.strokes[i].points;
        if (i > 0) {
            // Each piece starts with the last point of the piece before, so the drawn line has no
            // gap. When the pieces are put together again that point is skipped once.
            EXPECT_EQ(points.front(), joined.back());
            joined.insert(joined.end(), points.begin() + 1, points.end());
        } else {
            joined = points;
        }
    }
    EXPECT_EQ(joined, zigzag);
    // Each piece is a signed operation of its own, so the serial is 1 for "here" plus the number
    // of pieces.
    EXPECT_EQ(Probe::serial(*a.room), static_cast<std::int64_t>(1 + sb.strokes.size()));
}

TEST_F(CanvasRoomTest, ALateJoinerTakesTheBoardInParts) {
    Relay relay;
    Side a = open(alice, bob, relay.connect());
    Side b = open(bob, alice, relay.connect());
    start(a);
    start(b);
    call(b.room->stroke(line(20, 900), 0x00FF00, false));
    for (int i = 0; i < 600; ++i) call(a.room->stroke(line(40, i % 1200), static_cast<std::uint32_t>(i), false));
    ASSERT_EQ(state(b).strokes.size(), 601u);

    // B's process dies; A goes back to waiting, then B enters again with a new key.
    relay.drop(1);
    settle();
    EXPECT_EQ(state(a).phase, Phase::waiting);
    EXPECT_FALSE(state(a).peerHere);
    Side again = open(bob, alice, relay.connect());
    start(again);
    const ClassicCanvasState sa = state(a);
    const ClassicCanvasState s2 = state(again);
    EXPECT_EQ(sa.phase, Phase::active);
    EXPECT_EQ(s2.phase, Phase::active);
    // The board holds 601 records and a part takes at most 256, so the copy needs several parts.
    EXPECT_GT(Probe::partCount(*again.room), 1);
    EXPECT_FALSE(Probe::needSnapshot(*again.room));
    EXPECT_EQ(s2.strokes.size(), 601u);
    EXPECT_EQ(s2.strokes, sa.strokes);
    EXPECT_EQ(Probe::board(*a.room).digest(), Probe::board(*again.room).digest());
    // The earlier visit's author came over in the copy.
    EXPECT_EQ(Probe::authors(*again.room), 3u);

    // Both draw at once and still agree.
    auto first = a.room->stroke(line(3, 10), 1, false);
    auto second = again.room->stroke(line(3, 20), 2, false);
    asio::co_spawn(io, std::move(first), asio::detached);
    asio::co_spawn(io, std::move(second), asio::detached);
    settle();
    EXPECT_EQ(state(a).strokes, state(again).strokes);
    EXPECT_EQ(state(a).strokes.size(), 603u);
}

TEST_F(CanvasRoomTest, LeavingTellsThePartnerOnlyWhenActive) {
    Relay relay;
    Side a = open(alice, bob, relay.connect());
    start(a);
    // A room that waits alone has nobody to tell, so leaving writes nothing. In an active room the
    // partner is told and goes back to waiting instead of failing.
    const std::size_t alone = a.pipe->written.size();
    call(a.room->leave());
    EXPECT_EQ(a.pipe->written.size(), alone);
    EXPECT_EQ(state(a).phase, Phase::closed);
    EXPECT_EQ(*a.released, 1);

    Relay second;
    Side c = open(alice, bob, second.connect());
    Side d = open(bob, alice, second.connect());
    start(c);
    start(d);
    ASSERT_EQ(state(d).phase, Phase::active);
    call(c.room->leave());
    EXPECT_EQ(state(c).phase, Phase::closed);
    EXPECT_EQ(state(c).paperNotice(), std::string(ClassicCanvasState::closedNotice));
    EXPECT_EQ(*c.released, 1);
    EXPECT_TRUE(c.pipe->closed());
    EXPECT_EQ(state(d).phase, Phase::waiting);
    // Drawing outside the active phase does nothing.
    call(d.room->stroke(line(3), 0, false));
    EXPECT_TRUE(state(d).strokes.empty());
    call(d.room->closeFromOwner());
    EXPECT_EQ(state(d).phase, Phase::closed);
    EXPECT_EQ(*d.released, 1);
    EXPECT_FALSE(d.scope->current(d.id));
}

// A room that has joined alone, then met a scripted contact in slot 2: the
// contact is its partner and the room draws, needing no copy of its own.
class CanvasRoomSyncTest : public CanvasRoomTest {
protected:
    void SetUp() override { meet(); }
    // Can be called again for a fresh room and a contact with a new key. The contact enters only
    // after the room has joined alone, and that order makes the room active without asking for a
    // copy.
    void meet() {
        a = joined(R"({"v":2,"status":"joined","max":8,"slot":1,"seat":")" + std::string(32, 'a') +
                   R"(","members":[]})");
        a.pipe->push(frameIn(2, 2, Bytes(16, 0xbb)));
        b = std::make_unique<Participant>(bob, rawSID, secret);
        from(b->hello);
        from(b->here(seatTwo, 1));
    }
    void from(const StrictJSONObject& message) {
        a.pipe->push(frameIn(1, 2, b->packet(message)));
        settle();
    }
    // The messages of one kind that the room sent to the contact, in order.
    std::vector<StrictJSONObject> sent(const std::string& kind) {
        std::vector<StrictJSONObject> out;
        for (const OutFrame& f : split(a.pipe->written).frames) {
            if (f.destination != 2) continue;
            StrictJSONObject message = CanvasWire::open(secret, rawSID, f.packet, b->pid).message;
            if (*message.find("t")->stringValue() == kind) out.push_back(std::move(message));
        }
        return out;
    }
    static StrictJSONObject needFull() {
        return object({{"t", str("need")}, {"k", num(1)}, {"full", StrictJSONValue::makeBool(true)}});
    }

    Side a;
    std::unique_ptr<Participant> b;
};

TEST_F(CanvasRoomSyncTest, OnlyAPingOfAnotherBoardFromAReadyPartnerAsksForACopy) {
    struct Case {
        const char* name;
        bool sameBoard;
        StrictJSONValue ready;
        bool asks;
    };
    // The room asks only if the digest differs and the partner says with the number 1 that it is
    // ready. A partner that waits for a copy itself has nothing to give, and a 1 written as text
    // does not count, though it brings no bad mark.
    const std::vector<Case> cases = {
        {"the same board", true, num(1), false},
        {"a partner that waits for a copy itself", false, num(0), false},
        {"ready written as text", false, str("1"), false},
        {"another board", false, num(1), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        meet();
        ASSERT_EQ(state(a).phase, Phase::active);
        ASSERT_TRUE(sent("need").empty());
        const std::string digest = c.sameBoard ? Probe::board(*a.room).digest() : std::string(32, '0');
        const StrictJSONObject ping = object({{"t", str("ping")}, {"c", num(0)}, {"h", str(digest)}, {"r", c.ready}});
        from(ping);
        const std::vector<StrictJSONObject> needs = sent("need");
        EXPECT_EQ(needs.size(), c.asks ? 1u : 0u);
        // Asking takes the room out of the active phase until the copy is complete.
        EXPECT_EQ(state(a).phase, c.asks ? Phase::waiting : Phase::active);
        if (c.asks) {
            EXPECT_EQ(needs[0], parse(R"({"full":true,"k":1,"t":"need"})"));
            // While it waits for the copy, a ping asks nothing more.
            from(ping);
            EXPECT_EQ(sent("need").size(), 1u);
        }
        EXPECT_EQ(Probe::seats(*a.room).at(2).bad, 0);
    }
}

TEST_F(CanvasRoomSyncTest, ACopyKeepsAtMostFourPartsUnacknowledged) {
    // Long strokes, so that the copy takes more than six parts.
    std::vector<ClassicCanvasPoint> points;
    // Neighbouring points differ by 1,1,0, so the points of one stroke alone take some 1,800
    // characters. 200 strokes would fit into one part by count, which makes the size of the text
    // the thing that divides this copy.
    for (std::int64_t i = 0; i < 300; ++i) points.push_back({10 + i, 10 + i, 4});
    for (std::int64_t n = 1; n <= 200; ++n) {
        from(b->op(object({{"t", str("add")}, {"k", str("stroke")}, {"n", num(n)}, {"m", num(n + 1)}, {"l", num(n)},
                           {"tool", str("pen")}, {"c", num(5)},
                           {"p", StrictJSONValue::makeArray(CanvasBoard::deltas(points))}})));
    }
    ASSERT_EQ(Probe::board(*a.room).count(), 200u);
    from(needFull());
    const auto parts = [&] {
        std::vector<std::int64_t> out;
        for (const StrictJSONObject& part : sent("state")) out.push_back(CanvasWire::number(part, "part", 0, 255));
        return out;
    };
    const std::vector<StrictJSONObject> first = sent("state");
    ASSERT_FALSE(first.empty());
    ASSERT_GT(CanvasWire::number(first[0], "of", 1, 256), 6);
    EXPECT_EQ(parts(), (std::vector<std::int64_t>{0, 1, 2, 3}));

    const std::string own = Probe::pid(*a.room);
    struct Step {
        const char* name;
        StrictJSONObject got;
        std::vector<std::int64_t> sentAfter;
    };
    // At most four parts are out without an answer. Acknowledging part 0 lets part 4 go, and part
    // 1 lets part 5 go; a repeated acknowledgement frees nothing. Those for another pid, for a
    // part not sent yet or with an extra key are ignored without a bad mark.
    const std::vector<Step> steps = {
        {"a got carrying sha", object({{"t", str("got")}, {"to", str(own)}, {"part", num(0)}, {"sha", str("x")}}),
         {0, 1, 2, 3}},
        {"a got for a part not sent yet", object({{"t", str("got")}, {"to", str(own)}, {"part", num(4)}}),
         {0, 1, 2, 3}},
        {"a got for someone else", object({{"t", str("got")}, {"to", str(std::string(32, 'e'))}, {"part", num(0)}}),
         {0, 1, 2, 3}},
        {"the first part acknowledged", object({{"t", str("got")}, {"to", str(own)}, {"part", num(0)}}),
         {0, 1, 2, 3, 4}},
        {"the first part acknowledged again", object({{"t", str("got")}, {"to", str(own)}, {"part", num(0)}}),
         {0, 1, 2, 3, 4}},
        {"the second part acknowledged", object({{"t", str("got")}, {"to", str(own)}, {"part", num(1)}}),
         {0, 1, 2, 3, 4, 5}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        from(step.got);
        EXPECT_EQ(parts(), step.sentAfter);
    }
    EXPECT_EQ(Probe::seats(*a.room).at(2).bad, 0);
}

TEST_F(CanvasRoomSyncTest, AHaveGetsACopyOnlySoonAfterASummary) {
    const std::string own = Probe::pid(*a.room);
    const StrictJSONObject have = object({{"t", str("have")}, {"to", str(own)}});
    const StrictJSONObject sum = object({{"t", str("need")}, {"k", num(1)}, {"sum", StrictJSONValue::makeBool(true)}});
    struct Step {
        const char* name;
        int wait;
        StrictJSONObject message;
        std::size_t sums;
        std::size_t copies;
    };
    // The two numbers are totals since the join. A summary is good for one "have", and only if it
    // comes soon: the repeated one and the one 20 seconds later get nothing. After a new summary
    // the second copy goes out just 20 seconds after the first.
    const std::vector<Step> steps = {
        {"a have before any summary", 0, have, 0, 0},
        {"a need for a summary", 0, sum, 1, 0},
        {"a second need for a summary at once", 0, sum, 1, 0},
        {"a have for someone else", 0, object({{"t", str("have")}, {"to", str(std::string(32, 'e'))}}), 1, 0},
        {"a have soon after the summary", 0, have, 1, 1},
        {"a have soon after the copy", 0, have, 1, 1},
        {"a have 20 s after the summary", 20, have, 1, 1},
        {"a need for a summary 20 s after the first", 0, sum, 2, 1},
        {"a have soon after that summary", 0, have, 2, 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        advance(step.wait);
        from(step.message);
        EXPECT_EQ(sent("sum").size(), step.sums);
        EXPECT_EQ(sent("state").size(), step.copies);
    }
    const std::vector<StrictJSONObject> sums = sent("sum");
    ASSERT_FALSE(sums.empty());
    EXPECT_EQ(sums[0], object({{"t", str("sum")}, {"to", str(b->pid)}, {"part", num(0)}, {"of", num(1)},
                               {"a", Probe::board(*a.room).summary()}}));
    EXPECT_EQ(Probe::seats(*a.room).at(2).bad, 0);
}

TEST_F(CanvasRoomSyncTest, APartHoldsAtMost256Records) {
    // Small records, so that the count, not the size, closes the first part.
    for (std::int64_t n = 1; n <= 300; ++n) from(b->op(object({{"t", str("del")}, {"n", num(n)}, {"m", num(n + 1)}})));
    // The deletions name strokes that were never drawn, but each still takes a place on the board,
    // so that a stroke arriving later than its deletion can be recognised.
    ASSERT_EQ(Probe::board(*a.room).count(), 300u);
    from(needFull());
    const std::vector<StrictJSONObject> parts = sent("state");
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(CanvasWire::number(parts[0], "of", 1, 256), 2);
    const StrictJSONValue::Array& ops = CanvasWire::list(parts[0], "ops");
    // The own presence record, then 255 registers; the next register starts the second part.
    ASSERT_EQ(ops.size(), 256u);
    EXPECT_EQ(*ops[0].member("a")->stringValue(), Probe::pid(*a.room));
    EXPECT_EQ(*ops[1].member("a")->stringValue(), b->pid);
    // 256 and 45 are 301: the 300 deletions and the one presence record, which stands only in the
    // first part.
    EXPECT_EQ(CanvasWire::list(parts[1], "ops").size(), 45u);
}

}  // namespace
}  // namespace qel
