/*
 * Drives AccountTLSConnection against stand server processes, from connecting and trust checks
 * through greeting, reads and writes to deadlines, cancellation and close. A test connects, then
 * starts a session, a meeting or a greeting check, while runToEnd() runs the context until each
 * coroutine ends and failure() turns an expected error into its code. One stand serves the suite,
 * and tests that need a faulty or differently set up server start their own. Work on a connection
 * advances only while its io_context is being run, so a queued close finishes during a later run,
 * at the latest in TearDown().
 */
#include "QELAccountTLS/AccountTLSError.h"
#include "QELAccountTLS/Connection.h"

#include "StandProcess.h"
#include "SyncRun.h"

#include <gtest/gtest.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/detached.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <memory>

namespace qel {
namespace {

using Code = AccountTLSError::Code;
using testing::runToEnd;
using testing::StandProcess;

// A table row can name just the field it changes, as in {.pins = ...}, and the rest keep defaults
// that connect to a healthy stand.
struct ClientSetup {
    std::string host = "localhost";
    std::vector<std::string> pins{};
    std::optional<std::string> anchors{};  // default: the stand's CA
    double connectTimeout = 5;
    double ioTimeout = 5;
    std::optional<std::vector<std::string>> alpn{};
    bool onlyTLS13 = false;
};

class ConnectionTest : public ::testing::Test {
protected:
    // Started once, before the first test of the suite, and used by tests one after another. The
    // greeting test depends on the features passed here.
    static void SetUpTestSuite() { shared_ = new StandProcess({"--features", "x-1,mail", "--mail"}); }
    static void TearDownTestSuite() {
        delete shared_;
        shared_ = nullptr;
    }

    // Anchors given in the setup replace the stand's CA and are not added to it, which is how a
    // test makes the server's chain unknown.
    AccountTLSConfiguration configFor(const StandProcess& stand, const ClientSetup& s) {
        return AccountTLSConfiguration(s.host, stand.port(), AccountTLSTrust::customPEM(bytesOf(s.anchors.value_or(stand.caPEM()))),
                                       s.pins, s.connectTimeout, s.ioTimeout, s.alpn, s.onlyTLS13, false);
    }

    // The coroutine lambda owns copies of the executor and the configuration, and co_spawn keeps
    // the lambda until the coroutine ends. It is mutable because the configuration is moved out of
    // that copy.
    std::shared_ptr<AccountTLSConnection> connect(const StandProcess& stand, const ClientSetup& s) {
        auto config = configFor(stand, s);
        auto executor = io.get_executor();
        return runToEnd(io, [executor, config]() mutable -> asio::awaitable<std::shared_ptr<AccountTLSConnection>> {
            asio::any_io_executor any = executor;
            co_return co_await AccountTLSConnection::connect(any, std::move(config));
        });
    }

    template <class F>
    Code failure(F f) {
        // Other exception types are let through and fail the test, so an unexpected error cannot
        // pass for a coded one.
        try {
            f();
        } catch (const AccountTLSError& e) {
            return e.code();
        }
        // The value returned after this only satisfies the signature. No test here expects
        // configuration, so the caller's comparison fails too.
        ADD_FAILURE() << "no error";
        return Code::configuration;
    }

    // The lambda's copy of the pointer keeps the connection alive for as long as startSession()
    // runs.
    std::shared_ptr<AccountTLSSession> start(const std::shared_ptr<AccountTLSConnection>& c) {
        return runToEnd(io, [c]() { return c->startSession(); });
    }

    // Lets closed connections finish on the context before it goes away.
    void TearDown() override {
        // The last runToEnd() may have left the context stopped, and a stopped context runs
        // nothing. run_for() returns as soon as no work is left, so five seconds is a ceiling and
        // not a fixed wait.
        io.restart();
        io.run_for(std::chrono::seconds(5));
    }

    static StandProcess* shared_;
    asio::io_context io;
};

StandProcess* ConnectionTest::shared_ = nullptr;

TEST_F(ConnectionTest, RightPinConnectsAndTheGreetingIsRead) {
    ClientSetup s;
    s.pins = {shared_->pin()};
    auto connection = connect(*shared_, s);
    const auto peer = runToEnd(io, [connection]() { return connection->verifiedPeer(); });
    EXPECT_EQ(peer.negotiatedTLS, "TLS1.3");
    EXPECT_EQ(peer.leafSPKIPin, shared_->pin());
    auto session = start(connection);
    EXPECT_TRUE(session->greeting().mailAvailable);
    // "room-1" is not among the features handed to the shared stand, yet the greeting must list it
    // beside the two that are.
    EXPECT_EQ(session->greeting().features, (std::set<std::string>{"mail", "room-1", "x-1"}));
    EXPECT_EQ(session->peer(), peer);
    // A framed ping over the raw session.
    runToEnd(io, [session]() -> asio::awaitable<void> {
        Bytes line = bytesOf("{\"i\":1,\"t\":\"ping\"}\n");
        co_await session->write(std::move(line));
    });
    const auto reply = runToEnd(io, [session]() { return session->read(); });
    ASSERT_TRUE(reply);
    // The newline that ends the frame is part of what read() returns.
    EXPECT_EQ(textOf(*reply), "{\"i\":1,\"ok\":true}\n");
    connection->close();
    // After a local close, a read reports cancelled and not a connection or protocol error.
    EXPECT_EQ(failure([&] { runToEnd(io, [session]() { return session->read(); }); }), Code::cancelled);
}

// Throws without ever calling the function it is given, so the write is never submitted. The error
// is deliberately not an AccountTLSError, which lets the test see that it reaches the caller
// unchanged.
struct RefusingPermit : TLSWriteAuthorization {
    void submitWhileAuthorized(const std::function<void()>&) override { throw std::runtime_error("vault changed"); }
};

TEST_F(ConnectionTest, RefusedWriteAuthorisationSendsNothingAndTheConnectionStays) {
    auto connection = connect(*shared_, ClientSetup{});
    auto session = start(connection);
    bool refused = false;
    try {
        runToEnd(io, [session]() -> asio::awaitable<void> {
            Bytes line = bytesOf("{\"i\":1,\"t\":\"ping\"}\n");
            std::shared_ptr<TLSWriteAuthorization> permit = std::make_shared<RefusingPermit>();
            co_await session->write(std::move(line), std::move(permit));
        });
    } catch (const std::runtime_error& e) {
        // Other runtime errors would land in this handler as well, so the message decides whether
        // it was the permit's own.
        refused = std::string(e.what()) == "vault changed";
    }
    EXPECT_TRUE(refused);
    runToEnd(io, [session]() -> asio::awaitable<void> {
        // The number differs from the refused request's 1, so a reply to the wrong request would
        // show up in the comparison below.
        Bytes line = bytesOf("{\"i\":7,\"t\":\"ping\"}\n");
        co_await session->write(std::move(line));
    });
    // The refused bytes never left: the first reply is to request 7.
    const auto reply = runToEnd(io, [session]() { return session->read(); });
    ASSERT_TRUE(reply);
    EXPECT_EQ(textOf(*reply), "{\"i\":7,\"ok\":true}\n");
    connection->close();
}

TEST_F(ConnectionTest, TrustRefusals) {
    // A second stand runs just long enough to hand over its CA, and ends when the lambda returns.
    const std::string stranger = [] {
        StandProcess other({});
        return other.caPEM();
    }();
    // The wrong pin is well formed, 43 characters plus '=' for 32 bytes, so the configuration
    // accepts it and the refusal comes from comparing pins. That row keeps the right CA, which is
    // why the code is pinMismatch and not authentication.
    const struct {
        const char* name;
        ClientSetup setup;
        Code expected;
    } cases[] = {
        {"wrong_pin", {.pins = {"sha256/" + std::string(43, 'A') + "="}}, Code::pinMismatch},
        {"anchor_not_in_chain", {.anchors = stranger}, Code::authentication},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Trust is judged inside connect() itself, so a refused server never yields a connection
        // to start a session on.
        EXPECT_EQ(failure([&] { connect(*shared_, c.setup); }), c.expected);
    }
}

TEST_F(ConnectionTest, LeafOutsideItsWindowOrForAnotherName) {
    for (const char* kind : {"expired", "future", "other-name"}) {
        SCOPED_TRACE(kind);
        // The leaf is chosen when the process starts, so each kind needs a stand of its own. The
        // client setup stays at its defaults and trusts that stand's CA, which leaves the leaf as
        // the sole reason for refusal.
        StandProcess stand({"--leaf", kind});
        EXPECT_EQ(failure([&] { connect(stand, ClientSetup{}); }), Code::authentication);
    }
}

TEST_F(ConnectionTest, TLS12ServerAcceptedOnlyWhenNotRequiringTLS13) {
    StandProcess stand({"--tls12-only"});
    ClientSetup only13;
    only13.onlyTLS13 = true;
    // The server's protocol_version alert is told apart from a host that
    // cannot be reached.
    EXPECT_EQ(failure([&] { connect(stand, only13); }), Code::protocolFailure);
    // The same stand accepts a client without the TLS 1.3 demand, which shows that the earlier
    // failure came from that setting and not from a broken server.
    auto connection = connect(stand, ClientSetup{});
    const auto peer = runToEnd(io, [connection]() { return connection->verifiedPeer(); });
    EXPECT_EQ(peer.negotiatedTLS, "TLS1.2");
    connection->close();
}

TEST_F(ConnectionTest, DeadlinesFire) {
    {
        StandProcess stall({"--fault", "handshake_stall"});
        ClientSetup s;
        // Only the connect timeout is shortened. The I/O timeout stays at 5 seconds, so the two
        // deadlines are tested apart.
        s.connectTimeout = 0.2;
        EXPECT_EQ(failure([&] { connect(stall, s); }), Code::timeout);
    }
    {
        StandProcess silent({"--fault", "greeting_silent"});
        ClientSetup s;
        s.ioTimeout = 0.2;
        // Connecting succeeds here because the handshake completes. The wait that must time out is
        // the one for the greeting.
        auto connection = connect(silent, s);
        const auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(failure([&] { start(connection); }), Code::timeout);
        // Three seconds is well above the 0.2 second I/O timeout but below the default connect
        // timeout of 5, so a start ended by the wrong deadline would fail this check.
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(3));
        // The timeout ends the connection for good, and later calls report the same code instead
        // of a general one.
        EXPECT_EQ(failure([&] { runToEnd(io, [connection]() { return connection->verifiedPeer(); }); }), Code::timeout);
    }
}

TEST_F(ConnectionTest, NothingListeningIsAConnectionFailure) {
    // Binding to port 0 makes the system pick a free port. Closing the acceptor again leaves a
    // port number on which nothing listens.
    asio::ip::tcp::acceptor probe(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    const int port = probe.local_endpoint().port();
    probe.close();
    // Built directly because configFor() takes its port from a stand, and here the port must be
    // one that no stand uses.
    AccountTLSConfiguration config("127.0.0.1", port, AccountTLSTrust::customPEM(bytesOf(shared_->caPEM())), {}, 2, 2,
                                   std::nullopt, false, false);
    auto executor = io.get_executor();
    EXPECT_EQ(failure([&] {
                  runToEnd(io, [executor, config]() mutable {
                      return AccountTLSConnection::connect(executor, std::move(config));
                  });
              }),
              Code::connection);
}

TEST_F(ConnectionTest, RefusedGreetingsAreProtocolFailures) {
    for (const char* fault : {"greeting_oversized", "greeting_broken", "greeting_refused", "greeting_truncated"}) {
        SCOPED_TRACE(fault);
        StandProcess stand({"--fault", fault});
        // The handshake is sound in all four cases, so connect() must succeed and the fault may
        // surface only when the session starts.
        auto connection = connect(stand, ClientSetup{});
        EXPECT_EQ(failure([&] { start(connection); }), Code::protocolFailure);
        // The connection has ended with that error.
        EXPECT_EQ(failure([&] { runToEnd(io, [connection]() { return connection->sessionRead(); }); }),
                  Code::protocolFailure);
    }
}

TEST_F(ConnectionTest, BytesAfterTheGreetingReachTheFirstRead) {
    // Here a frame follows the greeting at once. Bytes received beyond the greeting's end have to
    // be kept for the first read, or that frame would be lost.
    StandProcess stand({"--fault", "greeting_with_frame"});
    auto connection = connect(stand, ClientSetup{});
    auto session = start(connection);
    const auto first = runToEnd(io, [session]() { return session->read(); });
    ASSERT_TRUE(first);
    EXPECT_EQ(textOf(*first), "{\"e\":\"hello\",\"n\":1}\n");
    connection->close();
}

TEST_F(ConnectionTest, OperationsInTheWrongStateAreBusy) {
    auto connection = connect(*shared_, ClientSetup{});
    // A busy refusal leaves the connection usable: the session start that follows this early read
    // still succeeds.
    EXPECT_EQ(failure([&] { runToEnd(io, [connection]() { return connection->sessionRead(); }); }), Code::busy);
    auto session = start(connection);
    EXPECT_EQ(failure([&] { start(connection); }), Code::busy);
    // A connection serves either a session or a meeting, so once a session has started a meeting
    // is refused.
    EXPECT_EQ(failure([&] { runToEnd(io, [connection]() { return connection->beginMeeting(); }); }), Code::busy);
    // Writing nothing returns at once.
    runToEnd(io, [connection]() -> asio::awaitable<void> {
        Bytes nothing;
        co_await connection->sessionWrite(std::move(nothing));
    });
    connection->close();
    // Closing twice is allowed, and the second call must not change the outcome: later calls still
    // report cancelled.
    connection->close();
    EXPECT_EQ(failure([&] { runToEnd(io, [connection]() { return connection->verifiedPeer(); }); }), Code::cancelled);
}

TEST_F(ConnectionTest, MeetingReportsTheAddressAndCheckedGreetingKeepsNothing) {
    ClientSetup byAddress;
    // Connecting by address makes the leaf's address name count, and the ALPN list shows that
    // offering a protocol does not stop the connection.
    byAddress.host = "127.0.0.1";
    byAddress.alpn = std::vector<std::string>{"qel"};
    auto meeting = connect(*shared_, byAddress);
    EXPECT_EQ(runToEnd(io, [meeting]() { return meeting->beginMeeting(); }), std::optional<std::string>("127.0.0.1"));
    // The meeting has taken over the connection, so a session can no longer be started on it.
    EXPECT_EQ(failure([&] { start(meeting); }), Code::busy);
    meeting->close();

    auto checked = connect(*shared_, ClientSetup{});
    const auto result = runToEnd(io, [checked]() { return checked->checkGreeting(); });
    EXPECT_EQ(result.leafSPKIPin, shared_->pin());
    // Checking the greeting uses up the connection: it returns the verified peer but leaves
    // nothing on which a session could start.
    EXPECT_EQ(failure([&] { start(checked); }), Code::busy);
    checked->close();
}

TEST_F(ConnectionTest, CancelledTaskReadingThePeerOrMeetingLeavesTheConnectionOpen) {
    for (const bool meeting : {false, true}) {
        SCOPED_TRACE(meeting ? "beginMeeting" : "verifiedPeer");
        auto connection = connect(*shared_, ClientSetup{});
        asio::cancellation_signal cancel;
        bool finished = false;
        std::optional<std::string> peerPin;
        asio::co_spawn(
            io,
            [connection, meeting, &finished, &peerPin]() -> asio::awaitable<void> {
                // By default the next co_await after a cancellation throws. Switching that off
                // lets the coroutine go on and call the connection while its own task is already
                // cancelled, which is the situation under test.
                co_await asio::this_coro::throw_if_cancelled(false);
                // Ten seconds is longer than the three allowed below, so only the cancellation can
                // end this wait in time.
                asio::steady_timer wait(co_await asio::this_coro::executor, std::chrono::seconds(10));
                try {
                    co_await wait.async_wait(asio::use_awaitable);  // ended by the cancellation
                } catch (const std::system_error&) {
                }
                if (meeting) {
                    co_await connection->beginMeeting();
                } else {
                    peerPin = (co_await connection->verifiedPeer()).leafSPKIPin;
                }
                // The detached handler drops exceptions, so this flag is the only sign that the
                // call returned normally.
                finished = true;
            },
            asio::bind_cancellation_slot(cancel.slot(), asio::detached));
        io.restart();
        // Runs up to five handlers so that the coroutine reaches its timer before the signal is
        // emitted. A signal sent earlier would have no wait to end.
        for (int k = 0; k < 5; ++k) io.run_one_for(std::chrono::milliseconds(10));
        // Coroutines started with co_spawn react to terminal cancellation by default, so no extra
        // cancellation state has to be set up.
        cancel.emit(asio::cancellation_type::terminal);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!finished && std::chrono::steady_clock::now() < limit) {
            if (io.stopped()) io.restart();
            io.run_one_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(finished);
        if (meeting) {
            // Streaming, not closed: a read is accepted and waits for the server.
            EXPECT_EQ(failure([&] { start(connection); }), Code::busy);
        } else {
            EXPECT_EQ(peerPin, shared_->pin());
            // Starting a session after the cancelled task has read the peer proves that the
            // connection is still open and still in its initial state.
            EXPECT_EQ(start(connection)->peer().leafSPKIPin, shared_->pin());
        }
        connection->close();
    }
}

// The context a connection runs on ends while the connection waits on the
// server (a read nobody answers, a greeting that never comes), with its
// close still queued or never asked for: the connection goes with the
// context instead of keeping itself alive through the callers it parks.
TEST_F(ConnectionTest, ConnectionsWaitingOnTheServerGoWithTheirContext) {
    // Both starting cases share this stand. Its greeting never comes, so startSession() stays
    // parked.
    StandProcess silent({"--fault", "greeting_silent"});
    const struct {
        const char* name;
        const StandProcess* stand;
        bool started;  // a read waits on a started session; else the session start waits
        bool closed;   // close() was called, but the context never ran it
    } cases[] = {
        {"reading, closed", shared_, true, true},
        {"reading, left open", shared_, true, false},
        {"starting, closed", &silent, false, true},
        {"starting, left open", &silent, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Watches the connection without keeping it alive, so any count left at the end belongs to
        // another holder.
        std::weak_ptr<AccountTLSConnection> held;
        {
            // Declared first in the block, so it is destroyed after the local connection pointer.
            // Destroying it discards the parked coroutine along with the pointer that coroutine
            // captured.
            asio::io_context own;
            auto config = configFor(*c.stand, ClientSetup{});
            auto connection = runToEnd(own, [executor = own.get_executor(), config]() mutable
                                           -> asio::awaitable<std::shared_ptr<AccountTLSConnection>> {
                asio::any_io_executor any = executor;
                co_return co_await AccountTLSConnection::connect(any, std::move(config));
            });
            held = connection;
            const bool started = c.started;
            asio::co_spawn(
                own,
                [connection, started]() -> asio::awaitable<void> {
                    if (started) {
                        auto session = co_await connection->startSession();
                        co_await session->read();
                    } else {
                        co_await connection->startSession();
                    }
                },
                asio::detached);
            own.restart();
            // 200 ms is enough to reach the wait and far short of the 5 second timeouts, so no
            // deadline ends it first.
            own.run_for(std::chrono::milliseconds(200));
            // A context stops once it runs out of work. Still running therefore means that
            // something is pending, without which the check after the block would prove nothing.
            ASSERT_FALSE(own.stopped()) << "the connection no longer waits";
            // Called after the last run, so whatever the close queues is never executed.
            if (c.closed) connection->close();
        }
        EXPECT_TRUE(held.expired()) << "the connection outlived its context, held " << held.use_count() << " times";
    }
}

TEST_F(ConnectionTest, CloseWhileConnectingCancels) {
    StandProcess stall({"--fault", "handshake_stall"});
    auto config = configFor(stall, ClientSetup{});
    auto executor = io.get_executor();
    // Cancelling the connecting task closes the connection: connect fails with cancelled.
    asio::cancellation_signal cancel;
    // Empty until connect() fails with a coded error, so it both ends the wait loop and carries
    // the result.
    std::optional<Code> outcome;
    asio::co_spawn(
        io,
        [executor, config, &outcome]() mutable -> asio::awaitable<void> {
            try {
                asio::any_io_executor any = executor;
                co_await AccountTLSConnection::connect(any, std::move(config));
            } catch (const AccountTLSError& e) {
                outcome = e.code();
            }
        },
        asio::bind_cancellation_slot(cancel.slot(), asio::detached));
    io.restart();
    // Gives the connection 100 ms to get as far as the stalled handshake before cancelling. With
    // at most 3 more seconds of waiting, the test ends before the 5 second connect timeout, so a
    // timeout cannot be mistaken for the cancellation.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (std::chrono::steady_clock::now() < until) io.run_one_for(std::chrono::milliseconds(10));
    cancel.emit(asio::cancellation_type::terminal);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!outcome && std::chrono::steady_clock::now() < limit) {
        // The context stops whenever it has no work, and would then return at once without running
        // anything posted later.
        if (io.stopped()) io.restart();
        io.run_one_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(outcome, Code::cancelled);
}

}  // namespace
}  // namespace qel
