// Two clients on a real stand-in over TLS meet in a shared canvas: the host
// invites, the guest's book offers the invitation, both rooms go active,
// strokes reach the other side, a guest who leaves is seen to go, a late
// entry takes the board, and the host's close ends the guest's room; a
// lock of the host's account ends its room.
#include "../Groups/GroupStandFixture.h"
#include "../StandMailboxClient.h"
#include "QELClassicMessaging/Receiving/ClassicDisposition.h"
#include "QELClassicMessaging/Canvas/ClassicCanvasRoom.h"
#include "QELClassicMessaging/Canvas/CanvasError.h"
#include "QELClassicMessaging/Canvas/Mailbox/ClassicCanvasNetwork.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace qel::testing {
namespace {

using Phase = ClassicCanvasState::Phase;

StandMailboxClient::Adjust canvasOn(asio::io_context& io, const LiveStand& stand) {
    return [&io, &stand](ClassicMailboxSettings& settings, StandMailboxClient& self) {
        settings.canvasNetwork = ClassicCanvasNetwork::live(io.get_executor(), self.device.account, stand.settings());
    };
}

bool heard(asio::io_context& io, StandMailboxClient& reader, const std::string& from) {
    if (!runToEnd(io, reader.store->chatExists(from))) return false;
    for (const auto& record : runToEnd(io, reader.mailbox->history(from, std::nullopt)).records) {
        if (record.direction == RecordDirection::incoming) return true;
    }
    return false;
}

// Contacts who trust each other's keys and have written once each way.
void acquaint(asio::io_context& io, StandMailboxClient& a, StandMailboxClient& b) {
    runToEnd(io, a.mailbox->addContact(b.login));
    runToEnd(io, b.mailbox->addContact(a.login));
    runToEnd(io, a.mailbox->confirm(b.login, b.session->fingerprint));
    runToEnd(io, b.mailbox->confirm(a.login, a.session->fingerprint));
    runToEnd(io, a.mailbox->send("привет", b.login, std::nullopt, std::nullopt));
    runToEnd(io, b.mailbox->send("привет", a.login, std::nullopt, std::nullopt));
    ASSERT_TRUE(until(io, [&] { return heard(io, a, b.login) && heard(io, b, a.login); }));
}

// Stops both mailboxes and lets their connections end.
void finish(asio::io_context& io, StandMailboxClient& a, StandMailboxClient& b) {
    runToEnd(io, a.mailbox->stop());
    runToEnd(io, b.mailbox->stop());
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < until) {
        io.restart();
        io.run_for(std::chrono::milliseconds(20));
    }
}

ClassicCanvasState state(asio::io_context& io, const std::shared_ptr<ClassicCanvasRoom>& room) {
    return runToEnd(io, room->snapshot());
}

std::vector<ClassicCanvasPoint> line(std::int64_t y) {
    std::vector<ClassicCanvasPoint> points;
    for (std::int64_t x = 100; x <= 400; x += 50) points.push_back({x, y, 12});
    return points;
}

TEST(CanvasMailEndToEnd, TwoClientsDrawInOneRoom) {
    useWordList();
    asio::io_context io;
    LiveStand stand;
    StandMailboxClient alice(io, stand, "alice", canvasOn(io, stand));
    StandMailboxClient bob(io, stand, "bob", canvasOn(io, stand));
    acquaint(io, alice, bob);

    const auto hosted = runToEnd(io, alice.mailbox->openCanvas("bob", std::nullopt));
    ASSERT_TRUE(hosted);
    std::optional<ClassicCanvasInvitation> offered;
    ASSERT_TRUE(until(io, [&] {
        offered = runToEnd(io, bob.mailbox->canvasInvitation("alice"));
        return offered.has_value();
    }));
    EXPECT_EQ(*offered, (ClassicCanvasInvitation{hosted->sid(), false}));
    EXPECT_EQ(*runToEnd(io, alice.mailbox->canvasInvitation("bob")), (ClassicCanvasInvitation{hosted->sid(), true}));

    const auto guest = runToEnd(io, bob.mailbox->openCanvas("alice", offered->sid));
    ASSERT_TRUE(guest);
    ASSERT_TRUE(until(io, [&] {
        return state(io, hosted).phase == Phase::active && state(io, guest).phase == Phase::active;
    })) << static_cast<int>(state(io, hosted).phase) << " " << static_cast<int>(state(io, guest).phase) << " "
        << state(io, hosted).error.value_or("") << state(io, guest).error.value_or("");
    EXPECT_TRUE(state(io, hosted).peerHere);
    EXPECT_TRUE(state(io, guest).peerHere);
    EXPECT_EQ(runToEnd(io, bob.mailbox->currentCanvas("alice")), guest);

    // A stroke one way and one the other.
    runToEnd(io, hosted->stroke(line(200), 0x285ECA, false));
    ASSERT_TRUE(until(io, [&] { return state(io, guest).strokes.size() == 1; }));
    EXPECT_EQ(state(io, guest).strokes[0].points, line(200));
    EXPECT_EQ(state(io, guest).strokes[0].color, 0x285ECAu);
    runToEnd(io, guest->stroke(line(300), 0x007C70, false));
    ASSERT_TRUE(until(io, [&] { return state(io, hosted).strokes.size() == 2; }));
    EXPECT_EQ(state(io, hosted).strokes, state(io, guest).strokes);

    // The guest leaves; the host sees the seat go. The invitation stays open.
    runToEnd(io, bob.mailbox->closeCanvas("alice", guest->sid(), false));
    EXPECT_EQ(state(io, guest).phase, Phase::closed);
    ASSERT_TRUE(until(io, [&] { return !state(io, hosted).peerHere; }));
    EXPECT_EQ(state(io, hosted).phase, Phase::waiting);
    EXPECT_FALSE(runToEnd(io, bob.mailbox->currentCanvas("alice")));
    ASSERT_TRUE(runToEnd(io, bob.mailbox->canvasInvitation("alice")));

    // Nothing is drawn while alone; a late entry takes the whole board.
    runToEnd(io, hosted->stroke(line(500), 0xBC521C, false));
    EXPECT_EQ(state(io, hosted).strokes.size(), 2U);
    const auto again = runToEnd(io, bob.mailbox->openCanvas("alice", hosted->sid()));
    ASSERT_TRUE(again);
    EXPECT_NE(again, guest);
    ASSERT_TRUE(until(io, [&] { return state(io, again).phase == Phase::active && state(io, again).strokes.size() == 2; }))
        << state(io, again).strokes.size() << " " << state(io, again).error.value_or("");
    EXPECT_EQ(state(io, again).strokes, state(io, hosted).strokes);
    ASSERT_TRUE(until(io, [&] { return state(io, hosted).phase == Phase::active; }));
    runToEnd(io, hosted->stroke(line(500), 0xBC521C, false));
    ASSERT_TRUE(until(io, [&] { return state(io, again).strokes.size() == 3; }));
    EXPECT_EQ(state(io, again).strokes, state(io, hosted).strokes);

    // The host's close tells the guest, whose room ends and whose offer goes.
    runToEnd(io, alice.mailbox->closeCanvas("bob", hosted->sid(), false));
    EXPECT_EQ(state(io, hosted).phase, Phase::closed);
    ASSERT_TRUE(until(io, [&] { return state(io, again).phase == Phase::closed; }));
    EXPECT_FALSE(runToEnd(io, bob.mailbox->canvasInvitation("alice")));
    EXPECT_FALSE(runToEnd(io, alice.mailbox->canvasInvitation("bob")));
    finish(io, alice, bob);
}

// Meets in a room the host has made: the guest takes the offer, both rooms
// go active, and a stroke of each reaches the other.
void meetAndDraw(asio::io_context& io, StandMailboxClient& host, StandMailboxClient& guest, std::int64_t y) {
    const auto hosted = runToEnd(io, host.mailbox->openCanvas(guest.login, std::nullopt));
    ASSERT_TRUE(hosted);
    std::optional<ClassicCanvasInvitation> offered;
    ASSERT_TRUE(until(io, [&] {
        offered = runToEnd(io, guest.mailbox->canvasInvitation(host.login));
        return offered.has_value() && offered->sid == hosted->sid();
    }));
    const auto joined = runToEnd(io, guest.mailbox->openCanvas(host.login, offered->sid));
    ASSERT_TRUE(joined);
    ASSERT_TRUE(until(io, [&] {
        const ClassicCanvasState a = state(io, hosted);
        const ClassicCanvasState b = state(io, joined);
        return (a.phase == Phase::active && b.phase == Phase::active) || a.phase == Phase::failed ||
               b.phase == Phase::failed;
    }));
    ASSERT_EQ(state(io, hosted).phase, Phase::active) << state(io, hosted).error.value_or("");
    ASSERT_EQ(state(io, joined).phase, Phase::active) << state(io, joined).error.value_or("");
    runToEnd(io, hosted->stroke(line(y), 0x285ECA, false));
    runToEnd(io, joined->stroke(line(y + 50), 0x007C70, false));
    ASSERT_TRUE(until(io, [&] {
        return state(io, hosted).strokes.size() == 2 && state(io, joined).strokes.size() == 2;
    })) << state(io, hosted).error.value_or("") << " " << state(io, joined).error.value_or("");
    EXPECT_EQ(state(io, hosted).strokes, state(io, joined).strokes);

    // The host ends it for both: the guest's room closes and its offer goes.
    runToEnd(io, host.mailbox->closeCanvas(guest.login, hosted->sid(), false));
    EXPECT_EQ(state(io, hosted).phase, Phase::closed);
    ASSERT_TRUE(until(io, [&] { return state(io, joined).phase != Phase::active && state(io, joined).phase != Phase::waiting; }));
    EXPECT_EQ(state(io, joined).phase, Phase::closed) << state(io, joined).error.value_or("");
    EXPECT_FALSE(runToEnd(io, guest.mailbox->canvasInvitation(host.login)));
    EXPECT_FALSE(runToEnd(io, host.mailbox->currentCanvas(guest.login)));
    EXPECT_FALSE(runToEnd(io, guest.mailbox->currentCanvas(host.login)));
}

// A room its host ended is gone for both: a new invitation from either side
// makes a new room that the other joins and draws in, again and again. The
// host's own next invitation waits out the pause after its last.
TEST(CanvasMailEndToEnd, ARoomEndedByItsHostLeavesWayForTheNextInvitation) {
    useWordList();
    asio::io_context io;
    LiveStand stand;
    StandMailboxClient alice(io, stand, "alice", canvasOn(io, stand));
    StandMailboxClient bob(io, stand, "bob", canvasOn(io, stand));
    acquaint(io, alice, bob);

    {
        SCOPED_TRACE("alice hosts");
        meetAndDraw(io, alice, bob, 200);
    }
    {
        SCOPED_TRACE("then bob hosts");
        meetAndDraw(io, bob, alice, 300);
    }
    alice.device.clock->seconds += 121;
    {
        SCOPED_TRACE("then alice again");
        meetAndDraw(io, alice, bob, 400);
    }
    finish(io, alice, bob);
}

// A group invitation that comes while the invitee is alone in a room waits:
// the vault takes no group while a canvas is open, so the letter is kept and
// left on the server. The room's end takes it from the kept copy at once,
// acknowledged then, and the invitee joins.
TEST(CanvasMailEndToEnd, AGroupInvitationKeptForAnOpenRoomArrivesWhenTheRoomEnds) {
    useWordList();
    asio::io_context io;
    LiveStand stand;
    const auto both = [&io, &stand](StandMailboxClient::Adjust groups) -> StandMailboxClient::Adjust {
        return [&io, &stand, groups](ClassicMailboxSettings& settings, StandMailboxClient& self) {
            groups(settings, self);
            canvasOn(io, stand)(settings, self);
        };
    };
    StandMailboxClient alice(io, stand, "alice", both(ownGroupStore()));
    StandMailboxClient bob(io, stand, "bob", both(ownGroupStore()));
    acquaint(io, alice, bob);

    // bob hosts, alice comes and goes: bob stays in the room alone.
    const auto hosted = runToEnd(io, bob.mailbox->openCanvas("alice", std::nullopt));
    std::optional<ClassicCanvasInvitation> offered;
    ASSERT_TRUE(until(io, [&] {
        offered = runToEnd(io, alice.mailbox->canvasInvitation("bob"));
        return offered.has_value();
    }));
    const auto guest = runToEnd(io, alice.mailbox->openCanvas("bob", offered->sid));
    ASSERT_TRUE(until(io, [&] { return state(io, hosted).phase == Phase::active; }));
    runToEnd(io, alice.mailbox->closeCanvas("bob", offered->sid, false));
    EXPECT_EQ(state(io, guest).phase, Phase::closed);
    ASSERT_TRUE(until(io, [&] { return !state(io, hosted).peerHere; }));

    // The kept frames besides the notices kept all along.
    const auto keptSince = [&](const std::set<std::int64_t>& before) {
        std::set<std::int64_t> out;
        for (const ClassicInboxFrame& f : runToEnd(io, bob.store->classicInbox(0))) {
            if (!before.contains(f.sequence)) out.insert(f.sequence);
        }
        return out;
    };
    const std::set<std::int64_t> earlier = keptSince({});
    const std::string group = runToEnd(io, alice.mailbox->createGroup("Проект", {"bob"}));
    const std::optional<std::string> pending{std::string(ClassicReceiving::pendingIssue)};
    ASSERT_TRUE(until(io, [&] { return runToEnd(io, bob.mailbox->queueProblem(std::nullopt)) == pending; }));
    const std::set<std::int64_t> kept = keptSince(earlier);
    ASSERT_FALSE(kept.empty());
    EXPECT_TRUE(runToEnd(io, bob.mailbox->groupInvitations()).empty());

    runToEnd(io, bob.mailbox->closeCanvas("alice", hosted->sid(), false));
    std::vector<ClassicGroupInvitation> waiting;
    ASSERT_TRUE(until(io, [&] {
        waiting = runToEnd(io, bob.mailbox->groupInvitations());
        return !waiting.empty();
    }));
    for (const std::int64_t seq : keptSince(earlier)) EXPECT_FALSE(kept.contains(seq)) << seq;
    ASSERT_TRUE(until(io, [&] { return runToEnd(io, bob.mailbox->queueProblem(std::nullopt)) == std::nullopt; }));
    runToEnd(io, bob.mailbox->joinGroup(waiting.front()));
    EXPECT_EQ(seatOf(io, bob, group).is_null(), false);

    // Acknowledged: with bob away, the stand holds only what came after.
    runToEnd(io, bob.mailbox->stop());
    runToEnd(io, alice.mailbox->send("метка", "bob", std::nullopt, std::nullopt));
    LetterTap tap(io, stand, "bob");
    ASSERT_TRUE(until(io, [&] { return !tap.sequences().empty(); }));
    for (const std::int64_t seq : tap.sequences()) EXPECT_FALSE(kept.contains(seq)) << seq;
    runToEnd(io, alice.mailbox->stop());
}

TEST(CanvasMailEndToEnd, ARelayThatRefusesTheTicketFailsTheRoom) {
    useWordList();
    asio::io_context io;
    LiveStand stand({"--test-mode", "--canvas-fault", "refuse"});
    StandMailboxClient alice(io, stand, "alice", canvasOn(io, stand));
    StandMailboxClient bob(io, stand, "bob", canvasOn(io, stand));
    acquaint(io, alice, bob);
    const auto room = runToEnd(io, alice.mailbox->openCanvas("bob", std::nullopt));
    ASSERT_TRUE(until(io, [&] { return state(io, room).phase == Phase::failed; }));
    EXPECT_EQ(state(io, room).error, std::string(CanvasError(CanvasError::Code::unavailable).text()));
    EXPECT_FALSE(runToEnd(io, alice.mailbox->currentCanvas("bob")));
    finish(io, alice, bob);
}

TEST(CanvasMailEndToEnd, AServerWithoutRoomsRefusesToOpen) {
    useWordList();
    asio::io_context io;
    LiveStand stand({"--test-mode", "--no-canvas"});
    StandMailboxClient alice(io, stand, "alice", canvasOn(io, stand));
    StandMailboxClient bob(io, stand, "bob", canvasOn(io, stand));
    acquaint(io, alice, bob);
    try {
        (void)runToEnd(io, alice.mailbox->openCanvas("bob", std::nullopt));
        ADD_FAILURE() << "opened";
    } catch (const CanvasError& e) {
        EXPECT_EQ(e.code(), CanvasError::Code::unavailable);
    }
    finish(io, alice, bob);
}

// Locking the host's account while both draw: the vault borrow ends and the
// canvas slot closes, so the host's room fails, its relay connection goes
// (the guest sees the seat leave) and nothing the host's room is asked
// afterwards reaches the guest.
TEST(CanvasMailEndToEnd, LockingTheAccountEndsTheRoom) {
    useWordList();
    asio::io_context io;
    LiveStand stand;
    StandMailboxClient alice(io, stand, "alice", canvasOn(io, stand));
    StandMailboxClient bob(io, stand, "bob", canvasOn(io, stand));
    acquaint(io, alice, bob);
    const auto hosted = runToEnd(io, alice.mailbox->openCanvas("bob", std::nullopt));
    std::optional<ClassicCanvasInvitation> offered;
    ASSERT_TRUE(until(io, [&] {
        offered = runToEnd(io, bob.mailbox->canvasInvitation("alice"));
        return offered.has_value();
    }));
    const auto guest = runToEnd(io, bob.mailbox->openCanvas("alice", offered->sid));
    ASSERT_TRUE(until(io, [&] {
        return state(io, hosted).phase == Phase::active && state(io, guest).phase == Phase::active;
    }));
    runToEnd(io, hosted->stroke(line(200), 0x285ECA, false));
    ASSERT_TRUE(until(io, [&] { return state(io, guest).strokes.size() == 1; }));

    runToEnd(io, alice.device.account->lock());
    ASSERT_TRUE(until(io, [&] { return state(io, hosted).phase == Phase::failed; }));
    const std::optional<std::string> shown = state(io, hosted).error;
    EXPECT_TRUE(shown == std::string(CanvasError(CanvasError::Code::interrupted).text()) ||
                shown == std::string(CanvasError(CanvasError::Code::expired).text()))
        << shown.value_or("");
    EXPECT_EQ(state(io, hosted).strokes.size(), 1U) << "the picture stays";
    runToEnd(io, hosted->ink(line(300), 0x007C70, false));
    runToEnd(io, hosted->stroke(line(300), 0x007C70, false));
    runToEnd(io, hosted->leave());
    ASSERT_TRUE(until(io, [&] { return !state(io, guest).peerHere; }));
    EXPECT_EQ(state(io, guest).phase, Phase::waiting);
    EXPECT_EQ(state(io, guest).strokes.size(), 1U);
    EXPECT_EQ(state(io, guest).preview, std::nullopt);
    finish(io, alice, bob);
}

}  // namespace
}  // namespace qel::testing
