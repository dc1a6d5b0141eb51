// The stand's calls and relay, through a real qel-stand: the ring, the
// answers, "offline" and "timeout"; meetings paired by a "call" and piped
// byte for byte both ways; the refusal of wrong lines; the UDP relay's
// registration, re-binding and forwarding without the token; each test-mode
// switch, the run-time switches of one pair and the relay's own datagrams;
// and fifty pairs at once through one relay.

#include "PartiesClient.h"
#include "QELWire/Binary.h"

#include "../StandTests/StandClient.h"

#include "CQELCrypto/qel_crypto.h"
#include "CQELCrypto/qel_voice.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/udp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <poll.h>

#include <algorithm>
#include <array>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace qel {
namespace {

using nlohmann::json;
using testing::member;
using testing::PartiesClient;
using testing::StandProcess;
using testing::runToEnd;
using stand::kClientLimit;
using asio::ip::udp;

// One raw meeting connection (TLS to the stand and then plain bytes, no
// session line), closed by the client itself after kClientLimit.
using MeetingEnd = stand::RawSession;

// Returns shared ownership, so that coroutines running side by side can each hold the connection
// for as long as they need it.
asio::awaitable<std::shared_ptr<MeetingEnd>> openMeeting(AccountTLSConfiguration config) {
    auto opening = MeetingEnd::withoutSessionLine(std::move(config));
    co_return std::shared_ptr<MeetingEnd>(co_await std::move(opening));
}

// The next whole TLS record of a meeting stream, header and all; nothing
// when the stream ends first.
asio::awaitable<std::optional<std::string>> record(MeetingEnd& end) {
    // A TLS record starts with five bytes: the type, two of version and two of length.
    auto heading = end.take(5);
    auto header = co_await std::move(heading);
    if (!header) co_return std::nullopt;
    // The length is big-endian, so 0x01 0x2C means 300. The casts matter because a plain char may
    // be signed, and a byte from 0x80 up would turn negative and spoil the sum.
    const std::size_t length = (static_cast<unsigned char>((*header)[3]) << 8) | static_cast<unsigned char>((*header)[4]);
    auto reading = end.take(length);
    auto body = co_await std::move(reading);
    // A stream that ends inside the body gives nothing too; a partial record is not handed on to
    // the TLS engine.
    if (!body) co_return std::nullopt;
    co_return *header + *body;
}

// Bytes nobody could mistake for others: `count` of a sequence seeded by `seed`.
std::string pattern(std::size_t count, std::uint32_t seed) {
    std::string out(count, '\0');
    // The state of this xorshift generator must not be zero, since zero would stay zero for good;
    // the added 1 makes seed 0 start at 1. The unsigned arithmetic wraps modulo 2 to the 32nd,
    // which is well defined, so a seed gives the same bytes on each run.
    std::uint32_t x = seed * 2654435761U + 1;
    for (auto& c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x & 0xff);
    }
    return out;
}

std::string lineOf(const std::string& op, const std::string& pair, const std::string& secret) {
    // Meeting lines carry version 2, while the stand's answers carry "v":1. The newline ends the
    // line; whatever follows it in the same write already belongs to the piped stream.
    return json{{"id", pair}, {"op", op}, {"token", secret}, {"v", 2}}.dump() + "\n";
}

std::string hexOf(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    // The loop variable is unsigned so that the shift gives 0 to 15 and stays inside the digit
    // table: 0xA7 becomes "a7".
    for (const unsigned char c : bytes) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 15]);
    }
    return out;
}

std::string unhex(const std::string& text) {
    std::string out;
    // Reads two digits at a time and leaves out a single last one. Upper-case digits are taken as
    // well, so hexOf(unhex(x)) == x holds only for lower-case text of even length, which is how
    // the tests check the form of ids.
    for (std::size_t k = 0; k + 1 < text.size(); k += 2) out.push_back(static_cast<char>(std::stoi(text.substr(k, 2), nullptr, 16)));
    return out;
}

// What a pairing line grants.
struct Grant {
    std::string role;
    // Stays 0 when the line names no UDP port, which the tests read as no UDP grant; the token is
    // then empty as well.
    int port = 0;
    std::string token;  // bytes
    // Empty when the line leaves the maximum out, which is different from a maximum of some
    // number.
    std::optional<std::int64_t> max;
};

std::optional<Grant> grantOf(const std::optional<std::string>& line) {
    if (!line) return std::nullopt;
    // With exceptions turned off, text that is not JSON yields a discarded value, which is not an
    // object and so falls out at the next line.
    const auto object = json::parse(*line, nullptr, false);
    // The "waiting" and "error" lines end here too, so a grant in hand means that the side was
    // paired.
    if (!object.is_object() || object.value("status", "") != "paired" || object.value("v", 0) != 1) return std::nullopt;
    Grant out;
    out.role = object.value("role", "");
    if (object.contains("udp_port")) out.port = object["udp_port"].get<int>();
    if (object.contains("udp_token")) out.token = unhex(object["udp_token"].get<std::string>());
    if (object.contains("udp_max")) out.max = object["udp_max"].get<std::int64_t>();
    return out;
}

// A UDP socket of the test towards the relay.
class Datagrams {
public:
    // Port 0 lets the system pick a free one, so each object has an address of its own and the
    // relay sees a new socket as a new place.
    Datagrams(asio::io_context& io, int port) : socket_(io, udp::endpoint(udp::v4(), 0)), relay_(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)) {}
    void send(const std::string& bytes) { socket_.send_to(asio::buffer(bytes), relay_); }
    // A registration is the token and one zero byte. The byte has to be built by count, because a
    // "\0" literal appended as a C string would add nothing, and a bare token does not count as a
    // registration or as a payload.
    void registerWith(const std::string& token) { send(token + std::string(1, '\0')); }
    // The next datagram within `ms` milliseconds, or nothing.
    std::optional<std::string> receive(int ms = 5000) {
        // receive_from would block without limit when a datagram was dropped, and drops are what
        // many tests expect. Polling first bounds the wait; with 0 it only looks whether something
        // is already there.
        pollfd p{socket_.native_handle(), POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return std::nullopt;
        // Larger than any payload the tests send, so a datagram is not truncated.
        std::array<char, 4096> buffer{};
        udp::endpoint from;
        const std::size_t n = socket_.receive_from(asio::buffer(buffer), from);
        return std::string(buffer.data(), n);
    }

private:
    udp::socket socket_;
    udp::endpoint relay_;
};

class CallsTest : public ::testing::Test {
protected:
    void start(std::vector<std::string> options = {}) {
        // Goes in front of the caller's options, so each stand of this fixture runs in test mode;
        // the relay's test switches are refused without it.
        options.insert(options.begin(), "--test-mode");
        // A test may call start again. It must drop the clients of the old stand first, because
        // the old process is ended by this assignment.
        stand_ = std::make_unique<StandProcess>(options);
    }
    void TearDown() override {
        // Clients go before the io context is settled, and before the stand they talk to.
        clients_.clear();
        testing::settle(io);
    }
    PartiesClient& as(const std::string& login) {
        clients_.push_back(std::make_unique<PartiesClient>(io, *stand_));
        clients_.back()->sessionAs(login);
        // The vector holds pointers, so this reference stays valid while later logins make it
        // grow.
        return *clients_.back();
    }
    PartiesClient& anonymous() {
        clients_.push_back(std::make_unique<PartiesClient>(io, *stand_));
        return *clients_.back();
    }
    std::shared_ptr<MeetingEnd> meeting() {
        // The lambda copies the configuration, so each meeting opens its own connection from the
        // stand's settings.
        auto config = testing::standConfig(*stand_);
        return runToEnd(io, [config]() { return openMeeting(config); });
    }
    void write(MeetingEnd& end, const std::string& bytes) {
        // The session reads the text while the write runs. The captured copy lives until runToEnd
        // returns, so it outlasts the write.
        runToEnd(io, [&end, bytes]() { return end.write(bytes); });
    }
    std::optional<std::string> line(MeetingEnd& end) {
        return runToEnd(io, [&end]() { return end.line(); });
    }
    std::optional<std::string> take(MeetingEnd& end, std::size_t n) {
        return runToEnd(io, [&end, n]() { return end.take(n); });
    }
    // How many bytes came until the stream ended.
    std::size_t rest(MeetingEnd& end) {
        // A result of 0 states two things: the stream ended, and nothing came between the last
        // line or take and the end.
        return runToEnd(io, [&end]() { return end.toEnd(); });
    }

    struct Ticket {
        std::string pair;
        std::string secret;
    };
    // `caller` rings `callee`, who takes the event.
    Ticket ring(PartiesClient& caller, PartiesClient& callee, const std::string& calleeLogin) {
        // The caller gets pair and secret in the reply and the callee gets the same two in the
        // event, so either of them can open either side of the meeting.
        const Reply reply = caller.ask("call", {{"to", CanonicalValue(calleeLogin)}});
        Ticket ticket{member(reply.fields, "pair"), member(reply.fields, "secret")};
        // Taking the event here also clears it from the callee's queue, so that a later ring finds
        // its own event.
        const auto event = callee.event();
        EXPECT_TRUE(event && event->name == "call");
        if (event) {
            EXPECT_EQ(member(event->fields, "pair"), ticket.pair);
            EXPECT_EQ(member(event->fields, "secret"), ticket.secret);
        }
        return ticket;
    }
    struct Pair {
        std::string id;
        std::shared_ptr<MeetingEnd> waiter;
        std::shared_ptr<MeetingEnd> connector;
        std::optional<Grant> waiterGrant;
        std::optional<Grant> connectorGrant;
    };
    // A whole meeting of alice calling bob: waiting, ready, connected, paired.
    Pair meet(const std::string& early = {}) {
        // Each call logs both in on new clients, so a test can hold several meetings at once.
        auto& alice = as("alice");
        auto& bob = as("bob");
        const Ticket ticket = ring(alice, bob, "bob");
        Pair out;
        out.id = ticket.pair;
        out.waiter = meeting();
        write(*out.waiter, lineOf("wait", ticket.pair, ticket.secret));
        // Reading this line before going on makes sure the stand has the waiter in place when the
        // connector arrives.
        EXPECT_EQ(line(*out.waiter), R"({"status":"waiting","v":1})");
        bob.ask("call_answer", {{"pair", CanonicalValue(ticket.pair)}, {"state", CanonicalValue("ready")}});
        const auto state = alice.event();
        EXPECT_TRUE(state && state->name == "call_state" && member(state->fields, "state") == "ready");
        out.connector = meeting();
        // Sent in the same write as the line, so the stand can receive the early bytes together
        // with it and must pass them on, not drop them.
        write(*out.connector, lineOf("connect", ticket.pair, ticket.secret) + early);
        out.connectorGrant = grantOf(line(*out.connector));
        // Reading both grants leaves each stream at its first piped byte, which the tests below
        // rely on.
        out.waiterGrant = grantOf(line(*out.waiter));
        return out;
    }

    // Members are destroyed in reverse order: the clients, then the stand, then the io context
    // they all run on.
    asio::io_context io;
    std::unique_ptr<StandProcess> stand_;
    std::vector<std::unique_ptr<PartiesClient>> clients_;
};

TEST_F(CallsTest, RingReachesTheCalleeAndEachAnswerReachesTheCaller) {
    start();
    auto& alice = as("alice");
    auto& bob = as("bob");
    for (const std::string state : {"ready", "busy", "decline"}) {
        SCOPED_TRACE(state);
        const Reply reply = alice.ask("call", {{"to", CanonicalValue("bob")}});
        const std::string pair = member(reply.fields, "pair");
        const std::string secret = member(reply.fields, "secret");
        EXPECT_EQ(unhex(pair).size(), 32U);
        // The round trip fails if the stand used upper-case digits or an odd length.
        EXPECT_EQ(hexOf(unhex(pair)), pair);
        EXPECT_EQ(hexOf(unhex(secret)), secret);
        EXPECT_NE(pair, secret);
        const auto event = bob.event();
        ASSERT_TRUE(event);
        EXPECT_EQ(event->name, "call");
        EXPECT_EQ(member(event->fields, "from"), "alice");
        EXPECT_EQ(member(event->fields, "pair"), pair);
        EXPECT_EQ(member(event->fields, "secret"), secret);

        // Only the callee answers, once.
        const CanonicalValue::Object answer{{"pair", CanonicalValue(pair)}, {"state", CanonicalValue(state)}};
        // The caller knows the pair but is answered as if it did not exist. This attempt must not
        // use up the answer, since the callee's own follows with the same fields.
        EXPECT_EQ(alice.refusal("call_answer", answer), "not_found");
        // "accepted" is what refusal returns when the request was not refused.
        EXPECT_EQ(bob.refusal("call_answer", answer), "accepted");
        EXPECT_EQ(bob.refusal("call_answer", answer), "not_found");
        // Taken in each round, so the next round does not read the answer of this one.
        const auto told = alice.event();
        ASSERT_TRUE(told);
        EXPECT_EQ(told->name, "call_state");
        EXPECT_EQ(member(told->fields, "pair"), pair);
        EXPECT_EQ(member(told->fields, "state"), state);
    }
    // Every ring draws its own pair.
    const Ticket first = ring(alice, bob, "bob");
    const Ticket second = ring(alice, bob, "bob");
    EXPECT_NE(first.pair, second.pair);
    EXPECT_NE(first.secret, second.secret);
}

TEST_F(CallsTest, CallsAndAnswersTheStandCannotTakeAreRefused) {
    start();
    auto& alice = as("alice");
    // Gives bob a session, without which ringing him would be refused as "offline", as it is for
    // carol.
    as("bob");
    auto& stranger = anonymous();
    struct Case {
        const char* name;
        PartiesClient* client;
        std::string op;
        CanonicalValue::Object fields;
        std::string code;
    };
    // Well formed, so it is looked up and not found. The same length in upper case is refused
    // earlier, as malformed.
    const std::string unknown(64, 'a');
    const std::vector<Case> cases = {
        {"callee_without_session", &alice, "call", {{"to", CanonicalValue("carol")}}, "offline"},
        {"oneself", &alice, "call", {{"to", CanonicalValue("alice")}}, "invalid_request"},
        {"login_not_normal", &alice, "call", {{"to", CanonicalValue("Bob")}}, "invalid_request"},
        {"no_callee", &alice, "call", {}, "invalid_request"},
        {"caller_without_session", &stranger, "call", {{"to", CanonicalValue("bob")}}, "auth"},
        {"unknown_pair", &alice, "call_answer", {{"pair", CanonicalValue(unknown)}, {"state", CanonicalValue("ready")}}, "not_found"},
        {"pair_not_hex", &alice, "call_answer", {{"pair", CanonicalValue(std::string(64, 'A'))}, {"state", CanonicalValue("ready")}}, "invalid_request"},
        {"state_unknown", &alice, "call_answer", {{"pair", CanonicalValue(unknown)}, {"state", CanonicalValue("timeout")}}, "invalid_request"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.client->refusal(c.op, c.fields), c.code);
    }
    // A caller has so many rings open at once.
    for (int k = 0; k < 16; ++k) EXPECT_EQ(alice.refusal("call", {{"to", CanonicalValue("bob")}}), "accepted");
    // The sixteen rings above are still unanswered and fill the caller's allowance. All sixteen
    // fitted, so the refused calls in the table left no open ring behind.
    EXPECT_EQ(alice.refusal("call", {{"to", CanonicalValue("bob")}}), "limit");
}

TEST_F(CallsTest, ARingNobodyAnswersTimesOutAndItsPairIsGone) {
    // Shortens the time a ring stays open, so the test can sit out the timeout.
    start({"--call-ring", "0.3"});
    auto& alice = as("alice");
    auto& bob = as("bob");
    const Ticket ticket = ring(alice, bob, "bob");
    // The stand sends this event without a request from either side once the ring runs out.
    const auto told = alice.event();
    ASSERT_TRUE(told);
    EXPECT_EQ(told->name, "call_state");
    EXPECT_EQ(member(told->fields, "pair"), ticket.pair);
    EXPECT_EQ(member(told->fields, "state"), "timeout");
    EXPECT_EQ(bob.refusal("call_answer", {{"pair", CanonicalValue(ticket.pair)}, {"state", CanonicalValue("ready")}}),
              "not_found");
    auto late = meeting();
    // Pair and secret are the right ones, so the error comes from the ring being over and not from
    // a wrong line.
    write(*late, lineOf("wait", ticket.pair, ticket.secret));
    EXPECT_EQ(line(*late), R"({"status":"error","v":1})");
    EXPECT_EQ(rest(*late), 0U);
}

TEST_F(CallsTest, AMeetingPairsBothSidesAndPipesByteForByteBothWays) {
    start();
    Pair pair = meet("early bytes behind the line");
    ASSERT_TRUE(pair.connectorGrant && pair.waiterGrant);
    // The roles say which end acts as TLS server and which as client, so the two ends must be
    // given different ones.
    EXPECT_EQ(pair.waiterGrant->role, "server");
    EXPECT_EQ(pair.connectorGrant->role, "client");
    EXPECT_EQ(pair.waiterGrant->port, pair.connectorGrant->port);
    EXPECT_GT(pair.waiterGrant->port, 0);
    EXPECT_EQ(pair.waiterGrant->token.size(), 16U);
    EXPECT_EQ(pair.connectorGrant->token.size(), 16U);
    // Each side has its own token, which is how the relay knows the direction of a datagram
    // without looking at its address.
    EXPECT_NE(pair.waiterGrant->token, pair.connectorGrant->token);
    EXPECT_EQ(pair.waiterGrant->max, 1000);

    // What came behind the meeting line comes first.
    const std::string early = "early bytes behind the line";
    // Must be read before the large transfer, or its first 27 bytes would count as part of it.
    EXPECT_EQ(take(*pair.waiter, early.size()), early);
    // Much more than one chunk each way at once, with every byte value.
    const std::string up = pattern(300 * 1024, 1);
    // The odd 7 bytes make the length no multiple of a round chunk, so a partial last chunk is
    // covered.
    const std::string down = pattern(200 * 1024 + 7, 2);
    auto waiter = pair.waiter;
    auto connector = pair.connector;
    auto both = runToEnd(io, [waiter, connector, up, down]() -> asio::awaitable<std::pair<std::string, std::string>> {
        auto executor = co_await asio::this_coro::executor;
        // Both writes are started before anything is read. Awaiting a write of this size first
        // could stall, since the pipe's buffers fill up while nobody reads the other end.
        asio::co_spawn(executor, connector->write(up), asio::detached);
        asio::co_spawn(executor, waiter->write(down), asio::detached);
        auto atWaiter = waiter->take(up.size());
        auto gotUp = co_await std::move(atWaiter);
        auto atConnector = connector->take(down.size());
        auto gotDown = co_await std::move(atConnector);
        // A stream that ended early turns into an empty string and fails the comparison.
        co_return std::pair(gotUp.value_or(""), gotDown.value_or(""));
    });
    // Compares inside EXPECT_TRUE so that a failure does not print hundreds of kilobytes.
    EXPECT_TRUE(both.first == up);
    EXPECT_TRUE(both.second == down);
    // Either end ends the other.
    pair.connector->close();
    EXPECT_EQ(rest(*pair.waiter), 0U);
}

TEST_F(CallsTest, WrongMeetingLinesAreRefusedAndDoNotTakeTheSidesPlace) {
    start();
    auto& alice = as("alice");
    auto& bob = as("bob");
    const Ticket ticket = ring(alice, bob, "bob");
    // Gives a secret that is real but belongs to another pair, which is a sharper test than a
    // made-up one.
    const Ticket other = ring(alice, bob, "bob");
    std::string upper = ticket.secret;
    // The cast is needed because toupper is undefined for negative values other than EOF.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        const char* name;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"unknown_pair", lineOf("wait", std::string(64, '0'), ticket.secret)},
        {"secret_of_another_pair", lineOf("connect", ticket.pair, other.secret)},
        {"upper_case_secret", lineOf("wait", ticket.pair, upper)},
        {"short_pair", lineOf("wait", ticket.pair.substr(2), ticket.secret)},
        {"version_1", json{{"id", ticket.pair}, {"op", "wait"}, {"token", ticket.secret}, {"v", 1}}.dump() + "\n"},
        {"version_as_text", json{{"id", ticket.pair}, {"op", "wait"}, {"token", ticket.secret}, {"v", "2"}}.dump() + "\n"},
        {"unknown_op", lineOf("join", ticket.pair, ticket.secret)},
        {"not_json", "hello relay\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto end = meeting();
        write(*end, c.line);
        // The answer is the same whatever was wrong, so it does not reveal whether the pair, the
        // secret or the form failed.
        EXPECT_EQ(line(*end), R"({"status":"error","v":1})");
        EXPECT_EQ(rest(*end), 0U);
    }
    // The right lines still meet; a newer line of a waiting side takes its
    // place (the stand waits a minute, so only that ends the first).
    auto first = meeting();
    write(*first, lineOf("wait", ticket.pair, ticket.secret));
    EXPECT_EQ(line(*first), R"({"status":"waiting","v":1})");
    auto waiter = meeting();
    write(*waiter, lineOf("wait", ticket.pair, ticket.secret));
    EXPECT_EQ(line(*waiter), R"({"status":"waiting","v":1})");
    // The first waiter is told it lost its place, and it must be the newer one that gets the grant
    // below.
    EXPECT_EQ(line(*first), R"({"status":"error","v":1})");
    auto connector = meeting();
    write(*connector, lineOf("connect", ticket.pair, ticket.secret));
    EXPECT_TRUE(grantOf(line(*connector)));
    EXPECT_TRUE(grantOf(line(*waiter)));
    // A pair is met once.
    auto again = meeting();
    // The line that paired a moment ago is now refused, although the first meeting is still open.
    write(*again, lineOf("connect", ticket.pair, ticket.secret));
    EXPECT_EQ(line(*again), R"({"status":"error","v":1})");
}

TEST_F(CallsTest, AMeetingSideThatWaitsTooLongOrIsDeclinedIsEnded) {
    start({"--meeting-wait", "0.3"});
    auto& alice = as("alice");
    auto& bob = as("bob");
    const Ticket alone = ring(alice, bob, "bob");
    auto waiter = meeting();
    write(*waiter, lineOf("wait", alone.pair, alone.secret));
    EXPECT_EQ(line(*waiter), R"({"status":"waiting","v":1})");
    // First the waiting line, then, after 0.3 without a partner, the error on the same connection.
    EXPECT_EQ(line(*waiter), R"({"status":"error","v":1})");

    const Ticket declined = ring(alice, bob, "bob");
    auto early = meeting();
    write(*early, lineOf("connect", declined.pair, declined.secret));
    bob.ask("call_answer", {{"pair", CanonicalValue(declined.pair)}, {"state", CanonicalValue("decline")}});
    // The connecting side heard no "waiting" line before this, so the error is the first thing it
    // reads.
    EXPECT_EQ(line(*early), R"({"status":"error","v":1})");
    EXPECT_EQ(rest(*early), 0U);
}

TEST_F(CallsTest, UdpRelayBindsRebindsAndForwardsWithoutTheToken) {
    start();
    Pair pair = meet();
    ASSERT_TRUE(pair.waiterGrant && pair.connectorGrant);
    const int port = pair.waiterGrant->port;
    const std::string& waiterToken = pair.waiterGrant->token;
    const std::string& connectorToken = pair.connectorGrant->token;
    Datagrams waiter(io, port);
    Datagrams connector(io, port);
    // A side has to register before the relay knows where to send what is meant for it.
    waiter.registerWith(waiterToken);
    connector.registerWith(connectorToken);

    const std::string audio = pattern(674, 3);
    connector.send(connectorToken + audio);
    // The sender puts its own token in front and the receiver gets the payload alone, so the 674
    // bytes match without any prefix.
    EXPECT_EQ(waiter.receive(), audio);
    // The space after \x03 ends the escape; a hex digit straight behind it would be read as part
    // of the byte.
    waiter.send(waiterToken + "QE\x01\x03 camera");
    EXPECT_EQ(connector.receive(), "QE\x01\x03 camera");

    // Up to the grant's largest payload; past it, with an unknown token, or
    // a bare token, nothing passes (the marker behind them comes first).
    connector.send(connectorToken + std::string(1000, 'm'));
    EXPECT_EQ(waiter.receive(), std::string(1000, 'm'));
    // One byte over the granted 1000, not counting the 16 bytes of the token.
    connector.send(connectorToken + std::string(1001, 'x'));
    connector.send(std::string(16, 'u') + "unknown token");
    connector.send(connectorToken);
    connector.send(connectorToken + "marker");
    // Receiving the marker next shows that the three datagrams before it were dropped, without
    // waiting for a timeout for each.
    EXPECT_EQ(waiter.receive(), "marker");

    // A registration from a new socket moves that side there.
    Datagrams moved(io, port);
    moved.registerWith(waiterToken);
    connector.send(connectorToken + "to the new address");
    EXPECT_EQ(moved.receive(), "to the new address");
    // A look without waiting is enough here, because the datagram has already arrived at the new
    // socket.
    EXPECT_EQ(waiter.receive(0), std::nullopt);
    // The meeting's end ends its tokens.
    pair.connector->close();
    // Waits until the stand has ended the waiter's stream, so that the datagrams below are sent
    // after the meeting is over.
    EXPECT_EQ(rest(*pair.waiter), 0U);
    moved.send(waiterToken + "after the end");
    connector.send(connectorToken + "after the end");
    Datagrams late(io, port);
    late.registerWith(connectorToken);
    moved.send(waiterToken + "after the end");
    // Had the token still worked, the registration and the datagram behind it would have delivered
    // a payload here.
    EXPECT_EQ(late.receive(300), std::nullopt);
}

TEST_F(CallsTest, TheGrantFollowsTheUdpSwitches) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool grant;
        std::optional<std::int64_t> max;
        // Not the same as the announced maximum: with 575, or with none announced, the relay still
        // passes 1000.
        std::size_t passes;  // the largest payload the relay lets through
    };
    const std::vector<Case> cases = {
        {"no_grant", {"--call-udp", "none"}, false, std::nullopt, 0},
        {"usable_max", {"--call-udp-max", "600"}, true, 600, 600},
        {"max_a_phone_ignores", {"--call-udp-max", "575"}, true, 575, 1000},
        {"max_left_out", {"--call-udp-max", "none"}, true, std::nullopt, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The clients of the previous round must go before start replaces the stand they are
        // connected to.
        clients_.clear();
        start(c.options);
        Pair pair = meet();
        ASSERT_TRUE(pair.waiterGrant && pair.connectorGrant);
        EXPECT_EQ(pair.waiterGrant->port != 0, c.grant);
        EXPECT_EQ(pair.connectorGrant->token.empty(), !c.grant);
        // Without a grant there is no port and no token, so there is nothing to send to.
        if (!c.grant) continue;
        EXPECT_EQ(pair.connectorGrant->max, c.max);
        Datagrams waiter(io, pair.waiterGrant->port);
        Datagrams connector(io, pair.connectorGrant->port);
        // The connector does not register at all: its token on a datagram is enough to send, and
        // registering matters for receiving.
        waiter.registerWith(pair.waiterGrant->token);
        const std::string& token = pair.connectorGrant->token;
        // The payload one byte too long goes first. If the relay let it pass, it would arrive in
        // place of the right one and the comparison would fail.
        connector.send(token + std::string(c.passes + 1, 'x'));
        connector.send(token + std::string(c.passes, 'p'));
        EXPECT_EQ(waiter.receive(), std::string(c.passes, 'p'));
    }
}

TEST_F(CallsTest, ADroppingRelayPassesNothingAndALossyOneItsShare) {
    {
        start({"--call-udp", "drop"});
        Pair pair = meet();
        ASSERT_TRUE(pair.waiterGrant && pair.connectorGrant);
        // The stand still grants UDP in this mode, so the sides have no sign in the grant that
        // nothing will pass.
        ASSERT_FALSE(pair.waiterGrant->token.empty());
        Datagrams waiter(io, pair.waiterGrant->port);
        Datagrams connector(io, pair.connectorGrant->port);
        waiter.registerWith(pair.waiterGrant->token);
        connector.registerWith(pair.connectorGrant->token);
        for (int k = 0; k < 10; ++k) connector.send(pair.connectorGrant->token + "dropped");
        EXPECT_EQ(waiter.receive(300), std::nullopt);
        // The stream still carries everything.
        write(*pair.connector, "through the tunnel");
        // Only the datagrams are dropped; the piped stream of the same meeting is untouched.
        EXPECT_EQ(take(*pair.waiter, 18), "through the tunnel");
    }
    clients_.clear();
    start({"--call-udp-loss", "25"});
    Pair pair = meet();
    ASSERT_TRUE(pair.waiterGrant && pair.connectorGrant);
    Datagrams waiter(io, pair.waiterGrant->port);
    Datagrams connector(io, pair.connectorGrant->port);
    waiter.registerWith(pair.waiterGrant->token);
    // Sets, so the comparison does not depend on the order in which the datagrams arrive.
    std::set<std::string> expected;
    for (int k = 0; k < 100; ++k) {
        connector.send(pair.connectorGrant->token + "datagram " + std::to_string(k));
        // A quarter dropped, evenly: every fourth.
        if (k % 4 != 3) expected.insert("datagram " + std::to_string(k));
    }
    std::set<std::string> got;
    while (got.size() < expected.size()) {
        auto next = waiter.receive();
        // Gives up after one receive timeout, so missing datagrams show as a difference between
        // the sets and not as a hang.
        if (!next) break;
        got.insert(*next);
    }
    EXPECT_EQ(got, expected);
    // Nothing may follow: a duplicate or a datagram that should have been dropped would turn up
    // here.
    EXPECT_EQ(waiter.receive(200), std::nullopt);
}

TEST_F(CallsTest, AFrozenPipePassesItsBytesThenSwallowsTheRest) {
    start({"--call-freeze", "10"});
    Pair pair = meet();
    ASSERT_TRUE(pair.waiterGrant && pair.connectorGrant);
    // The ten bytes that pass and the 5000 that must not go out in a single write, so the limit
    // falls inside it and the stand has to cut there.
    write(*pair.connector, std::string("0123456789") + pattern(5000, 4));
    write(*pair.waiter, std::string("abcdefghij") + pattern(300, 5));
    EXPECT_EQ(take(*pair.connector, 10), "abcdefghij");
    EXPECT_EQ(take(*pair.waiter, 10), "0123456789");
    pair.waiter->close();
    // The end still comes through, and nothing past the first ten bytes.
    EXPECT_EQ(rest(*pair.connector), 0U);
}

// Two meetings at once: the run-time switches of one leave the other alone.
TEST_F(CallsTest, RunTimeSwitchesActOnOnePairAndTheRelayInjects) {
    start();
    // Both meetings are between alice and bob, so a switch has to go by the pair and cannot go by
    // the accounts.
    Pair first = meet();
    Pair second = meet();
    ASSERT_TRUE(first.waiterGrant && first.connectorGrant && second.waiterGrant && second.connectorGrant);
    Datagrams firstWaiter(io, first.waiterGrant->port);
    Datagrams firstConnector(io, first.connectorGrant->port);
    Datagrams secondWaiter(io, second.waiterGrant->port);
    Datagrams secondConnector(io, second.connectorGrant->port);
    firstWaiter.registerWith(first.waiterGrant->token);
    firstConnector.registerWith(first.connectorGrant->token);
    secondWaiter.registerWith(second.waiterGrant->token);
    secondConnector.registerWith(second.connectorGrant->token);
    // Sends one datagram and says whether it is the next to arrive within `ms`. A different
    // datagram counts as a failure just as silence does, so a leftover in the queue shows up.
    const auto passes = [](Datagrams& from, const std::string& token, Datagrams& to, const std::string& text,
                           int ms) {
        from.send(token + text);
        return to.receive(ms) == text;
    };
    // Assertions, because a later "does not pass" would mean nothing if the path had not worked
    // before.
    ASSERT_TRUE(passes(firstConnector, first.connectorGrant->token, firstWaiter, "before", 5000));
    ASSERT_TRUE(passes(firstWaiter, first.waiterGrant->token, firstConnector, "both registered", 5000));
    ASSERT_TRUE(passes(secondConnector, second.connectorGrant->token, secondWaiter, "other pair", 5000));

    // The switch requests need no session, just a stand in test mode.
    auto& tester = anonymous();
    tester.ask("test_call_switch", {{"pair", CanonicalValue(first.id)}, {"udp", CanonicalValue("drop")}});
    EXPECT_FALSE(passes(firstConnector, first.connectorGrant->token, firstWaiter, "dropped", 300));
    EXPECT_FALSE(passes(firstWaiter, first.waiterGrant->token, firstConnector, "dropped back", 300));
    EXPECT_TRUE(passes(secondConnector, second.connectorGrant->token, secondWaiter, "still passing", 5000));
    tester.ask("test_call_switch", {{"pair", CanonicalValue(first.id)}, {"udp", CanonicalValue("pass")}});
    // The first datagram to arrive is the new one, so those sent while dropping were discarded and
    // not held back.
    EXPECT_TRUE(passes(firstConnector, first.connectorGrant->token, firstWaiter, "restored", 5000));

    // The relay sends a datagram of the test's choosing to one side only.
    const std::string forged = "QE\x01\x03 forged by the relay";
    // The payload travels as Base64, since it holds bytes such as 0x01 that are not plain text.
    tester.ask("test_call_inject", {{"pair", CanonicalValue(first.id)},
                                    {"side", CanonicalValue("connect")},
                                    {"data", CanonicalValue(Base64::encode(bytesOf(forged)))}});
    EXPECT_EQ(firstConnector.receive(), forged);
    // The side that was not named stays silent.
    EXPECT_EQ(firstWaiter.receive(200), std::nullopt);

    // Frozen pipes swallow both ways; flowing again they carry what follows.
    tester.ask("test_call_switch", {{"pair", CanonicalValue(first.id)}, {"pipes", CanonicalValue("freeze")}});
    write(*first.connector, "swallowed");
    write(*second.connector, "other tunnel");
    // The other meeting carries its bytes while the first one is frozen.
    EXPECT_EQ(take(*second.waiter, 12), "other tunnel");
    tester.ask("test_call_switch", {{"pair", CanonicalValue(first.id)}, {"pipes", CanonicalValue("flow")}});
    write(*first.connector, "carried");
    // The stream goes on with "carried", so the frozen bytes are lost for good and not delivered
    // late.
    EXPECT_EQ(take(*first.waiter, 7), "carried");

    struct Refusal {
        const char* op;
        CanonicalValue::Object fields;
        const char* code;
    };
    // Each entry has one thing wrong: "AA==" is valid Base64, so with it the side is at fault,
    // while "@@" comes with a valid side.
    const std::vector<Refusal> refusals{
        {"test_call_switch", {{"pair", CanonicalValue(std::string(64, 'f'))}, {"udp", CanonicalValue("drop")}}, "not_found"},
        {"test_call_switch", {{"pair", CanonicalValue(first.id)}}, "invalid_request"},
        {"test_call_switch", {{"pair", CanonicalValue(first.id)}, {"udp", CanonicalValue("lose")}}, "invalid_request"},
        {"test_call_inject", {{"pair", CanonicalValue(first.id)}, {"side", CanonicalValue("both")},
                              {"data", CanonicalValue("AA==")}}, "invalid_request"},
        {"test_call_inject", {{"pair", CanonicalValue(first.id)}, {"side", CanonicalValue("wait")},
                              {"data", CanonicalValue("@@")}}, "invalid_request"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.op);
        EXPECT_EQ(tester.refusal(r.op, r.fields), r.code);
    }
    // An ended meeting has no switches any more.
    first.connector->close();
    // Waits for the end to reach the waiter before the switch is tried, so the answer does not
    // depend on how fast the stand notices the close.
    EXPECT_EQ(rest(*first.waiter), 0U);
    EXPECT_EQ(tester.refusal("test_call_switch", {{"pair", CanonicalValue(first.id)}, {"udp", CanonicalValue("drop")}}),
              "not_found");
}

TEST(CallsSwitchesTest, TheRelaysTestSwitchesNeedTheTestMode) {
    // The first element is spelled out as a vector so that the type of the whole list can be
    // deduced; the bare braces behind it then convert to the same type.
    for (const auto& options : {std::vector<std::string>{"--call-splice"},
                                                   {"--call-udp", "drop"},
                                                   {"--call-udp-loss", "5"},
                                                   {"--call-udp-max", "1200"},
                                                   {"--call-freeze", "0"}}) {
        SCOPED_TRACE(options.front());
        // These options come without --test-mode, and the constructor throws when the stand does
        // not come up.
        EXPECT_THROW(StandProcess{options}, std::runtime_error);
    }
    // The ring and the meeting wait are settings of any stand.
    EXPECT_NO_THROW((StandProcess{{"--call-ring", "5", "--meeting-wait", "9"}}));
}

// A phone's side of the tunnel over a meeting: the voice TLS engine with a
// fresh P-256 identity, driven over the meeting's bytes.
class VoiceSide {
public:
    // Makes a key, turns it into PKCS#8 DER and gives that to the engine. Each step runs only if
    // the one before worked, so any failure leaves handle_ null; callers must check made() before
    // using the object.
    VoiceSide(bool server) : context_(qel_crypto_create()) {
        EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
        PKCS8_PRIV_KEY_INFO* info = key != nullptr ? EVP_PKEY2PKCS8(key) : nullptr;
        unsigned char* der = nullptr;
        // With `der` null on entry, OpenSSL allocates the buffer itself, so it has to be released
        // with OPENSSL_free. The release calls below accept null, which lets the failure paths
        // share them.
        const int length = info != nullptr ? i2d_PKCS8_PRIV_KEY_INFO(info, &der) : -1;
        if (length > 0) handle_ = qel_voice_new(context_, der, static_cast<std::size_t>(length), server ? QEL_VOICE_SERVER : QEL_VOICE_CLIENT);
        OPENSSL_free(der);
        PKCS8_PRIV_KEY_INFO_free(info);
        EVP_PKEY_free(key);
    }
    ~VoiceSide() {
        // The handle was created on the context, so it is freed first.
        qel_voice_free(handle_);
        qel_crypto_destroy(context_);
    }
    // The two raw pointers are owned here, and a copy would free them a second time.
    VoiceSide(const VoiceSide&) = delete;
    VoiceSide& operator=(const VoiceSide&) = delete;
    bool made() const { return handle_ != nullptr; }

    // Runs the handshake over `end`; the client's Finished data, or nothing.
    asio::awaitable<std::optional<std::string>> handshake(MeetingEnd& end) {
        for (;;) {
            // A negative result means failure and 1 means done; anything else means the engine
            // needs more from the peer.
            const int r = qel_voice_handshake(handle_);
            if (r < 0) co_return std::nullopt;
            // Sends before looking at whether the handshake is done, because the last step can
            // leave output behind that the peer is still waiting for.
            auto flushing = flush(end);
            co_await std::move(flushing);
            if (r == 1) break;
            auto reading = record(end);
            auto got = co_await std::move(reading);
            // Feeds one whole record at a time. Nothing past it is taken from the stream, so what
            // follows stays there for receive.
            if (!got || qel_voice_feed(handle_, reinterpret_cast<const std::uint8_t*>(got->data()), got->size()) != 1) {
                co_return std::nullopt;
            }
        }
        std::array<std::uint8_t, 64> finished{};
        const int n = qel_voice_finished(handle_, finished.data());
        if (n <= 0) co_return std::nullopt;
        co_return std::string(reinterpret_cast<const char*>(finished.data()), static_cast<std::size_t>(n));
    }
    asio::awaitable<void> send(MeetingEnd& end, std::string plain) {
        for (std::size_t at = 0; at < plain.size(); at += QEL_VOICE_PIECE_MAX) {
            // The engine takes at most QEL_VOICE_PIECE_MAX bytes per write, so longer text is
            // split and the last piece carries the rest.
            const std::size_t piece = std::min<std::size_t>(QEL_VOICE_PIECE_MAX, plain.size() - at);
            if (qel_voice_write(handle_, reinterpret_cast<const std::uint8_t*>(plain.data() + at), piece) != 1) co_return;
        }
        // The pieces pile up in the engine and go out together here. When a write fails, the
        // function returns before this and sends nothing of the message.
        auto flushing = flush(end);
        co_await std::move(flushing);
    }
    asio::awaitable<std::optional<std::string>> receive(MeetingEnd& end, std::size_t n) {
        std::string out;
        std::array<std::uint8_t, 16384> chunk{};
        while (out.size() < n) {
            // Asks the engine before the stream: plaintext from a record fed earlier may still be
            // waiting, and reading a new record first could block on a peer that has nothing more
            // to send.
            const int k = qel_voice_read(handle_, chunk.data(), chunk.size());
            if (k < 0) co_return std::nullopt;
            if (k > 0) {
                out.append(reinterpret_cast<const char*>(chunk.data()), static_cast<std::size_t>(k));
                // Keeps draining the engine until it returns 0; only then is another record read.
                // A chunk is appended whole, so the result may exceed `n` if the peer sent more
                // than that.
                continue;
            }
            auto reading = record(end);
            auto got = co_await std::move(reading);
            if (!got || qel_voice_feed(handle_, reinterpret_cast<const std::uint8_t*>(got->data()), got->size()) != 1) {
                co_return std::nullopt;
            }
        }
        co_return out;
    }

private:
    asio::awaitable<void> flush(MeetingEnd& end) {
        std::array<std::uint8_t, 16384> chunk{};
        std::string out;
        // Collects everything the engine has ready, in steps of up to 16384 bytes, and stops when
        // it returns 0 or less.
        for (int n; (n = qel_voice_drain(handle_, chunk.data(), chunk.size())) > 0;) {
            out.append(reinterpret_cast<const char*>(chunk.data()), static_cast<std::size_t>(n));
        }
        if (!out.empty()) {
            // The session reads the text while the write runs; `out` lives in this coroutine until
            // the write has been awaited.
            auto writing = end.write(out);
            co_await std::move(writing);
        }
    }

    qel_crypto_ctx* context_;
    qel_voice_handle* handle_ = nullptr;
};

// Through a plain relay the two phones share one TLS session; through the
// splicing relay each has its own with the relay (so their Finished data
// differ, which is what the phones' proofs catch), and the plaintext still
// passes both ways.
TEST_F(CallsTest, ASplicingRelayEndsEachPhonesTlsItself) {
    for (const bool spliced : {false, true}) {
        SCOPED_TRACE(spliced ? "spliced" : "piped");
        clients_.clear();
        start(spliced ? std::vector<std::string>{"--call-splice"} : std::vector<std::string>{});
        Pair pair = meet();
        ASSERT_TRUE(pair.waiterGrant && pair.connectorGrant);
        // Shared, because the server's half runs in a coroutine spawned on its own and must keep
        // its engine and connection alive.
        auto server = std::make_shared<VoiceSide>(true);
        auto client = std::make_shared<VoiceSide>(false);
        ASSERT_TRUE(server->made() && client->made());
        auto waiter = pair.waiter;
        auto connector = pair.connector;
        // The server side waits for the literal 40000 below, so the two numbers have to stay
        // equal.
        const std::string hello = pattern(40000, 6);
        const std::string reply = pattern(3000, 7);
        struct Seen {
            std::optional<std::string> serverFinished, clientFinished, atServer, atClient;
            bool served = false;
        };
        auto seen = runToEnd(io, [server, client, waiter, connector, hello, reply]() -> asio::awaitable<Seen> {
            auto executor = co_await asio::this_coro::executor;
            // Shared between both coroutines: the server's half fills its fields while the
            // client's half fills the others.
            auto result = std::make_shared<Seen>();
            // Started now, so the two sides run at once; `served` ends when it ends.
            auto served = std::make_shared<asio::steady_timer>(executor, std::chrono::steady_clock::time_point::max());
            asio::co_spawn(
                executor,
                [server, waiter, result, reply]() -> asio::awaitable<void> {
                    auto handshaking = server->handshake(*waiter);
                    result->serverFinished = co_await std::move(handshaking);
                    // Leaves the remaining fields empty, so the assertions after the run show
                    // which half failed.
                    if (!result->serverFinished) co_return;
                    auto receiving = server->receive(*waiter, 40000);
                    result->atServer = co_await std::move(receiving);
                    auto sending = server->send(*waiter, reply);
                    co_await std::move(sending);
                },
                [served, result](std::exception_ptr) {
                    // This handler runs when the server's half ends in any way, by an exception
                    // too, so the other half is not left waiting.
                    result->served = true;
                    served->cancel();
                });
            auto handshaking = client->handshake(*connector);
            result->clientFinished = co_await std::move(handshaking);
            if (result->clientFinished) {
                auto sending = client->send(*connector, hello);
                co_await std::move(sending);
                auto receiving = client->receive(*connector, reply.size());
                result->atClient = co_await std::move(receiving);
            }
            // The flag is needed because cancelling a timer that nobody waits on has no effect. If
            // the server's half had finished first, an unconditional wait would not end.
            if (!result->served) {
                asio::error_code ended;
                // The wait ends through cancellation, and redirect_error stores that as a code so
                // that it is not thrown.
                co_await served->async_wait(asio::redirect_error(asio::use_awaitable, ended));
            }
            co_return *result;
        });
        ASSERT_TRUE(seen.serverFinished && seen.clientFinished) << (seen.serverFinished ? "server ok" : "server failed") << (seen.clientFinished ? " client ok" : " client failed");
        // One shared TLS session gives both ends the same Finished data. With the splicing relay
        // there are two sessions, so the values have to differ while the plaintext checks below
        // still hold.
        EXPECT_EQ(*seen.serverFinished == *seen.clientFinished, !spliced);
        EXPECT_TRUE(seen.atServer == hello);
        EXPECT_TRUE(seen.atClient == reply);
    }
}

// Fifty calls at once, each rung, met, piped both ways and given UDP
// through the one relay; every client gives up by itself after its limit.
TEST_F(CallsTest, FiftyPairsAtOnceThroughOneRelay) {
    start();
    constexpr int kPairs = 50;
    std::vector<PartiesClient*> callers;
    std::vector<PartiesClient*> callees;
    for (int k = 0; k < kPairs; ++k) {
        // The logins differ from pair to pair, so the rings of one caller do not count against
        // another's limit.
        callers.push_back(&as("caller" + std::to_string(k)));
        callees.push_back(&as("callee" + std::to_string(k)));
    }
    const auto config = testing::standConfig(*stand_);
    int finished = 0;
    std::vector<std::string> failures;
    for (int k = 0; k < kPairs; ++k) {
        auto caller = callers[k]->channel();
        auto callee = callees[k]->channel();
        // Captures by value, since the loop moves on before any of these coroutines has run. The
        // returned text is the reason for a failure, and an empty one means success.
        auto one = [caller, callee, config, k]() -> asio::awaitable<std::string> {
            auto executor = co_await asio::this_coro::executor;
            // Uses the channel directly because the clients' ask blocks until its reply is there,
            // which would hold up the other pairs inside a coroutine.
            auto calling = caller->request(ChannelRequest("call", {{"to", CanonicalValue("callee" + std::to_string(k))}}),
                                           std::nullopt, 4096, ChannelPriority::service);
            const Reply rung = co_await std::move(calling);
            // Both sides use the pair and secret from the caller's reply; the event that the
            // callee gets is not read here.
            const std::string pair = member(rung.fields, "pair");
            const std::string secret = member(rung.fields, "secret");
            auto opening = openMeeting(config);
            auto waiter = co_await std::move(opening);
            // A raw session's write reads its text when it runs: keep it named.
            const std::string waitLine = lineOf("wait", pair, secret);
            auto waiting = waiter->write(waitLine);
            co_await std::move(waiting);
            auto heard = waiter->line();
            const auto waitingLine = co_await std::move(heard);
            if (waitingLine != R"({"status":"waiting","v":1})") co_return "no waiting line: " + waitingLine.value_or("(end)") + " " + lineOf("wait", pair, secret);
            auto answering = callee->request(
                ChannelRequest("call_answer", {{"pair", CanonicalValue(pair)}, {"state", CanonicalValue("ready")}}),
                std::nullopt, 4096, ChannelPriority::service);
            co_await std::move(answering);
            auto connecting = openMeeting(config);
            auto connector = co_await std::move(connecting);
            const std::string connectLine = lineOf("connect", pair, secret);
            auto writing = connector->write(connectLine);
            co_await std::move(writing);
            auto forConnector = connector->line();
            const auto connectorGrant = grantOf(co_await std::move(forConnector));
            auto forWaiter = waiter->line();
            const auto waiterGrant = grantOf(co_await std::move(forWaiter));
            if (!connectorGrant || !waiterGrant || connectorGrant->token.empty()) co_return "not paired";

            // The seeds run from 100 to 149, 200 to 249 and 300 to 349 for the two streams and the
            // datagram, so no two overlap and bytes that reach the wrong pair or direction are
            // noticed.
            const std::string up = pattern(32 * 1024, static_cast<std::uint32_t>(100 + k));
            const std::string down = pattern(24 * 1024, static_cast<std::uint32_t>(200 + k));
            // Spawned so that both directions run while this coroutine reads. `up` and `down` must
            // outlive the writes, and both stay in this frame until after they have been read at
            // the other end.
            asio::co_spawn(executor, connector->write(up), asio::detached);
            asio::co_spawn(executor, waiter->write(down), asio::detached);
            auto atWaiter = waiter->take(up.size());
            if (co_await std::move(atWaiter) != up) co_return "stream up";
            auto atConnector = connector->take(down.size());
            if (co_await std::move(atConnector) != down) co_return "stream down";

            udp::socket near(executor, udp::endpoint(udp::v4(), 0));
            udp::socket far(executor, udp::endpoint(udp::v4(), 0));
            const udp::endpoint relay(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(waiterGrant->port));
            asio::steady_timer limit(executor, kClientLimit);
            // On expiry both sockets are closed, which makes the pending receive fail; the
            // coroutine then throws and is counted as "threw". After a cancel the handler returns
            // at once, without touching sockets that may be gone by then.
            limit.async_wait([&near, &far](const asio::error_code& ec) {
                if (ec) return;
                asio::error_code ignored;
                near.close(ignored);
                far.close(ignored);
            });
            // The waiter's registration has to reach the relay before the datagram below, or there
            // would be no address to forward it to.
            near.send_to(asio::buffer(waiterGrant->token + std::string(1, '\0')), relay);
            far.send_to(asio::buffer(connectorGrant->token + std::string(1, '\0')), relay);
            const std::string datagram = pattern(674, static_cast<std::uint32_t>(300 + k));
            far.send_to(asio::buffer(connectorGrant->token + datagram), relay);
            std::array<char, 2048> buffer{};
            udp::endpoint from;
            auto receiving = near.async_receive_from(asio::buffer(buffer), from, asio::use_awaitable);
            const std::size_t n = co_await std::move(receiving);
            limit.cancel();
            // The received bytes must equal the datagram without its token, which also rules out
            // one from another pair.
            if (std::string(buffer.data(), n) != datagram) co_return "datagram";
            connector->close();
            // Waits until the closing has come through the relay, so a pair counts as finished
            // only when its meeting is over.
            auto ending = waiter->toEnd();
            co_await std::move(ending);
            co_return "";
        };
        // The function object itself is handed over, so its captures live as long as the coroutine
        // that reads them. The handler refers to locals of the test, which the loop below keeps in
        // place until the last pair has reported.
        asio::co_spawn(io, std::move(one), [&finished, &failures, k](std::exception_ptr error, std::string failure) {
            ++finished;
            if (error) failure = "threw";
            if (!failure.empty()) failures.push_back(std::to_string(k) + ": " + failure);
        });
    }
    // Earlier blocking calls may have left the context stopped, and a stopped context returns at
    // once without running anything.
    io.restart();
    // Each client has its own limit, so this ends by itself.
    while (finished < kPairs) {
        if (io.stopped()) io.restart();
        // Waits at most 50 milliseconds for one piece of work, so the count is checked again even
        // when nothing happens.
        io.run_one_for(std::chrono::milliseconds(50));
    }
    // Comparing with an empty list prints the number and reason of each pair that failed.
    EXPECT_EQ(failures, std::vector<std::string>{});
}

}  // namespace
}  // namespace qel
