// The tunnel's opening through the account's vault: two accounts
// registered on a live qel-stand open a tunnel to each other over an
// in-memory pipe with their own persona keys; a lock of the account ends
// the line, and a session that is not the account's opens nothing.

#include "../Wire/WireTestSupport.h"

#include "../../LiveStandSupport.h"
#include "QELActor/ChannelClock.h"
#include "QELClassicAccount/Calls/Tunnel/ClassicVoiceTunnel.h"
#include "QELClassicAccount/ClassicAccountError.h"
#include "QELLetters/Persona.h"
#include "QELWire/WireError.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

using testing::LiveDevice;
using testing::LiveStand;
using testing::Outcome;
using testing::Pipe;
using testing::runToEnd;

constexpr const char* kPassword = "long enough password";

// Registration takes two steps: the words come from the account first and are then handed back to
// it. The ASSERT leaves just this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as
// well.
void registerNew(asio::io_context& io, LiveDevice& device, const std::string& login) {
    auto words = runToEnd(io, device.account->registrationWords(login, kPassword));
    ASSERT_TRUE(words);
    runToEnd(io, device.account->registerAccount(login, kPassword, words, std::nullopt));
}

// Makes the public bundle out of the private vault. The Persona is built and used inside the
// callback, while the vault view is at hand, and the bundle alone leaves it. The time passed is
// fixed, so it does not depend on the day of the run.
VerifiedBundle bundleOf(asio::io_context& io, LiveDevice& device, UUID session) {
    return runToEnd(io, [&] {
        return device.account->withVault(session, [](ByteView vault) {
            Persona persona(vault);
            return persona.bundle(1'700'000'000ULL);
        });
    });
}

// Polls `done` between single handlers, waiting at most 20 ms for each, and gives up after 30
// seconds without reporting it. Callers therefore check the outcome themselves. The restart is
// needed because an io_context that ran out of work stays stopped until then.
void driveUntil(asio::io_context& io, const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < until) {
        io.restart();
        io.run_one_for(std::chrono::milliseconds(20));
    }
}

TEST(TunnelAccount, OpensWithTheVaultsPersonasAndEndsWithALock) {
    testing::useWordList();
    asio::io_context io;
    LiveStand stand;
    LiveDevice dana(io, stand);
    LiveDevice eric(io, stand);
    ASSERT_NO_FATAL_FAILURE(registerNew(io, dana, "dana"));
    ASSERT_NO_FATAL_FAILURE(registerNew(io, eric, "eric"));
    const UUID danaSession = runToEnd(io, dana.account->session()).id;
    const UUID ericSession = runToEnd(io, eric.account->session()).id;
    const VerifiedBundle danaBundle = bundleOf(io, dana, danaSession);
    const VerifiedBundle ericBundle = bundleOf(io, eric, ericSession);

    auto clock = std::make_shared<SystemChannelClock>();
    // A session the account does not hold opens nothing and closes the stream.
    auto refusedPipe = Pipe::make();
    // Dana's account is given Eric's session id, while the expected peer and the stream are fine,
    // so the session is the sole reason to refuse.
    auto refused = testing::spawn(
        io, ClassicVoiceTunnel::open(io.get_executor(), refusedPipe->end(0), dana.account, ericSession, true,
                                     ericBundle, {"call-audio-1"}, clock));
    driveUntil(io, [&] { return refused->done; });
    EXPECT_TRUE(refused->failedWith<ClassicAccountError>());
    EXPECT_TRUE(refusedPipe->closed_);

    auto pipe = Pipe::make();
    // Dana takes end 0 as the server and Eric end 1 as the client. Each names the other's bundle
    // as the expected peer, and their feature lists differ so that a side reporting its own list
    // would be noticed.
    auto server = testing::spawn(io, ClassicVoiceTunnel::open(io.get_executor(), pipe->end(0), dana.account,
                                                              danaSession, true, ericBundle, {"call-audio-1"}, clock));
    auto client = testing::spawn(io, ClassicVoiceTunnel::open(io.get_executor(), pipe->end(1), eric.account,
                                                              ericSession, false, danaBundle, {"call-relay-1"}, clock));
    driveUntil(io, [&] { return server->done && client->done; });
    ASSERT_TRUE(server->value) << "the waiting side did not open";
    ASSERT_TRUE(client->value) << "the connecting side did not open";
    auto s = *server->value;
    auto c = *client->value;
    EXPECT_EQ(s->peerFeatures(), std::set<std::string>{"call-relay-1"});
    runToEnd(io, [c] { return c->send(Bytes{1, 2}); });
    EXPECT_EQ(runToEnd(io, [s] { return s->read(); }), (Bytes{1, 2}));

    // The tunnel is open and idle at this point. The lock has to show at the next send, which
    // fails with "locked" and leaves the stream closed.
    runToEnd(io, dana.account->lock());
    try {
        runToEnd(io, [s] { return s->send(Bytes{3}); });
        ADD_FAILURE() << "sent after the lock";
    } catch (const WireError& e) {
        EXPECT_EQ(e.reject(), "locked");
    }
    EXPECT_TRUE(pipe->closed_);
}

}  // namespace
}  // namespace qel
