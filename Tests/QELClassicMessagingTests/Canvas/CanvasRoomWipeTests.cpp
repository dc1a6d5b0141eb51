// Replaces the global operator new and delete to look into freed memory, so
// it runs in a program of its own: the server's room ticket, the relay's
// bearer token, leaves no copy behind on its way from start() to the join
// line, whether the relay lets the room in, refuses it or the stream ends.

#include "CanvasRoomHarness.h"
#include "FreedMemory.h"

#include "QELWire/Secret.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace qel {
namespace {

using namespace canvasroom;
using Phase = ClassicCanvasState::Phase;

// The relay's end of the room's stream: it only looks for the ticket in
// what it is given and wipes it, so that the one copy handed to the
// transport leaves nothing behind either, and it answers the join with the
// line the test chose.
class WipingRelay final : public ChannelTransport {
public:
    WipingRelay(std::string_view ticket, std::optional<std::string> answer)
        : ticket_(ticket), answer_(std::move(answer)) {}

    asio::awaitable<std::optional<Bytes>> read() override {
        if (closed_ || !joins || !answer_) co_return std::nullopt;
        if (answered_) {
            auto install = [this](Continuation<std::optional<Bytes>> c) { waiter_ = c; };
            auto waiting = suspend<std::optional<Bytes>>(std::move(install));
            co_return co_await std::move(waiting);
        }
        answered_ = true;
        co_return replyLine(*answer_);
    }
    asio::awaitable<void> write(Bytes bytes) override {
        if (closed_) throw CanvasError(CanvasError::Code::interrupted);
        if (textOf(bytes).find(ticket_) != std::string_view::npos) ++joins;
        Secret::wipe(bytes);
        co_return;
    }
    void close() override {
        closed_ = true;
        if (waiter_.pending()) waiter_.resume(std::nullopt);
    }

    int joins = 0;  // lines written that carried the ticket

private:
    std::string_view ticket_;
    std::optional<std::string> answer_;
    bool answered_ = false;
    bool closed_ = false;
    Continuation<std::optional<Bytes>> waiter_;
};

TEST(CanvasRoomWipe, TheRoomTicketLeavesNoCopyBehind) {
    // Longer than any string keeps inside itself, with a character the join
    // line escapes.
    const std::string ticket = "kt1.room-ticket-8c41f0a9d2e7/\"b5\".QXJ0aWNsZQ";
    const std::string escaped = "kt1.room-ticket-8c41f0a9d2e7/\\\"b5\\\".QXJ0aWNsZQ";
    const std::vector<std::string> patterns{ticket, escaped};
    struct Case {
        const char* name;
        std::optional<std::string> answer;  // none: the stream ends
        Phase phase;
    };
    const Case cases[] = {
        {"joined", R"({"v":2,"status":"joined","max":8,"slot":1,"seat":")" + std::string(32, 'a') + R"(","members":[]})",
         Phase::waiting},
        {"refused", R"({"v":2,"status":"full"})", Phase::failed},
        {"the stream ends", std::nullopt, Phase::failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        asio::io_context io;
        auto clock = std::make_shared<testing::ManualClock>();
        const Identity alice{"alice", 1};
        const Identity bob{"bob", 2};
        const Bytes rawSID(16, 0x5a);
        const Secret secret{Bytes(32, 0x11)};
        auto scope = std::make_shared<ClassicVoiceScope>();
        const UUID id{{7}};
        scope->reserve(id);
        auto relay = std::make_shared<WipingRelay>(escaped, c.answer);
        CanvasSigningKey eph = CanvasSigningKey::generate();
        const Bytes pid = CanvasWire::pid(rawSID, eph.publicPoint(), alice.login);
        StrictJSONObject hello = signedHello(alice.signer, rawSID, helloBody(alice.login, eph.publicPoint(), hexOf(pid)));
        ClassicCanvasRoom::Setup setup{id,   hexOf(rawSID), secret.copy(), alice.bundle, bob.bundle,
                                       std::move(eph), pid, std::move(hello), relay, scope,
                                       std::make_shared<VaultBorrow>(), nullptr};
        const auto room = ClassicCanvasRoom::make(io.get_executor(), std::move(setup), clock);
        const auto settle = [&] {
            for (int i = 0; i < 200; ++i) {
                io.restart();
                if (io.poll() == 0) return;
            }
        };
        {
            testing::FreedMemoryWatch watch(patterns);
            // The ticket's own characters: whatever the room keeps it in is its own.
            testing::runReady(io, room->start(ticket.c_str()));
            settle();
            EXPECT_EQ(testing::runReady(io, room->snapshot()).phase, c.phase);
            testing::runReady(io, room->closeFromOwner());
            settle();
            const std::vector<std::size_t> counts = watch.stopEach();
            EXPECT_EQ(counts[0], 0u) << "the ticket left in freed memory";
            EXPECT_EQ(counts[1], 0u) << "the ticket as the join line spells it left in freed memory";
        }
        EXPECT_EQ(relay->joins, 1);
    }
}

}  // namespace
}  // namespace qel
