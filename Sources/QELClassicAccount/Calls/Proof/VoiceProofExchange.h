#pragma once

#include "QELBundleVerifier/BundleVerifier.h"
#include "QELClassicAccount/Calls/Proof/VoiceTranscript.h"
#include "QELClassicAccount/Calls/Wire/VoiceTLSCore.h"
#include "QELClassicAccount/Calls/Wire/VoiceWireIO.h"

#include <asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace qel {

// The proof exchange after the tunnel's TLS handshake: each side proves it
// holds its persona key over a transcript of this very session, checks that
// the peer's key is the expected contact's, and the two feature lists cross.
class VoiceProofExchange {
public:
    // Turns a transcript into this side's signatures over its own role.
    using Signer = std::function<asio::awaitable<VoiceProofSignatures>(VoiceTranscript)>;

    VoiceProofExchange(std::shared_ptr<VoiceWireIO> io, VoiceTLSInfo local, std::vector<std::string> features,
                       Signer signer);

    // Runs the exchange for this side's TLS role; gives the peer's features.
    asio::awaitable<std::set<std::string>> prove(bool server, VerifiedBundle expected);

private:
    asio::awaitable<std::set<std::string>> proveAsServer(const VerifiedBundle& expected);
    asio::awaitable<std::set<std::string>> proveAsClient(const VerifiedBundle& expected);

    std::shared_ptr<VoiceWireIO> io_;
    VoiceTLSInfo local_;
    std::vector<std::string> features_;
    Signer signer_;
};

}  // namespace qel
