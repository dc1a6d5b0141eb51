/*
 * Checks the value types that describe the messaging state: how they are read from text, compared,
 * numbered and hashed. The tests build values directly and need no connection or event loop.
 */
#include "QELMessaging/core/MessagingState.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace qel {
namespace {

// Matching is exact: another case, a leading or trailing blank, or an empty text gives no reason.
// For the accepted words rawValue must lead back to the same text, so the two directions cannot
// drift apart.
TEST(DeviceOffReasonTest, ReadsOnlyTheExactWords) {
    struct Case {
        const char* text;
        std::optional<DeviceOffReason> expected;
    };
    const Case cases[] = {
        {"revoked", DeviceOffReason::revoked}, {"displaced", DeviceOffReason::displaced},
        {"denied", DeviceOffReason::denied},   {"Revoked", std::nullopt},
        {"", std::nullopt},                    {"revoked ", std::nullopt},
        {" revoked", std::nullopt},            {"DENIED", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        EXPECT_EQ(deviceOffReason(c.text), c.expected);
        if (c.expected) {
            EXPECT_EQ(rawValue(*c.expected), c.text);
        }
    }
}

TEST(MessagingPhaseTest, ComparesCaseAndPayload) {
    using P = MessagingPhase;
    using O = OfflineReason;
    using H = HaltReason;
    // Both values are built through the factories, and equal says what == must answer. The unequal
    // pairs cover a different case, such as locked against noAccount, and the same case with
    // another payload, such as "s1" against "s2".
    struct Case {
        const char* name;
        P a;
        P b;
        bool equal;
    };
    const Case cases[] = {
        {"whole and fractional two", P::offline(O::waiting(2)), P::offline(O::waiting(2.0)), true},
        {"two against two and a half", P::offline(O::waiting(2)), P::offline(O::waiting(2.5)), false},
        {"no network against lists", P::offline(O::noNetwork()), P::offline(O::listsUnavailable()), false},
        {"revoked against displaced", P::halted(H::unverifiedDeviceOff(DeviceOffReason::revoked)),
         P::halted(H::unverifiedDeviceOff(DeviceOffReason::displaced)), false},
        {"device off against denied", P::halted(H::unverifiedDeviceOff(DeviceOffReason::revoked)),
         P::halted(H::of(H::Kind::denied)), false},
        {"same halt", P::halted(H::of(H::Kind::update)), P::halted(H::of(H::Kind::update)), true},
        {"online servers", P::online("s1"), P::online("s2"), false},
        {"online same", P::online("s1"), P::online("s1"), true},
        {"locked against no account", P::locked(), P::noAccount(), false},
        {"connecting", P::connecting(), P::connecting(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a == c.b, c.equal);
    }
}

// Each copy differs from absent in one field, so a comparison that skipped that field would fail
// here. The notice is optional: none and an empty string are two different states.
TEST(MessagingSnapshotTest, AnAbsentNoticeIsNotAnEmptyOne) {
    MessagingSnapshot absent{MessagingPhase::locked(), std::nullopt, false, 0};
    MessagingSnapshot empty{MessagingPhase::locked(), std::string(), false, 0};
    EXPECT_NE(absent, empty);
    MessagingSnapshot rounds = absent;
    rounds.failedRounds = 1;
    EXPECT_NE(absent, rounds);
    MessagingSnapshot clock = absent;
    clock.clockBehind = true;
    EXPECT_NE(absent, clock);
    EXPECT_EQ(absent, (MessagingSnapshot{MessagingPhase::locked(), std::nullopt, false, 0}));
}

// The text or server name inside an outcome takes part in the comparison, as does the kind of a
// plain outcome.
TEST(DailyRoundOutcomeTest, FailedTextsDiffer) {
    EXPECT_NE(DailyRoundOutcome::failed("a"), DailyRoundOutcome::failed("b"));
    EXPECT_EQ(DailyRoundOutcome::failed("a"), DailyRoundOutcome::failed("a"));
    EXPECT_NE(DailyRoundOutcome::done("s1"), DailyRoundOutcome::done("s2"));
    EXPECT_NE(DailyRoundOutcome::of(DailyRoundOutcome::Plain::notBuilt),
              DailyRoundOutcome::of(DailyRoundOutcome::Plain::cancelled));
}

TEST(MessagingErrorTest, CodesFollowCaseOrderAndHash) {
    using C = MessagingError::Code;
    // The position in this array is the expected number, from 0 for deviceLoginNotBuilt to 7 for
    // partMissing. Inserting or reordering a code changes the numbers and fails the loop.
    const C codes[] = {C::deviceLoginNotBuilt, C::accountMismatch, C::random,           C::loginRequest,
                       C::loginReply,          C::serverLeftList,  C::listStoreMismatch, C::partMissing};
    std::unordered_set<MessagingError> seen;
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(MessagingError(codes[i]).number(), i);
        seen.insert(MessagingError(codes[i]));
    }
    // Eight entries show that no two codes compare equal. The lookup below uses a newly built
    // error, so it succeeds only if equal errors also hash alike.
    EXPECT_EQ(seen.size(), 8u);
    EXPECT_EQ(seen.count(MessagingError(C::random)), 1u);
}

}  // namespace
}  // namespace qel
