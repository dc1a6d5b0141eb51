/*
 * Has both ends of a connection prove their identity by signing the same transcript of nonces,
 * certificates, post-quantum keys and the local finished value. Three frames cross: the server's
 * hello, the client's identity and the server's authenticated. The client signs first, and the
 * server sends its own signatures only after checking the client's. Both run overloads pass their
 * channel to one template, which needs just send and read from it, and the verified peer is the
 * result.
 */
#include "QELClassicAccount/Lan/LanLink.h"

#include "QELWire/Binary.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace qel::LanHandshake {

namespace {

// The nested pairs passed in become a JSON object because each starts with a string. dump writes
// it compactly with the keys sorted, so the order at the call is not the order sent.
Bytes written(const nlohmann::json& value) {
    const std::string text = value.dump();
    return Bytes(text.begin(), text.end());
}

}  // namespace

// io and local are held by the coroutine itself, but identity is only a reference used after
// suspension, so the caller must keep it alive until the coroutine ends.
template <class IO>
asio::awaitable<VoiceProofPeer> runOn(std::shared_ptr<IO> io, VoiceTLSInfo local, const LanIdentity& identity,
                                      bool server) {
    if (server) {
        auto sayHello = io->send(written({{"type", "hello"},
                                          {"version", 3},
                                          {"challenge", Hex::encode(local.nonce)},
                                          {"pq_public", Base64::encode(local.pq)}}));
        co_await std::move(sayHello);
        auto reading = io->read();
        const Bytes data = co_await std::move(reading);
        const VoiceProofFrame frame(data, "identity", true);
        // The server takes the client's certificate from this frame, whereas the client takes the
        // server's from local.peerCert.
        const Bytes certificate = frame.binary("certificate", 1, VoiceTranscript::maxCert);
        const Bytes pq = frame.binary("pq_public", VoiceTranscript::pqLength, VoiceTranscript::pqLength);
        (void)frame.features();
        VoiceProofPeer peer(certificate, pq);
        const Bytes nonce = frame.nonce("nonce");
        const Bytes ec = frame.binary("signature", 8, 72);
        const Bytes pqSignature = frame.binary("pq_signature", 4627, 4627);
        // Fields are filled by role, not by side: the server's own nonce goes into serverNonce
        // here, and the client puts the received challenge there. Swapping a pair on one side
        // would give the two ends different transcripts and make the signatures fail.
        VoiceTranscript transcript;
        transcript.serverNonce = local.nonce;
        transcript.clientNonce = nonce;
        transcript.serverCert = local.ownCert;
        transcript.clientCert = certificate;
        transcript.serverPQ = local.pq;
        transcript.clientPQ = pq;
        transcript.finished = local.finished;
        // The flag names the signer. The client signs with false, so its signatures are checked
        // against material(false); the server's use true in both places.
        peer.verify(transcript.material(false), ec, pqSignature);
        const VoiceProofSignatures own = identity.sign(transcript, true);
        auto answering = io->send(written({{"type", "authenticated"},
                                           {"signature", Base64::encode(own.ec)},
                                           {"pq_signature", Base64::encode(own.pq)}}));
        co_await std::move(answering);
        co_return peer;
    }
    // The client must read first, because its signature covers the challenge and key that the
    // hello carries.
    auto reading = io->read();
    const Bytes data = co_await std::move(reading);
    const VoiceProofFrame hello(data, "hello", true);
    const Bytes pq = hello.binary("pq_public", VoiceTranscript::pqLength, VoiceTranscript::pqLength);
    (void)hello.features();
    VoiceProofPeer peer(local.peerCert, pq);
    const Bytes challenge = hello.nonce("challenge");
    VoiceTranscript transcript;
    transcript.serverNonce = challenge;
    transcript.clientNonce = local.nonce;
    transcript.serverCert = local.peerCert;
    transcript.clientCert = local.ownCert;
    transcript.serverPQ = pq;
    transcript.clientPQ = local.pq;
    transcript.finished = local.finished;
    // The client signs before the server has proved anything; that proof comes with the answer
    // read below.
    const VoiceProofSignatures own = identity.sign(transcript, false);
    auto sending = io->send(written({{"type", "identity"},
                                     {"version", 3},
                                     {"nonce", Hex::encode(local.nonce)},
                                     {"pq_public", Base64::encode(local.pq)},
                                     {"certificate", Base64::encode(local.ownCert)},
                                     {"signature", Base64::encode(own.ec)},
                                     {"pq_signature", Base64::encode(own.pq)}}));
    co_await std::move(sending);
    auto second = io->read();
    const Bytes answer = co_await std::move(second);
    const VoiceProofFrame authenticated(answer, "authenticated", false);
    const Bytes ec = authenticated.binary("signature", 8, 72);
    const Bytes pqSignature = authenticated.binary("pq_signature", 4627, 4627);
    // Uses the transcript built before signing, so the server's answer must cover this exchange's
    // nonces and keys. The peer is returned only after this check.
    peer.verify(transcript.material(true), ec, pqSignature);
    co_return peer;
}

// The awaitable is lazy, so nothing is sent or read until the caller awaits it. The shared pointer
// moves into the inner coroutine and keeps the channel alive across its suspensions.
asio::awaitable<VoiceProofPeer> run(std::shared_ptr<LanWire> io, VoiceTLSInfo local, const LanIdentity& identity,
                                    bool server) {
    auto running = runOn(std::move(io), std::move(local), identity, server);
    co_return co_await std::move(running);
}

// Follows the same exchange over the other channel type; a further type would need its own
// overload beside these.
asio::awaitable<VoiceProofPeer> run(std::shared_ptr<VoiceWireIO> io, VoiceTLSInfo local, const LanIdentity& identity,
                                    bool server) {
    auto running = runOn(std::move(io), std::move(local), identity, server);
    co_return co_await std::move(running);
}

}  // namespace qel::LanHandshake
