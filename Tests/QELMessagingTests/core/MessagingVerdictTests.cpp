/*
 * Checks the pure decisions taken after a failure: how long to wait, in which order to try the
 * targets, and whether an error leads to the next target, a wait or a halt. The tables feed each
 * function with plain values and compare the result, without any connection. The waiting time is
 * the longer of a spread table entry and a clamped hint, and the verdict depends on the error
 * together with the stage at which it arose.
 */
#include "QELMessaging/core/MessagingVerdict.h"

#include "QELAccountKeys/DeviceKeyStore.h"
#include "QELAccountTLS/AccountTLSError.h"
#include "QELChannel/Frames.h"
#include "QELWire/WireError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace qel {
namespace {

using namespace MessagingVerdict;

// The scope comes before the retry hint here, while Refusal takes them the other way round. So
// refused("limit", "login", 1000) is a refusal of the scope "login" with a hint of 1000 s.
std::exception_ptr refused(std::string code, std::optional<std::string> scope = std::nullopt,
                           std::optional<std::int64_t> retryAfter = std::nullopt) {
    return std::make_exception_ptr(ChannelError(Refusal{std::move(code), retryAfter, std::nullopt, std::move(scope), {}}));
}

TEST(MessagingVerdictTest, TheBackoffFollowsTheTableWithItsSpreadAndTheClampedHint) {
    struct Case {
        const char* name;
        std::int64_t failed;
        double unit;
        double hint;
        double seconds;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The unit spreads the table entry between 0.8 and 1.2 times its value. The first entry is 2
    // s, so unit 0 gives 1.6, 0.5 gives 2.0 and 1 gives 2.4. Finite units outside 0 to 1 are
    // clamped, while infinite ones and NaN count as the middle. The hint is capped at 300 s before
    // the comparison, yet the spread entry may exceed that: 300 times 1.2 is 360.
    const Case cases[] = {
        {"first, lowest", 0, 0.0, 0, 1.6},
        {"first, middle", 0, 0.5, 0, 2.0},
        {"first, unit above 1", 0, 1.5, 0, 2.4},
        {"first, negative unit", 0, -1, 0, 1.6},
        {"first, unit not a number", 0, nan, 0, 2.0},
        {"first, infinite unit", 0, inf, 0, 2.0},
        {"fourth", 3, 0.5, 0, 15},
        {"eighth", 7, 0.0, 0, 240},
        {"tenth stays on the last entry", 9, 1.0, 0, 360},
        {"a hint wins when longer", 0, 0.5, 100, 100},
        {"a hint of 1000 counts as 300", 0, 0.5, 1000, 300},
        {"an infinite hint counts as 300", 0, 0.5, inf, 300},
        {"a negative hint counts as nothing", 1, 0.5, -5, 4},
        {"a hint not a number counts as nothing", 1, 0.5, nan, 4},
        {"the table wins over a shorter hint", 7, 1.0, 300, 360},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(backoff(c.failed, c.unit, c.hint), c.seconds, 1e-9);
    }
    // From the eighth failure on, the entry stays at 300 s, so each delay lies between 240 and 360
    // whatever the unit.
    for (std::int64_t failed = 7; failed < 10; ++failed) {
        for (double unit : {0.0, 0.25, 0.999}) {
            const double delay = backoff(failed, unit, 0);
            EXPECT_GE(delay, 240);
            EXPECT_LE(delay, 360);
        }
    }
}

TEST(MessagingVerdictTest, TheAvoidedTargetGoesLastOnlyAmongSeveral) {
    const auto target = [](const char* id) { return MessagingTarget{id, "localhost", {443}, {}}; };
    const auto ids = [](const std::vector<MessagingTarget>& targets) {
        std::string out;
        for (const auto& t : targets) out += t.id + " ";
        return out;
    };
    // A lone target stays in the list even when it is the avoided one, since otherwise nothing
    // would be left to try.
    EXPECT_EQ(ids(avoiding({target("s1")}, "s1")), "s1 ");
    EXPECT_EQ(ids(avoiding({target("s1"), target("s2"), target("s3")}, "s1")), "s2 s3 s1 ");
    EXPECT_EQ(ids(avoiding({target("s1"), target("s2"), target("s3")}, "s2")), "s1 s3 s2 ");
    // An avoided id that is not in the list, like no avoided id at all, leaves the order as it
    // was.
    EXPECT_EQ(ids(avoiding({target("s1"), target("s2")}, "s9")), "s1 s2 ");
    EXPECT_EQ(ids(avoiding({target("s1"), target("s2")}, std::nullopt)), "s1 s2 ");
}

// Each row fixes three separate answers for one error. They do not follow from each other: a
// timeout and a pin mismatch both lead to the next target, but only the mismatch is unconfirmed.
TEST(MessagingVerdictTest, EveryFailureHasItsVerdict) {
    struct Case {
        const char* name;
        std::exception_ptr error;
        Stage stage;
        Verdict verdict;
        bool serversFault;
        bool unconfirmed;
    };
    const auto halt = [](HaltReason::Kind kind) { return Verdict::stop(HaltReason::of(kind)); };
    // The stage matters for refusals: "denied" moves on to the next target at the hello but halts
    // at the login. A hint of 1000 s becomes a wait of 300, one of 40 is kept, and a missing one
    // becomes 0, which leaves the wait to the table. A code without a rule of its own, such as
    // "stale", and an unknown exception type both go on to the next target.
    const Case cases[] = {
        {"busy at the hello", refused("busy"), Stage::hello, Verdict::nextTarget(), true, false},
        {"denied at the hello", refused("denied"), Stage::hello, Verdict::nextTarget(), true, false},
        {"busy at the login", refused("busy"), Stage::login, Verdict::nextTarget(), true, false},
        {"limit for the login, 1000 s", refused("limit", "login", 1000), Stage::login, Verdict::backOff(300), true,
         false},
        {"denied", refused("denied"), Stage::login, halt(HaltReason::Kind::denied), true, false},
        {"update", refused("update"), Stage::login, halt(HaltReason::Kind::update), true, false},
        {"forbidden", refused("forbidden"), Stage::login, halt(HaltReason::Kind::forbidden), true, false},
        {"dispute with a hint", refused("dispute", std::nullopt, 40), Stage::login, Verdict::backOff(40), true, false},
        {"burnt without a hint", refused("burnt"), Stage::login, Verdict::backOff(0), true, false},
        {"another code", refused("stale"), Stage::login, Verdict::nextTarget(), true, false},
        {"a timeout", std::make_exception_ptr(ChannelError(ChannelError::Code::timeout)), Stage::login,
         Verdict::nextTarget(), false, false},
        {"too large", std::make_exception_ptr(ChannelError(ChannelError::Code::tooLarge)), Stage::hello,
         Verdict::nextTarget(), false, false},
        {"login not built", std::make_exception_ptr(MessagingError(MessagingError::Code::deviceLoginNotBuilt)),
         Stage::login, halt(HaltReason::Kind::loginNotBuilt), false, false},
        {"login request", std::make_exception_ptr(MessagingError(MessagingError::Code::loginRequest)), Stage::login,
         Verdict::backOff(0), false, false},
        {"login reply", std::make_exception_ptr(MessagingError(MessagingError::Code::loginReply)), Stage::login,
         Verdict::nextTarget(), true, false},
        {"left the list", std::make_exception_ptr(MessagingError(MessagingError::Code::serverLeftList)), Stage::login,
         Verdict::nextTarget(), true, false},
        {"no device key", std::make_exception_ptr(DeviceKeyStoreError(DeviceKeyStoreError::Code::missing)),
         Stage::login, halt(HaltReason::Kind::deviceKeyMissing), false, false},
        {"keychain unavailable", std::make_exception_ptr(DeviceKeyStoreError(DeviceKeyStoreError::Code::unavailable)),
         Stage::login, Verdict::backOff(0), false, false},
        {"a pin mismatch", std::make_exception_ptr(AccountTLSError(AccountTLSError::Code::pinMismatch)), Stage::hello,
         Verdict::nextTarget(), false, true},
        {"a refused connection", std::make_exception_ptr(AccountTLSError(AccountTLSError::Code::connection)),
         Stage::hello, Verdict::nextTarget(), false, false},
        {"a bad greeting", std::make_exception_ptr(WireError::signature), Stage::hello, Verdict::nextTarget(), false,
         true},
        {"an unsupported greeting", std::make_exception_ptr(WireError(WireError::Code::unsupported)), Stage::hello,
         Verdict::nextTarget(), false, false},
        {"anything else", std::make_exception_ptr(std::runtime_error("x")), Stage::login, Verdict::nextTarget(), false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the verdict takes the stage. Whether the server is at fault and whether its
        // identity is unconfirmed are judged from the error alone.
        EXPECT_EQ(verdict(c.error, c.stage), c.verdict);
        EXPECT_EQ(isServersFault(c.error), c.serversFault);
        EXPECT_EQ(isUnconfirmed(c.error), c.unconfirmed);
    }
}

}  // namespace
}  // namespace qel
