// Replaces the global operator new and delete to look into freed memory, so
// it runs in a program of its own: what a session writes (requests with
// their credentials, voice for transcription) is wiped once it has gone.

#include "FreedMemory.h"

#include "QELAccountTLS/AccountTLSError.h"
#include "QELAccountTLS/Connection.h"

#include "StandProcess.h"
#include "SyncRun.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

namespace qel {
namespace {

using testing::runToEnd;
using testing::StandProcess;

// A pinned connection to the stand and a session started on it.
std::pair<std::shared_ptr<AccountTLSConnection>, std::shared_ptr<AccountTLSSession>> openSession(
    asio::io_context& io, const StandProcess& stand) {
    AccountTLSConfiguration config("localhost", stand.port(), AccountTLSTrust::customPEM(bytesOf(stand.caPEM())),
                                   {stand.pin()}, 5, 5, std::nullopt, false, false);
    auto executor = io.get_executor();
    auto connection = runToEnd(io, [executor, config]() mutable -> asio::awaitable<std::shared_ptr<AccountTLSConnection>> {
        asio::any_io_executor any = executor;
        co_return co_await AccountTLSConnection::connect(any, std::move(config));
    });
    auto session = runToEnd(io, [connection]() { return connection->startSession(); });
    return {connection, session};
}

TEST(SessionWriteWipe, WrittenBytesAreWipedOnceSent) {
    const StandProcess stand({"--features", "x-1"});
    asio::io_context io;
    auto [connection, session] = openSession(io, stand);

    const std::string secret = "device-0f3a9c5e7b2d4e6f8a1c3e5f7b9d2a4c6e8f0b1d3f5a7c9e";
    // Made before the watch and handed over whole: only the session's own
    // handling of it is watched.
    Bytes line = bytesOf("{\"i\":1,\"t\":\"ping\",\"x\":\"" + secret + "\"}\n");
    {
        testing::FreedMemoryWatch watch(secret);
        runToEnd(io, [session, line = std::move(line)]() mutable -> asio::awaitable<void> {
            co_await session->write(std::move(line));
        });
        // The reply comes after the write's own completion has run.
        const auto reply = runToEnd(io, [session]() { return session->read(); });
        EXPECT_TRUE(reply.has_value());
        EXPECT_EQ(watch.stop(), 0u);
    }
    connection->close();
    io.restart();
    io.run_for(std::chrono::seconds(5));
}

// A write the connection refuses (it has been closed) drops its bytes wiped
// too: they are a request with its credentials all the same.
TEST(SessionWriteWipe, RefusedBytesAreWipedToo) {
    const StandProcess stand({"--features", "x-1"});
    asio::io_context io;
    auto [connection, session] = openSession(io, stand);
    connection->close();

    const std::string secret = "device-7c1e5a9b3d2f4a6c8e0b1d3f5a7c9e2b4d6f8a0c1e3f5b7d";
    Bytes line = bytesOf("{\"i\":1,\"t\":\"ping\",\"x\":\"" + secret + "\"}\n");
    {
        testing::FreedMemoryWatch watch(secret);
        bool refused = false;
        runToEnd(io, [session, &refused, line = std::move(line)]() mutable -> asio::awaitable<void> {
            try {
                co_await session->write(std::move(line));
            } catch (const AccountTLSError&) {
                refused = true;
            }
        });
        EXPECT_TRUE(refused);
        EXPECT_EQ(watch.stop(), 0u);
    }
    io.restart();
    io.run_for(std::chrono::seconds(5));
}

}  // namespace
}  // namespace qel
