// The stand-in's canvas rooms over real TLS: room tickets on the account
// channel, and raw relay connections that join a room with the join line
// and pass frames between the members; the relay's test-mode faults.
#include "../StandMailboxClient.h"
#include "QELClassicAccount/Calls/Meeting/ClassicVoiceMeeting.h"
#include "QELClassicMessaging/Canvas/CanvasRelay.h"
#include "QELWire/Binary.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace qel::testing {
namespace {

const std::string roomA(64, 'a');
const std::string roomB(64, 'b');

// Folds three outcomes into one string: the ticket itself, "refused:" with the reason when the
// call was turned down, or an empty string when the reply holds no string under "ticket". A
// refusal is not thrown, so a test that hands the result straight to join() shows it only through
// the status that comes back.
std::string ticketFor(asio::io_context& io, const ClassicLink& link, const std::string& room) {
    const ProbeAnswer answer = ask(io, link, "room_ticket", {{"room", CanonicalValue(room)}});
    if (!answer.reply) return "refused:" + answer.refused;
    const StrictJSONValue* ticket = answer.reply->fields.find("ticket");
    return ticket != nullptr && ticket->stringValue() != nullptr ? *ticket->stringValue() : "";
}

// One raw member connection of the relay.
struct Member {
    Member() = default;
    // The destructor declared below suppresses the implicit moves, and join() returns a Member by
    // value, so both are asked for here. Moving empties the source's shared_ptr, which is what the
    // check in the destructor relies on.
    Member(Member&&) = default;
    Member& operator=(Member&&) = default;
    ~Member() {
        if (stream) stream->close();
    }
    std::shared_ptr<ClassicVoiceMeeting> stream;
    // Reads the join reply and then the frames that follow it. It stays with the connection
    // because bytes may arrive together with the reply line, and a second reader would not have
    // them.
    std::unique_ptr<CanvasReader> reader;
    StrictJSONObject reply;

    std::string status() const {
        const StrictJSONValue* s = reply.find("status");
        return s != nullptr && s->stringValue() != nullptr ? *s->stringValue() : "";
    }
    // Gives the number as the reply spells it, without converting, so comparing with "2" checks
    // the spelling as well. Missing or of another type gives an empty string.
    std::string number(const char* key) const {
        const StrictJSONValue* v = reply.find(key);
        return v != nullptr && v->numberText() != nullptr ? *v->numberText() : "";
    }
    // Dereferences without looking, so it may be called only on a reply that carries a seat. The
    // tests assert the status "joined" first.
    std::string seat() const { return *reply.find("seat")->stringValue(); }
};

// Lets closed connections finish their work before the context goes.
void drain(asio::io_context& io) {
    // The loop goes on until the deadline even when there is no work left, so a call takes at
    // least 200 ms; the ticket life test uses that as its sleep. restart() is needed each round
    // because a context that ran out of work stays stopped.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < until) {
        io.restart();
        io.run_for(std::chrono::milliseconds(20));
    }
}

// Opens a connection of its own, writes the join line and waits for one line of reply. A refusal
// is returned like a success, so the caller has to look at status().
Member join(asio::io_context& io, const LiveStand& stand, const std::string& room, const std::string& ticket) {
    Member m;
    m.stream = runToEnd(io, ClassicVoiceMeeting::open(io.get_executor(), ClassicVoiceMeeting::configuration(stand.settings())));
    // Room and ticket are pasted in unescaped, so neither may hold a quote, a backslash or a
    // control character. The line feed ends the request.
    const std::string line = R"({"id":")" + room + R"(","op":"room","token":")" + ticket + R"(","v":2})" + "\n";
    runToEnd(io, m.stream->write(Bytes(line.begin(), line.end())));
    m.reader = std::make_unique<CanvasReader>(m.stream);
    m.reply = runToEnd(io, m.reader->line());
    return m;
}

// One frame from the relay. In these tests type 1 is a packet from the member in `slot`, 2 says
// that member entered and 3 that it left.
struct Frame {
    int type = 0;
    int slot = 0;
    std::string body;
};

Frame next(asio::io_context& io, Member& m) {
    const Bytes header = runToEnd(io, m.reader->bytes(6));
    // The header is type, slot and a four-byte length, highest byte first. "to everyone" from slot
    // 2 arrives under 1, 2, 0, 0, 0, 11. Each byte is widened before its shift so the top one
    // cannot overflow an int.
    const std::size_t length = (std::size_t{header[2]} << 24) | (std::size_t{header[3]} << 16) |
                               (std::size_t{header[4]} << 8) | std::size_t{header[5]};
    const Bytes body = runToEnd(io, m.reader->bytes(length));
    return Frame{header[0], header[1], std::string(body.begin(), body.end())};
}

// Outgoing frames have a five-byte header, one less than incoming ones: the destination and the
// length. Destination 0 means all the other members, another number the member in that slot. The
// sender is not named; the relay supplies its slot to the receivers.
void put(asio::io_context& io, Member& m, int destination, const std::string& body) {
    Bytes frame{static_cast<std::uint8_t>(destination)};
    const auto n = static_cast<std::uint32_t>(body.size());
    // Writes the length highest byte first, so the nine bytes of "just to b" give 0, 0, 0, 9.
    for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(static_cast<std::uint8_t>((n >> shift) & 0xFF));
    frame.insert(frame.end(), body.begin(), body.end());
    runToEnd(io, m.stream->write(frame));
}

// An account link bound to a login for as long as the object lives. It keeps a reference to the
// context, so it has to be declared after it, and after the stand it talks to.
struct Signed {
    asio::io_context& io;
    ClassicLink link;
    Signed(asio::io_context& context, const LiveStand& stand, const std::string& login)
        : io(context), link(stand.probe(context)) {
        const ProbeAnswer bound = ask(io, link, "test_session_as", {{"login", CanonicalValue(login)}});
        // A failure is recorded but the constructor carries on, since gtest's ASSERT macros cannot
        // be used in a constructor.
        EXPECT_TRUE(bound.reply) << bound.refused;
    }
    ~Signed() {
        link.channel->close();
        drain(io);
    }
};

TEST(CanvasStand, TicketsNeedASessionAndARoomName) {
    asio::io_context io;
    LiveStand stand;
    {
        const ClassicLink anonymous = stand.probe(io);
        EXPECT_EQ(ticketFor(io, anonymous, roomA), "refused:auth");
        anonymous.channel->close();
        drain(io);
    }
    Signed alice(io, stand, "alice");
    const std::string first = ticketFor(io, alice.link, roomA);
    EXPECT_EQ(first.size(), 64U);
    // The 64 characters have to be hex for exactly 32 bytes.
    EXPECT_NO_THROW(Hex::decode(first, 32));
    EXPECT_NE(ticketFor(io, alice.link, roomA), first);
    // One character short, the right length in capitals, and a plain word: a room name is held to
    // both its length and its lower case.
    for (const std::string& bad : {std::string(63, 'a'), std::string(64, 'A'), std::string("room")}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(ticketFor(io, alice.link, bad), "refused:invalid_request");
    }
}

TEST(CanvasStand, GreetingAnnouncesRoomsUnlessTurnedOff) {
    asio::io_context io;
    {
        LiveStand stand;
        const ClassicLink link = stand.probe(io);
        EXPECT_TRUE(link.features.contains("room-1"));
        link.channel->close();
        drain(io);
    }
    LiveStand off({"--test-mode", "--no-canvas"});
    Signed alice(io, off, "alice");
    EXPECT_FALSE(alice.link.features.contains("room-1"));
    // rfind at position 0 tests for a prefix, so any reason for the refusal will do here.
    EXPECT_EQ(ticketFor(io, alice.link, roomA).rfind("refused:", 0), 0U);
}

TEST(CanvasStand, MembersMeetInTheirRoomAndFramesReachOnlyTheOthers) {
    asio::io_context io;
    LiveStand stand({"--test-mode", "--canvas-max", "3"});
    Signed alice(io, stand, "alice");
    Signed bob(io, stand, "bob");

    Member a = join(io, stand, roomA, ticketFor(io, alice.link, roomA));
    ASSERT_EQ(a.status(), "joined");
    EXPECT_EQ(a.number("v"), "2");
    EXPECT_EQ(a.number("max"), "3");
    EXPECT_EQ(a.number("slot"), "1");
    EXPECT_EQ(a.seat().size(), 32U);
    EXPECT_TRUE(a.reply.find("members")->arrayValue()->empty());

    Member b = join(io, stand, roomA, ticketFor(io, bob.link, roomA));
    ASSERT_EQ(b.status(), "joined");
    EXPECT_EQ(b.number("slot"), "2");
    EXPECT_NE(b.seat(), a.seat());
    const auto& members = *b.reply.find("members")->arrayValue();
    ASSERT_EQ(members.size(), 1U);
    // A member is listed as an array of slot and seat. The newcomer finds only those who were
    // there before it, not itself.
    EXPECT_EQ(*(*members[0].arrayValue())[0].numberText(), "1");
    EXPECT_EQ(*(*members[0].arrayValue())[1].stringValue(), a.seat());

    const Frame entered = next(io, a);
    EXPECT_EQ(entered.type, 2);
    EXPECT_EQ(entered.slot, 2);
    // The frame carries the seat as raw bytes while the join reply spells it in hex, so the body
    // is encoded before the two are compared.
    EXPECT_EQ(Hex::encode(Bytes(entered.body.begin(), entered.body.end())), b.seat());

    // Another room is another room.
    Member elsewhere = join(io, stand, roomB, ticketFor(io, alice.link, roomB));
    ASSERT_EQ(elsewhere.status(), "joined");
    // Slots are counted for each room on its own, so the first member of room B gets 1 although
    // room A has two members.
    EXPECT_EQ(elsewhere.number("slot"), "1");

    put(io, b, 0, "to everyone");
    const Frame got = next(io, a);
    EXPECT_EQ(got.type, 1);
    EXPECT_EQ(got.slot, 2);
    EXPECT_EQ(got.body, "to everyone");
    // Nothing came back to the sender: the next frame it sees is a's.
    put(io, a, 2, "just to b");
    const Frame direct = next(io, b);
    EXPECT_EQ(direct.type, 1);
    EXPECT_EQ(direct.slot, 1);
    EXPECT_EQ(direct.body, "just to b");
    // An empty body is still a frame and is delivered with length 0.
    put(io, a, 0, "");
    EXPECT_EQ(next(io, b).body, "");

    b.stream->close();
    const Frame left = next(io, a);
    EXPECT_EQ(left.type, 3);
    EXPECT_EQ(left.slot, 2);
    EXPECT_TRUE(left.body.empty());
    // The freed slot is handed out again.
    Member c = join(io, stand, roomA, ticketFor(io, bob.link, roomA));
    EXPECT_EQ(c.number("slot"), "2");
    EXPECT_EQ(next(io, a).type, 2);
}

TEST(CanvasStand, TicketsAreForOneRoomAndOneUseAndRoomsFill) {
    asio::io_context io;
    LiveStand stand({"--test-mode", "--canvas-max", "2"});
    Signed alice(io, stand, "alice");
    const std::string ticket = ticketFor(io, alice.link, roomA);
    // The returned Member is a temporary, so its connection closes at the end of the statement.
    EXPECT_EQ(join(io, stand, roomB, ticket).status(), "refused");
    // Shown once, even to the wrong room.
    EXPECT_EQ(join(io, stand, roomA, ticket).status(), "refused");
    EXPECT_EQ(join(io, stand, roomA, std::string(64, '0')).status(), "refused");

    // Both members are kept in named variables so that their connections stay open and the room of
    // two is still full at the last check.
    Member first = join(io, stand, roomA, ticketFor(io, alice.link, roomA));
    const std::string reused = ticketFor(io, alice.link, roomA);
    Member second = join(io, stand, roomA, reused);
    ASSERT_EQ(second.status(), "joined");
    EXPECT_EQ(join(io, stand, roomA, reused).status(), "refused");
    EXPECT_EQ(join(io, stand, roomA, ticketFor(io, alice.link, roomA)).status(), "refused");  // full
}

TEST(CanvasStand, ATicketLastsOnlyItsLife) {
    asio::io_context io;
    LiveStand stand({"--test-mode", "--canvas-ticket-life", "1"});
    Signed alice(io, stand, "alice");
    // Both tickets are issued before the wait. Using one at once shows that the pair was good, so
    // the later refusal of the other comes from its age.
    const std::string fresh = ticketFor(io, alice.link, roomA);
    const std::string stale = ticketFor(io, alice.link, roomA);
    EXPECT_EQ(join(io, stand, roomA, fresh).status(), "joined");
    for (int i = 0; i < 6; ++i) drain(io);  // 1.2 s
    EXPECT_EQ(join(io, stand, roomA, stale).status(), "refused");
}

// A fault is chosen when the stand starts, so each one gets a stand of its own, and the scopes
// tear down members, link and stand before the next.
TEST(CanvasStand, RelayFaults) {
    asio::io_context io;
    {
        LiveStand stand({"--test-mode", "--canvas-fault", "refuse"});
        Signed alice(io, stand, "alice");
        EXPECT_EQ(join(io, stand, roomA, ticketFor(io, alice.link, roomA)).status(), "refused");
    }
    {
        LiveStand stand({"--test-mode", "--canvas-fault", "echo"});
        Signed alice(io, stand, "alice");
        Member a = join(io, stand, roomA, ticketFor(io, alice.link, roomA));
        put(io, a, 0, "mine");
        const Frame echoed = next(io, a);
        EXPECT_EQ(echoed.type, 1);
        // The slot is the sender's own, which a relay without this fault does not send back to it.
        EXPECT_EQ(echoed.slot, 1);
        EXPECT_EQ(echoed.body, "mine");
    }
    {
        LiveStand stand({"--test-mode", "--canvas-fault", "header"});
        Signed alice(io, stand, "alice");
        Member a = join(io, stand, roomA, ticketFor(io, alice.link, roomA));
        const Frame broken = next(io, a);
        // Members are given slots from 1 upwards, so 0 names nobody.
        EXPECT_EQ(broken.slot, 0);
    }
    {
        LiveStand stand({"--test-mode", "--canvas-fault", "silent"});
        Signed alice(io, stand, "alice");
        Member a = join(io, stand, roomA, ticketFor(io, alice.link, roomA));
        Member b = join(io, stand, roomA, ticketFor(io, alice.link, roomA));
        // Only packets are swallowed under this fault; entering is still announced, and has to be
        // read first because frames arrive in order.
        EXPECT_EQ(next(io, a).type, 2);
        put(io, b, 0, "lost");
        b.stream->close();
        // The packet never arrives; the leave does.
        EXPECT_EQ(next(io, a).type, 3);
    }
}

}  // namespace
}  // namespace qel::testing
