#include "Canvas/CanvasRooms.h"

#include "Accounts/Credentials.h"
#include "Fields.h"
#include "Frames.h"
#include "Hub.h"

#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <exception>
#include <set>
#include <utility>

namespace qel::stand {

namespace {

using nlohmann::json;

constexpr std::size_t kRoomBytes = 32;
constexpr std::size_t kTicketBytes = 32;
constexpr std::size_t kSeatBytes = 16;
constexpr std::size_t kClientHeader = 5;

std::int64_t systemMS() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string lineOf(const json& object) { return object.dump() + "\n"; }

std::string refusedLine() { return lineOf(json{{"status", "refused"}, {"v", 2}}); }

std::uint32_t bigEndian(std::string_view bytes) {
    std::uint32_t n = 0;
    for (const char c : bytes) n = (n << 8) | static_cast<unsigned char>(c);
    return n;
}

}  // namespace

std::string SecureRoomRandom::bytes(std::size_t count) { return credentials::randomBytes(count); }

std::string roomFrame(std::uint8_t type, std::int64_t slot, std::string_view body) {
    std::string out;
    out.reserve(6 + body.size());
    out.push_back(static_cast<char>(type));
    out.push_back(static_cast<char>(static_cast<std::uint8_t>(slot)));
    const auto n = static_cast<std::uint32_t>(body.size());
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((n >> shift) & 0xFF));
    out.append(body);
    return out;
}

CanvasRooms::CanvasRooms(Hub& hub, const StandOptions& options, RoomRandom& random, MeetingPlace& others,
                         std::function<std::int64_t()> nowMS)
    : hub_(hub),
      options_(options),
      random_(random),
      others_(others),
      nowMS_(nowMS ? std::move(nowMS) : std::function<std::int64_t()>(systemMS)) {}

std::vector<std::string> CanvasRooms::migrations() const {
    return {
        // A ticket is kept as its digest, bound to its room and account.
        "CREATE TABLE canvas_tickets ("
        " digest BLOB PRIMARY KEY,"
        " room TEXT NOT NULL,"
        " login TEXT NOT NULL,"
        " expires_ms INTEGER NOT NULL) WITHOUT ROWID;",
    };
}

void CanvasRooms::attach(Dispatch& table, Tables tables) {
    tables_ = std::move(tables);
    if (options_.canvasRooms) table.add(*this, {{"room_ticket", &CanvasRooms::roomTicket}});
}

Answer CanvasRooms::roomTicket(const Call& call) {
    const auto& session = call.from->session();
    if (!session) return Answer::of(refusalFrame(call.id, "auth"));
    const auto room = stringMember(call.header, "room");
    if (!room || !hexMember(call.header, "room", kRoomBytes)) return Answer::of(refusalFrame(call.id, "invalid_request"));
    const std::string ticket = hexOf(random_.bytes(kTicketBytes));
    const std::int64_t now = nowMS_();
    const auto life = static_cast<std::int64_t>(options_.canvasTicketLife * 1000);
    tables_->transaction([&] {
        auto sweep = tables_->prepare("DELETE FROM canvas_tickets WHERE expires_ms <= ?1");
        sweep.bind(1, now);
        sweep.run();
        auto insert =
            tables_->prepare("INSERT INTO canvas_tickets (digest, room, login, expires_ms) VALUES (?1, ?2, ?3, ?4)");
        insert.bindBlob(1, credentials::sha256(ticket));
        insert.bind(2, *room);
        insert.bind(3, session->login);
        insert.bind(4, now + life);
        insert.run();
    });
    return Answer::of(replyFrame(call.id, {{"ticket", ticket}}));
}

std::optional<CanvasRooms::Join> CanvasRooms::readJoin(std::string_view line) {
    const auto object = json::parse(line, nullptr, false);
    if (!object.is_object()) return std::nullopt;
    const auto op = stringMember(object, "op");
    if (!op || *op != "room") return std::nullopt;
    Join join;
    const auto version = wireIntegerMember(object, "v");
    const auto room = stringMember(object, "id");
    const auto token = stringMember(object, "token");
    // A join line that breaks the form still is one: it is refused here
    // rather than handed to the call relay.
    if (version && *version == 2 && room && hexMember(object, "id", kRoomBytes) && token && token->size() <= 256) {
        join.room = *room;
        join.ticket = *token;
    }
    return join;
}

bool CanvasRooms::redeem(const std::string& ticket, const std::string& room) {
    if (ticket.empty() || room.empty()) return false;
    const std::string digest = credentials::sha256(ticket);
    return tables_->transaction([&] {
        auto found = tables_->prepare("SELECT room, expires_ms FROM canvas_tickets WHERE digest = ?1");
        found.bindBlob(1, digest);
        if (!found.step()) return false;
        const bool good = found.text(0) == room && found.integer(1) > nowMS_();
        // Used once, whatever came of it.
        auto gone = tables_->prepare("DELETE FROM canvas_tickets WHERE digest = ?1");
        gone.bindBlob(1, digest);
        gone.run();
        return good;
    });
}

CanvasRooms::Seated CanvasRooms::seat(const Join& join, const std::shared_ptr<Link>& link) {
    if (options_.canvasFault == "refuse" || !redeem(join.ticket, join.room)) return {};
    Room& room = rooms_[join.room];
    if (static_cast<std::int64_t>(room.members.size()) >= options_.canvasMax) {
        if (room.members.empty()) rooms_.erase(join.room);
        return {};
    }
    std::set<std::int64_t> slots;
    std::set<std::string> seats;
    for (const Member& m : room.members) {
        slots.insert(m.slot);
        seats.insert(m.seat);
    }
    std::int64_t slot = 1;
    while (slots.contains(slot)) ++slot;
    std::string seatBytes;
    do {
        seatBytes = random_.bytes(kSeatBytes);
    } while (seats.contains(seatBytes));

    json members = json::array();
    for (const Member& m : room.members) members.push_back(json::array({m.slot, hexOf(m.seat)}));
    // The reply goes out before any frame routed to the new member.
    link->send(lineOf(json{{"v", 2},
                           {"status", "joined"},
                           {"max", options_.canvasMax},
                           {"slot", slot},
                           {"seat", hexOf(seatBytes)},
                           {"members", std::move(members)}}));
    if (options_.canvasFault == "header") link->send(roomFrame(1, 0, ""));
    for (const Member& m : room.members) m.link->send(roomFrame(2, slot, seatBytes));
    room.members.push_back(Member{slot, seatBytes, link});
    return Seated{true, slot};
}

void CanvasRooms::route(const std::string& name, std::int64_t from, std::uint8_t destination, const std::string& body) {
    const auto found = rooms_.find(name);
    if (found == rooms_.end()) return;
    const bool echo = options_.canvasFault == "echo";
    for (const Member& m : found->second.members) {
        if (m.slot == from && !echo) continue;
        if (destination != 0 && m.slot != destination && !(echo && m.slot == from)) continue;
        m.link->send(roomFrame(1, from, body));
    }
}

void CanvasRooms::leave(const std::string& name, std::int64_t slot) {
    const auto found = rooms_.find(name);
    if (found == rooms_.end()) return;
    auto& members = found->second.members;
    const auto gone = std::find_if(members.begin(), members.end(), [&](const Member& m) { return m.slot == slot; });
    if (gone == members.end()) return;
    members.erase(gone);
    for (const Member& m : members) m.link->send(roomFrame(3, slot, ""));
    if (members.empty()) rooms_.erase(found);
}

asio::awaitable<void> CanvasRooms::meet(std::shared_ptr<Link> link, asio::any_io_executor strand,
                                        MeetingStream& stream, std::string line, std::string early) {
    auto join = readJoin(line);
    if (!join) {
        auto passed = others_.meet(std::move(link), std::move(strand), stream, std::move(line), std::move(early));
        co_await std::move(passed);
        co_return;
    }
    if (!options_.canvasRooms || join->room.empty()) {
        stream.push(refusedLine());
        co_return;
    }
    auto seating = asio::co_spawn(
        hub_.strand(), [this, join = *join, link]() -> asio::awaitable<Seated> { co_return seat(join, link); },
        asio::use_awaitable);
    const Seated seated = co_await std::move(seating);
    if (!seated.joined) {
        stream.push(refusedLine());
        co_return;
    }
    // A member stays as long as it likes.
    stream.endAfter(std::nullopt);
    std::exception_ptr failure;
    try {
        auto relaying = relay(join->room, seated.slot, link, stream, std::move(early));
        co_await std::move(relaying);
    } catch (...) {
        failure = std::current_exception();
    }
    auto leaving = asio::co_spawn(
        hub_.strand(), [this, room = join->room, slot = seated.slot]() -> asio::awaitable<void> {
            leave(room, slot);
            co_return;
        },
        asio::use_awaitable);
    co_await std::move(leaving);
    link->close();
    (void)failure;  // the member's end, however it came
}

asio::awaitable<void> CanvasRooms::relay(std::string room, std::int64_t slot, std::shared_ptr<Link> link,
                                         MeetingStream& stream, std::string pending) {
    const bool silent = options_.canvasFault == "silent";
    std::string chunk(16384, '\0');
    for (;;) {
        while (pending.size() >= kClientHeader) {
            const auto destination = static_cast<std::uint8_t>(pending[0]);
            const std::uint32_t length = bigEndian(std::string_view(pending).substr(1, 4));
            // A frame past the bound ends the member.
            if (length > maxBody) co_return;
            if (pending.size() < kClientHeader + length) break;
            std::string body = pending.substr(kClientHeader, length);
            pending.erase(0, kClientHeader + length);
            if (silent) continue;
            auto routing = asio::co_spawn(
                hub_.strand(),
                [this, room, slot, destination, body = std::move(body)]() -> asio::awaitable<void> {
                    route(room, slot, destination, body);
                    co_return;
                },
                asio::use_awaitable);
            co_await std::move(routing);
        }
        if (!link->open()) co_return;
        const std::size_t n = co_await stream.readSome(asio::buffer(chunk));
        pending.append(chunk, 0, n);
    }
}

}  // namespace qel::stand
