/*
 * Runs proof, record, freshness check and removal in that order, for at most two rounds, and lets
 * an exception from any step end the release. Item and scope are copied into each proof, so a
 * second round asks about the same object. The client overload only wraps the client's proof and
 * delegates.
 */
#include "QELPrivateCloud/Proof/CloudRelease.h"

#include "QELPrivateCloud/Requests/CloudR1Client.h"

#include <asio/cancellation_state.hpp>
#include <asio/error.hpp>
#include <asio/this_coro.hpp>

#include <system_error>
#include <utility>

namespace qel::CloudRelease {

namespace {

asio::awaitable<void> stopIfCancelled() {
    const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none) throw std::system_error(asio::error::operation_aborted);
}

}  // namespace

asio::awaitable<CloudProofEvidence> release(CloudR1Item item, std::string scope, Prove prove,
                                            CloudProofClock clock, Step record, Step remove) {
    // An expiry alone makes an item temporary here, even when its kind says permanent.
    if (item.kind != CloudR1Kind::permanent || item.expiresAt) {
        throw CloudProofError(CloudProofError::Code::temporary);
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto proving = prove(item, scope, clock);
        CloudProofEvidence evidence = co_await std::move(proving);
        auto checking = stopIfCancelled();
        co_await std::move(checking);
        auto recording = record();
        co_await std::move(recording);
        // The clock is read after the record step, so a slow record uses up the proof's freshness.
        // If the evidence no longer allows removal, the next round proves and records again, so
        // record may run twice.
        if (evidence.allows(clock.now())) {
            auto removing = remove();
            co_await std::move(removing);
            co_return evidence;
        }
    }
    throw CloudProofError(CloudProofError::Code::late);
}

asio::awaitable<CloudProofEvidence> release(CloudR1Item item, std::string scope, CloudR1Client& client,
                                            CloudProofClock clock, Step record, Step remove) {
    // Captures the client by reference, so the client must outlive the whole release.
    Prove prove = [&client](CloudR1Item proved, std::string in, CloudProofClock timed) {
        return client.prove(std::move(proved), std::move(in), std::move(timed));
    };
    auto releasing = release(std::move(item), std::move(scope), std::move(prove), std::move(clock),
                             std::move(record), std::move(remove));
    co_return co_await std::move(releasing);
}

}  // namespace qel::CloudRelease
