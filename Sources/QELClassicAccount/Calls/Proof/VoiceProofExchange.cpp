/*
 * Runs a three-message proof: the server's hello, the client's identity with its signatures, and
 * the server's authenticated answer. Both sides build the same transcript from the two nonces,
 * certificates and post-quantum keys plus the TLS finished value, then sign and verify it for
 * their roles. The peer's features are returned only after verify() and expect() have both passed.
 */
#include "QELClassicAccount/Calls/Proof/VoiceProofExchange.h"

#include "QELClassicAccount/Calls/Proof/VoiceProofFrame.h"

#include <utility>

namespace qel {

VoiceProofExchange::VoiceProofExchange(std::shared_ptr<VoiceWireIO> io, VoiceTLSInfo local,
                                       std::vector<std::string> features, Signer signer)
    : io_(std::move(io)), local_(std::move(local)), features_(std::move(features)), signer_(std::move(signer)) {}

// `expected` is taken by value so that it lives in this coroutine's frame; the two helpers hold
// only a reference to it while they are suspended.
asio::awaitable<std::set<std::string>> VoiceProofExchange::prove(bool server, VerifiedBundle expected) {
    if (server) {
        auto op = proveAsServer(expected);
        co_return co_await std::move(op);
    }
    auto op = proveAsClient(expected);
    co_return co_await std::move(op);
}

asio::awaitable<std::set<std::string>> VoiceProofExchange::proveAsServer(const VerifiedBundle& expected) {
    auto sayHello = io_->send(VoiceProofFrames::hello(local_.nonce, features_, local_.pq));
    co_await std::move(sayHello);
    auto reading = io_->read();
    const Bytes data = co_await std::move(reading);
    const VoiceProofFrame frame(data, "identity", true);
    // The server takes the client's certificate from this frame, while the client uses the one in
    // its TLS information.
    const Bytes certificate = frame.binary("certificate", 1, VoiceTranscript::maxCert);
    const Bytes pq = frame.binary("pq_public", VoiceTranscript::pqLength, VoiceTranscript::pqLength);
    const VoiceProofPeer peer(certificate, pq);
    std::set<std::string> features = frame.features();
    const Bytes nonce = frame.nonce("nonce");
    const Bytes ec = frame.binary("signature", 8, 72);
    const Bytes pqSignature = frame.binary("pq_signature", 4627, 4627);

    // Fields are filled by role, not by own and peer. If one side swapped a pair, the two
    // materials would differ and the signatures would not verify.
    VoiceTranscript transcript;
    transcript.serverNonce = local_.nonce;
    transcript.clientNonce = nonce;
    transcript.serverCert = local_.ownCert;
    transcript.clientCert = certificate;
    transcript.serverPQ = local_.pq;
    transcript.clientPQ = pq;
    transcript.finished = local_.finished;
    // The flag names the signer's role, so false selects the client's material. This comes before
    // the signer is called, so the server signs nothing for a client whose proof fails.
    peer.verify(transcript.material(false), ec, pqSignature);

    auto signing = signer_(transcript);
    const VoiceProofSignatures own = co_await std::move(signing);
    auto answering = io_->send(VoiceProofFrames::authenticated(own));
    co_await std::move(answering);
    // Verification shows that the peer holds its keys; this separate step compares them with the
    // expected contact's.
    peer.expect(expected);
    co_return features;
}

asio::awaitable<std::set<std::string>> VoiceProofExchange::proveAsClient(const VerifiedBundle& expected) {
    auto reading = io_->read();
    const Bytes data = co_await std::move(reading);
    const VoiceProofFrame hello(data, "hello", true);
    const Bytes pq = hello.binary("pq_public", VoiceTranscript::pqLength, VoiceTranscript::pqLength);
    const VoiceProofPeer peer(local_.peerCert, pq);
    std::set<std::string> features = hello.features();
    const Bytes challenge = hello.nonce("challenge");

    VoiceTranscript transcript;
    // The challenge from the hello is the server's nonce, so the signature below is bound to this
    // exchange and cannot be replayed in another.
    transcript.serverNonce = challenge;
    transcript.clientNonce = local_.nonce;
    transcript.serverCert = local_.peerCert;
    transcript.clientCert = local_.ownCert;
    transcript.serverPQ = pq;
    transcript.clientPQ = local_.pq;
    transcript.finished = local_.finished;

    // The client signs first: its identity frame carries the proof the server needs before it
    // answers.
    auto signing = signer_(transcript);
    const VoiceProofSignatures own = co_await std::move(signing);
    auto sending =
        io_->send(VoiceProofFrames::identity(features_, local_.nonce, local_.pq, local_.ownCert, own));
    co_await std::move(sending);

    auto second = io_->read();
    const Bytes answer = co_await std::move(second);
    const VoiceProofFrame authenticated(answer, "authenticated", false);
    const Bytes ec = authenticated.binary("signature", 8, 72);
    const Bytes pqSignature = authenticated.binary("pq_signature", 4627, 4627);
    // True selects the server's material over the same transcript, so the client's own signatures
    // sent back would not pass as the server's.
    peer.verify(transcript.material(true), ec, pqSignature);
    peer.expect(expected);
    co_return features;
}

}  // namespace qel
