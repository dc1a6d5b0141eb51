// Locking the account while a room is live: the vault borrow ends (and, as
// a real lock does, the account's canvas slot closes, which closes the
// room's stream). The room ends with its failure text, keeps its picture,
// releases the slot once, and nothing it is asked to do afterwards -- the
// user's drawing, leaving, the timer, the partner's packets -- puts another
// byte on its stream.
#include "CanvasRoomHarness.h"

#include "QELAccountKeys/AccountKeys.h"
#include "QELAccountKeys/Vault.h"
#include "QELAccountKeys/VaultSession.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qel {
namespace {

using namespace canvasroom;
using Phase = ClassicCanvasState::Phase;

std::string shown(CanvasError::Code code) { return std::string(CanvasError(code).text()); }

std::vector<ClassicCanvasPoint> line(std::size_t count, std::int64_t y) {
    std::vector<ClassicCanvasPoint> points;
    for (std::size_t i = 0; i < count; ++i) points.push_back({static_cast<std::int64_t>(10 + i), y, 8});
    return points;
}

// Public: the cases' steps call it.
class CanvasRoomLock : public ::testing::Test {
public:
    struct Side {
        std::shared_ptr<ClassicCanvasRoom> room;
        std::shared_ptr<Pipe> pipe;
        std::shared_ptr<ClassicVoiceScope> scope;
        UUID id;
        std::shared_ptr<int> released = std::make_shared<int>(0);
    };

    // A room whose slot closer closes its stream, as the mailbox attaches it.
    Side open(const Identity& me, const Identity& other, std::shared_ptr<Pipe> pipe,
              std::shared_ptr<VaultBorrow> permit) {
        Side side;
        side.pipe = std::move(pipe);
        side.scope = std::make_shared<ClassicVoiceScope>();
        side.id = UUID{{static_cast<std::uint8_t>(made.size() + 1)}};
        side.scope->reserve(side.id);
        side.scope->attach(side.id, [released = side.released, stream = side.pipe] {
            ++*released;
            stream->close();
        });
        CanvasSigningKey eph = CanvasSigningKey::generate();
        const Bytes pid = CanvasWire::pid(rawSID, eph.publicPoint(), me.login);
        StrictJSONObject hello = signedHello(me.signer, rawSID, helloBody(me.login, eph.publicPoint(), hexOf(pid)));
        ClassicCanvasRoom::Setup setup{side.id, hexOf(rawSID), secret.copy(), me.bundle,      other.bundle,
                                       std::move(eph), pid,  std::move(hello), side.pipe,  side.scope,
                                       std::move(permit), nullptr};
        side.room = ClassicCanvasRoom::make(io.get_executor(), std::move(setup), clock);
        made.push_back(side.room);
        call(side.room->start("ab" + std::string(62, 'c')));
        return side;
    }

    void TearDown() override {
        for (const auto& room : made) testing::runReady(io, room->closeFromOwner());
        settle();
    }
    void settle() {
        for (int i = 0; i < 200; ++i) {
            io.restart();
            if (io.poll() == 0) return;
        }
    }
    void call(asio::awaitable<void> op) {
        testing::runReady(io, std::move(op));
        settle();
    }
    void advance(int seconds) {
        for (int i = 0; i < seconds; ++i) {
            clock->advance(second);
            settle();
        }
    }
    ClassicCanvasState state(const Side& side) { return testing::runReady(io, side.room->snapshot()); }

    asio::io_context io;
    std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
    Identity alice{"alice", 1};
    Identity bob{"bob", 2};
    Bytes rawSID = Bytes(16, 0x5a);
    Secret secret{Bytes(32, 0x11)};
    std::vector<std::shared_ptr<ClassicCanvasRoom>> made;
};

TEST_F(CanvasRoomLock, NothingIsSentOnceTheAccountIsLocked) {
    struct Case {
        const char* name;
        bool slotCloses;  // a whole lock, not only the borrow ending
        // The first thing asked of alice's room after the lock.
        std::function<void(CanvasRoomLock&, Side& a, Side& b)> first;
    };
    const std::vector<Case> cases = {
        {"a stroke", false, [](CanvasRoomLock& t, Side& a, Side&) { t.call(a.room->stroke(line(5, 40), 1, false)); }},
        {"a preview", false, [](CanvasRoomLock& t, Side& a, Side&) { t.call(a.room->ink(line(5, 40), 1, false)); }},
        {"leaving", false, [](CanvasRoomLock& t, Side& a, Side&) { t.call(a.room->leave()); }},
        {"the partner's stroke", false,
         [](CanvasRoomLock& t, Side&, Side& b) { t.call(b.room->stroke(line(5, 60), 2, false)); }},
        {"the timer's ping", false, [](CanvasRoomLock& t, Side&, Side&) { t.advance(11); }},
        {"a stroke after a whole lock", true,
         [](CanvasRoomLock& t, Side& a, Side&) { t.call(a.room->stroke(line(5, 40), 1, false)); }},
        {"the partner's stroke after a whole lock", true,
         [](CanvasRoomLock& t, Side&, Side& b) { t.call(b.room->stroke(line(5, 60), 2, false)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AccountKey key = AccountKey::generate();
        VaultSession vault{"alice"};
        vault.open(key, Vault::seal(bytesOf("{}"), key, "alice", 1), 1);
        Relay relay;
        Side a = open(alice, bob, relay.connect(), vault.borrow(key));
        Side b = open(bob, alice, relay.connect(), std::make_shared<VaultBorrow>());
        ASSERT_EQ(state(a).phase, Phase::active);
        ASSERT_EQ(state(b).phase, Phase::active);
        call(a.room->stroke(line(3, 20), 0x111111, false));
        ASSERT_EQ(state(b).strokes.size(), 1u);

        vault.endBorrowing();
        if (c.slotCloses) a.scope->close();
        const std::size_t before = a.pipe->written.size();
        c.first(*this, a, b);
        // Whatever comes next is refused as well.
        call(a.room->ink(line(7, 80), 3, false));
        call(a.room->stroke(line(7, 80), 3, false));
        call(a.room->cancelInk());
        call(b.room->stroke(line(4, 90), 4, false));
        advance(32);
        call(a.room->leave());

        EXPECT_EQ(a.pipe->written.size(), before);
        EXPECT_TRUE(a.pipe->closed());
        EXPECT_EQ(*a.released, 1);
        EXPECT_FALSE(a.scope->current(a.id));
        const ClassicCanvasState sa = state(a);
        // Leaving at the end shows the room closed; the failure came first.
        EXPECT_EQ(sa.phase, Phase::closed);
        ASSERT_EQ(sa.strokes.size(), 1u) << "the picture is kept and nothing more was taken";
        EXPECT_EQ(sa.strokes[0].points, line(3, 20));
        // Alice's stroke never reached bob.
        for (const ClassicCanvasStroke& s : state(b).strokes) {
            EXPECT_NE(s.points, line(7, 80));
            EXPECT_NE(s.points, line(5, 40));
        }
    }
}

TEST_F(CanvasRoomLock, TheFailureShownForALock) {
    // The borrow ending alone shows the generic break; a whole lock may be
    // noticed first as the lost slot or the closed stream.
    for (const bool slotCloses : {false, true}) {
        SCOPED_TRACE(slotCloses ? "whole lock" : "borrow ends");
        const AccountKey key = AccountKey::generate();
        VaultSession vault{"alice"};
        vault.open(key, Vault::seal(bytesOf("{}"), key, "alice", 1), 1);
        Relay relay;
        Side a = open(alice, bob, relay.connect(), vault.borrow(key));
        Side b = open(bob, alice, relay.connect(), std::make_shared<VaultBorrow>());
        ASSERT_EQ(state(a).phase, Phase::active);
        vault.endBorrowing();
        if (slotCloses) a.scope->close();
        advance(1);
        const ClassicCanvasState sa = state(a);
        EXPECT_EQ(sa.phase, Phase::failed);
        if (slotCloses) {
            const bool either =
                sa.error == shown(CanvasError::Code::expired) || sa.error == shown(CanvasError::Code::interrupted);
            EXPECT_TRUE(either) << sa.error.value_or("");
        } else {
            EXPECT_EQ(sa.error, shown(CanvasError::Code::interrupted));
        }
        EXPECT_EQ(sa.paperNotice(), sa.error);
        EXPECT_EQ(*a.released, 1);
        EXPECT_TRUE(a.pipe->closed());
        // The other side is not touched by alice's lock.
        EXPECT_EQ(state(b).phase, Phase::active);
    }
}

}  // namespace
}  // namespace qel
