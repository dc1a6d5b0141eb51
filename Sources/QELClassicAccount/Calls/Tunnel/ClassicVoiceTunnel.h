#pragma once

#include "QELActor/ChannelClock.h"
#include "QELBundleVerifier/BundleVerifier.h"
#include "QELChatStore/ChatStoreValues.h"
#include "QELChannel/Transport.h"
#include "QELClassicAccount/Calls/Proof/VoiceProofExchange.h"
#include "QELClassicAccount/Calls/Tunnel/ClassicVoiceLine.h"
#include "QELClassicAccount/Calls/Wire/VoiceTLSCore.h"
#include "QELClassicAccount/Calls/Wire/VoiceWireIO.h"
#include "QELWire/Bytes.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace qel {

class ClassicAccount;

// Whether a line was closed; once set it stays set.
class VoiceLineLifetime {
public:
    void close() {
        std::lock_guard guard(lock_);
        closed_ = true;
    }
    bool closed() const {
        std::lock_guard guard(lock_);
        return closed_;
    }

private:
    mutable std::mutex lock_;
    bool closed_ = false;
};

// The end-to-end line between the two phones of a call: TLS 1.3 over the
// paired relay stream, the proof that each side is the expected contact,
// the two feature lists, and then frames both ways until it is closed.
class ClassicVoiceTunnel : public ClassicVoiceLine {
public:
    static constexpr std::uint64_t openingNanoseconds = 40'000'000'000ULL;
    static constexpr std::uint64_t stepNanoseconds = 15'000'000'000ULL;

    // Opens the tunnel for `session` of `account` over the paired stream,
    // with this side's TLS role, the peer's verified bundle and this side's
    // features. Every failure closes the transport and is rethrown.
    static asio::awaitable<std::shared_ptr<ClassicVoiceTunnel>> open(
        asio::any_io_executor executor, std::shared_ptr<ChannelTransport> transport,
        std::shared_ptr<ClassicAccount> account, UUID session, bool server, VerifiedBundle expected,
        std::vector<std::string> features, std::shared_ptr<ChannelClock> clock);

    // The opening on a prepared core, with the owner's check and signer.
    static asio::awaitable<std::shared_ptr<ClassicVoiceTunnel>> establish(
        asio::any_io_executor executor, std::shared_ptr<ChannelTransport> transport,
        std::shared_ptr<VoiceTLSCore> core, bool server, VerifiedBundle expected, std::vector<std::string> features,
        VoiceWireIO::Authorize authorize, VoiceProofExchange::Signer signer, std::shared_ptr<ChannelClock> clock);

    ClassicVoiceTunnel(std::set<std::string> peerFeatures, std::shared_ptr<VoiceWireIO> io,
                       std::shared_ptr<ChannelTransport> transport, std::shared_ptr<VoiceLineLifetime> lifetime,
                       std::shared_ptr<ChannelClock> clock);
    ~ClassicVoiceTunnel() override;

    asio::awaitable<Bytes> read() override;
    // Within 15 s, else timedOut; any failure closes the tunnel.
    asio::awaitable<void> send(Bytes data) override;
    void close() override;
    const std::set<std::string>& peerFeatures() const override { return peerFeatures_; }

private:
    void tearDown();

    const std::set<std::string> peerFeatures_;
    const std::shared_ptr<VoiceWireIO> io_;
    const std::shared_ptr<ChannelTransport> transport_;
    const std::shared_ptr<VoiceLineLifetime> lifetime_;
    const std::shared_ptr<ChannelClock> clock_;
};

}  // namespace qel
