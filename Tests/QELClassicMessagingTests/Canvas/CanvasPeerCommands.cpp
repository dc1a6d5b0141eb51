/*
 * Runs text commands against a mailbox and a shared canvas room and says, line by line, what came
 * of them. Lines wait in a queue until step() takes them in order, then reports the invitation and
 * the room where they differ from what was last said. Drawing and inking are only started there:
 * they go on as coroutines of their own on the executor and say when they are over. The room
 * opened last is the one later commands and reports use.
 */
#include "CanvasPeerCommands.h"

#include "CanvasRoomHarness.h"

#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>

#include <cstdint>
#include <exception>
#include <sstream>
#include <vector>

namespace qel {

namespace {

// Rethrows to reach the exception's text, so `error` must not be null: the callers pass the
// current exception or test the pointer first.
std::string describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

const char* phaseName(ClassicCanvasState::Phase phase) {
    switch (phase) {
    case ClassicCanvasState::Phase::connecting: return "connecting";
    case ClassicCanvasState::Phase::waiting: return "waiting";
    case ClassicCanvasState::Phase::active: return "active";
    case ClassicCanvasState::Phase::failed: return "failed";
    case ClassicCanvasState::Phase::closed: return "closed";
    }
    // Reached only by a value outside the enumerators; the switch has no default.
    return "unknown";
}

// FNV-1a over every field of every stroke, in drawing order.
std::string strokesHash(const std::vector<ClassicCanvasStroke>& strokes) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    const auto mix = [&hash](const std::string& text) {
        for (const char c : text) {
            // Through uint8_t, since a negative char would sign-extend and flip the upper bits of
            // the hash as well.
            hash ^= static_cast<std::uint8_t>(c);
            hash *= 0x100000001b3ULL;
        }
    };
    for (const ClassicCanvasStroke& s : strokes) {
        // The separators keep neighbouring numbers apart: layer 1 with color 23 would otherwise
        // read like layer 12 with color 3.
        mix(s.author + "/" + std::to_string(s.number) + "/" + std::to_string(s.layer) + "/" +
            std::to_string(s.color) + (s.eraser ? "/e" : "/p"));
        for (const ClassicCanvasPoint& p : s.points) {
            mix(":" + std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.width));
        }
        mix(";");
    }
    std::ostringstream out;
    out << std::hex << hash;
    return out.str();
}

// Stroke `i` of a batch tagged `tag`: three points on a short line.
std::vector<ClassicCanvasPoint> strokeAt(int i, std::uint64_t seed) {
    // y stays within 20 to 1169 and x starts within 10 to 1480. With seed 0, stroke 1 runs
    // (40,33), (50,36), (60,33); stroke 50 is back at x 10, but 650 further down before the
    // modulo.
    const std::int64_t y = static_cast<std::int64_t>((seed * 7 + static_cast<std::uint64_t>(i) * 13) % 1150) + 20;
    const std::int64_t x = 10 + (i % 50) * 30;
    return {{x, y, 4}, {x + 10, y + 3, 6}, {x + 20, y, 4}};
}

}  // namespace

CanvasPeerCommands::CanvasPeerCommands(asio::any_io_executor executor, std::string peer, Say say)
    : executor_(std::move(executor)), peer_(std::move(peer)), say_(std::move(say)) {}

void CanvasPeerCommands::attached(const std::string& fingerprint) { say_("fingerprint " + fingerprint); }

asio::awaitable<void> CanvasPeerCommands::step(std::shared_ptr<ClassicMailbox> mailbox) {
    while (!commands_.empty()) {
        // Taken off the queue before it runs, so a command that throws is not tried again. The
        // local also keeps the text alive while run(), which holds only a reference, is suspended.
        const std::string line = std::move(commands_.front());
        commands_.pop_front();
        try {
            auto running = run(mailbox, line);
            co_await std::move(running);
        } catch (...) {
            // Caught per command, so the lines behind it and the report still get their turn.
            say_("note canvas: " + line + ": " + describe(std::current_exception()));
        }
    }
    try {
        auto reporting = report(mailbox);
        co_await std::move(reporting);
    } catch (...) {
        say_("note canvas: report: " + describe(std::current_exception()));
    }
}

asio::awaitable<void> CanvasPeerCommands::run(std::shared_ptr<ClassicMailbox> mailbox, const std::string& line) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word.empty()) co_return;
    if (word == "confirm") {
        std::string fingerprint;
        words >> fingerprint;
        auto confirming = mailbox->confirm(peer_, fingerprint);
        co_await std::move(confirming);
        say_("confirmed");
    } else if (word == "host" || word == "join") {
        // Left empty for "host"; "join" fills in the sid of the invitation on offer.
        std::optional<std::string> sid;
        if (word == "join") {
            auto asking = mailbox->canvasInvitation(peer_);
            const std::optional<ClassicCanvasInvitation> offered = co_await std::move(asking);
            if (!offered) {
                say_("note canvas: join: no invitation");
                co_return;
            }
            sid = offered->sid;
        }
        auto opening = mailbox->openCanvas(peer_, sid);
        room_ = co_await std::move(opening);
        // Forgets what was said of the previous room, so the next report describes this one even
        // if its line would read the same.
        lastState_.clear();
        lastError_.reset();
        say_("canvas opened " + room_->sid());
    } else if (word == "draw") {
        // A missing or unreadable number leaves 0: no stroke is drawn and "drew 0" is said.
        int count = 0;
        std::string tag;
        words >> count >> tag;
        draw(count, tag);
    } else if (word == "ink") {
        int count = 0;
        std::string tag;
        words >> count >> tag;
        ink(count, tag);
    } else if (word == "close") {
        if (!room_) {
            say_("note canvas: close: no room");
            co_return;
        }
        // room_ is kept afterwards, so report() can still show the closed phase and the strokes.
        auto closing = mailbox->closeCanvas(peer_, room_->sid(), false);
        co_await std::move(closing);
    } else {
        say_("note canvas: unknown command " + line);
    }
}

void CanvasPeerCommands::draw(int count, const std::string& tag) {
    if (!room_) {
        say_("note canvas: draw: no room");
        return;
    }
    std::uint64_t seed = 0;
    for (const char c : tag) seed = seed * 31 + static_cast<std::uint8_t>(c);
    // Captures nothing and takes its values as parameters, which live in the coroutine's frame;
    // captures would be gone once draw() returns.
    auto drawing = [](std::shared_ptr<ClassicCanvasRoom> room, int n, std::uint64_t s) -> asio::awaitable<void> {
        for (int i = 0; i < n; ++i) {
            const auto color = static_cast<std::uint32_t>((s + static_cast<std::uint64_t>(i) * 9973) & 0xFFFFFF);
            auto stroke = room->stroke(strokeAt(i, s), color, false);
            co_await std::move(stroke);
        }
    };
    // The handler holds its own copy of say_ rather than `this`. It gives the number asked for,
    // also after a failure's note.
    asio::co_spawn(executor_, drawing(room_, count, seed), [say = say_, count](std::exception_ptr error) {
        if (error) say("note canvas: draw: " + describe(error));
        say("drew " + std::to_string(count));
    });
}

void CanvasPeerCommands::ink(int count, const std::string& tag) {
    if (!room_) {
        say_("note canvas: ink: no room");
        return;
    }
    std::int64_t y = 600;
    // Keeps the row within 50 to 1149: the tag "a" gives (600 * 31 + 97) % 1100 + 50 = 1147.
    for (const char c : tag) y = (y * 31 + static_cast<std::uint8_t>(c)) % 1100 + 50;
    const int total = std::clamp(count, 1, 1000);
    auto inking = [](std::shared_ptr<ClassicCanvasRoom> room, int n, std::int64_t row) -> asio::awaitable<void> {
        std::vector<ClassicCanvasPoint> points;
        asio::steady_timer timer(co_await asio::this_coro::executor);
        while (static_cast<int>(points.size()) < n) {
            for (int i = 0; i < 10 && static_cast<int>(points.size()) < n; ++i) {
                points.push_back({static_cast<std::int64_t>(20 + points.size()), row, 5});
            }
            // Sends the whole line so far, not just the new points: 25 points go out as 10, 20 and
            // 25.
            auto sending = room->ink(points, 0x285ECA, false);
            co_await std::move(sending);
            timer.expires_after(std::chrono::milliseconds(200));
            co_await timer.async_wait(asio::use_awaitable);
        }
    };
    asio::co_spawn(executor_, inking(room_, total, y), [say = say_, total](std::exception_ptr error) {
        if (error) say("note canvas: ink: " + describe(error));
        say("inked " + std::to_string(total));
    });
}

asio::awaitable<void> CanvasPeerCommands::report(const std::shared_ptr<ClassicMailbox>& mailbox) {
    auto asking = mailbox->canvasInvitation(peer_);
    const std::optional<ClassicCanvasInvitation> offered = co_await std::move(asking);
    const std::optional<std::string> shown =
        offered ? std::optional<std::string>(offered->sid + (offered->host ? " host" : " guest")) : std::nullopt;
    // Without the flag a first "none" would go unsaid, as it equals the initial empty invitation_.
    if (!invitationSaid_ || shown != invitation_) {
        invitationSaid_ = true;
        invitation_ = shown;
        say_("invitation " + shown.value_or("none"));
    }
    if (!room_) co_return;
    auto taking = room_->snapshot();
    const ClassicCanvasState state = co_await std::move(taking);
    // Read on the one thread of the peer's context, between the room's turns.
    const ClassicCanvasRoom& room = *room_;
    std::ostringstream line;
    // Words of the form key=value without spaces inside, because the test's parser splits at
    // whitespace and at the first "=".
    line << "canvas phase=" << phaseName(state.phase) << " strokes=" << state.strokes.size()
         << " digest=" << ClassicCanvasRoomProbe::board(room).digest() << " hash=" << strokesHash(state.strokes)
         << " parts=" << ClassicCanvasRoomProbe::partCount(room) << " pid=" << ClassicCanvasRoomProbe::pid(room)
         << " here=" << (state.peerHere ? 1 : 0) << " preview=" << (state.preview ? state.preview->points.size() : 0);
    if (line.str() != lastState_) {
        lastState_ = line.str();
        say_(lastState_);
    }
    // An error that goes away is noted silently, so the same text is said again if it returns.
    if (state.error != lastError_) {
        lastError_ = state.error;
        if (state.error) say_("canvas error " + *state.error);
    }
}

}  // namespace qel
