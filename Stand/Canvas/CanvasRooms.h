#pragma once

#include "Calls/MeetingPlace.h"
#include "Party.h"
#include "StandOptions.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::stand {

class Hub;

// Where the room seats and tickets come from: the system's random bytes in
// the stand, fixed bytes in tests.
class RoomRandom {
public:
    virtual ~RoomRandom() = default;
    virtual std::string bytes(std::size_t count) = 0;
};

class SecureRoomRandom final : public RoomRandom {
public:
    std::string bytes(std::size_t count) override;
};

// The shared-canvas rooms. "room_ticket" {"room"} hands a signed-in account
// a ticket of 32 random bytes for one room, good once and for a short time
// (kept as its digest). A meeting connection whose first line is the join
// line {"id": room, "op": "room", "token": ticket, "v": 2} takes a seat in
// the room when the ticket is good and the room has space: it gets its
// slot, its seat and the members already there, the others a type-2 frame.
// From then on its frames (destination, length, packet) go to the other
// members, or to one slot, as type-1 frames naming its slot, never back to
// it; when it ends, the others get a type-3 frame. Every other meeting line
// goes to `others` (the call relay). Rooms live in memory.
class CanvasRooms final : public Party, public MeetingPlace {
public:
    static constexpr std::size_t maxBody = 65536;

    CanvasRooms(Hub& hub, const StandOptions& options, RoomRandom& random, MeetingPlace& others,
                std::function<std::int64_t()> nowMS = nullptr);

    std::string name() const override { return "canvas"; }
    std::vector<std::string> migrations() const override;
    void attach(Dispatch& table, Tables tables) override;

    Answer roomTicket(const Call& call);

    asio::awaitable<void> meet(std::shared_ptr<Link> link, asio::any_io_executor strand, MeetingStream& stream,
                               std::string line, std::string early) override;

    // The join line, parsed: the room and the ticket; none when the line is
    // not a join line at all (other members are ignored).
    struct Join {
        std::string room;
        std::string ticket;
    };
    static std::optional<Join> readJoin(std::string_view line);

private:
    struct Member {
        std::int64_t slot = 0;
        std::string seat;  // 16 bytes
        std::shared_ptr<Link> link;
    };
    struct Room {
        std::vector<Member> members;
    };
    // What the hub's strand answers a joining member.
    struct Seated {
        bool joined = false;
        std::int64_t slot = 0;
    };

    // On the hub's strand.
    bool redeem(const std::string& ticket, const std::string& room);
    Seated seat(const Join& join, const std::shared_ptr<Link>& link);
    void route(const std::string& room, std::int64_t from, std::uint8_t destination, const std::string& body);
    void leave(const std::string& room, std::int64_t slot);

    asio::awaitable<void> relay(std::string room, std::int64_t slot, std::shared_ptr<Link> link,
                                MeetingStream& stream, std::string pending);

    Hub& hub_;
    const StandOptions& options_;
    RoomRandom& random_;
    MeetingPlace& others_;
    std::function<std::int64_t()> nowMS_;
    std::optional<Tables> tables_;
    std::map<std::string, Room, std::less<>> rooms_;
};

// A relay frame to a member: type, slot, length (32-bit big-endian), body.
std::string roomFrame(std::uint8_t type, std::int64_t slot, std::string_view body);

}  // namespace qel::stand
