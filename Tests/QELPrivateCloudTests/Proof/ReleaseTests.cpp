/*
 * Runs CloudRelease::release against scripted proof, record and remove steps and checks in which
 * order they happen and when the release stops short. The fixture's callbacks bump counters and
 * append to one shared log, so a test sets validities or failure flags first, runs the release,
 * then reads the log. The expected path is prove, record, remove; a stale proof leads to one more
 * prove and record, and a second stale one ends in a late error with nothing removed. Time comes
 * from a reading the tests move by hand.
 */
#include "QELPrivateCloud/Proof/CloudRelease.h"

#include "SyncRun.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace qel {
namespace {

constexpr std::uint64_t second = 1000000000ull;
const std::string scope = "00112233445566778899aabbccddeeff";

// Permanent and without an expiry; the release needs both, so tests spoil one of them to get a
// refusal.
CloudR1Item permanentItem() {
    return {"ffeeddccbbaa99887766554433221100", 2, 1000, Bytes(32, 7), CloudR1Kind::permanent, 1700000000, std::nullopt};
}

// Proofs, steps and a clock the test sets by hand.
class ReleaseFixture : public ::testing::Test {
protected:
    // Each proof yields the next of these shortest validities (30: stale at once).
    std::deque<std::int64_t> validities;
    std::optional<std::runtime_error> proofFailure;
    bool failRecord = false;
    bool failRemove = false;
    int proofs = 0;
    int records = 0;
    int removes = 0;
    std::vector<std::string> order;
    std::shared_ptr<CloudProofInstant> now = std::make_shared<CloudProofInstant>(CloudProofInstant{50 * second, 40 * second, 1700000000});
    std::function<void()> duringProof;

    CloudProofClock clock() {
        // The clock shares ownership of the reading instead of copying its value, so a change made
        // during a release shows in the next call to now().
        auto reading = now;
        return CloudProofClock{[reading] { return *reading; }};
    }

    CloudRelease::Prove prove() {
        return [this](CloudR1Item item, std::string in, CloudProofClock timed) -> asio::awaitable<CloudProofEvidence> {
            ++proofs;
            order.push_back("prove");
            EXPECT_EQ(in, scope);
            // The hook runs before the scripted failure and before the sent time is read, so
            // whatever it changes already applies to this proof.
            if (duringProof) duringProof();
            if (proofFailure) throw *proofFailure;
            CloudProofEvidence e;
            e.item = item;
            // The counter has already gone up, so the first proof's nonce is all 'b' and the
            // second's all 'c'.
            e.nonce = std::string(32, static_cast<char>('a' + proofs));
            e.receipts = {{"node-a", "node-b"}, {}, validities.empty() ? 120 : validities.front()};
            if (!validities.empty()) validities.pop_front();
            e.sent = timed.now();
            co_return e;
        };
    }

    CloudRelease::Step record() {
        return [this]() -> asio::awaitable<void> {
            ++records;
            order.push_back("record");
            if (failRecord) throw std::runtime_error("record");
            co_return;
        };
    }

    CloudRelease::Step remove() {
        return [this]() -> asio::awaitable<void> {
            ++removes;
            order.push_back("remove");
            if (failRemove) throw std::runtime_error("remove");
            co_return;
        };
    }

    // Counters, the log and unused validities carry over between calls in one test; clear what the
    // next check relies on.
    CloudProofEvidence run(CloudR1Item item = permanentItem()) {
        asio::io_context io;
        return testing::runAll(io, CloudRelease::release(std::move(item), scope, prove(), clock(), record(), remove()));
    }
};

TEST_F(ReleaseFixture, AFreshProofRecordsThenRemoves) {
    const CloudProofEvidence e = run();
    EXPECT_EQ(e.item, permanentItem());
    EXPECT_EQ(order, (std::vector<std::string>{"prove", "record", "remove"}));
}

TEST_F(ReleaseFixture, TemporaryObjectsAreNeverReleased) {
    CloudR1Item temp = permanentItem();
    temp.kind = CloudR1Kind::temp;
    temp.expiresAt = 1800000000;
    CloudR1Item expiring = permanentItem();
    expiring.expiresAt = 1800000000;
    // Either sign is enough: the temp kind, or an expiry on an item still marked permanent. Both
    // must be refused before a proof is asked for.
    for (const CloudR1Item& item : {temp, expiring}) {
        try {
            (void)run(item);
            ADD_FAILURE() << "released";
        } catch (const CloudProofError& e) {
            EXPECT_EQ(e.code(), CloudProofError::Code::temporary);
        }
    }
    EXPECT_EQ(proofs, 0);
    EXPECT_EQ(records, 0);
}

TEST_F(ReleaseFixture, StaleThenFreshRecordsTwiceAndRemovesOnce) {
    validities = {30, 120};
    const CloudProofEvidence e = run();
    EXPECT_EQ(e.nonce, std::string(32, 'c'));  // the second proof's
    EXPECT_EQ(order, (std::vector<std::string>{"prove", "record", "prove", "record", "remove"}));
}

TEST_F(ReleaseFixture, TheClockRunningOutAfterTheRecordCountsAsStale) {
    // The proof is fresh when made; the record takes longer than it allows.
    validities = {31, 31};
    duringProof = nullptr;
    auto reading = now;
    // Each record uses up one second, so a validity of 31 drops to 30, the value that counts as
    // stale. The wall time stays put, so the lateness has to come from the two counters.
    CloudRelease::Step slowRecord = [this, reading]() -> asio::awaitable<void> {
        ++records;
        reading->running += second;
        reading->awake += second;
        co_return;
    };
    asio::io_context io;
    try {
        (void)testing::runAll(io, CloudRelease::release(permanentItem(), scope, prove(), clock(), slowRecord, remove()));
        ADD_FAILURE() << "released";
    } catch (const CloudProofError& e) {
        EXPECT_EQ(e.code(), CloudProofError::Code::late);
    }
    EXPECT_EQ(records, 2);
    EXPECT_EQ(removes, 0);
}

TEST_F(ReleaseFixture, BothStaleIsLate) {
    validities = {30, 30};
    try {
        (void)run();
        ADD_FAILURE() << "released";
    } catch (const CloudProofError& e) {
        EXPECT_EQ(e.code(), CloudProofError::Code::late);
        EXPECT_EQ(e.line(), "Проверка копий не успела — копия на устройстве остаётся. Попробуйте ещё раз.");
    }
    EXPECT_EQ(proofs, 2);
    EXPECT_EQ(records, 2);
    EXPECT_EQ(removes, 0);
}

TEST_F(ReleaseFixture, FailuresKeepTheCopy) {
    failRecord = true;
    EXPECT_THROW((void)run(), std::runtime_error);
    EXPECT_EQ(removes, 0);
    EXPECT_EQ(records, 1);

    // The same fixture runs again, so the log is cleared while the counters keep their totals.
    failRecord = false;
    failRemove = true;
    order.clear();
    EXPECT_THROW((void)run(), std::runtime_error);
    EXPECT_EQ(order, (std::vector<std::string>{"prove", "record", "remove"}));

    failRemove = false;
    proofFailure.emplace("proof");
    order.clear();
    EXPECT_THROW((void)run(), std::runtime_error);
    EXPECT_EQ(order, (std::vector<std::string>{"prove"}));
}

TEST_F(ReleaseFixture, ACancelledReleaseRecordsNothingAfterItsProof) {
    asio::io_context io;
    asio::cancellation_signal signal;
    // The signal fires while the proof is still running, and the proof then returns normally. The
    // release itself has to notice the cancellation before it records.
    duringProof = [&] { signal.emit(asio::cancellation_type::terminal); };
    std::exception_ptr failure;
    asio::co_spawn(io, CloudRelease::release(permanentItem(), scope, prove(), clock(), record(), remove()),
                   asio::bind_cancellation_slot(signal.slot(), [&](std::exception_ptr e, CloudProofEvidence) { failure = e; }));
    io.run();
    // Rethrowing a null exception_ptr is undefined, so the test must stop here if the release
    // succeeded.
    ASSERT_TRUE(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), asio::error::operation_aborted);
    }
    EXPECT_EQ(proofs, 1);
    EXPECT_EQ(records, 0);
    EXPECT_EQ(removes, 0);
}

}  // namespace
}  // namespace qel
