// The proof exchange after the tunnel's TLS handshake, against a peer the
// test plays by hand over a real TLS session: every way the peer's frames,
// proof or stream can be wrong is refused with its own error, on the side
// that reads it.

#include "../Wire/WireTestSupport.h"

#include "QELAccountHello/GreetingError.h"
#include "QELClassicAccount/Calls/Identity/VoiceVaultIdentity.h"
#include "QELClassicAccount/Calls/Proof/VoiceProofExchange.h"
#include "QELClassicAccount/Calls/Proof/VoiceProofFrame.h"
#include "QELClassicAccount/Calls/Wire/VoiceWireError.h"
#include "QELClassicAccount/Calls/Wire/VoiceWireIO.h"
#include "QELWire/Binary.h"
#include "QELWire/WireError.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <functional>
#include <string>

namespace qel {
namespace {

using testing::Pipe;
using testing::TestPersona;
using testing::drive;
using testing::spawn;

const TestPersona& subjectPersona() {
    static const TestPersona p = TestPersona::fresh("subject");
    return p;
}
// Built once and then shared, so the vault the peer signs with and the bundle the subject checks
// it against belong to the same persona.
const TestPersona& peerPersona() {
    static const TestPersona p = TestPersona::fresh("peer");
    return p;
}

// Wraps the synchronous signing in the awaitable form the exchange expects of its signer. The
// parameters are taken by value so that they live in the coroutine's own frame.
asio::awaitable<VoiceProofSignatures> signAs(Bytes vault, VoiceTranscript transcript, bool server) {
    co_return VoiceVaultIdentity::sign(vault, transcript, server);
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Writes two lower-case digits per byte, high half first, so 0x3f becomes "3f" and a nonce of 32
// bytes gives 64 digits.
std::string hex(ByteView bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// The name of the refusal an exchange ended with.
std::string refusal(const std::exception_ptr& error) {
    // The names returned here are the ones the case tables list as expected, with "none" standing
    // for success.
    if (!error) return "none";
    try {
        std::rethrow_exception(error);
    } catch (const VoiceWireError& e) {
        switch (e.code()) {
        case VoiceWireError::Code::invalidFrame: return "invalidFrame";
        case VoiceWireError::Code::identity: return "identity";
        case VoiceWireError::Code::tls: return "tls";
        case VoiceWireError::Code::closed: return "closed";
        // No table entry expects this name, so a code that isn't listed fails the test instead of
        // passing for another.
        default: return "another wire error";
        }
    } catch (const GreetingError&) {
        return "invalidJSON";
    } catch (const WireError& e) {
        // The reason is kept in the name, as in "WireError signature", so a wire error with a
        // different reason doesn't match.
        return "WireError " + e.reject();
    } catch (...) {
    }
    return "another error";
}

// What the hand-played peer knows once its TLS handshake is done.
struct PeerView {
    VoiceTLSInfo info;
    Bytes vault;
};

// The transcript the peer would sign, from its view and the subject's frame.
VoiceTranscript transcriptOf(const PeerView& peer, bool peerIsServer, const VoiceProofFrame& subjectFrame,
                             ByteView subjectCert) {
    // The fields are filled by TLS role and not by who holds the value, because both sides have to
    // arrive at the same transcript for a signature to verify.
    VoiceTranscript t;
    if (peerIsServer) {
        t.serverNonce = peer.info.nonce;
        t.clientNonce = subjectFrame.nonce("nonce");
        t.serverCert = peer.info.ownCert;
        // A server peer takes this from the certificate the subject sent in its "identity" frame,
        // which the caller reads out and passes in.
        t.clientCert = Bytes(subjectCert.begin(), subjectCert.end());
        t.serverPQ = peer.info.pq;
        // Lower and upper bound are equal, so a key of any length but 2592 bytes is refused.
        t.clientPQ = subjectFrame.binary("pq_public", 2592, 2592);
    } else {
        // The server's nonce travels as "challenge" in its "hello", while the client's is called
        // "nonce" in its "identity".
        t.serverNonce = subjectFrame.nonce("challenge");
        t.clientNonce = peer.info.nonce;
        // Here the subject's certificate comes from the handshake, so the subjectCert argument
        // goes unused and callers may pass it empty.
        t.serverCert = peer.info.peerCert;
        t.clientCert = peer.info.ownCert;
        t.serverPQ = subjectFrame.binary("pq_public", 2592, 2592);
        t.clientPQ = peer.info.pq;
    }
    // Ties the signatures to this one TLS session; signedElsewhere alters just this field.
    t.finished = peer.info.finished;
    return t;
}

// The peer's signatures over a transcript of another session.
VoiceProofSignatures signedElsewhere(const PeerView& peer, VoiceTranscript t, bool peerIsServer) {
    // Flips the lowest bit of the first byte, for example 0x10 to 0x11. The transcript is a copy,
    // so the caller's stays intact, and the signatures are well formed but belong to a session
    // that never took place. The field must not be empty.
    t.finished[0] ^= 0x01;
    return VoiceVaultIdentity::sign(peer.vault, t, peerIsServer);
}

// The peer's part: given its view and the subject's latest frame (none
// before a server's first step), the frames it sends next; the script ends
// the exchange by closing the stream when it returns none.
using Script = std::function<std::optional<std::vector<Bytes>>(const PeerView&, int step, const Bytes& received)>;

// The name also becomes part of the test's name, where GoogleTest accepts only letters, digits and
// underscores. The expected text is compared with what refusal returns.
struct ExchangeCase {
    const char* name;
    bool subjectIsServer;
    Script script;
    const char* expected;
};

// A valid "hello" of a peer acting as the TLS server.
Bytes goodHello(const PeerView& peer) { return VoiceProofFrames::hello(peer.info.nonce, {"call-audio-1"}, peer.info.pq); }

// Builds the JSON by hand so that a case can break one member at a time. The extra text has to
// bring its own leading comma. A case that wants a different version passes false and puts its own
// member in the extra text; otherwise the frame would carry two.
std::string helloWith(const PeerView& peer, const std::string& extra, bool version = true) {
    std::string out = R"({"type":"hello","challenge":")" + hex(peer.info.nonce) + R"(","pq_public":")" +
                      Base64::encode(peer.info.pq) + "\"";
    if (version) out += R"(,"version":3)";
    return out + extra + "}";
}

// A valid "identity" of a peer acting as the TLS client answering `hello`,
// or one signed over another session's transcript, or one naming another
// certificate.
Bytes identityFrom(const PeerView& peer, const Bytes& hello, bool elsewhere, std::optional<Bytes> certificate = {}) {
    // The server's "hello" supplies the challenge and the key that the client's signatures must
    // cover.
    const VoiceProofFrame frame(hello, "hello", true);
    const VoiceTranscript t = transcriptOf(peer, false, frame, {});
    const VoiceProofSignatures signatures =
        elsewhere ? signedElsewhere(peer, t, false) : VoiceVaultIdentity::sign(peer.vault, t, false);
    // A substituted certificate goes into the frame alone. The signatures still cover the one used
    // in the handshake.
    return VoiceProofFrames::identity({"call-audio-1"}, peer.info.nonce, peer.info.pq,
                                      certificate.value_or(peer.info.ownCert), signatures);
}

// The subject is the TLS client: the peer opens with its "hello", then
// answers the subject's "identity".
std::vector<ExchangeCase> clientCases() {
    // For faults in the first frame: the peer sends it and has nothing further to say. Should the
    // subject accept the frame and go on to its "identity", the peer would close the stream, and
    // the result would no longer be the expected refusal.
    auto hello = [](std::function<Bytes(const PeerView&)> make) -> Script {
        return [make](const PeerView& peer, int step, const Bytes&) -> std::optional<std::vector<Bytes>> {
            if (step == 0) return std::vector<Bytes>{make(peer)};
            return std::nullopt;
        };
    };
    // For faults in the second frame: a valid "hello" brings the subject to its "identity", which
    // the builder then receives in order to sign over it.
    auto answer = [](std::function<Bytes(const PeerView&, const Bytes& identity)> make) -> Script {
        return [make](const PeerView& peer, int step, const Bytes& received) -> std::optional<std::vector<Bytes>> {
            if (step == 0) return std::vector<Bytes>{goodHello(peer)};
            if (step == 1) return std::vector<Bytes>{make(peer, received)};
            return std::nullopt;
        };
    };
    return {
        {"hello_over_the_frame_limit", false,
         hello([](const PeerView& p) { return text(helloWith(p, R"(,"pad":")" + std::string(49152, 'a') + "\"")); }),
         "invalidFrame"},
        {"hello_not_json", false, hello([](const PeerView&) { return text("hello"); }), "invalidJSON"},
        {"hello_of_another_type", false,
         hello([](const PeerView& p) {
             // The type is the first member, so the first match is its value and nothing else in
             // the frame changes.
             std::string t = helloWith(p, "");
             t.replace(t.find("hello"), 5, "trust");
             return text(t);
         }),
         "invalidFrame"},
        {"hello_version_as_text", false,
         hello([](const PeerView& p) { return text(helloWith(p, R"(,"version":"3")", false)); }), "invalidFrame"},
        {"hello_without_version", false, hello([](const PeerView& p) { return text(helloWith(p, "", false)); }),
         "invalidFrame"},
        {"hello_without_pq_public", false,
         hello([](const PeerView& p) {
             // Written out in full because helloWith always includes the key.
             return text(R"({"type":"hello","version":3,"challenge":")" + hex(p.info.nonce) + "\"}");
         }),
         "invalidFrame"},
        {"hello_short_pq_public", false,
         hello([](const PeerView& p) {
             // Drops the last byte before encoding, so the text is still valid Base64 and only the
             // decoded length is wrong.
             return text(R"({"type":"hello","version":3,"challenge":")" + hex(p.info.nonce) + R"(","pq_public":")" +
                         Base64::encode(Bytes(p.info.pq.begin(), p.info.pq.end() - 1)) + "\"}");
         }),
         "invalidFrame"},
        {"hello_challenge_of_63_digits", false,
         hello([](const PeerView& p) {
             // Leaves out the first of the 64 digits.
             return text(R"({"type":"hello","version":3,"challenge":")" + hex(p.info.nonce).substr(1) +
                         R"(","pq_public":")" + Base64::encode(p.info.pq) + "\"}");
         }),
         "invalidFrame"},
        {"hello_with_17_features", false,
         hello([](const PeerView& p) {
             // Lists "f0" to "f16", with a comma before each name but the first. The names differ,
             // so duplicates can't bring the count below 17.
             std::string list = R"(,"features":[)";
             for (int i = 0; i < 17; ++i) list += (i ? ",\"f" : "\"f") + std::to_string(i) + "\"";
             return text(helloWith(p, list + "]"));
         }),
         "invalidFrame"},
        {"stream_ends_after_hello", false,
         [](const PeerView& peer, int step, const Bytes&) -> std::optional<std::vector<Bytes>> {
             // The peer reads the subject's "identity" before step 1, so the stream closes while
             // the subject is waiting for the answer to it.
             if (step == 0) return std::vector<Bytes>{goodHello(peer)};
             return std::nullopt;
         },
         "closed"},
        {"authenticated_without_pq_signature", false,
         answer([](const PeerView& p, const Bytes& identity) {
             // The classical signature below is made over the right transcript and in the right
             // role, so the missing second signature is the only fault.
             const VoiceProofFrame frame(identity, "identity", true);
             const VoiceTranscript t = transcriptOf(p, true, frame, frame.binary("certificate", 1, 16384));
             const auto s = VoiceVaultIdentity::sign(p.vault, t, true);
             return text(R"({"type":"authenticated","signature":")" + Base64::encode(s.ec) + "\"}");
         }),
         "invalidFrame"},
        {"server_proof_over_another_session", false,
         answer([](const PeerView& p, const Bytes& identity) {
             const VoiceProofFrame frame(identity, "identity", true);
             const VoiceTranscript t = transcriptOf(p, true, frame, frame.binary("certificate", 1, 16384));
             // The frame has the right shape and both signatures, so the refusal has to come from
             // checking them against the subject's own transcript.
             return VoiceProofFrames::authenticated(signedElsewhere(p, t, true));
         }),
         "WireError signature"},
        {"server_proof_for_the_client_role", false,
         answer([](const PeerView& p, const Bytes& identity) {
             const VoiceProofFrame frame(identity, "identity", true);
             const VoiceTranscript t = transcriptOf(p, true, frame, frame.binary("certificate", 1, 16384));
             // The transcript is the right one, but false signs it as the client. The role is part
             // of what is verified, so a proof made for one side can't serve for the other.
             return VoiceProofFrames::authenticated(VoiceVaultIdentity::sign(p.vault, t, false));
         }),
         "WireError signature"},
    };
}

// The subject is the TLS server: it opens with its "hello"; the peer
// answers with an "identity".
std::vector<ExchangeCase> serverCases() {
    // The subject speaks first here, so its "hello" has already been received at step 0, unlike in
    // the client cases, where step 0 has no frame yet.
    auto identity = [](std::function<Bytes(const PeerView&, const Bytes& hello)> make) -> Script {
        return [make](const PeerView& peer, int step, const Bytes& received) -> std::optional<std::vector<Bytes>> {
            if (step == 0) return std::vector<Bytes>{make(peer, received)};
            return std::nullopt;
        };
    };
    return {
        {"identity_of_a_certificate_without_a_p256_key", true,
         identity([](const PeerView& p, const Bytes& hello) { return identityFrom(p, hello, false, Bytes(300, 0x30)); }),
         "identity"},
        {"client_proof_over_another_session", true,
         identity([](const PeerView& p, const Bytes& hello) { return identityFrom(p, hello, true); }),
         "WireError signature"},
        {"identity_without_version", true,
         identity([](const PeerView& p, const Bytes& hello) {
             const Bytes good = identityFrom(p, hello, false);
             std::string t(good.begin(), good.end());
             // The member and its comma, wherever the writer put it.
             for (const std::string member : {R"(,"version":3)", R"("version":3,)"}) {
                 // One comma has to go along with the member, or the text would stop being JSON
                 // and fail with another error. The first form fits {"a":1,"version":3}, the
                 // second {"version":3,"a":1}, and both leave {"a":1}.
                 const auto at = t.find(member);
                 if (at != std::string::npos) {
                     t.erase(at, member.size());
                     break;
                 }
             }
             return text(t);
         }),
         "invalidFrame"},
        {"trust_in_place_of_identity", true,
         identity([](const PeerView&, const Bytes&) { return VoiceProofFrames::trust(); }), "invalidFrame"},
        {"stream_ends_before_identity", true,
         [](const PeerView&, int, const Bytes&) -> std::optional<std::vector<Bytes>> { return std::nullopt; },
         "closed"},
    };
}

// Adds no state of its own; it lets one test body run over both tables, for the subject as client
// and as server.
class ProofExchangeRefusals : public ::testing::TestWithParam<ExchangeCase> {};

// The peer's side: the handshake, then the script, frame by frame, reading
// one frame of the subject's between its steps.
asio::awaitable<void> playPeer(std::shared_ptr<VoiceWireIO> io, std::shared_ptr<Pipe> pipe, bool server,
                               Bytes vault, Script script) {
    auto shaking = io->handshake(server);
    VoiceTLSInfo info = co_await std::move(shaking);
    // Made once after the handshake and passed unchanged to each step, so all the frames of a
    // script rest on the same session.
    const PeerView view{std::move(info), std::move(vault)};
    Bytes received;
    for (int step = 0;; ++step) {
        // The TLS server opens the proof. A server peer therefore skips the read at step 0 and
        // goes send, read, send, while a client peer goes read, send, read.
        if (step > 0 || !server) {
            auto reading = io->read();
            received = co_await std::move(reading);
        }
        auto next = script(view, step, received);
        // Only nullopt ends the script. An empty list would send nothing and go on to read the
        // subject's next frame.
        if (!next) break;
        for (Bytes& frame : *next) {
            auto sending = io->send(std::move(frame));
            co_await std::move(sending);
        }
    }
    // Reached once the script has ended. A subject still waiting for a frame then sees the end of
    // the stream, which the "closed" cases rely on.
    pipe->closeAll();
}

TEST_P(ProofExchangeRefusals, AreRefusedWithTheirOwnError) {
    const ExchangeCase& c = GetParam();
    asio::io_context io;
    auto pipe = Pipe::make();
    const bool peerIsServer = !c.subjectIsServer;
    // End 0 of the pipe goes to the TLS server and end 1 to the client, whichever of the two is
    // the subject.
    auto subject = VoiceWireIO::make(io.get_executor(), VoiceVaultIdentity::make(subjectPersona().vault, c.subjectIsServer),
                                     pipe->end(c.subjectIsServer ? 0 : 1), {});
    auto peer = VoiceWireIO::make(io.get_executor(), VoiceVaultIdentity::make(peerPersona().vault, peerIsServer),
                                  pipe->end(peerIsServer ? 0 : 1), {});
    const Bytes vault = subjectPersona().vault;
    // The coroutine reaches its captures through this closure, so the closure must stay alive
    // until the coroutine is done. Being a local of the test, it outlasts both calls of drive; a
    // temporary called in place would not.
    auto proving = [subject, server = c.subjectIsServer, vault]() -> asio::awaitable<std::set<std::string>> {
        auto shaking = subject->handshake(server);
        VoiceTLSInfo info = co_await std::move(shaking);
        // The signer gets the transcript the exchange puts together itself, so the subject signs
        // what it saw and not what the peer claims.
        VoiceProofExchange exchange(subject, std::move(info), {"call-audio-1"},
                                    [vault, server](VoiceTranscript t) { return signAs(vault, std::move(t), server); });
        // The bundle is what the peer's signatures are checked against. It matches the vault given
        // to playPeer, so a signature error comes from what was signed and not from a wrong key.
        auto running = exchange.prove(server, peerPersona().bundle);
        co_return co_await std::move(running);
    };
    auto outcome = spawn(io, proving());
    // Both sides are started before the context is driven, as each waits for frames from the
    // other.
    auto played = spawn(io, playPeer(peer, pipe, peerIsServer, peerPersona().vault, c.script));
    drive(io);
    ASSERT_TRUE(outcome->done) << "the exchange is still waiting";
    // Only the subject's outcome is judged. The peer may be left reading a frame that a subject
    // which has refused will not send.
    EXPECT_EQ(refusal(outcome->error), c.expected);
    // Ends such a pending read, and the second drive lets the peer's coroutine finish while the
    // context and the pipe still exist.
    pipe->closeAll();
    drive(io);
}

// The generator puts the case's name in place of an index, so a failure reads as hello_not_json
// and not as a number.
INSTANTIATE_TEST_SUITE_P(AsClient, ProofExchangeRefusals, ::testing::ValuesIn(clientCases()),
                         [](const ::testing::TestParamInfo<ExchangeCase>& named) { return std::string(named.param.name); });
INSTANTIATE_TEST_SUITE_P(AsServer, ProofExchangeRefusals, ::testing::ValuesIn(serverCases()),
                         [](const ::testing::TestParamInfo<ExchangeCase>& named) { return std::string(named.param.name); });

// The same hand-played peer, behaving: the exchange succeeds on both roles,
// so each refusal above comes from its one fault.
TEST(ProofExchange, TheHandPlayedPeerIsAcceptedWhenItBehaves) {
    const std::vector<ExchangeCase> good = {
        {"as_client", false,
         [](const PeerView& peer, int step, const Bytes& received) -> std::optional<std::vector<Bytes>> {
             if (step == 0) return std::vector<Bytes>{goodHello(peer)};
             if (step == 1) {
                 // Takes the same path as the server proof cases above, but with the unaltered
                 // transcript and the server role, which makes it the control for both.
                 const VoiceProofFrame frame(received, "identity", true);
                 const VoiceTranscript t = transcriptOf(peer, true, frame, frame.binary("certificate", 1, 16384));
                 return std::vector<Bytes>{VoiceProofFrames::authenticated(VoiceVaultIdentity::sign(peer.vault, t, true))};
             }
             return std::nullopt;
         },
         "none"},
        {"as_server", true,
         [](const PeerView& peer, int step, const Bytes& received) -> std::optional<std::vector<Bytes>> {
             // Neither fault is switched on: the transcript is of this session and the certificate
             // is the peer's own.
             if (step == 0) return std::vector<Bytes>{identityFrom(peer, received, false)};
             return std::nullopt;
         },
         "none"},
    };
    // Each role gets a context and a pipe of its own, so nothing left from the first run can reach
    // the second.
    for (const ExchangeCase& c : good) {
        SCOPED_TRACE(c.name);
        asio::io_context io;
        auto pipe = Pipe::make();
        const bool peerIsServer = !c.subjectIsServer;
        auto subject = VoiceWireIO::make(io.get_executor(),
                                         VoiceVaultIdentity::make(subjectPersona().vault, c.subjectIsServer),
                                         pipe->end(c.subjectIsServer ? 0 : 1), {});
        auto peer = VoiceWireIO::make(io.get_executor(), VoiceVaultIdentity::make(peerPersona().vault, peerIsServer),
                                      pipe->end(peerIsServer ? 0 : 1), {});
        const Bytes vault = subjectPersona().vault;
        auto proving = [subject, server = c.subjectIsServer, vault]() -> asio::awaitable<std::set<std::string>> {
            auto shaking = subject->handshake(server);
            VoiceTLSInfo info = co_await std::move(shaking);
            VoiceProofExchange exchange(subject, std::move(info), {"call-audio-1"},
                                        [vault, server](VoiceTranscript t) { return signAs(vault, std::move(t), server); });
            auto running = exchange.prove(server, peerPersona().bundle);
            co_return co_await std::move(running);
        };
        auto outcome = spawn(io, proving());
        auto played = spawn(io, playPeer(peer, pipe, peerIsServer, peerPersona().vault, c.script));
        drive(io);
        ASSERT_TRUE(outcome->done);
        EXPECT_EQ(refusal(outcome->error), "none");
        ASSERT_TRUE(outcome->value);
        // Both sides named this one feature, and prove returns it as the result.
        EXPECT_EQ(*outcome->value, std::set<std::string>{"call-audio-1"});
        // The script asks for another frame after the last one it sent, so the peer may still be
        // reading when the subject is done.
        pipe->closeAll();
        drive(io);
    }
}

}  // namespace
}  // namespace qel
