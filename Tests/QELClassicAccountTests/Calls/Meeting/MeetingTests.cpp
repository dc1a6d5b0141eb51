/*
 * Drives the voice meeting's relay handshake over in-memory transports and checks the UDP route
 * built from the relay's grant. A test starts enter(), paired() or read() with spawn, runs the
 * context with drive, and then looks at the stored value or error, so no network is involved. One
 * side waits: enter() takes the "waiting" line and paired() the later pairing. The other side
 * connects, and its enter() takes the pairing line itself. After the handshake read() hands out
 * stream bytes, beginning with those that arrived behind the last line. The table-driven tests pin
 * limits by putting the last accepted value next to the first refused one.
 */
#include "../Wire/WireTestSupport.h"

#include "QELClassicAccount/Calls/Meeting/ClassicVoiceMeeting.h"
#include "QELClassicAccount/Calls/Meeting/ClassicVoiceRelayRoute.h"
#include "QELClassicAccount/ClassicAccountError.h"
#include "QELWire/Binary.h"
#include "QELWire/WireError.h"
#include "QELAccountHello/GreetingError.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <deque>
#include <string>

namespace qel {
namespace {

using testing::Outcome;
using testing::Pipe;
using testing::drive;
using testing::spawn;

// Both values have the form enter() accepts, 64 lower-case hex digits. The bad-input test below
// departs from it in case, length and alphabet.
const std::string pair(64, 'a');
const std::string secret = std::string(32, '0') + std::string(32, 'f');

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// True only for a ClassicAccountError with the invalidReply code. A null error gives false, so a
// coroutine that succeeded does not pass for a refusal; the null check is also needed because
// rethrowing a null exception_ptr is undefined.
bool invalidReply(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const ClassicAccountError& e) {
        return e.code() == ClassicAccountError::Code::invalidReply;
    } catch (...) {
    }
    return false;
}

// The LF belongs to the protocol: the meeting reads its replies line by line, and bytes without
// one do not make a reply.
const std::string waiting = "{\"status\":\"waiting\",\"v\":1}\n";
// `extra` is spliced in directly before the closing brace, so it has to bring its own leading
// comma.
std::string pairedLine(const std::string& role, const std::string& extra = "") {
    return "{\"role\":\"" + role + "\",\"status\":\"paired\",\"v\":1" + extra + "}\n";
}

// The meeting holds end 0 of the pipe, so tests feed it with deliver(0, ...) and find what it sent
// in written_[0]. The declaration order matters: `meeting` is built from both `io` and `pipe`, and
// members are initialised from top to bottom.
class Meeting : public ::testing::Test {
protected:
    asio::io_context io;
    std::shared_ptr<Pipe> pipe = Pipe::make();
    std::shared_ptr<ClassicVoiceMeeting> meeting =
        std::make_shared<ClassicVoiceMeeting>(io.get_executor(), pipe->end(0), std::string("203.0.113.5"));
};

// The request is compared as exact text, so member order and the trailing LF count too. It carries
// version 2 while the relay's lines carry version 1. The route takes its host from the address
// given to the constructor, its port from the pairing line, and falls back to 1000 for the packet
// size because the line has no udp_max.
TEST_F(Meeting, TheWaitingSideSendsItsLineTakesWaitingAndLaterThePairing) {
    auto entered = spawn(io, meeting->enter(pair, secret, true));
    drive(io);
    EXPECT_EQ(std::string(pipe->written_[0].begin(), pipe->written_[0].end()),
              "{\"id\":\"" + pair + "\",\"op\":\"wait\",\"token\":\"" + secret + "\",\"v\":2}\n");
    // The request is out, but enter() has to stay suspended until the relay answers.
    EXPECT_FALSE(entered->done);
    // Both relay lines in one chunk: the second stays for paired().
    pipe->deliver(0, text(waiting + pairedLine("server", ",\"udp_port\":40000,\"udp_token\":\"" +
                                                             std::string(32, 'b') + "\"")));
    drive(io);
    EXPECT_TRUE(entered->value);
    auto pairing = spawn(io, meeting->paired(true));
    drive(io);
    ASSERT_TRUE(pairing->value);
    auto route = meeting->relay();
    ASSERT_TRUE(route);
    EXPECT_EQ(route->host(), "203.0.113.5");
    EXPECT_EQ(route->port(), 40000);
    EXPECT_EQ(route->maxPacket(), 1000);
}

// The three bytes share a chunk with the pairing line; if the line reader dropped what follows the
// LF, the start of the peer's stream would be lost. Without UDP members in the line relay() is
// null. The 5000-byte chunk shows that a single read() hands out at most 4096 bytes.
TEST_F(Meeting, TheConnectingSidePairsAtOnceAndHandsOutTheBytesBehindTheLine) {
    auto entered = spawn(io, meeting->enter(pair, secret, false));
    drive(io);
    EXPECT_NE(std::string(pipe->written_[0].begin(), pipe->written_[0].end()).find("\"op\":\"connect\""),
              std::string::npos);
    Bytes chunk = text(pairedLine("client"));
    chunk.insert(chunk.end(), {0x16, 0x03, 0x03});
    pipe->deliver(0, chunk);
    drive(io);
    ASSERT_TRUE(entered->value);
    EXPECT_FALSE(meeting->relay());
    auto first = spawn(io, meeting->read());
    drive(io);
    ASSERT_TRUE(first->value && *first->value);
    EXPECT_EQ(**first->value, (Bytes{0x16, 0x03, 0x03}));
    pipe->deliver(0, Bytes(5000, 1));
    auto big = spawn(io, meeting->read());
    drive(io);
    ASSERT_TRUE(big->value && *big->value);
    EXPECT_EQ((*big->value)->size(), 4096u);
}

TEST_F(Meeting, DeparturesFromTheProtocolAreInvalidReplies) {
    struct Case {
        const char* name;
        bool server;
        std::string reply;
    };
    // The long line has 31 bytes before the filler and 2 after it, hence the 33: 31 + 4063 + 2 =
    // 4096 bytes before the LF, one over the limit. The last case reaches 4096 bytes with no LF at
    // all, so the refusal must not depend on a line ever ending.
    const std::vector<Case> cases = {
        {"connect side answered waiting", false, waiting},
        {"wait side paired as client", true, waiting + pairedLine("client")},
        {"role missing", false, "{\"status\":\"paired\",\"v\":1}\n"},
        {"version 2", true, "{\"status\":\"waiting\",\"v\":2}\n"},
        {"version as a string", true, "{\"status\":\"waiting\",\"v\":\"1\"}\n"},
        {"version missing", true, "{\"status\":\"waiting\"}\n"},
        {"status error", false, "{\"status\":\"error\",\"v\":1}\n"},
        {"line of 4096 bytes", true, "{\"status\":\"waiting\",\"v\":1,\"p\":\"" + std::string(4096 - 33, 'x') + "\"}\n"},
        {"4096 bytes without LF", true, std::string(4096, ' ')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh pipe and meeting for each case keep unread bytes and handshake state of one case
        // out of the next.
        pipe = Pipe::make();
        meeting = std::make_shared<ClassicVoiceMeeting>(io.get_executor(), pipe->end(0), std::nullopt);
        auto entered = spawn(io, meeting->enter(pair, secret, c.server));
        pipe->deliver(0, text(c.reply));
        drive(io);
        // paired() is started only where the wait side's enter() succeeded; otherwise `pairing`
        // stays null, which the ASSERT below catches before it is dereferenced.
        auto pairing = c.server && entered->value ? spawn(io, meeting->paired(true)) : nullptr;
        drive(io);
        // Only the pairing line itself can be wrong after a good "waiting".
        const bool pairingRefused = std::string(c.name) == "wait side paired as client";
        if (pairingRefused) {
            ASSERT_TRUE(pairing);
            EXPECT_TRUE(invalidReply(pairing->error));
        } else {
            EXPECT_TRUE(invalidReply(entered->error));
        }
    }
}

// A relay stream that hands out the chunks it was given, exactly as they
// are (also empty or large ones), then ends.
class ScriptedStream : public ChannelTransport {
public:
    explicit ScriptedStream(std::deque<Bytes> chunks) : chunks_(std::move(chunks)) {}
    asio::awaitable<std::optional<Bytes>> read() override {
        if (chunks_.empty()) co_return std::nullopt;
        Bytes next = std::move(chunks_.front());
        chunks_.pop_front();
        co_return next;
    }
    // Drops the meeting's request, since these tests script only the relay's half of the exchange.
    asio::awaitable<void> write(Bytes) override { co_return; }
    void close() override {}

private:
    std::deque<Bytes> chunks_;
};

// `size` is the length of the whole chunk, line included: for 524,288 the 27 bytes of `waiting`
// are followed by 524,261 bytes of filler. A size below the line's length would cut the line.
Bytes joined(const std::string& line, std::size_t size) {
    Bytes out = text(line);
    out.resize(size, 0x17);
    return out;
}

// The chunk bound is 524,288 bytes inclusive, both while a line is awaited and in read(), and an
// empty chunk is refused in both places. The end of the stream is different: in read() it is an
// ordinary result, an empty optional, not an error.
TEST(MeetingChunks, PendingAndChunkBoundsAndTheReadersOwnError) {
    struct Case {
        const char* name;
        std::deque<Bytes> chunks;
        bool entered;        // enter() on the wait side succeeds
        bool readRefused;    // the first read() after it fails with invalidReply
        std::size_t handed;  // else what it hands out (0: the end of the meeting)
    };
    const std::vector<Case> cases = {
        {"an empty chunk while a line is awaited", {Bytes{}, text(waiting)}, false, false, 0},
        {"a line and more than 512 KiB behind it in one chunk", {joined(waiting, 524'289)}, false, false, 0},
        {"a line and exactly 512 KiB in one chunk", {joined(waiting, 524'288)}, true, false, 4096},
        {"an empty chunk in read", {text(waiting), Bytes{}}, true, true, 0},
        {"a chunk of more than 512 KiB in read", {text(waiting), Bytes(524'289, 1)}, true, true, 0},
        {"a chunk of exactly 512 KiB in read", {text(waiting), Bytes(524'288, 1)}, true, false, 4096},
        {"the end of the stream in read", {text(waiting)}, true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        asio::io_context io;
        auto meeting =
            std::make_shared<ClassicVoiceMeeting>(io.get_executor(), std::make_shared<ScriptedStream>(c.chunks), "::1");
        auto entered = spawn(io, meeting->enter(pair, secret, true));
        drive(io);
        ASSERT_TRUE(entered->done);
        if (!c.entered) {
            EXPECT_TRUE(invalidReply(entered->error));
            continue;
        }
        ASSERT_TRUE(entered->value);
        auto read = spawn(io, meeting->read());
        drive(io);
        ASSERT_TRUE(read->done);
        if (c.readRefused) {
            EXPECT_TRUE(invalidReply(read->error));
        } else if (c.handed == 0) {
            ASSERT_TRUE(read->value);
            EXPECT_FALSE(read->value->has_value()) << "the end of the meeting gave bytes";
        } else {
            ASSERT_TRUE(read->value && *read->value);
            EXPECT_EQ((*read->value)->size(), c.handed);
        }
    }

    // A relay line that is not JSON fails with the strict reader's error.
    asio::io_context io;
    // The line is complete and within its length limit, so only the JSON parsing can fail. The
    // error type differs from the invalidReply that well-formed but wrong replies give.
    auto meeting = std::make_shared<ClassicVoiceMeeting>(
        io.get_executor(), std::make_shared<ScriptedStream>(std::deque<Bytes>{text("{\"status\":}\n")}), "::1");
    auto entered = spawn(io, meeting->enter(pair, secret, true));
    drive(io);
    EXPECT_TRUE(entered->failedWith<GreetingError>());
}

// The counterpart of the 4096-byte refusal: 31 + 4062 + 2 = 4095 bytes before the LF still pass.
// Closing the pipe while paired() waits for its line must then fail it, unlike the quiet end that
// read() reports.
TEST_F(Meeting, ALineOfExactlyTheLimitIsTakenAndTheEndOfStreamIsNot) {
    const std::string head = "{\"status\":\"waiting\",\"v\":1,\"p\":\"";
    const std::string line = head + std::string(4095 - head.size() - 2, 'x') + "\"}";
    ASSERT_EQ(line.size(), 4095u);
    auto entered = spawn(io, meeting->enter(pair, secret, true));
    pipe->deliver(0, text(line + "\n"));
    drive(io);
    EXPECT_TRUE(entered->value);
    auto pairing = spawn(io, meeting->paired(true));
    drive(io);
    pipe->closeAll();
    drive(io);
    EXPECT_TRUE(invalidReply(pairing->error));
}

// Each pair breaks one rule: an upper-case digit, 63 characters instead of 64, a letter outside
// hex. The write count is checked after the loop, so it covers the three attempts together.
TEST_F(Meeting, ABadPairOrSecretFailsBeforeAnyByteIsWritten) {
    for (const auto& [p, s] : {std::pair{std::string(64, 'A'), secret}, std::pair{pair, std::string(63, 'a')},
                               std::pair{pair, std::string(64, 'g')}}) {
        auto entered = spawn(io, meeting->enter(p, s, false));
        drive(io);
        EXPECT_TRUE(entered->failedWith<WireError>());
    }
    EXPECT_EQ(pipe->writes_[0], 0);
}

// Only host and pin are set here, so the expected port 7443 is a default. The pin has to come
// through as the same text, the "sha256/" prefix included.
TEST(MeetingSettings, TheRelayConnectionUsesTheAccountServersHostPortAndPin) {
    ClassicServerSettings server;
    server.host = "classic.example";
    server.pin = "sha256/" + Base64::encode(Bytes(32, 1));
    const AccountTLSConfiguration config = ClassicVoiceMeeting::configuration(server);
    EXPECT_EQ(config.host(), "classic.example");
    EXPECT_EQ(config.port(), 7443);
    EXPECT_EQ(config.pins(), std::vector<std::string>{server.pin});
    EXPECT_TRUE(config.trust().isSystem());
    EXPECT_EQ(config.connectTimeout(), 15);
    EXPECT_EQ(config.ioTimeout(), 15);
    EXPECT_FALSE(config.applicationProtocols());
    EXPECT_FALSE(config.onlyTLS13());
    EXPECT_FALSE(config.avoidProxies());
}

// Takes the members without braces, so a case can write a number exactly as it should appear on
// the wire, such as 5e3 or 5000.0.
StrictJSONObject grant(const std::string& members) {
    const std::string json = "{" + members + "}";
    return StrictJSON::object(text(json), 32);
}

// A complete member without a comma, so it goes last in a grant. Its 32 hex digits decode to 16
// bytes of 0xCC.
const std::string token = "\"udp_token\":\"" + std::string(32, 'c') + "\"";

// Two kinds of fault are told apart. A bad port, token or host gives no route at all, while an
// unusable udp_max only falls back to 1000. Ports run from 1 to 65535 and udp_max from 576 to
// 1400, both inclusive. Numbers must be written as plain integers: 1.2e3 equals 1200, which is in
// range, yet it still yields 1000.
TEST(RelayRoute, GrantRules) {
    struct Case {
        const char* name;
        std::optional<std::string> host;
        std::string members;
        std::optional<std::int64_t> maxPacket;  // nothing: no grant
    };
    const std::vector<Case> cases = {
        {"plain grant", "198.51.100.7", "\"udp_port\":5000," + token, 1000},
        {"IPv6 relay", "2001:db8::1", "\"udp_port\":65535," + token, 1000},
        {"port as string", "198.51.100.7", "\"udp_port\":\"5000\"," + token, std::nullopt},
        {"port 0", "198.51.100.7", "\"udp_port\":0," + token, std::nullopt},
        {"port 65536", "198.51.100.7", "\"udp_port\":65536," + token, std::nullopt},
        {"negative", "198.51.100.7", "\"udp_port\":-5000," + token, std::nullopt},
        {"exponent", "198.51.100.7", "\"udp_port\":5e3," + token, std::nullopt},
        {"fraction", "198.51.100.7", "\"udp_port\":5000.0," + token, std::nullopt},
        {"no token", "198.51.100.7", "\"udp_port\":5000", std::nullopt},
        {"short token", "198.51.100.7", "\"udp_port\":5000,\"udp_token\":\"" + std::string(30, 'c') + "\"", std::nullopt},
        {"upper-case token", "198.51.100.7", "\"udp_port\":5000,\"udp_token\":\"" + std::string(32, 'C') + "\"",
         std::nullopt},
        {"host name", "relay.example", "\"udp_port\":5000," + token, std::nullopt},
        {"no host", std::nullopt, "\"udp_port\":5000," + token, std::nullopt},
        {"max 575", "198.51.100.7", "\"udp_port\":5000,\"udp_max\":575," + token, 1000},
        {"max 576", "198.51.100.7", "\"udp_port\":5000,\"udp_max\":576," + token, 576},
        {"max 1400", "198.51.100.7", "\"udp_port\":5000,\"udp_max\":1400," + token, 1400},
        {"max 1401", "198.51.100.7", "\"udp_port\":5000,\"udp_max\":1401," + token, 1000},
        {"max as string", "198.51.100.7", "\"udp_port\":5000,\"udp_max\":\"1200\"," + token, 1000},
        {"max 1.2e3", "198.51.100.7", "\"udp_port\":5000,\"udp_max\":1.2e3," + token, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto route = ClassicVoiceRelayRoute::make(c.host, grant(c.members));
        ASSERT_EQ(route != nullptr, c.maxPacket.has_value());
        if (route) {
            EXPECT_EQ(route->maxPacket(), *c.maxPacket);
        }
    }
}

// A datagram is the decoded token followed by the payload: 16 + 1000 = 1016 bytes. The packet
// limit applies to the payload alone, so 1000 bytes pass and 1001 give nothing. After close() even
// one byte is refused, and closing a second time must do no harm.
TEST(RelayRoute, DatagramsCarryTheTokenUntilClosed) {
    auto route = ClassicVoiceRelayRoute::make(std::string("198.51.100.7"), grant("\"udp_port\":9," + token));
    ASSERT_TRUE(route);
    const Bytes payload(1000, 0x77);
    auto datagram = route->datagram(payload);
    ASSERT_TRUE(datagram);
    ASSERT_EQ(datagram->size(), 1016u);
    EXPECT_EQ(Bytes(datagram->begin(), datagram->begin() + 16), Bytes(16, 0xCC));
    EXPECT_EQ(Bytes(datagram->begin() + 16, datagram->end()), payload);
    EXPECT_FALSE(route->datagram(Bytes(1001, 0)));
    route->close();
    EXPECT_FALSE(route->datagram(Bytes{0}));
    route->close();
}

}  // namespace
}  // namespace qel
