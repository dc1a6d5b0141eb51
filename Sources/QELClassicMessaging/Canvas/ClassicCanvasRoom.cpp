/*
 * Runs one member's side of a shared drawing room over a relay stream: it joins, introduces
 * itself, brings its board in line with one partner's and then exchanges signed strokes and
 * unsigned live previews. Each public call hops onto the strand, where two background loops also
 * live: run() joins and then handles frames one by one, while tick() wakes once a second for
 * timeouts, pings and repeated requests. All share the same state without locks, so whatever was
 * checked before a co_await may have changed after it and is checked again. A seat must send its
 * hello, then a signed "here", before its drawing counts. A phase of failed or closed ends the
 * work, and errors that reach fail() lead there.
 */
#include "QELClassicMessaging/Canvas/ClassicCanvasRoom.h"

#include "QELClassicMessaging/Canvas/CanvasError.h"
#include "QELClassicMessaging/Canvas/CanvasFrames.h"
#include "QELClassicMessaging/Canvas/CanvasRelay.h"
#include "QELClassicMessaging/Canvas/CanvasWire.h"
#include "QELWire/Binary.h"
#include "QELWire/WireError.h"

#include <asio/error.hpp>

#include <algorithm>
#include <limits>
#include <system_error>
#include <utility>

namespace qel {

namespace {

// Clock values are in nanoseconds, so 10 * second is a span of ten seconds.
constexpr std::uint64_t second = 1'000'000'000;
constexpr std::int64_t maxSerial = 2'147'483'647;
// Two below 2^63, so the last counter send() may use still lies under CanvasWire::counterLimit.
constexpr std::uint64_t maxSeq = 9'223'372'036'854'775'806ULL;
constexpr std::int64_t maxSlots = 64;
// The per-seat limits are compared with ">", so the count that trips them is one higher: 20
// refused packets, or 3000 packets handed on, silence a seat for the rest of its window.
constexpr std::int64_t maxSeatBad = 19;
constexpr std::int64_t maxSeatVerified = 2999;
constexpr std::int64_t maxSnapshotOps = 4096;
constexpr std::int64_t maxRequests = 4;
constexpr std::size_t maxParts = 256;
constexpr std::size_t partRecords = 256;
// Kept below the 61440 bytes a packet may hold, because dump() adds up estimates of a part's size
// and does not measure the finished part.
constexpr std::size_t partBudget = 57'000;
constexpr std::size_t partBase = 512;
constexpr std::size_t unacknowledged = 4;  // parts in flight at most

using Phase = ClassicCanvasState::Phase;
using CanvasRoomRead::keysAre;
using CanvasRoomRead::text;

[[noreturn]] void refuse(CanvasError::Code code) { throw CanvasError(code); }

bool ended(Phase phase) { return phase == Phase::failed || phase == Phase::closed; }

StrictJSONValue str(std::string text) { return StrictJSONValue::makeString(std::move(text)); }
StrictJSONValue num(std::int64_t n) { return CanvasWire::numberValue(n); }

// The elements of an initializer list are const, so keys and values are copied into the result,
// not moved.
StrictJSONObject object(std::initializer_list<std::pair<std::string, StrictJSONValue>> members) {
    StrictJSONObject out;
    for (const auto& [key, value] : members) out.insert(key, value);
    return out;
}

Bytes decodeSID(const std::string& sid) { return Hex::decode(sid, CanvasWire::idSize); }

// Runs inside the constructor's initializer list, so an identifier of the wrong length stops
// construction before the sending key is derived from it.
const Bytes& checkedPID(const Bytes& pid) {
    if (pid.size() != CanvasWire::idSize) refuse(CanvasError::Code::malformed);
    return pid;
}

// Compares the spelling of the number, not its value: for "2", a message holding 2.0 does not
// match. A missing member or one of another kind gives false.
bool numberIs(const StrictJSONObject& message, std::string_view key, std::string_view literal) {
    const StrictJSONValue* value = message.find(key);
    return value != nullptr && value->numberText() != nullptr && *value->numberText() == literal;
}

// A missing member, false and a value that is no boolean all give false.
bool boolIs(const StrictJSONObject& message, std::string_view key) {
    const StrictJSONValue* value = message.find(key);
    return value != nullptr && value->boolValue() == std::optional<bool>(true);
}

}  // namespace

// The room has to be owned by a shared_ptr from the start, since its calls use shared_from_this().
// Without a clock it runs on the system clock.
std::shared_ptr<ClassicCanvasRoom> ClassicCanvasRoom::make(asio::any_io_executor executor, Setup setup,
                                                           std::shared_ptr<ChannelClock> clock) {
    if (!clock) clock = std::make_shared<SystemChannelClock>();
    return std::shared_ptr<ClassicCanvasRoom>(new ClassicCanvasRoom(std::move(executor), std::move(setup), std::move(clock)));
}

// Members initialise in the order the class declares them, and several depend on earlier ones: the
// sending key needs secret_, rawSID_ and pid_, and peerLogin_ and hello_ must be copied before
// setup.peer and setup.hello are moved into tables_. Keep the declaration order in step when
// adding members.
ClassicCanvasRoom::ClassicCanvasRoom(asio::any_io_executor executor, Setup setup, std::shared_ptr<ChannelClock> clock)
    : strand_(asio::make_strand(executor)),
      clock_(std::move(clock)),
      id_(setup.id),
      sid_(setup.sid),
      stream_(std::move(setup.stream)),
      scope_(std::move(setup.scope)),
      peerLogin_(setup.peer.login),
      rawSID_(decodeSID(sid_)),
      secret_(std::move(setup.secret)),
      permit_(std::move(setup.permit)),
      eph_(std::move(setup.eph)),
      rawPID_(checkedPID(setup.pid)),
      pid_(Hex::encode(rawPID_)),
      sendingKey_(CanvasWire::key(secret_.view(), rawSID_, "send|" + pid_)),
      hello_(setup.hello),
      writer_(CanvasWriter::make(executor, stream_, permit_, clock_)),
      checkTrust_(std::move(setup.checkTrust)),
      began_(clock_->now()),
      tables_(rawSID_, std::move(setup.own), std::move(setup.peer), pid_, eph_.publicPoint(), std::move(setup.hello)) {}

ClassicCanvasRoom::~ClassicCanvasRoom() = default;

// A time never set counts as old enough, which lets the first request or reset go ahead at once.
// The bound itself is excluded: exactly 31 seconds is not yet older than 31 seconds.
bool ClassicCanvasRoom::olderThan(const Date& at, std::uint64_t nanoseconds) const {
    return !at || clock_->now() - *at > nanoseconds;
}

// Like olderThan(), but the bound itself is included.
bool ClassicCanvasRoom::atLeast(const Date& at, std::uint64_t nanoseconds) const {
    return !at || clock_->now() - *at >= nanoseconds;
}

// ---------------------------------------------------------------- the calls

asio::awaitable<void> ClassicCanvasRoom::start(SecretText ticket) {
    // Returns once both loops are spawned and does not wait for the join; its outcome shows up in
    // snapshot(). A second call, or one on an ended room, does nothing.
    auto self = shared_from_this();
    auto body = [self, ticket = std::move(ticket)]() mutable -> asio::awaitable<void> {
        if (self->started_ || ended(self->state_.phase)) co_return;
        self->started_ = true;
        // The weak pointer covers only the time until a loop begins. Each loop locks it once and
        // holds the room while it runs, so a running room stays alive without outside owners until
        // it fails or is closed.
        std::weak_ptr<ClassicCanvasRoom> weak = self;
        auto running = [weak, ticket = std::move(ticket)]() mutable -> asio::awaitable<void> {
            auto room = weak.lock();
            if (!room) co_return;
            std::exception_ptr error;
            try {
                auto work = room->run(std::move(ticket));
                co_await std::move(work);
            } catch (...) {
                error = std::current_exception();
            }
            // This is where a failed join or a broken frame stream turns into the failed phase,
            // since run() itself has no ordinary way to finish.
            if (error) room->fail(error);
        };
        auto ticking = [weak]() -> asio::awaitable<void> {
            auto room = weak.lock();
            if (!room) co_return;
            auto work = room->tick();
            co_await std::move(work);
        };
        self->task_ = BackgroundTask::spawn(self->strand_, std::move(running));
        self->timer_ = BackgroundTask::spawn(self->strand_, std::move(ticking));
        co_return;
    };
    auto hop = onStrand(strand_, std::move(body));
    co_await std::move(hop);
}

asio::awaitable<ClassicCanvasState> ClassicCanvasRoom::snapshot() {
    auto self = shared_from_this();
    auto body = [self]() -> asio::awaitable<ClassicCanvasState> {
        // True as soon as the relay reports another seat, even before that seat has proved who it
        // is.
        self->state_.peerHere = self->remote_.has_value() || !self->tables_.seats.empty();
        // The strokes are rebuilt only after the board has changed. Code that alters the board
        // must set dirty_, or callers keep getting the old list.
        if (self->dirty_) {
            self->state_.strokes = self->tables_.board.strokes();
            self->dirty_ = false;
        }
        co_return self->state_;
    };
    auto hop = onStrand(strand_, std::move(body));
    co_return co_await std::move(hop);
}

asio::awaitable<void> ClassicCanvasRoom::leave() {
    auto self = shared_from_this();
    auto body = [self]() -> asio::awaitable<void> {
        // Only an active room says goodbye, with a signed "leave" that carries the board's digest.
        // The send is awaited before end(), which closes the stream and would cut it off.
        if (self->state_.phase == Phase::active) {
            try {
                StrictJSONObject fields = object({{"h", str(self->tables_.board.digest())}});
                StrictJSONObject message = self->control("leave", std::move(fields));
                auto sending = self->send(0, std::move(message));
                co_await std::move(sending);
            } catch (...) {
                // Leaving goes on whatever the others heard.
            }
        }
        self->end(Phase::closed);
    };
    auto hop = onStrand(strand_, std::move(body));
    try {
        co_await std::move(hop);
    } catch (...) {
    }
}

// Ends the room like leave(), but without telling the others.
asio::awaitable<void> ClassicCanvasRoom::closeFromOwner() {
    auto self = shared_from_this();
    auto body = [self]() -> asio::awaitable<void> {
        self->end(Phase::closed);
        co_return;
    };
    auto hop = onStrand(strand_, std::move(body));
    co_await std::move(hop);
}

// The points are the whole stroke drawn so far, not just the new ones; drawInk() works out what is
// still to be sent. Errors do not reach the caller: drawInk() turns its own into the failed phase.
asio::awaitable<void> ClassicCanvasRoom::ink(std::vector<ClassicCanvasPoint> points, std::uint32_t color, bool eraser) {
    auto self = shared_from_this();
    auto body = [self, points = std::move(points), color, eraser]() mutable -> asio::awaitable<void> {
        auto work = self->drawInk(std::move(points), color, eraser);
        co_await std::move(work);
    };
    auto hop = onStrand(strand_, std::move(body));
    try {
        co_await std::move(hop);
    } catch (...) {
    }
}

asio::awaitable<void> ClassicCanvasRoom::stroke(std::vector<ClassicCanvasPoint> points, std::uint32_t color,
                                                bool eraser) {
    auto self = shared_from_this();
    auto body = [self, points = std::move(points), color, eraser]() mutable -> asio::awaitable<void> {
        auto work = self->drawStroke(std::move(points), color, eraser);
        co_await std::move(work);
    };
    auto hop = onStrand(strand_, std::move(body));
    try {
        co_await std::move(hop);
    } catch (...) {
    }
}

asio::awaitable<void> ClassicCanvasRoom::cancelInk() {
    auto self = shared_from_this();
    auto body = [self]() -> asio::awaitable<void> {
        // The next ink() then starts from its first point. The stroke number is not advanced, so
        // the new preview goes out under the same number as the cancelled one.
        self->sentInk_ = 0;
        co_return;
    };
    auto hop = onStrand(strand_, std::move(body));
    co_await std::move(hop);
}

asio::awaitable<void> ClassicCanvasRoom::inputOverflow() {
    auto self = shared_from_this();
    auto body = [self]() -> asio::awaitable<void> {
        self->fail(std::make_exception_ptr(CanvasError(CanvasError::Code::capacity)));
        co_return;
    };
    auto hop = onStrand(strand_, std::move(body));
    co_await std::move(hop);
}

// ----------------------------------------------------------- the life cycle

void ClassicCanvasRoom::checkHere() {
    // An ended room throws operation_aborted, which fail() then ignores because the phase is
    // already final. A slot in the scope that now belongs to another room gives expired. The
    // permit is asked with an empty body, so the call matters only for what it may throw.
    if (ended(state_.phase)) throw std::system_error(asio::error::operation_aborted);
    if (!scope_->current(id_)) refuse(CanvasError::Code::expired);
    permit_->whileCurrent([] {});
}

asio::awaitable<void> ClassicCanvasRoom::authorized() {
    checkHere();
    if (checkTrust_) {
        auto trust = checkTrust_();
        co_await std::move(trust);
    }
    // The trust check may take a while, and the room can end or lose its slot meanwhile, so the
    // same conditions are tested again.
    checkHere();
}

// The first error wins, as later ones find the room ended. Only a CanvasError shows its own text;
// any other exception is shown as an interruption.
void ClassicCanvasRoom::fail(std::exception_ptr error) {
    if (ended(state_.phase)) return;
    std::string shown(CanvasError(CanvasError::Code::interrupted).text());
    try {
        std::rethrow_exception(error);
    } catch (const CanvasError& e) {
        shown = std::string(e.text());
    } catch (...) {
    }
    state_.error = std::move(shown);
    end(Phase::failed);
}

void ClassicCanvasRoom::end(Phase phase) {
    // A failure never replaces an ended phase, but closing does replace failed, with the error
    // text left in place. Such a room passes through the teardown below twice, so those calls must
    // bear being repeated.
    if (phase == Phase::failed && ended(state_.phase)) return;
    state_.phase = phase;
    if (phase == Phase::closed) state_.preview.reset();
    timer_.cancel();
    task_.cancel();
    stream_->close();
    scope_->release(id_);
}

// Loops until something throws. Errors in the relay's own frames leave this function and end the
// room, while most errors in a member's packet only count against that member's seat.
asio::awaitable<void> ClassicCanvasRoom::run(SecretText ticket) {
    auto joining = join(std::move(ticket));
    co_await std::move(joining);
    for (;;) {
        checkHere();
        // The casts lose nothing: join() caps maxSlot_ at 64 and keeps ownSlot_ within it.
        auto reading = reader_->frame(static_cast<std::uint8_t>(maxSlot_), static_cast<std::uint8_t>(ownSlot_));
        CanvasReader::Frame frame = co_await std::move(reading);
        checkHere();
        const std::int64_t slot = frame.header.slot;
        switch (frame.header.type) {
        case static_cast<std::uint8_t>(CanvasFrames::Type::packet): {
            const auto found = tables_.seats.find(slot);
            if (found == tables_.seats.end()) break;
            CanvasSeat& seat = found->second;
            const std::uint64_t now = clock_->now();
            // A fixed window, not a sliding one: it restarts with the first packet that arrives 60
            // seconds or more after the last start, and all four counts go back to zero.
            if (now - seat.window >= 60 * second) {
                seat.window = now;
                seat.bad = 0;
                seat.verified = 0;
                seat.snapshotOps = 0;
                seat.hellos = 0;
            }
            // Packets over the limit are dropped before any decryption. The verified count rises
            // before a packet is opened, so it counts packets handed on, including those refused
            // later.
            if (seat.bad > maxSeatBad || seat.verified > maxSeatVerified) break;
            ++seat.verified;
            // Stands outside the try on purpose of effect: when the permit, scope or trust check
            // fails, the room ends and the seat is not blamed.
            auto gate = authorized();
            co_await std::move(gate);
            std::exception_ptr refused;
            try {
                auto receiving = receive(slot, std::move(frame.body));
                co_await std::move(receiving);
            } catch (const CanvasError& e) {
                // These two codes end the room. Every other error adds to the seat's bad count; if
                // the cause was the room itself having ended or expired, checkHere() at the top of
                // the loop throws again.
                if (e.code() == CanvasError::Code::capacity || e.code() == CanvasError::Code::unsupportedObject) throw;
                refused = std::current_exception();
            } catch (...) {
                refused = std::current_exception();
            }
            if (refused) {
                // Awaits lie between the first lookup and here, so the slot is looked up afresh
                // and the earlier reference is not used.
                if (auto still = tables_.seats.find(slot); still != tables_.seats.end()) ++still->second.bad;
            }
            break;
        }
        case static_cast<std::uint8_t>(CanvasFrames::Type::entered):
            if (frame.body.size() != CanvasWire::idSize) refuse(CanvasError::Code::malformed);
            enter(slot, Hex::encode(frame.body));
            break;
        case static_cast<std::uint8_t>(CanvasFrames::Type::left):
            if (!frame.body.empty()) refuse(CanvasError::Code::malformed);
            seatLeft(slot);
            break;
        default: refuse(CanvasError::Code::malformed);
        }
    }
}

asio::awaitable<void> ClassicCanvasRoom::join(SecretText ticket) {
    // The relay knows the room by the hex form of a key derived from the secret for the purpose
    // "room", so the join line does not carry the secret itself.
    const Secret roomKey = CanvasWire::key(secret_.view(), rawSID_, "room");
    // The ticket is the relay's bearer token: it goes once it is written.
    Bytes line = CanvasWire::joinLine(Hex::encode(roomKey.view()), ticket.view());
    ticket.wipe();
    checkHere();
    auto writing = writer_->send(std::move(line));
    co_await std::move(writing);
    reader_ = std::make_unique<CanvasReader>(stream_);
    auto reading = reader_->line();
    const StrictJSONObject reply = co_await std::move(reading);
    checkHere();

    const std::string* status = text(reply, "status");
    if (!numberIs(reply, "v", "2") || status == nullptr || *status != "joined") refuse(CanvasError::Code::unavailable);
    const std::int64_t max = CanvasWire::number(reply, "max", 2, maxSerial);
    // The relay may allow more slots than this client handles. With a "max" of 500, maxSlot_
    // becomes 64, and an own slot of 65 is then refused. Slots start at 1 because send() uses 0 to
    // address everyone.
    maxSlot_ = std::min(max, maxSlots);
    ownSlot_ = CanvasWire::number(reply, "slot", 1, maxSlot_);
    const std::string* seat = text(reply, "seat");
    if (seat == nullptr) refuse(CanvasError::Code::malformed);
    // Decoded only to check the form. The conversion to malformed matters for display, since
    // fail() would show a WireError as an interruption.
    try {
        Hex::decode(*seat, CanvasWire::idSize);
    } catch (const WireError&) {
        refuse(CanvasError::Code::malformed);
    }
    ownSeat_ = *seat;
    const StrictJSONValue* members = reply.find("members");
    if (members == nullptr || members->arrayValue() == nullptr ||
        static_cast<std::int64_t>(members->arrayValue()->size()) >= maxSlot_) {
        refuse(CanvasError::Code::malformed);
    }
    // Each member is a pair of slot number and seat identifier; enter() then refuses duplicates
    // and this client's own slot or seat.
    for (const StrictJSONValue& member : *members->arrayValue()) {
        const StrictJSONValue::Array* pair = member.arrayValue();
        if (pair == nullptr || pair->size() != 2) refuse(CanvasError::Code::malformed);
        const std::string* literal = (*pair)[0].numberText();
        const std::optional<std::int64_t> slot = literal ? CanvasWire::integer(*literal) : std::nullopt;
        const std::string* other = (*pair)[1].stringValue();
        if (!slot || *slot < 1 || *slot > maxSlot_ || other == nullptr) refuse(CanvasError::Code::malformed);
        enter(*slot, *other);
    }
    // With someone already present, their board has to be fetched before drawing starts. In an
    // empty room this client's own board counts as complete.
    needSnapshot_ = !tables_.seats.empty();
    state_.phase = Phase::waiting;
    // Signed once and kept, because the same text is sent again to each newcomer and stands in the
    // first part of every dump. It names the seat, so it can only be made after the relay has
    // given one.
    here_ = control("here", object({{"seat", str(ownSeat_)}}));
    // The hello has to go first: receive() drops everything else from a seat that has not yet sent
    // one.
    auto hello = send(0, hello_);
    co_await std::move(hello);
    auto here = send(0, here_);
    co_await std::move(here);
}

// Slots and seats must both be unique, own ones included. Anything else throws, and as the callers
// do not catch it, the room ends.
void ClassicCanvasRoom::enter(std::int64_t slot, const std::string& seat) {
    Hex::decode(seat, CanvasWire::idSize);
    if (slot == ownSlot_ || seat == ownSeat_ || tables_.seats.contains(slot)) refuse(CanvasError::Code::malformed);
    for (const auto& [_, other] : tables_.seats) {
        if (other.value == seat) refuse(CanvasError::Code::malformed);
    }
    CanvasSeat fresh;
    fresh.value = seat;
    fresh.window = clock_->now();
    tables_.seats.emplace(slot, std::move(fresh));
}

void ClassicCanvasRoom::seatLeft(std::int64_t slot) {
    tables_.seats.erase(slot);
    // Only the partner's departure resets the shared state; other seats are just removed. The
    // board itself is kept. The cleared times let the next partner be asked and served at once,
    // without waiting out the old intervals.
    if (remote_ != slot) return;
    remote_.reset();
    state_.phase = Phase::waiting;
    state_.preview.reset();
    outgoingParts_.clear();
    needSnapshot_ = false;
    sentInk_ = 0;
    requests_ = 0;
    gaveAt_.reset();
    summaryAt_.reset();
    requestedAt_.reset();
}

asio::awaitable<void> ClassicCanvasRoom::tick() {
    for (;;) {
        try {
            auto sleeping = clock_->sleep(clock_->now() + second);
            co_await std::move(sleeping);
        } catch (...) {
            // A cancelled sleep is how end() stops this loop, so it is no error.
            co_return;
        }
        if (ended(state_.phase)) co_return;
        std::exception_ptr error;
        try {
            checkHere();
            // Repeated every second, so lost trust ends the room even when no packets move.
            if (checkTrust_) {
                auto trust = checkTrust_();
                co_await std::move(trust);
            }
            if (ended(state_.phase)) co_return;
            // The own seat stays empty until the relay's reply has been accepted. The 16 seconds
            // run from construction, not from start(), so time spent before starting is part of
            // them.
            if (ownSeat_.empty()) {
                if (clock_->now() - began_ > 16 * second) refuse(CanvasError::Code::interrupted);
                continue;
            }
            // ping() records the time itself, so a ping sent on a partner's arrival also postpones
            // this one.
            if (atLeast(lastPing_, 10 * second)) {
                auto pinging = ping();
                co_await std::move(pinging);
            }
            // A preview that gets no new ink for more than two seconds disappears, for instance
            // when the partner abandoned the stroke.
            if (olderThan(previewAt_, 2 * second)) state_.preview.reset();
            // Asks again while the board is still incomplete. The 31 seconds lie just above the 30
            // that takeNeed() keeps between full dumps, so a repeated request is not turned away
            // for coming too early.
            if (needSnapshot_ && remote_ && olderThan(requestedAt_, 31 * second)) {
                auto asking = request(*remote_);
                co_await std::move(asking);
            }
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            fail(error);
            co_return;
        }
    }
}

// ----------------------------------------------------------------- outgoing

StrictJSONObject ClassicCanvasRoom::sign(const StrictJSONObject& op) {
    // The signature covers this exact text together with the room and the author, and the text
    // travels as a string in "o". The receiver can thus check the bytes as sent, without having to
    // write the object again in the same form.
    std::string textOf = CanvasWire::bytes(op, CanvasWire::opLimit);
    const Bytes signature = eph_.sign(CanvasWire::opBytes(rawSID_, rawPID_, textOf));
    return object({{"t", str("op")}, {"o", str(std::move(textOf))}, {"s", str(Base64::encode(signature))}});
}

StrictJSONObject ClassicCanvasRoom::control(const std::string& type, StrictJSONObject fields) {
    // Control messages and strokes draw on one series of serials: with serial_ at 7, this message
    // gets 8 and the next stroke 9. The number is taken before signing, so one that fails to sign
    // leaves a gap but is never used twice.
    if (serial_ >= maxSerial) refuse(CanvasError::Code::capacity);
    ++serial_;
    StrictJSONObject op;
    op.insert("t", str(type));
    op.insert("m", num(serial_));
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // The type and serial are set above; fields of the same name are skipped so that a caller
        // cannot replace them.
        if (fields.keys()[i] == "t" || fields.keys()[i] == "m") continue;
        op.insert(fields.keys()[i], fields.values()[i]);
    }
    return sign(op);
}

asio::awaitable<void> ClassicCanvasRoom::send(std::int64_t destination, StrictJSONObject message) {
    auto gate = authorized();
    co_await std::move(gate);
    if (seq_ > maxSeq) refuse(CanvasError::Code::capacity);
    const std::string plain = CanvasWire::bytes(message, CanvasWire::packetLimit);
    // The nonce comes from the counter, and AES-GCM breaks down if a nonce is used twice under one
    // key. So seq_ advances right after sealing and before the write is awaited: another send that
    // slips in takes the next number, and a failed write does not give its number back.
    const Bytes packet = CanvasWire::seal(sendingKey_, rawPID_, seq_,
                                          ByteView(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()));
    ++seq_;
    Bytes frame = CanvasFrames::outgoing(static_cast<std::uint8_t>(destination), packet);
    auto writing = writer_->send(std::move(frame));
    co_await std::move(writing);
}

asio::awaitable<void> ClassicCanvasRoom::ping() {
    // Set before sending, so a slow write does not make tick() send another.
    lastPing_ = clock_->now();
    // "r" is 0 while this board is still incomplete, which makes the partner's takePing() ignore
    // the digest and not ask for a half-filled board.
    StrictJSONObject message = object({{"t", str("ping")},
                                       {"c", num(static_cast<std::int64_t>(tables_.board.count()))},
                                       {"h", str(tables_.board.digest())},
                                       {"r", num(needSnapshot_ ? 0 : 1)}});
    auto sending = send(0, std::move(message));
    co_await std::move(sending);
}

// ---------------------------------------------------------------- receiving

asio::awaitable<void> ClassicCanvasRoom::receive(std::int64_t slot, Bytes data) {
    const auto found = tables_.seats.find(slot);
    if (found == tables_.seats.end()) co_return;
    CanvasWire::Opened opened = CanvasWire::open(secret_, rawSID_, data, pid_);
    {
        const CanvasSeat& seat = found->second;
        // Guards against replays: with 41 recorded, 41 and lower are dropped quietly, while 45
        // passes, so gaps are allowed. It applies once a hello has bound the seat to a
        // participant.
        if (seat.pid && opened.sender == *seat.pid && seat.seq && opened.counter <= *seat.seq) co_return;
    }
    const std::string* kind = text(opened.message, "t");
    if (kind == nullptr) refuse(CanvasError::Code::malformed);
    const std::string type = *kind;
    if (type == "hello") {
        CanvasSeat& seat = found->second;
        // A seat is bound to one participant for as long as it exists, so a further hello is
        // ignored. This also ends the exchange of greetings, as each side answers only the first.
        if (seat.pid) co_return;
        if (remote_ && *remote_ != slot) co_return;
        // Must succeed before the seat is bound below. It is given the packet's sender and the
        // expected login, which takeState() leaves out for hellos of other authors.
        tables_.authenticate(slot, opened.message, opened.sender, peerLogin_);
        seat.pid = opened.sender;
        seat.seq = opened.counter;
        // The newcomer may have entered after this client's greeting went to everyone, so both
        // messages are sent again to its slot, in the same order.
        auto hello = send(slot, hello_);
        co_await std::move(hello);
        auto here = send(slot, here_);
        co_await std::move(here);
        co_return;
    }
    if (!found->second.pid || *found->second.pid != opened.sender) co_return;
    bool taken = true;
    if (type == "op") {
        auto taking = receiveOp(slot, opened.sender, opened.message);
        taken = co_await std::move(taking);
    } else {
        // Operations take the other branch because "here" itself arrives as one. Everything else
        // has to come from the partner, after its "here".
        if (remote_ != slot || !found->second.here) co_return;
        if (type == "ink") {
            taken = takeInk(opened.sender, opened.message);
        } else if (type == "ping") {
            auto taking = takePing(slot, opened.message);
            co_await std::move(taking);
        } else if (type == "need") {
            auto taking = takeNeed(slot, opened.sender, opened.message);
            co_await std::move(taking);
        } else if (type == "have") {
            auto taking = takeHave(slot, opened.sender, opened.message);
            co_await std::move(taking);
        } else if (type == "state") {
            auto taking = takeState(slot, opened.sender, opened.message);
            co_await std::move(taking);
        } else if (type == "got") {
            auto taking = takeGot(slot, opened.message);
            co_await std::move(taking);
        }
    }
    if (!taken) co_return;
    // The counter is recorded only for messages that were taken; those refused or ignored leave it
    // as it was. The participant is compared again, as the slot might have changed hands during
    // the awaits.
    if (auto still = tables_.seats.find(slot); still != tables_.seats.end() && still->second.pid == opened.sender) {
        still->second.seq = opened.counter;
    }
}

asio::awaitable<bool> ClassicCanvasRoom::receiveOp(std::int64_t slot, const std::string& sender,
                                                   const StrictJSONObject& message) {
    const std::string* o = text(message, "o");
    const std::string* s = text(message, "s");
    if (!keysAre(message, {"t", "o", "s"}) || o == nullptr || s == nullptr) refuse(CanvasError::Code::malformed);
    // The outer packet shows who sent it, while the signature inside covers the operation itself,
    // so the text and signature can be passed on later in a dump.
    const StrictJSONObject op = tables_.verifiedOp(sender, *o, *s);
    const std::string* kind = text(op, "t");
    if (kind == nullptr) refuse(CanvasError::Code::malformed);
    CanvasSeat& seat = tables_.seats.at(slot);
    if (*kind == "here") {
        if (!keysAre(op, {"t", "m", "seat"})) refuse(CanvasError::Code::malformed);
        const std::int64_t m = CanvasWire::number(op, "m", 1, maxSerial);
        const std::string* named = text(op, "seat");
        // The announcement must name the seat the relay reported for this slot, so one made for
        // another seat does not count. Its serial must also rise, so resending an old one changes
        // nothing.
        if (named == nullptr || *named != seat.value) co_return false;
        if (seat.hereSerial >= m) co_return false;
        if (remote_ && *remote_ != slot) co_return false;
        seat.hereSerial = m;
        // The exact text is kept because takeState() looks for it in the first part of the
        // partner's board.
        seat.here = *o;
        remote_ = slot;
        // Drawing starts at once if this board counts as complete; otherwise request() keeps the
        // room waiting until the last part has arrived.
        if (!needSnapshot_) {
            state_.phase = Phase::active;
        } else {
            auto asking = request(slot);
            co_await std::move(asking);
        }
        auto pinging = ping();
        co_await std::move(pinging);
        co_return true;
    }
    if (*kind == "leave") {
        if (remote_ != slot) co_return true;
        const std::int64_t m = CanvasWire::number(op, "m", 1, maxSerial);
        StrictJSONObject stay = control("stay", object({{"to", str(sender)}, {"re", num(m)}}));
        auto sending = send(slot, std::move(stay));
        co_await std::move(sending);
        // While the answer went out the room may have ended, lost its slot
        // or its vault, or seen this seat leave and another partner come:
        // none of them goes back to waiting for the one that left.
        checkHere();
        if (remote_ != slot) co_return true;
        // remote_ stays set until the relay reports the seat gone. Until then a "here" with a
        // higher serial can make the room active again.
        state_.phase = Phase::waiting;
        co_return true;
    }
    if (*kind == "add" || *kind == "move" || *kind == "del") {
        if (remote_ != slot || !seat.here) co_return false;
        tables_.board.apply(sender, op, *o, *s);
        dirty_ = true;
        // The finished stroke takes the place of its preview. drawInk() uses the number the stroke
        // will get, so an "add" with number 8 clears preview 8 and leaves a preview numbered 9.
        if (state_.preview) {
            const StrictJSONValue* n = op.find("n");
            if (n != nullptr && n->numberText() != nullptr && *n->numberText() == std::to_string(state_.preview->number)) {
                state_.preview.reset();
            }
        }
        co_return true;
    }
    // Other signed kinds are passed over, but their counter is still recorded.
    co_return true;
}

bool ClassicCanvasRoom::takeInk(const std::string& sender, const StrictJSONObject& message) {
    std::optional<ClassicCanvasStroke> preview = tables_.ink(sender, message, state_.preview);
    if (!preview) return false;
    state_.preview = std::move(preview);
    previewAt_ = clock_->now();
    return true;
}

// ---------------------------------------------------------- synchronisation

asio::awaitable<void> ClassicCanvasRoom::takePing(std::int64_t slot, const StrictJSONObject& message) {
    // Digests are compared only when both boards are complete. If they differ, or the ping has
    // none, the whole board is requested, at most once in 31 seconds.
    if (needSnapshot_) co_return;
    if (!numberIs(message, "r", "1")) co_return;
    const std::string digest = tables_.board.digest();
    const std::string* theirs = text(message, "h");
    if (theirs != nullptr && *theirs == digest) co_return;
    if (olderThan(requestedAt_, 31 * second)) {
        auto asking = request(slot);
        co_await std::move(asking);
    }
}

asio::awaitable<void> ClassicCanvasRoom::request(std::int64_t slot) {
    // The count returns to zero when a board is complete or the partner leaves. If only tick()
    // asks, requests go out at about 0, 31, 62 and 93 seconds, and the fifth attempt, after some
    // 124, fails the room.
    if (requests_ >= maxRequests) refuse(CanvasError::Code::interrupted);
    requestedAt_ = clock_->now();
    needSnapshot_ = true;
    ++requests_;
    // Parts from an earlier attempt no longer count, so the new answer has to begin with part 0
    // again. The waiting phase keeps drawInk() and drawStroke() from starting until then.
    incomingParts_.clear();
    partCount_ = 0;
    state_.phase = Phase::waiting;
    StrictJSONObject need = object({{"t", str("need")}, {"k", num(requests_)}, {"full", StrictJSONValue::makeBool(true)}});
    auto sending = send(slot, std::move(need));
    co_await std::move(sending);
}

asio::awaitable<void> ClassicCanvasRoom::takeNeed(std::int64_t slot, const std::string& sender,
                                                  const StrictJSONObject& message) {
    // A full request that comes too early is not answered with the board; it can still get a
    // summary below if it also asks for one.
    if (boolIs(message, "full") && atLeast(gaveAt_, 30 * second)) {
        auto giving = dump(slot, sender);
        co_await std::move(giving);
        co_return;
    }
    if (boolIs(message, "sum") && atLeast(summaryAt_, 20 * second)) {
        summaryAt_ = clock_->now();
        StrictJSONObject sum = object({{"t", str("sum")},
                                       {"to", str(sender)},
                                       {"part", num(0)},
                                       {"of", num(1)},
                                       {"a", tables_.board.summary()}});
        auto sending = send(slot, std::move(sum));
        co_await std::move(sending);
    }
}

asio::awaitable<void> ClassicCanvasRoom::takeHave(std::int64_t slot, const std::string& sender,
                                                  const StrictJSONObject& message) {
    const std::string* to = text(message, "to");
    if (to == nullptr || *to != pid_) co_return;
    // Answered only within 20 seconds of a summary sent from here: after one at second 100, second
    // 119 is in time and 120 is too late. The reply is the whole board, whatever the message
    // lists.
    if (!summaryAt_ || clock_->now() - *summaryAt_ >= 20 * second) co_return;
    if (!atLeast(gaveAt_, 20 * second)) co_return;
    auto giving = dump(slot, sender);
    co_await std::move(giving);
}

asio::awaitable<void> ClassicCanvasRoom::dump(std::int64_t slot, std::string to) {
    // Noted before the work begins, so a dump that fails halfway also counts towards the interval.
    gaveAt_ = clock_->now();
    const std::string* hereText = text(here_, "o");
    const std::string* hereSignature = text(here_, "s");
    if (hereText == nullptr || hereSignature == nullptr) refuse(CanvasError::Code::malformed);
    const StrictJSONObject presence = object({{"a", str(pid_)}, {"o", str(*hereText)}, {"s", str(*hereSignature)}});
    const std::size_t helloLength = CanvasWire::bytes(hello_, CanvasWire::packetLimit).size();
    const std::size_t hereLength = CanvasWire::bytes(here_, CanvasWire::packetLimit).size();

    struct Part {
        StrictJSONValue::Array ppl;
        StrictJSONValue::Array ops;
        std::size_t estimate = partBase;
    };
    std::vector<Part> parts(1);
    // The first part always carries this client's hello and its signed "here", because the
    // receiver ignores a first part without that presence record.
    parts[0].estimate = helloLength + hereLength + partBase;
    parts[0].ppl.push_back(StrictJSONValue::makeObject(hello_));
    parts[0].ops.push_back(StrictJSONValue::makeObject(presence));
    auto add = [&](const StrictJSONObject& item, bool hello) {
        const std::size_t cost = CanvasWire::bytes(item, CanvasWire::packetLimit).size() + 2;
        // Items are never split. With 56,900 bytes estimated and a record of 150, the cost of 152
        // passes 57,000, so a new part opens at 512 and grows to 664. The limit of 256 records is
        // half of what takeState() accepts.
        if (parts.back().estimate + cost > partBudget || parts.back().ops.size() >= partRecords) parts.emplace_back();
        (hello ? parts.back().ppl : parts.back().ops).push_back(StrictJSONValue::makeObject(item));
        parts.back().estimate += cost;
    };
    // Hellos go in before the records, since a receiver must know an author before it can check
    // that author's signatures. The recipient needs no hello of its own, and this client's is
    // already in part 0.
    for (const auto& [author, known] : tables_.authors) {
        if (author == pid_ || author == to) continue;
        add(known.hello, true);
    }
    for (const StrictJSONObject& record : tables_.board.registers()) add(record, false);
    if (parts.size() > maxParts) refuse(CanvasError::Code::capacity);

    // Replaces whatever was left of an earlier dump, together with its progress.
    outgoingParts_.clear();
    const auto of = static_cast<std::int64_t>(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        outgoingParts_.push_back(object({{"t", str("state")},
                                         {"to", str(to)},
                                         {"part", num(static_cast<std::int64_t>(i))},
                                         {"of", num(of)},
                                         {"ppl", StrictJSONValue::makeArray(std::move(parts[i].ppl))},
                                         {"ops", StrictJSONValue::makeArray(std::move(parts[i].ops))}}));
    }
    nextPart_ = 0;
    acked_.clear();
    auto pumping = pump(slot);
    co_await std::move(pumping);
}

asio::awaitable<void> ClassicCanvasRoom::pump(std::int64_t slot) {
    // The loop is suspended while it sends. A second entry would interleave with it, so it returns
    // and leaves the work to the running loop.
    if (pumpActive_) co_return;
    pumpActive_ = true;
    std::exception_ptr error;
    try {
        // At most four parts are unacknowledged. Of ten, parts 0 to 3 go out; once one is
        // confirmed, 4 - 1 = 3 is below the limit and part 4 follows.
        while (nextPart_ < outgoingParts_.size() && nextPart_ - acked_.size() < unacknowledged) {
            // Copied, because the list may be cleared or replaced while the send is awaited.
            StrictJSONObject part = outgoingParts_[nextPart_];
            ++nextPart_;
            auto sending = send(slot, std::move(part));
            co_await std::move(sending);
        }
        if (!outgoingParts_.empty() && acked_.size() == outgoingParts_.size()) {
            outgoingParts_.clear();
            nextPart_ = 0;
            acked_.clear();
        }
    } catch (...) {
        error = std::current_exception();
    }
    // Cleared on failure too; otherwise one failed send would block every later dump.
    pumpActive_ = false;
    if (error) std::rethrow_exception(error);
}

asio::awaitable<void> ClassicCanvasRoom::takeGot(std::int64_t slot, const StrictJSONObject& message) {
    const std::string* to = text(message, "to");
    if (to == nullptr || *to != pid_ || message.contains("sha")) co_return;
    const std::int64_t part = CanvasWire::number(message, "part", 0, 65535);
    // Only parts already sent can be confirmed: with nextPart_ at 4, part 4 is ignored. This keeps
    // early confirmations out of the unsigned difference in pump().
    if (static_cast<std::size_t>(part) >= nextPart_) co_return;
    acked_.insert(part);
    auto pumping = pump(slot);
    co_await std::move(pumping);
}

// Applies one part of the partner's board and confirms it; the room becomes active when all are
// in. Parts arriving when none are awaited, or addressed to someone else, are ignored.
asio::awaitable<void> ClassicCanvasRoom::takeState(std::int64_t slot, const std::string& sender,
                                                   const StrictJSONObject& message) {
    const std::string* to = text(message, "to");
    if (!needSnapshot_ || to == nullptr || *to != pid_) co_return;
    if (!keysAre(message, {"t", "to", "part", "of", "ppl", "ops"})) refuse(CanvasError::Code::malformed);
    const std::int64_t of = CanvasWire::number(message, "of", 1, static_cast<std::int64_t>(maxParts));
    const std::int64_t part = CanvasWire::number(message, "part", 0, of - 1);
    const StrictJSONValue::Array& ppl = CanvasWire::list(message, "ppl");
    const StrictJSONValue::Array& ops = CanvasWire::list(message, "ops");
    if (ppl.size() > 16 || ops.size() > 512) refuse(CanvasError::Code::malformed);
    // The first part must be number 0 and fixes the total; after that the order is free, but the
    // total must match. After part 0 of 5, part 3 of 5 is accepted and part 3 of 6 refused.
    if (partCount_ != 0 ? of != partCount_ : part != 0) refuse(CanvasError::Code::malformed);
    if (part == 0) {
        const auto seat = tables_.seats.find(slot);
        if (seat == tables_.seats.end() || !seat->second.here) co_return;
        const std::string& presence = *seat->second.here;
        // Ties the board to the seat now in the room: one record must hold, under the sender's
        // identifier, exactly the "here" text that seat announced. Without it the part is ignored
        // and not confirmed.
        const bool bound = std::any_of(ops.begin(), ops.end(), [&](const StrictJSONValue& record) {
            const StrictJSONValue* a = record.member("a");
            const StrictJSONValue* o = record.member("o");
            return a != nullptr && a->stringValue() != nullptr && *a->stringValue() == sender && o != nullptr &&
                   o->stringValue() != nullptr && *o->stringValue() == presence;
        });
        if (!bound) co_return;
    }
    // A repeated part is not applied a second time, but is still confirmed below so that the
    // sender can move on.
    if (!incomingParts_.contains(part)) {
        for (const StrictJSONValue& entry : ppl) {
            const StrictJSONObject* hello = entry.objectValue();
            if (hello == nullptr) refuse(CanvasError::Code::malformed);
            tables_.authenticate(slot, *hello, std::nullopt, std::nullopt);
        }
        for (const StrictJSONValue& entry : ops) {
            const StrictJSONObject* record = entry.objectValue();
            if (record == nullptr || !keysAre(*record, {"a", "o", "s"})) refuse(CanvasError::Code::malformed);
            const std::string* a = text(*record, "a");
            if (a == nullptr) refuse(CanvasError::Code::malformed);
            // Records under this client's own identifier are skipped; its strokes reach the board
            // through drawStroke().
            if (*a == pid_) continue;
            const auto seat = tables_.seats.find(slot);
            if (seat == tables_.seats.end()) refuse(CanvasError::Code::malformed);
            // Counts each record of other authors, presence records included, within the seat's
            // window in run(). Going over gives a capacity error, which ends the room.
            if (++seat->second.snapshotOps > maxSnapshotOps) refuse(CanvasError::Code::capacity);
            const std::string* o = text(*record, "o");
            const std::string* s = text(*record, "s");
            if (o == nullptr || s == nullptr) refuse(CanvasError::Code::malformed);
            const StrictJSONObject op = tables_.verifiedOp(*a, *o, *s);
            const std::string* kind = text(op, "t");
            if (kind == nullptr) refuse(CanvasError::Code::malformed);
            if (*kind == "add" || *kind == "del" || *kind == "move") {
                tables_.board.apply(*a, op, *o, *s);
                dirty_ = true;
            }
        }
        // Recorded only after every entry has passed, so a part that throws is neither counted nor
        // confirmed.
        incomingParts_.insert(part);
        partCount_ = of;
    }
    StrictJSONObject got = object({{"t", str("got")}, {"to", str(sender)}, {"part", num(part)}});
    auto sending = send(slot, std::move(got));
    co_await std::move(sending);
    checkHere();
    // Checked after the await, during which the need for a board may have been dropped. Resetting
    // the count gives the next synchronisation its full four attempts.
    if (needSnapshot_ && static_cast<std::int64_t>(incomingParts_.size()) == of) {
        needSnapshot_ = false;
        requests_ = 0;
        state_.phase = Phase::active;
    }
}

// ------------------------------------------------------------------ drawing

asio::awaitable<void> ClassicCanvasRoom::drawInk(std::vector<ClassicCanvasPoint> points, std::uint32_t color,
                                                 bool eraser) {
    if (state_.phase != Phase::active || points.size() > CanvasBoard::maxStrokePoints || sentInk_ >= points.size()) {
        co_return;
    }
    std::exception_ptr error;
    try {
        auto gate = authorized();
        co_await std::move(gate);
        // Another call may have sent these points, or the phase may have changed, while
        // authorization was awaited.
        if (state_.phase != Phase::active || sentInk_ >= points.size()) co_return;
        // Only points not yet sent go out, with the index of the first in "i". With sentInk_ at 10
        // and 14 points, points 10 to 13 are sent with "i" 10.
        const std::vector<ClassicCanvasPoint> fresh(points.begin() + static_cast<std::ptrdiff_t>(sentInk_), points.end());
        StrictJSONObject preview;
        preview.insert("t", str("ink"));
        // The number is only borrowed: a preview is unsigned and uses up neither a stroke number
        // nor a serial.
        preview.insert("n", num(nextStroke_ + 1));
        preview.insert("l", num(tables_.board.layer() + 1));
        preview.insert("tool", str(eraser ? "eraser" : "pen"));
        preview.insert("i", num(static_cast<std::int64_t>(sentInk_)));
        preview.insert("p", StrictJSONValue::makeArray(CanvasBoard::deltas(fresh)));
        if (!eraser) preview.insert("c", num(color));
        // Advanced before the send is awaited, so an overlapping call does not send the same
        // points again.
        sentInk_ = points.size();
        auto sending = send(0, std::move(preview));
        co_await std::move(sending);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) fail(error);
}

asio::awaitable<void> ClassicCanvasRoom::drawStroke(std::vector<ClassicCanvasPoint> points, std::uint32_t color,
                                                    bool eraser) {
    if (state_.phase != Phase::active || points.empty() || points.size() > CanvasBoard::maxStrokePoints) co_return;
    std::exception_ptr error;
    try {
        auto gate = authorized();
        co_await std::move(gate);
        if (state_.phase != Phase::active) co_return;
        // The preview of the next stroke starts from its first point again.
        sentInk_ = 0;
        // Used as a stack of pieces still to send, with the next one at the back.
        std::vector<std::vector<ClassicCanvasPoint>> pieces{std::move(points)};
        while (!pieces.empty()) {
            if (nextStroke_ >= CanvasBoard::maxNumber || serial_ > maxSerial - 1 ||
                tables_.board.layer() > CanvasBoard::maxLayer - 1) {
                refuse(CanvasError::Code::capacity);
            }
            std::vector<ClassicCanvasPoint> piece = std::move(pieces.back());
            pieces.pop_back();
            StrictJSONObject op;
            op.insert("t", str("add"));
            op.insert("k", str("stroke"));
            op.insert("n", num(nextStroke_ + 1));
            op.insert("m", num(serial_ + 1));
            op.insert("l", num(tables_.board.layer() + 1));
            op.insert("tool", str(eraser ? "eraser" : "pen"));
            if (!eraser) op.insert("c", num(color));
            op.insert("p", StrictJSONValue::makeArray(CanvasBoard::deltas(piece)));
            // Measured against the larger packet limit, so that a piece above opLimit gives a
            // length to split by and does not throw at once.
            const std::size_t length = CanvasWire::bytes(op, CanvasWire::packetLimit).size();
            if (length > CanvasWire::opLimit && piece.size() > 2) {
                // The halves share a point so that the line has no gap: 9 points become 0 to 4 and
                // 4 to 8. The later half is pushed first, so the earlier one is sent first. Two
                // points are not split, as the first half would again hold both and the loop would
                // never end.
                const std::size_t half = piece.size() / 2;
                pieces.emplace_back(piece.begin() + static_cast<std::ptrdiff_t>(half), piece.end());
                pieces.emplace_back(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(half) + 1);
                continue;
            }
            StrictJSONObject message = sign(op);
            // The stroke is on the local board before it is sent. The numbers advance only once
            // signing and applying have succeeded, and before the await, so an overlapping stroke
            // gets its own.
            tables_.board.apply(pid_, op, *text(message, "o"), *text(message, "s"));
            ++nextStroke_;
            ++serial_;
            dirty_ = true;
            auto sending = send(0, std::move(message));
            co_await std::move(sending);
            // Only an ended room stops the remaining pieces; if the phase merely falls back to
            // waiting, a stroke already begun is still sent in full.
            if (ended(state_.phase)) co_return;
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (error) fail(error);
}

}  // namespace qel
