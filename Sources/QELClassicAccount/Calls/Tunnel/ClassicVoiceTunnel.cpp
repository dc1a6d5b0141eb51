/*
 * Builds the encrypted line between two phones, then carries frames over it. The opening enters
 * the account's vault for a TLS core and a borrow, then runs in fixed order: handshake, proof
 * exchange, sending a trust frame, reading the peer's. A tunnel object is made after all of them
 * succeed. Its lifetime flag is shared with the wire's check, so closing the line makes later
 * checks fail; a failed read or send closes both directions.
 */
#include "QELClassicAccount/Calls/Tunnel/ClassicVoiceTunnel.h"

#include "QELAccountKeys/VaultSession.h"
#include "QELClassicAccount/Calls/Identity/VoiceVaultIdentity.h"
#include "QELClassicAccount/Calls/Proof/VoiceProofFrame.h"
#include "QELClassicAccount/Calls/Wire/VoiceDeadline.h"
#include "QELClassicAccount/Calls/Wire/VoiceWireError.h"
#include "QELClassicAccount/ClassicAccount.h"

#include <algorithm>
#include <utility>

namespace qel {

namespace {

// This side's proof signatures, inside the account's vault access and only
// while the opening's borrow is still current.
asio::awaitable<VoiceProofSignatures> signInVault(std::weak_ptr<ClassicAccount> weakAccount, UUID session,
                                                  std::shared_ptr<VaultBorrow> borrow, bool server,
                                                  VoiceTranscript transcript) {
    auto owner = weakAccount.lock();
    if (!owner) throw ClassicAccountError(ClassicAccountError::Code::locked);
    auto body = [borrow, server, transcript = std::move(transcript)](ByteView vault,
                                                                      const std::shared_ptr<VaultBorrow>&) {
        // Signing is tied to the borrow taken when the opening began, not to the one this entry
        // hands in. Entering the vault again therefore can't revive an opening whose borrow has
        // ended.
        return borrow->whileCurrent([&] { return VoiceVaultIdentity::sign(vault, transcript, server); });
    };
    auto entering = owner->withVaultAuthorization(session, std::move(body));
    co_return co_await std::move(entering);
}

}  // namespace

asio::awaitable<std::shared_ptr<ClassicVoiceTunnel>> ClassicVoiceTunnel::open(
    asio::any_io_executor executor, std::shared_ptr<ChannelTransport> transport,
    std::shared_ptr<ClassicAccount> account, UUID session, bool server, VerifiedBundle expected,
    std::vector<std::string> features, std::shared_ptr<ChannelClock> clock) {
    struct Made {
        std::shared_ptr<VoiceTLSCore> core;
        std::shared_ptr<VaultBorrow> borrow;
    };
    Made made;
    try {
        auto body = [server](ByteView vault, const std::shared_ptr<VaultBorrow>& borrow) {
            return Made{VoiceVaultIdentity::make(vault, server), borrow};
        };
        auto entering = account->withVaultAuthorization(session, std::move(body));
        made = co_await std::move(entering);
    } catch (...) {
        transport->close();
        throw;
    }
    std::shared_ptr<VaultBorrow> borrow = made.borrow;
    // The body is empty because the call is made for whileCurrent's own check of the borrow.
    VoiceWireIO::Authorize authorize = [borrow] { borrow->whileCurrent([] {}); };
    std::weak_ptr<ClassicAccount> weakAccount = account;
    VoiceProofExchange::Signer signer = [weakAccount, session, borrow, server](VoiceTranscript transcript) {
        return signInVault(weakAccount, session, borrow, server, std::move(transcript));
    };
    try {
        auto establishing = establish(std::move(executor), transport, std::move(made.core), server,
                                      std::move(expected), std::move(features), std::move(authorize),
                                      std::move(signer), std::move(clock));
        co_return co_await std::move(establishing);
    } catch (...) {
        transport->close();
        throw;
    }
}

asio::awaitable<std::shared_ptr<ClassicVoiceTunnel>> ClassicVoiceTunnel::establish(
    asio::any_io_executor executor, std::shared_ptr<ChannelTransport> transport, std::shared_ptr<VoiceTLSCore> core,
    bool server, VerifiedBundle expected, std::vector<std::string> features, VoiceWireIO::Authorize authorize,
    VoiceProofExchange::Signer signer, std::shared_ptr<ChannelClock> clock) {
    auto lifetime = std::make_shared<VoiceLineLifetime>();
    // The closed flag is tested before the owner's check, so a closed line reports closed even if
    // the borrow has ended too.
    VoiceWireIO::Authorize check = [lifetime, authorize] {
        if (lifetime->closed()) throw VoiceWireError(VoiceWireError::Code::closed);
        if (authorize) authorize();
    };
    auto io = VoiceWireIO::make(executor, std::move(core), transport, std::move(check));
    // One absolute deadline covers the whole opening, and the proof and trust steps take the
    // earlier of it and their own 15 s. If the handshake used 30 s, the proof's limit is min(30 +
    // 15, 40), which leaves it 10 s.
    const std::uint64_t overall = clock->now() + openingNanoseconds;
    try {
        if (!validVoiceFeatures(features)) throw VoiceWireError(VoiceWireError::Code::invalidFrame);

        auto shaking = withVoiceDeadline<VoiceTLSInfo>(*clock, overall, transport, [io, server] {
            return io->handshake(server);
        });
        VoiceTLSInfo local = co_await std::move(shaking);

        auto exchange = std::make_shared<VoiceProofExchange>(io, std::move(local), features, std::move(signer));
        auto proving = withVoiceDeadline<std::set<std::string>>(
            *clock, std::min(clock->now() + stepNanoseconds, overall), transport,
            [exchange, server, expected = std::move(expected)]() mutable {
                return exchange->prove(server, std::move(expected));
            });
        std::set<std::string> peerFeatures = co_await std::move(proving);

        // Trust goes out once the peer's proof has passed, and before the wait for the peer's own
        // frame. If both sides read first, each would wait for the other until the deadline.
        auto trusting = withVoiceDeadline<void>(*clock, std::min(clock->now() + stepNanoseconds, overall), transport,
                                                [io] { return io->send(VoiceProofFrames::trust()); });
        co_await std::move(trusting);

        // This wait may use all that is left of the 40 s, not just 15 s, as the peer may still be
        // checking this side's proof.
        auto hearing = withVoiceDeadline<Bytes>(*clock, overall, transport, [io] { return io->read(); });
        const Bytes trust = co_await std::move(hearing);
        // Nothing reads this value later; building it is the test that the frame is a trust frame.
        const VoiceProofFrame confirmed(trust, "trust", false);

        // The borrow may have ended during the last wait, so it is tested once more before a
        // usable tunnel is handed out.
        if (authorize) authorize();
        co_return std::make_shared<ClassicVoiceTunnel>(std::move(peerFeatures), io, transport, lifetime,
                                                       std::move(clock));
    } catch (...) {
        lifetime->close();
        io->close();
        throw;
    }
}

ClassicVoiceTunnel::ClassicVoiceTunnel(std::set<std::string> peerFeatures, std::shared_ptr<VoiceWireIO> io,
                                       std::shared_ptr<ChannelTransport> transport,
                                       std::shared_ptr<VoiceLineLifetime> lifetime,
                                       std::shared_ptr<ChannelClock> clock)
    : peerFeatures_(std::move(peerFeatures)),
      io_(std::move(io)),
      transport_(std::move(transport)),
      lifetime_(std::move(lifetime)),
      clock_(std::move(clock)) {}

// A wire operation can outlive the tunnel through its own pointer to the wire; the shared flag
// makes its next check fail.
ClassicVoiceTunnel::~ClassicVoiceTunnel() {
    lifetime_->close();
    transport_->close();
}

// The flag is set first, so work woken by the closing transport already finds the line closed.
// This can run repeatedly, after failed calls and from close().
void ClassicVoiceTunnel::tearDown() {
    lifetime_->close();
    transport_->close();
    io_->close();
}

// The coroutine uses members after it resumes, so the caller must keep the tunnel alive until a
// read or send has finished.
asio::awaitable<Bytes> ClassicVoiceTunnel::read() {
    try {
        auto reading = io_->read();
        co_return co_await std::move(reading);
    } catch (...) {
        tearDown();
        throw;
    }
}

asio::awaitable<void> ClassicVoiceTunnel::send(Bytes data) {
    try {
        // The 15 s start when the coroutine first runs, not when the awaitable is created, and
        // include any waiting inside the wire.
        const std::uint64_t deadline = clock_->now() + stepNanoseconds;
        auto io = io_;
        auto sending = withVoiceDeadline<void>(*clock_, deadline, transport_,
                                               [io, data = std::move(data)]() mutable { return io->send(std::move(data)); });
        co_await std::move(sending);
    } catch (...) {
        tearDown();
        throw;
    }
}

void ClassicVoiceTunnel::close() { tearDown(); }

}  // namespace qel
