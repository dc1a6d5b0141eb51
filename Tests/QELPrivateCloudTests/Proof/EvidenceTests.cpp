/*
 * Checks when proof of two stored copies is still fresh enough to act on, and which text a person
 * sees when it is not to be had. Freshness compares the instant the request was sent with the
 * present one on three clocks: a running and an awake clock in nanoseconds, and the wall clock in
 * seconds. The instants are built by hand, so the limits can be hit to the nanosecond, and a
 * separate test reads the system clock. The error tests compare whole lines, so changing a message
 * means changing its row here.
 */
#include "QELPrivateCloud/Proof/CloudProofEvidence.h"

#include <gtest/gtest.h>

#include <string>

namespace qel {
namespace {

// One second in nanoseconds, the unit of the running and awake clocks.
constexpr std::uint64_t s = 1000000000ull;

// Evidence whose shortest receipt is valid for the given number of seconds. At sending the running
// clock is already 200 s ahead of the awake one; that gap must not count as sleep, since only what
// passes after sending matters.
CloudProofEvidence evidence(std::int64_t shortest) {
    CloudProofEvidence e;
    e.item.id = "ffeeddccbbaa99887766554433221100";
    e.nonce = std::string(32, 'a');
    e.receipts = {{"node-a", "node-b"}, {}, shortest};
    e.sent = {1000 * s, 800 * s, 1700000000};
    return e;
}

// An instant later than sent by the given amounts. The offsets of the two steady clocks are
// unsigned, so the table below does its own signed arithmetic to step back.
CloudProofInstant after(const CloudProofInstant& sent, std::uint64_t running, std::uint64_t awake,
                        std::int64_t wall = 0) {
    return {sent.running + running, sent.awake + awake, sent.wall + wall};
}

TEST(ProofEvidence, Freshness) {
    // More than 30 s of the validity must remain: 330 s passes after 299 s with 31 left and fails
    // after 300 s with 30 left. A validity above 330 s is refused outright. Running time less
    // awake time is the time slept, and has to stay under 2 s: 2999999999 less 1000000000 is
    // 1999999999 ns, which passes. The wall clock may be up to 300 s ahead or any of the tested
    // distance behind, but neither steady clock may go back.
    const struct {
        const char* name;
        std::int64_t shortest;
        std::int64_t running;  // ns after sending, may be negative
        std::int64_t awake;
        std::int64_t wall;
        bool allows;
    } cases[] = {
        {"validity 30 s, at once", 30, 0, 0, 0, false},
        {"validity 31 s, at once", 31, 0, 0, 0, true},
        {"validity 31 s, just under a second", 31, 999999999, 999999999, 0, true},
        {"validity 31 s, a second later", 31, 1000000000, 1000000000, 1, false},
        {"validity 330 s", 330, 299 * 1000000000ll, 299 * 1000000000ll, 299, true},
        {"validity 330 s, at 300 s", 330, 300 * 1000000000ll, 300 * 1000000000ll, 300, false},
        {"validity 331 s", 331, 0, 0, 0, false},
        {"slept 2 s", 120, 2000000000, 0, 2, false},
        {"slept 1.9 s", 120, 1900000000, 0, 2, true},
        {"slept just under 2 s", 120, 2999999999, 1000000000, 3, true},
        {"the wall clock 301 s ahead", 120, 0, 0, 301, false},
        {"the wall clock 300 s ahead", 120, 0, 0, 300, true},
        {"the wall clock back", 120, 0, 0, -1000, true},
        {"the running clock back", 120, -1, 0, 0, false},
        {"the awake clock back", 120, 0, -1, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CloudProofEvidence e = evidence(c.shortest);
        // Added as signed numbers so that -1 gives the nanosecond before sending, then turned back
        // into the unsigned reading.
        const CloudProofInstant now{static_cast<std::uint64_t>(static_cast<std::int64_t>(e.sent.running) + c.running),
                                    static_cast<std::uint64_t>(static_cast<std::int64_t>(e.sent.awake) + c.awake),
                                    e.sent.wall + c.wall};
        EXPECT_EQ(e.allows(now), c.allows);
    }
    // Extreme wall readings do not overflow into a pass.
    CloudProofEvidence extreme = evidence(120);
    // The distance from INT64_MIN to INT64_MAX does not fit in 64 bits. Wrapped around it would be
    // -1, which looks like a wall clock set back a little, and that is allowed.
    extreme.sent.wall = INT64_MIN;
    EXPECT_FALSE(extreme.allows(CloudProofInstant{extreme.sent.running, extreme.sent.awake, INT64_MAX}));
    EXPECT_TRUE(extreme.allows(after(extreme.sent, 0, 0)));
}

TEST(ProofEvidence, TheSystemClockMovesForward) {
    const CloudProofClock clock = CloudProofClock::system();
    const CloudProofInstant a = clock.now();
    const CloudProofInstant b = clock.now();
    // Equality is allowed because two readings may fall on the same tick.
    EXPECT_GE(b.running, a.running);
    EXPECT_GE(b.awake, a.awake);
    EXPECT_GT(a.running, 0u);
    EXPECT_GT(a.awake, 0u);
    EXPECT_GT(a.wall, 1600000000);
}

TEST(ProofErrors, Texts) {
    using Code = CloudProofError::Code;
    const std::string keep = "копия на устройстве остаётся";
    // The reasons conflict, expired and unknown share one text. "Conflict" with a capital gets the
    // general line, as reasons are matched exactly.
    const struct {
        CloudProofError error;
        const char* text;
    } cases[] = {
        {CloudProofError::pending(CloudProofWhy::copying),
         "Файл ещё копируется во второе хранилище — копия на устройстве остаётся. Попробуйте чуть позже."},
        {CloudProofError::pending(CloudProofWhy::offline), "Второе хранилище сейчас недоступно — копия на устройстве остаётся."},
        {CloudProofError::pending(CloudProofWhy::full), "Во втором хранилище не хватает места — копия на устройстве остаётся."},
        {CloudProofError::pending(CloudProofWhy::refused),
         "Второе хранилище не подтвердило копию — копия на устройстве остаётся."},
        {CloudProofError::refused("conflict"),
         "Эта копия в облаке изменилась — копия на устройстве остаётся. Нажмите «Обновить»."},
        {CloudProofError::refused("expired"),
         "Эта копия в облаке изменилась — копия на устройстве остаётся. Нажмите «Обновить»."},
        {CloudProofError::refused("unknown"),
         "Эта копия в облаке изменилась — копия на устройстве остаётся. Нажмите «Обновить»."},
        {CloudProofError::refused("integrity"), "Копия на сервере повреждена — копия на устройстве остаётся."},
        {CloudProofError::refused("expiring"), "Временную копию с устройства не убрать — она остаётся."},
        {CloudProofError::refused("Conflict"), "Сервер не подтвердил две копии — копия на устройстве остаётся."},
        {CloudProofError::receipts(CloudReceiptRefusal::Code::window),
         "Обновите программу: проверка копий в этой версии устарела. Копия на устройстве остаётся."},
        {CloudProofError::receipts(CloudReceiptRefusal::Code::placements),
         "Подтверждение двух копий не прошло проверку — копия на устройстве остаётся."},
        {CloudProofError(Code::off), "Сервер пока не подтверждает вторую копию — копия на устройстве остаётся."},
        {CloudProofError(Code::temporary), "Временную копию с устройства не убрать — она остаётся."},
        {CloudProofError(Code::busy),
         "Сервер занят проверкой копий — копия на устройстве остаётся. Попробуйте через минуту."},
        {CloudProofError(Code::answer), "Подтверждение двух копий не прошло проверку — копия на устройстве остаётся."},
        {CloudProofError(Code::late), "Проверка копий не успела — копия на устройстве остаётся. Попробуйте ещё раз."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.error.line(), c.text);
    }
    // Equality looks at the reason as well as the kind of error.
    EXPECT_EQ(CloudProofError::refused("busy"), CloudProofError::refused("busy"));
    EXPECT_FALSE(CloudProofError::refused("busy") == CloudProofError::refused("conflict"));
    EXPECT_FALSE(CloudProofError::pending(CloudProofWhy::full) == CloudProofError::pending(CloudProofWhy::offline));
    // Turning a reason into its raw text and back gives the same reason. "busy" is an error code
    // of its own, not a reason for waiting, so it is not recognised.
    for (CloudProofWhy why : CloudProofWhys::allCases) EXPECT_EQ(CloudProofWhys::from(CloudProofWhys::raw(why)), why);
    EXPECT_EQ(CloudProofWhys::from("busy"), std::nullopt);
}

}  // namespace
}  // namespace qel
