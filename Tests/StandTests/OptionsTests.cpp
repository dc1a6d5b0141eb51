/*
 * Hands parseOptions whole argument lists and reads back the StandOptions it returns, or expects a
 * UsageError. The accepted lists show the defaults first and then the values given in their place.
 * The refused lists each spoil one thing, so that a failure points to a single rule. The tests
 * share no state and start no stand.
 */
#include "StandOptions.h"

#include <gtest/gtest.h>

namespace qel::stand {
namespace {

TEST(StandOptionsTest, DefaultsAreTheClientsOwnDeadlinesAndTheCaps) {
    // Each accepted list carries --state, because a list without it is refused, as the first
    // refused case below shows.
    const StandOptions o = parseOptions({"--state", "/tmp/x"});
    EXPECT_EQ(o.handshakeDeadline, 15);
    EXPECT_EQ(o.sessionDeadline, 15);
    EXPECT_EQ(o.idleDeadline, 120);
    EXPECT_EQ(o.frameDeadline, 15);
    EXPECT_EQ(o.maxConnections, 4096u);
    EXPECT_EQ(o.maxBody, 4194304u);
    EXPECT_FALSE(o.testMode);

    // Deadlines take fractions of a second. The brackets keep the colons of an IPv6 address apart
    // from the one before the port, so "[::1]:0" gives host "::1" and port 0.
    const StandOptions s = parseOptions({"--state", "/tmp/x", "--idle-deadline", "0.5", "--frame-deadline", "2",
                                         "--max-connections", "8", "--write-bound", "65536", "--listen", "[::1]:0"});
    EXPECT_EQ(s.idleDeadline, 0.5);
    EXPECT_EQ(s.frameDeadline, 2);
    EXPECT_EQ(s.maxConnections, 8u);
    EXPECT_EQ(s.writeBound, 65536u);
    EXPECT_EQ(s.host, "::1");
    EXPECT_EQ(s.port, 0);
}

TEST(StandOptionsTest, TheBlobStoreHasItsDefaultsAndTakesTheLastLimitOfAName) {
    const StandOptions o = parseOptions({"--state", "/tmp/x"});
    EXPECT_EQ(o.blobQuota, 1073741824);
    EXPECT_EQ(o.blobReads, 6000);
    EXPECT_EQ(o.blobReadWindow, 60);
    EXPECT_EQ(o.blobUnfinishedAge, 86400);
    EXPECT_EQ(o.blobSweepEvery, 600);
    // The second argument is the fallback for a name that no --limit has set, so 7 comes back
    // unchanged.
    EXPECT_EQ(o.limit("chunk", 7), 7);

    // The limit for chunk is given twice with another name in between: 200 replaces 100 and blob
    // keeps its 5000. Zero is a legal quota and a legal unfinished age, while reads, window and
    // sweep refuse it below.
    const StandOptions s = parseOptions({"--state", "/tmp/x", "--limit", "chunk=100", "--limit", "blob=5000", "--limit",
                                         "chunk=200", "--blob-quota", "0", "--blob-reads", "3", "--blob-read-window",
                                         "30", "--blob-unfinished-age", "0", "--blob-sweep", "0.25"});
    EXPECT_EQ(s.limit("chunk", 7), 200);
    EXPECT_EQ(s.limit("blob", 7), 5000);
    EXPECT_EQ(s.limit("tts_chars", 7), 7);
    EXPECT_EQ(s.blobQuota, 0);
    EXPECT_EQ(s.blobReads, 3);
    EXPECT_EQ(s.blobReadWindow, 30);
    EXPECT_EQ(s.blobUnfinishedAge, 0);
    EXPECT_EQ(s.blobSweepEvery, 0.25);
}

TEST(StandOptionsTest, ValuesItCannotRunWithAreRefused) {
    // Numbers must be finite and used up to their last character, so "2s" and "1x" fail. The read
    // window takes whole seconds only: "1.5" is refused here although the sweep accepts 0.25
    // above.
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
        {"--state", "/tmp/x", "--blob-quota", "-1"},
        {"--state", "/tmp/x", "--blob-reads", "0"},
        {"--state", "/tmp/x", "--blob-read-window", "0"},
        {"--state", "/tmp/x", "--blob-read-window", "1.5"},
        {"--state", "/tmp/x", "--blob-unfinished-age", "-1"},
        {"--state", "/tmp/x", "--blob-sweep", "0"},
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
