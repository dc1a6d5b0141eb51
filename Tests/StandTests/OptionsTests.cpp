#include "StandOptions.h"

#include <gtest/gtest.h>

namespace qel::stand {
namespace {

TEST(StandOptionsTest, DefaultsAreTheClientsOwnDeadlinesAndTheCaps) {
    const StandOptions o = parseOptions({"--state", "/tmp/x"});
    EXPECT_EQ(o.handshakeDeadline, 15);
    EXPECT_EQ(o.sessionDeadline, 15);
    EXPECT_EQ(o.idleDeadline, 120);
    EXPECT_EQ(o.frameDeadline, 15);
    EXPECT_EQ(o.maxConnections, 4096u);
    EXPECT_EQ(o.maxBody, 4194304u);
    EXPECT_FALSE(o.testMode);

    const StandOptions s = parseOptions({"--state", "/tmp/x", "--idle-deadline", "0.5", "--frame-deadline", "2",
                                         "--max-connections", "8", "--write-bound", "65536", "--listen", "[::1]:0"});
    EXPECT_EQ(s.idleDeadline, 0.5);
    EXPECT_EQ(s.frameDeadline, 2);
    EXPECT_EQ(s.maxConnections, 8u);
    EXPECT_EQ(s.writeBound, 65536u);
    EXPECT_EQ(s.host, "::1");
    EXPECT_EQ(s.port, 0);
}

TEST(StandOptionsTest, ValuesItCannotRunWithAreRefused) {
    const std::vector<std::vector<std::string>> cases = {
        {"--listen", "127.0.0.1:0"},
        {"--state", "/tmp/x", "--idle-deadline"},
        {"--state", "/tmp/x", "--idle-deadline", "0"},
        {"--state", "/tmp/x", "--handshake-deadline", "-1"},
        {"--state", "/tmp/x", "--frame-deadline", "nan"},
        {"--state", "/tmp/x", "--session-deadline", "inf"},
        {"--state", "/tmp/x", "--session-deadline", "2s"},
        {"--state", "/tmp/x", "--max-connections", "0"},
        {"--state", "/tmp/x", "--write-bound", "-5"},
        {"--state", "/tmp/x", "--listen", "127.0.0.1:65536"},
        {"--state", "/tmp/x", "--listen", "127.0.0.1:x"},
        {"--state", "/tmp/x", "--fault", "no_such_fault"},
        {"--state", "/tmp/x", "--limit", "n=1x"},
        {"--state", "/tmp/x", "--verbose"},
    };
    for (const auto& args : cases) {
        std::string joined;
        for (const auto& a : args) joined += a + " ";
        SCOPED_TRACE(joined);
        EXPECT_THROW(parseOptions(args), UsageError);
    }
}

}  // namespace
}  // namespace qel::stand
