/*
 * Lets complete rooms talk to each other, or to a participant played by the test, without sockets.
 * What a room writes is recorded in its pipe and handed at once to the relay through onWrite; the
 * relay cuts it into a join line and frames and pushes the result into the other members' pipes,
 * where it wakes a parked read or queues. Without a relay, a test can feed a pipe with replyLine
 * and frameIn and take the room's output apart with split. Frames differ by direction: rooms send
 * a five-byte header with a destination, members receive a six-byte one with a type and the
 * sender's slot. Nothing is locked, so everything belongs on one thread.
 */
#pragma once

// Rooms over in-memory pipes: a pipe the test feeds and reads, a relay that
// routes the frames of several rooms as the real one would, and the pieces
// a scripted participant needs (identities, hellos, sealed packets).

#include "CanvasTestCrypto.h"
#include "ManualClock.h"
#include "TestSigner.h"

#include "QELActor/Actor.h"
#include "QELClassicMessaging/Canvas/CanvasError.h"
#include "QELClassicMessaging/Canvas/CanvasFrames.h"
#include "QELClassicMessaging/Canvas/CanvasWire.h"
#include "QELClassicMessaging/Canvas/ClassicCanvasRoom.h"
#include "QELWire/Binary.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel {

// Reads the room's own fields; only while its context is not running.
struct ClassicCanvasRoomProbe {
    // This, board and pid return references into the room, so what they show changes once the room
    // runs again. Copy what must be compared later.
    static const std::map<std::int64_t, CanvasSeat>& seats(const ClassicCanvasRoom& r) { return r.tables_.seats; }
    static const CanvasBoard& board(const ClassicCanvasRoom& r) { return r.tables_.board; }
    static std::int64_t maxSlot(const ClassicCanvasRoom& r) { return r.maxSlot_; }
    static std::optional<std::int64_t> remote(const ClassicCanvasRoom& r) { return r.remote_; }
    static std::int64_t partCount(const ClassicCanvasRoom& r) { return r.partCount_; }
    static bool needSnapshot(const ClassicCanvasRoom& r) { return r.needSnapshot_; }
    static std::int64_t serial(const ClassicCanvasRoom& r) { return r.serial_; }
    static std::uint64_t seq(const ClassicCanvasRoom& r) { return r.seq_; }
    static std::size_t authors(const ClassicCanvasRoom& r) { return r.tables_.authors.size(); }
    static const std::string& pid(const ClassicCanvasRoom& r) { return r.pid_; }
    // Writes the field directly, past the room's own methods, so a test can reach a stroke number
    // without drawing up to it.
    static void setNextStroke(ClassicCanvasRoom& r, std::int64_t n) { r.nextStroke_ = n; }
    static StrictJSONObject sign(ClassicCanvasRoom& r, const StrictJSONObject& op) { return r.sign(op); }
    static asio::awaitable<void> send(ClassicCanvasRoom& r, std::int64_t destination, StrictJSONObject message) {
        return r.send(destination, std::move(message));
    }
    // One packet taken as the frame loop takes it, but beside the loop, so
    // that a test can change the room while its answer goes out.
    static asio::awaitable<void> receive(ClassicCanvasRoom& r, std::int64_t slot, Bytes packet) {
        return r.receive(slot, std::move(packet));
    }
};

namespace canvasroom {

using canvastest::parse;
using canvastest::view;

// In nanoseconds, the unit in which the tests advance the manual clock.
inline constexpr std::uint64_t second = 1'000'000'000;

// A stream whose reads the test feeds and whose writes it collects.
class Pipe final : public ChannelTransport {
public:
    // Bytes pushed before a close are still delivered, and the end of the stream follows once the
    // queue is empty.
    asio::awaitable<std::optional<Bytes>> read() override {
        if (!incoming_.empty()) {
            Bytes next = std::move(incoming_.front());
            incoming_.pop_front();
            co_return next;
        }
        if (closed_) co_return std::nullopt;
        // One waiter is kept, so there can be one parked read at a time.
        auto install = [this](Continuation<std::optional<Bytes>> c) { waiter_ = c; };
        auto waiting = suspend<std::optional<Bytes>>(std::move(install));
        co_return co_await std::move(waiting);
    }
    asio::awaitable<void> write(Bytes bytes) override {
        // A refused write leaves no trace: it is neither recorded nor passed to the hook, and the
        // caller gets the error when it awaits the write.
        if (closed_ || refuseWrites) throw CanvasError(CanvasError::Code::interrupted);
        written.insert(written.end(), bytes.begin(), bytes.end());
        // Called after the bytes are recorded and before the write completes, so the relay has
        // routed the frames by the time the sender goes on.
        if (onWrite) onWrite(bytes);
        // Makes this a coroutine although it never suspends; the body therefore runs when awaited,
        // not when called.
        co_return;
    }
    void close() override {
        closed_ = true;
        if (waiter_.pending()) waiter_.resume(std::nullopt);
    }
    void push(Bytes bytes) {
        if (waiter_.pending()) {
            waiter_.resume(std::move(bytes));
        } else {
            incoming_.push_back(std::move(bytes));
        }
    }
    bool closed() const { return closed_; }

    Bytes written;
    std::function<void(const Bytes&)> onWrite;
    bool refuseWrites = false;

private:
    std::deque<Bytes> incoming_;
    Continuation<std::optional<Bytes>> waiter_;
    bool closed_ = false;
};

// An account with a real persona key.
struct Identity {
    // The name is moved into login first, so the bundle has to copy from the member and not from
    // the parameter. The bundle's keys and fingerprint come from the same signer that later signs
    // the hello.
    Identity(std::string name, std::uint8_t n) : login(std::move(name)), signer(n) {
        bundle.login = login;
        bundle.identitySPKI = signer.key().spki();
        bundle.mldsaPublicKey = signer.key().mldsa();
        bundle.fingerprint = signer.fingerprint(KeyRole::persona).hex();
    }
    std::string login;
    test::TestSigner signer;
    VerifiedBundle bundle;
};

inline StrictJSONValue str(std::string s) { return StrictJSONValue::makeString(std::move(s)); }
inline StrictJSONValue num(std::int64_t n) { return CanvasWire::numberValue(n); }

inline StrictJSONObject object(std::initializer_list<std::pair<std::string, StrictJSONValue>> members) {
    StrictJSONObject out;
    for (const auto& [key, value] : members) out.insert(key, value);
    return out;
}

inline std::string hexOf(ByteView bytes) { return Hex::encode(bytes); }

// The pid has to be the one derived from this same point and login, as Participant does, since the
// body states all three side by side.
inline std::string helloBody(const std::string& login, const Bytes& point, const std::string& pid) {
    return CanvasWire::bytes(object({{"caps", StrictJSONValue::makeArray({})},
                                     {"eph", str(Base64::encode(point))},
                                     {"login", str(login)},
                                     {"pid", str(pid)},
                                     {"v", num(1)}}),
                             1024);
}

// The hello message of `signer` over `body` in the room `rawSID`.
inline StrictJSONObject signedHello(const test::TestSigner& signer, const Bytes& rawSID, const std::string& body) {
    // The signed bytes are the label with its closing zero byte, the raw room id and the body. The
    // length 21 is given outright, 20 characters and the zero, because a view made from the bare
    // literal would stop before the zero.
    Bytes message;
    canvastest::append(message, std::string_view("yelto-canvas-1|hello\0", 21));
    canvastest::append(message, rawSID);
    canvastest::append(message, body);
    // The body travels as the very string that was signed, so both signatures can be checked over
    // it without writing the JSON again.
    return object({{"t", str("hello")},
                   {"o", str(body)},
                   {"se", str(Base64::encode(signer.ecdsa(message)))},
                   {"sq", str(Base64::encode(signer.mldsa(message)))}});
}

// One participant as the test plays it: its key, its participant id, its
// packets and its signed operations.
struct Participant {
    // Each step feeds the next: the new key's point goes into the participant id, the id into the
    // name of the sending key and into the hello. The parameter sid is already moved from here,
    // hence the use of rawSID. The identity is kept as a pointer and must outlive the participant.
    Participant(const Identity& who, Bytes sid, const Secret& roomSecret)
        : identity(&who), rawSID(std::move(sid)), secret(roomSecret.copy()), eph(CanvasSigningKey::generate()) {
        rawPID = CanvasWire::pid(rawSID, eph.publicPoint(), who.login);
        pid = hexOf(rawPID);
        sendingKey = CanvasWire::key(secret.view(), rawSID, "send|" + pid);
        hello = signedHello(who.signer, rawSID, helloBody(who.login, eph.publicPoint(), pid));
    }
    // Counters run 0, 1, 2 by themselves. An explicit counter leaves next alone, so after two
    // packets one can be sent again as 0 and the following one is still 2.
    Bytes packet(const StrictJSONObject& message, std::optional<std::uint64_t> counter = std::nullopt) {
        const std::string text = CanvasWire::bytes(message, CanvasWire::packetLimit);
        const std::uint64_t c = counter ? *counter : next++;
        return CanvasWire::seal(sendingKey, rawPID, c, view(text));
    }
    // Signs the operation's text bound to this room and participant, and carries that same text in
    // "o". The result is a plain message and still has to go through packet to be sealed.
    StrictJSONObject op(const StrictJSONObject& operation) {
        const std::string text = CanvasWire::bytes(operation, CanvasWire::opLimit);
        const Bytes signature = eph.sign(CanvasWire::opBytes(rawSID, rawPID, text));
        return object({{"t", str("op")}, {"o", str(text)}, {"s", str(Base64::encode(signature))}});
    }
    StrictJSONObject here(const std::string& seat, std::int64_t m) {
        return op(object({{"t", str("here")}, {"m", num(m)}, {"seat", str(seat)}}));
    }

    const Identity* identity;
    Bytes rawSID;
    Secret secret;
    CanvasSigningKey eph;
    Bytes rawPID;
    std::string pid;
    Secret sendingKey;
    StrictJSONObject hello;
    std::uint64_t next = 0;
};

// A frame as the relay sends it to a member.
inline Bytes frameIn(std::uint8_t type, std::uint8_t slot, ByteView body) {
    Bytes out{type, slot};
    const auto length = static_cast<std::uint32_t>(body.size());
    // Highest byte first: a length of 300 becomes 0, 0, 1, 44. The counter must be signed, as the
    // loop ends when it reaches -8.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(length >> shift));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

struct OutFrame {
    // 0 addresses all the other members, another value the member in that slot.
    std::uint8_t destination = 0;
    Bytes packet;
};

// Splits what a room wrote: its join line, then its frames.
struct Written {
    std::optional<StrictJSONObject> line;
    std::vector<OutFrame> frames;
};

// Without a newline the line stays empty and no frames are looked for. A frame cut short at the
// end is left out, not reported.
inline Written split(const Bytes& written) {
    Written out;
    std::size_t at = 0;
    for (; at < written.size() && written[at] != '\n'; ++at) {
    }
    if (at == written.size()) return out;
    out.line = StrictJSON::object(ByteView(written.data(), at), 12);
    ++at;
    // The position is at most the size here, so the unsigned subtraction cannot wrap.
    while (written.size() - at >= 5) {
        const std::uint32_t length = std::uint32_t{written[at + 1]} << 24 | std::uint32_t{written[at + 2]} << 16 |
                                     std::uint32_t{written[at + 3]} << 8 | written[at + 4];
        if (written.size() - at - 5 < length) break;
        out.frames.push_back({written[at], Bytes(written.begin() + static_cast<std::ptrdiff_t>(at + 5),
                                                 written.begin() + static_cast<std::ptrdiff_t>(at + 5 + length))});
        // Steps over header and body: a body of 2 bytes moves the position by 7.
        at += 5 + length;
    }
    return out;
}

inline Bytes replyLine(const std::string& text) {
    Bytes out(text.begin(), text.end());
    out.push_back('\n');
    return out;
}

// Routes the frames of the rooms that join it, as the relay does: a type-2
// frame to the others on a join, type 1 for each packet, never back to its
// sender, type 3 when a member is dropped.
class Relay {
public:
    std::shared_ptr<Pipe> connect() {
        auto pipe = std::make_shared<Pipe>();
        // The hook keeps the index and not a reference; the member has no slot until its join line
        // has come through.
        const int index = static_cast<int>(members_.size());
        Member member;
        member.pipe = pipe;
        members_.push_back(std::move(member));
        pipe->onWrite = [this, index](const Bytes& bytes) { written(index, bytes); };
        return pipe;
    }
    // Ends a member's connection as a crash would.
    void drop(int index) {
        Member& member = members_[static_cast<std::size_t>(index)];
        // Slot 0 means not joined yet or already dropped, so dropping twice announces nothing a
        // second time.
        if (member.slot == 0) return;
        const std::uint8_t slot = member.slot;
        // Cleared before the loop, so the member gets no notice of its own leaving. The number is
        // free for a later join.
        member.slot = 0;
        member.pipe->close();
        for (Member& other : members_) {
            if (other.slot != 0) other.pipe->push(frameIn(3, slot, {}));
        }
    }
    std::uint8_t slotOf(int index) const { return members_[static_cast<std::size_t>(index)].slot; }
    // Packets routed so far.
    std::size_t routed = 0;
    // Announced in the join reply only; the relay does not count members against it.
    int max = 8;

private:
    struct Member {
        std::shared_ptr<Pipe> pipe;
        std::uint8_t slot = 0;
        Bytes seat;
        Bytes buffer;
        // Stays true after a drop, unlike the slot, and marks that the join line has been
        // consumed.
        bool joined = false;
    };

    void written(int index, const Bytes& bytes) {
        Member& member = members_[static_cast<std::size_t>(index)];
        // A write need not match a line or a frame, so bytes collect here and an incomplete rest
        // waits for the next write.
        member.buffer.insert(member.buffer.end(), bytes.begin(), bytes.end());
        if (!member.joined) {
            const auto end = std::find(member.buffer.begin(), member.buffer.end(), std::uint8_t{'\n'});
            if (end == member.buffer.end()) return;
            // The line's content is not looked at. What follows the newline stays in the buffer
            // and is handled as frames below.
            member.buffer.erase(member.buffer.begin(), end + 1);
            member.joined = true;
            // Finds the lowest free number: with 1 and 3 taken, the newcomer gets 2. Its own slot
            // is still 0 during the search.
            std::uint8_t slot = 1;
            while (std::any_of(members_.begin(), members_.end(), [&](const Member& m) { return m.slot == slot; })) ++slot;
            member.slot = slot;
            // Derived from the connection and not from the slot, so a reused slot comes with a new
            // seat: index 1 gives sixteen bytes of 0x31.
            member.seat = Bytes(16, static_cast<std::uint8_t>(0x30 + index));
            std::string list;
            for (const Member& other : members_) {
                if (other.slot == 0 || &other == &member) continue;
                if (!list.empty()) list += ",";
                list += "[" + std::to_string(other.slot) + ",\"" + hexOf(other.seat) + "\"]";
            }
            // The reply is pushed before the others learn of the newcomer, so whatever they send
            // it in answer comes behind the reply.
            member.pipe->push(replyLine(R"({"v":2,"status":"joined","max":)" + std::to_string(max) + R"(,"slot":)" +
                                        std::to_string(slot) + R"(,"seat":")" + hexOf(member.seat) +
                                        R"(","members":[)" + list + "]}"));
            for (Member& other : members_) {
                if (other.slot != 0 && &other != &member) other.pipe->push(frameIn(2, slot, member.seat));
            }
        }
        while (member.buffer.size() >= 5) {
            const std::uint32_t length = std::uint32_t{member.buffer[1]} << 24 | std::uint32_t{member.buffer[2]} << 16 |
                                         std::uint32_t{member.buffer[3]} << 8 | member.buffer[4];
            if (member.buffer.size() - 5 < length) return;
            const std::uint8_t destination = member.buffer[0];
            // Copied out before the erase, which would otherwise take the bytes away.
            const Bytes packet(member.buffer.begin() + 5, member.buffer.begin() + 5 + length);
            member.buffer.erase(member.buffer.begin(), member.buffer.begin() + 5 + length);
            // Counts a packet once however many members receive it, and also when no member holds
            // the destination slot.
            ++routed;
            for (Member& other : members_) {
                if (other.slot == 0 || &other == &member) continue;
                if (destination != 0 && destination != other.slot) continue;
                // The destination gives way to the sender's slot, which the relay fills in itself
                // from its own table.
                other.pipe->push(frameIn(1, member.slot, packet));
            }
        }
    }

    // A deque keeps references to its elements valid when connect appends another; written and
    // drop hold such references while they push.
    std::deque<Member> members_;
};

}  // namespace canvasroom

}  // namespace qel
