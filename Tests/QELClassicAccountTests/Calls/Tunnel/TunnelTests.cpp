/*
 * Drives the voice tunnel through its opening, its use and its closing over an in-memory pipe and
 * a clock moved by hand. A test spawns the operations, calls drive to let the io_context work, and
 * then looks at the stored outcomes, so a pending operation can be told from a failed one. The
 * peer is either a second tunnel or a VoiceWireIO steered step by step, which can stop or
 * misbehave at a chosen point. Time passes for the tunnel when a test advances the clock, which
 * makes deadlines exact to one nanosecond.
 */
#include "../Wire/WireTestSupport.h"

#include "ManualClock.h"
#include "QELClassicAccount/Calls/Identity/VoiceVaultIdentity.h"
#include "QELClassicAccount/Calls/Proof/VoiceProofExchange.h"
#include "QELClassicAccount/Calls/Proof/VoiceProofFrame.h"
#include "QELClassicAccount/Calls/Tunnel/ClassicVoiceTunnel.h"
#include "QELClassicAccount/Calls/Wire/VoiceWireError.h"
#include "QELWire/WireError.h"

#include <gtest/gtest.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

namespace qel {
namespace {

using testing::ManualClock;
using testing::Outcome;
using testing::Pipe;
using testing::TestPersona;
using testing::drive;
using testing::spawn;

// The clock counts in nanoseconds.
constexpr std::uint64_t second = 1'000'000'000ULL;
using TunnelOutcome = std::shared_ptr<Outcome<std::shared_ptr<ClassicVoiceTunnel>>>;

const TestPersona& callee() {
    static const TestPersona p = TestPersona::fresh("callee");
    return p;
}
const TestPersona& caller() {
    static const TestPersona p = TestPersona::fresh("caller");
    return p;
}
// A third persona with valid keys of her own that neither side expects.
const TestPersona& mallory() {
    static const TestPersona p = TestPersona::fresh("mallory");
    return p;
}

asio::awaitable<VoiceProofSignatures> signWith(Bytes vault, VoiceTranscript transcript, bool server) {
    co_return VoiceVaultIdentity::sign(vault, transcript, server);
}

// Copies the vault into the signer, which then does not depend on the persona it was made from.
// `server` selects the text to sign and has to match the side the signer is used for.
VoiceProofExchange::Signer signerOf(const TestPersona& persona, bool server) {
    Bytes vault = persona.vault;
    return [vault, server](VoiceTranscript t) { return signWith(vault, std::move(t), server); };
}

// Gives nothing both for no error and for an error of another type, so comparing the result with a
// code fails in either case.
std::optional<VoiceWireError::Code> wireCode(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const VoiceWireError& e) {
        return e.code();
    } catch (...) {
    }
    return std::nullopt;
}

// The counterpart of wireCode for WireError, which carries its reason as text. A failed check of a
// proof and a locked account show up here and not in wireCode.
std::optional<std::string> wireReject(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const WireError& e) {
        return e.reject();
    } catch (...) {
    }
    return std::nullopt;
}

const std::vector<std::string> calleeFeatures = {"call-audio-1", "call-relay-1", "video-call-1"};
const std::vector<std::string> callerFeatures = {"call-audio-1", "call-speaker-1"};

class Tunnels : public ::testing::Test {
protected:
    // Spawns the opening and returns its outcome at once; it makes progress when the io_context is
    // driven. The server takes end 0 of the pipe and the client end 1, a numbering that the tests
    // also use for writes_, deliver and holdWrites.
    TunnelOutcome open(const std::shared_ptr<Pipe>& on, bool server, const TestPersona& self,
                       const TestPersona& expected, std::vector<std::string> features,
                       VoiceWireIO::Authorize authorize = {}) {
        auto core = VoiceVaultIdentity::make(self.vault, server);
        return spawn(io, ClassicVoiceTunnel::establish(io.get_executor(), on->end(server ? 0 : 1), core, server,
                                                       expected.bundle, std::move(features), std::move(authorize),
                                                       signerOf(self, server), clock));
    }

    // The peer's side of an opening, run by hand: TLS and the proof, and
    // then whatever `after` sends instead of the confirmation.
    static asio::awaitable<void> scriptedPeer(std::shared_ptr<VoiceWireIO> io, bool server, TestPersona self,
                                              VerifiedBundle expected, std::optional<Bytes> after) {
        auto shaking = io->handshake(server);
        VoiceTLSInfo info = co_await std::move(shaking);
        auto exchange = std::make_shared<VoiceProofExchange>(io, std::move(info), std::vector<std::string>{},
                                                             signerOf(self, server));
        auto proving = exchange->prove(server, std::move(expected));
        co_await std::move(proving);
        if (after) {
            auto sending = io->send(*after);
            co_await std::move(sending);
        }
    }

    // Works on the `pipe` member, so a test that uses another pipe has to assign it there first.
    std::shared_ptr<VoiceWireIO> peerEngine(bool server, const TestPersona& self) {
        return VoiceWireIO::make(io.get_executor(), VoiceVaultIdentity::make(self.vault, server),
                                 pipe->end(server ? 0 : 1), {});
    }

    asio::io_context io;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<Pipe> pipe = Pipe::make();
};

TEST_F(Tunnels, OpenWithThePersonasAsExpectedPeersAndCarryFramesBothWays) {
    auto server = open(pipe, true, callee(), caller(), calleeFeatures);
    auto client = open(pipe, false, caller(), callee(), callerFeatures);
    // One drive takes both openings to their end, since each waits for frames that the other sends
    // on the same io_context.
    drive(io);
    ASSERT_TRUE(server->value) << (server->error ? "failed" : "pending");
    ASSERT_TRUE(client->value) << (client->error ? "failed" : "pending");
    auto s = *server->value;
    auto c = *client->value;
    EXPECT_EQ(s->peerFeatures(), std::set<std::string>(callerFeatures.begin(), callerFeatures.end()));
    EXPECT_EQ(c->peerFeatures(), std::set<std::string>(calleeFeatures.begin(), calleeFeatures.end()));

    auto up = spawn(io, c->send(Bytes{1, 2, 3}));
    auto down = spawn(io, s->send(Bytes(5000, 9)));
    auto atServer = spawn(io, s->read());
    auto atClient = spawn(io, c->read());
    drive(io);
    ASSERT_TRUE(atServer->value && atClient->value);
    EXPECT_EQ(*atServer->value, (Bytes{1, 2, 3}));
    EXPECT_EQ(*atClient->value, Bytes(5000, 9));

    // A read has no deadline.
    auto waiting = spawn(io, s->read());
    // Far beyond the 40 seconds of the opening and the 15 of a send, so a deadline left running
    // from either would show here.
    clock->advance(100 * second);
    drive(io);
    EXPECT_FALSE(waiting->done);

    // The second close must do no harm. The first also has to end the read still waiting at the
    // other side, which is checked below.
    c->close();
    c->close();
    drive(io);
    EXPECT_TRUE(pipe->closed_);
    auto late = spawn(io, c->send(Bytes{4}));
    drive(io);
    EXPECT_EQ(wireCode(late->error), VoiceWireError::Code::closed);
    EXPECT_EQ(wireCode(waiting->error), VoiceWireError::Code::closed);
}

TEST_F(Tunnels, AManInTheMiddleFailsBothSides) {
    // Mallory terminates TLS towards each side with her own persona and
    // relays the proof frames between the two sessions unchanged.
    auto toCallee = Pipe::make();
    auto toCaller = Pipe::make();
    auto server = open(toCallee, true, callee(), caller(), calleeFeatures);
    auto client = open(toCaller, false, caller(), callee(), callerFeatures);
    // Towards the callee she is the TLS client, on end 1, and towards the caller the TLS server,
    // on end 0.
    auto facingCallee = VoiceWireIO::make(io.get_executor(), VoiceVaultIdentity::make(mallory().vault, false),
                                          toCallee->end(1), {});
    auto facingCaller = VoiceWireIO::make(io.get_executor(), VoiceVaultIdentity::make(mallory().vault, true),
                                          toCaller->end(0), {});
    // Copies frames one way until a read or send fails, then closes the pipe of the other session.
    // Without that, the failure of one side would leave the other waiting for its deadline, which
    // this clock does not reach.
    auto relay = [](std::shared_ptr<VoiceWireIO> from, std::shared_ptr<VoiceWireIO> to,
                    std::shared_ptr<Pipe> other) -> asio::awaitable<void> {
        try {
            for (;;) {
                auto reading = from->read();
                Bytes frame = co_await std::move(reading);
                auto sending = to->send(std::move(frame));
                co_await std::move(sending);
            }
        } catch (...) {
            other->closeAll();
        }
    };
    // Both handshakes must be complete before a frame can be passed on. Then one relay runs for
    // each direction.
    auto middle = [&]() -> asio::awaitable<void> {
        auto a = facingCallee->handshake(false);
        co_await std::move(a);
        auto b = facingCaller->handshake(true);
        co_await std::move(b);
        asio::co_spawn(io, relay(facingCallee, facingCaller, toCaller), asio::detached);
        asio::co_spawn(io, relay(facingCaller, facingCallee, toCallee), asio::detached);
    };
    asio::co_spawn(io, middle(), asio::detached);
    drive(io);
    ASSERT_TRUE(server->done && client->done);
    EXPECT_TRUE(server->error);
    EXPECT_TRUE(client->error);
    // The callee checks the caller's proof over its own session: it fails.
    EXPECT_EQ(wireReject(server->error), std::optional<std::string>("signature"));
    EXPECT_TRUE(toCallee->closed_);
    EXPECT_TRUE(toCaller->closed_);
}

TEST_F(Tunnels, AGoodProofOfAnotherContactFailsAfterTheServerAnswered) {
    // Mallory answers as the TLS server with her own persona; the caller
    // expected the callee. Mallory's side expects the caller and is content.
    auto client = open(pipe, false, caller(), callee(), callerFeatures);
    // Here her proof is valid for this very session, so the signature check has nothing to object
    // to. What gives her away is that the key is not the expected callee's, hence the code
    // `identity` and not a "signature" reject.
    auto serverSide = spawn(io, scriptedPeer(peerEngine(true, mallory()), true, mallory(), caller().bundle, {}));
    drive(io);
    EXPECT_TRUE(serverSide->value);  // Mallory sent "authenticated"
    EXPECT_EQ(wireCode(client->error), VoiceWireError::Code::identity);

    // And the other way round: the callee expects the caller, Mallory connects.
    auto other = Pipe::make();
    // peerEngine takes its end from this member, so it has to be the new pipe before the engine is
    // made.
    pipe = other;
    auto server = open(other, true, callee(), caller(), calleeFeatures);
    auto clientSide = spawn(io, scriptedPeer(peerEngine(false, mallory()), false, mallory(), callee().bundle, {}));
    drive(io);
    EXPECT_EQ(wireCode(server->error), VoiceWireError::Code::identity);
}

TEST_F(Tunnels, SeventeenOwnFeaturesFailBeforeAnyByteAndCloseTheStream) {
    auto server = open(pipe, true, callee(), caller(), std::vector<std::string>(17, "call-audio-1"));
    drive(io);
    EXPECT_EQ(wireCode(server->error), VoiceWireError::Code::invalidFrame);
    // No byte was written by the server's end, so the list is refused before the TLS handshake
    // starts.
    EXPECT_EQ(pipe->writes_[0], 0);
    EXPECT_TRUE(pipe->closed_);
}

TEST_F(Tunnels, APeerThatNeverConfirmsTimesOutFortySecondsAfterTheStart) {
    auto server = open(pipe, true, callee(), caller(), calleeFeatures);
    auto peer = spawn(io, scriptedPeer(peerEngine(false, caller()), false, caller(), callee().bundle, {}));
    drive(io);
    // The peer has finished its proof, so the confirmation is the one thing the server still waits
    // for.
    ASSERT_TRUE(peer->value);
    EXPECT_FALSE(server->done);
    // The clock has not moved since the opening began. At 39,999,999,999 ns the server must still
    // wait, and one nanosecond later it must give up.
    clock->advance(40 * second - 1);
    drive(io);
    EXPECT_FALSE(server->done);
    clock->advance(1);
    drive(io);
    EXPECT_EQ(wireCode(server->error), VoiceWireError::Code::timedOut);
    EXPECT_TRUE(pipe->closed_);
}

TEST_F(Tunnels, AnyOtherFrameInPlaceOfTheConfirmationFailsTheOpening) {
    // Well-formed JSON of the wrong type, so the refusal comes from the frame's meaning and not
    // from parsing.
    const std::string hello = R"({"type":"hello","version":3})";
    auto server = open(pipe, true, callee(), caller(), calleeFeatures);
    auto peer = spawn(io, scriptedPeer(peerEngine(false, caller()), false, caller(), callee().bundle,
                                       Bytes(hello.begin(), hello.end())));
    drive(io);
    EXPECT_EQ(wireCode(server->error), VoiceWireError::Code::invalidFrame);
    EXPECT_TRUE(pipe->closed_);
}

// The peer's confirmation is read as a frame of type "trust" with no
// version check, whatever else it carries; once closed, the tunnel refuses
// every send and read, and closing it again is harmless.
TEST_F(Tunnels, AConfirmationWithMoreKeysOpensAndAClosedTunnelRefusesEverything) {
    const std::string trust = R"({"version":"any","type":"trust","note":[1,2]})";
    auto server = open(pipe, true, callee(), caller(), calleeFeatures);
    auto peer = spawn(io, scriptedPeer(peerEngine(false, caller()), false, caller(), callee().bundle,
                                       Bytes(trust.begin(), trust.end())));
    drive(io);
    ASSERT_TRUE(peer->value);
    // Prints the numeric error code on failure, or -1 if the opening is pending or failed with
    // another type of error.
    ASSERT_TRUE(server->value) << (wireCode(server->error) ? static_cast<int>(*wireCode(server->error)) : -1);
    const std::shared_ptr<ClassicVoiceTunnel> tunnel = *server->value;
    EXPECT_FALSE(pipe->closed_);
    tunnel->close();
    tunnel->close();
    EXPECT_TRUE(pipe->closed_);
    auto sent = spawn(io, tunnel->send(Bytes{1}));
    auto read = spawn(io, tunnel->read());
    drive(io);
    EXPECT_EQ(wireCode(sent->error), VoiceWireError::Code::closed);
    EXPECT_EQ(wireCode(read->error), VoiceWireError::Code::closed);
}

// The steps of the opening share one limit of 40 seconds. A handshake that ends after 35 leaves 5
// for the proof, where a limit counted afresh for each step would let a slow peer hold the opening
// longer.
TEST_F(Tunnels, ALongHandshakeShortensTheProofStep) {
    auto server = open(pipe, true, callee(), caller(), calleeFeatures);
    drive(io);
    clock->advance(35 * second);  // the peer takes its time to connect
    auto engine = peerEngine(false, caller());
    auto shaking = spawn(io, engine->handshake(false));
    drive(io);
    // The handshake succeeded, so the timeout below belongs to the proof step.
    ASSERT_TRUE(shaking->value);  // and then never proves anything
    clock->advance(5 * second - 1);
    drive(io);
    EXPECT_FALSE(server->done);
    clock->advance(1);
    drive(io);
    EXPECT_EQ(wireCode(server->error), VoiceWireError::Code::timedOut);
}

TEST_F(Tunnels, ATLSFailureFailsTheOpeningAndClosesTheStream) {
    auto server = open(pipe, true, callee(), caller(), calleeFeatures);
    // Lets the server reach its handshake before the bytes arrive.
    drive(io);
    // Bytes that are no TLS record, handed to the server's end.
    pipe->deliver(0, Bytes(200, 0xFF));
    drive(io);
    EXPECT_EQ(wireCode(server->error), VoiceWireError::Code::tls);
    EXPECT_TRUE(pipe->closed_);
}

TEST_F(Tunnels, AnAccountLockedDuringTheOpeningStopsItBeforeAnyByte) {
    auto server = open(pipe, true, callee(), caller(), calleeFeatures,
                       [] { throw WireError(WireError::Code::locked); });
    drive(io);
    EXPECT_EQ(wireReject(server->error), std::optional<std::string>("locked"));
    EXPECT_EQ(pipe->writes_[0], 0);
    EXPECT_TRUE(pipe->closed_);
}

TEST_F(Tunnels, CancellingTheOpeningClosesTheStream) {
    // The callee waits in its handshake for a caller that never comes; the
    // call is given up meanwhile.
    asio::cancellation_signal cancel;
    bool done = false;
    std::exception_ptr error;
    // Spawned directly rather than through open, because the cancellation slot has to be bound to
    // the completion handler.
    asio::co_spawn(io,
                   ClassicVoiceTunnel::establish(io.get_executor(), pipe->end(0),
                                                 VoiceVaultIdentity::make(callee().vault, true), true, caller().bundle,
                                                 calleeFeatures, {}, signerOf(callee(), true), clock),
                   asio::bind_cancellation_slot(cancel.slot(),
                                                [&](std::exception_ptr e, std::shared_ptr<ClassicVoiceTunnel>) {
                                                    done = true;
                                                    error = e;
                                                }));
    drive(io);
    // Shows that the opening is really suspended when the cancellation is sent.
    EXPECT_FALSE(done);
    cancel.emit(asio::cancellation_type::terminal);
    drive(io);
    EXPECT_TRUE(done);
    EXPECT_TRUE(error);
    EXPECT_TRUE(pipe->closed_);
}

// Starts from two open tunnels, `s` for the callee and `c` for the caller. Only `s` has an
// authorize callback, so a lock is tested on that side.
class OpenTunnels : public Tunnels {
protected:
    void SetUp() override {
        // The callback reads `locked` when it is called. The opening passes while it is false, and
        // a test can lock the account later by setting it.
        auto server = open(pipe, true, callee(), caller(), calleeFeatures, [this] {
            if (locked) throw WireError(WireError::Code::locked);
        });
        auto client = open(pipe, false, caller(), callee(), callerFeatures);
        drive(io);
        ASSERT_TRUE(server->value && client->value);
        s = *server->value;
        c = *client->value;
    }
    bool locked = false;
    std::shared_ptr<ClassicVoiceTunnel> s, c;
};

TEST_F(OpenTunnels, LockingTheAccountRefusesTheNextSendAndClosesTheTunnel) {
    locked = true;
    auto sent = spawn(io, s->send(Bytes{1}));
    drive(io);
    EXPECT_EQ(wireReject(sent->error), std::optional<std::string>("locked"));
    EXPECT_TRUE(pipe->closed_);
}

TEST_F(OpenTunnels, LockingTheAccountRefusesTheNextReadAndClosesTheTunnel) {
    locked = true;
    // Nothing has been sent to this side, so the refusal comes from the lock and does not wait for
    // a frame.
    auto reading = spawn(io, s->read());
    drive(io);
    EXPECT_EQ(wireReject(reading->error), std::optional<std::string>("locked"));
    EXPECT_TRUE(pipe->closed_);
}

TEST_F(OpenTunnels, TheStreamEndingFailsTheReadAndLeavesTheTunnelClosed) {
    auto reading = spawn(io, s->read());
    drive(io);
    // The read has to be waiting when the stream ends, so that the end wakes it.
    EXPECT_FALSE(reading->done);
    pipe->closeAll();
    drive(io);
    EXPECT_EQ(wireCode(reading->error), VoiceWireError::Code::closed);
    auto late = spawn(io, s->send(Bytes{1}));
    drive(io);
    EXPECT_EQ(wireCode(late->error), VoiceWireError::Code::closed);
}

TEST_F(OpenTunnels, AStuckSendTimesOutAfterFifteenSecondsAndClosesTheTunnel) {
    // Writes from end 0 are held back, so the send cannot complete and its deadline of 15 seconds
    // decides.
    pipe->holdWrites(0, true);
    auto sent = spawn(io, s->send(Bytes{1}));
    drive(io);
    // The 15 seconds count from the send: still pending at 14,999,999,999 ns, timed out one
    // nanosecond later.
    clock->advance(15 * second - 1);
    drive(io);
    EXPECT_FALSE(sent->done);
    clock->advance(1);
    drive(io);
    EXPECT_EQ(wireCode(sent->error), VoiceWireError::Code::timedOut);
    EXPECT_TRUE(pipe->closed_);
}

TEST_F(OpenTunnels, AFrameOutOfRangeFailsTheSendAndClosesTheTunnel) {
    // The sizes just outside the range at either end: an empty frame and one byte over the
    // maximum.
    for (const std::size_t size : {std::size_t{0}, VoiceWireIO::maxMessage + 1}) {
        SCOPED_TRACE(size);
        // The refused send closes the tunnel and its pipe, so each size gets a new pipe, and SetUp
        // opens a new pair of tunnels over it.
        pipe = Pipe::make();
        SetUp();
        auto sent = spawn(io, c->send(Bytes(size, 1)));
        drive(io);
        EXPECT_EQ(wireCode(sent->error), VoiceWireError::Code::invalidFrame);
        EXPECT_TRUE(pipe->closed_);
    }
}

}  // namespace
}  // namespace qel
