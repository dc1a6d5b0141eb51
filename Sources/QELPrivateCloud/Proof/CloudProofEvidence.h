#pragma once

// What a storage proof and the release of a device copy share: the reading
// of three clocks at one instant, the evidence a proof yields with its
// freshness rule, why a proof is still pending, and the proof errors with
// the text the user sees for each.

#include "QELPrivateCloud/Proof/CloudReceipts.h"
#include "QELPrivateCloud/Requests/CloudR1Values.h"

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qel {

// One reading of three clocks at one instant.
struct CloudProofInstant {
    std::uint64_t running = 0;  // ns of the monotonic clock that counts during sleep
    std::uint64_t awake = 0;    // ns of the monotonic clock that stops during sleep
    std::int64_t wall = 0;      // wall-clock seconds since 1970, truncated

    friend bool operator==(const CloudProofInstant&, const CloudProofInstant&) = default;
};

// A clock a proof and a release are timed with; `now` may be called from
// any thread.
struct CloudProofClock {
    std::function<CloudProofInstant()> now;

    // CLOCK_BOOTTIME, CLOCK_MONOTONIC and CLOCK_REALTIME.
    static CloudProofClock system();
};

// What a successful proof yields.
struct CloudProofEvidence {
    CloudR1Item item;          // the object proved, exactly as listed
    std::string nonce;         // the 32 hex characters sent with the request
    CloudReceiptSet receipts;  // the accepted set; its shortestValid drives freshness
    CloudProofInstant sent;    // read just before the request went out

    // Whether a device copy may be removed at `now`.
    bool allows(const CloudProofInstant& now) const noexcept;

    friend bool operator==(const CloudProofEvidence&, const CloudProofEvidence&) = default;
};

// Why the cloud says a proof is still pending.
enum class CloudProofWhy { copying, offline, full, refused };

namespace CloudProofWhys {
inline constexpr std::array<CloudProofWhy, 4> allCases = {CloudProofWhy::copying, CloudProofWhy::offline,
                                                           CloudProofWhy::full, CloudProofWhy::refused};
// "copying", "offline", "full", "refused".
std::string_view raw(CloudProofWhy why) noexcept;
// The reason of exactly that text; nothing for any other.
std::optional<CloudProofWhy> from(std::string_view text) noexcept;
}  // namespace CloudProofWhys

// The thrown error of a proof and of a release.
class CloudProofError : public std::exception {
public:
    enum class Code { pending, refused, receipts, off, temporary, busy, answer, late };

    // The cases without payload.
    explicit CloudProofError(Code code);
    static CloudProofError pending(CloudProofWhy why);
    // The server's refusal code, compared exactly.
    static CloudProofError refused(std::string code);
    static CloudProofError receipts(CloudReceiptRefusal::Code refusal);

    Code code() const noexcept { return code_; }
    // Set for pending.
    std::optional<CloudProofWhy> why() const noexcept { return why_; }
    // The refusal code of refused; empty for the other cases.
    const std::string& refusal() const noexcept { return refusal_; }
    // Set for receipts.
    std::optional<CloudReceiptRefusal::Code> receipt() const noexcept { return receipt_; }

    // The text the user sees.
    std::string_view line() const noexcept;
    const char* what() const noexcept override;

    friend bool operator==(const CloudProofError& a, const CloudProofError& b) noexcept {
        return a.code_ == b.code_ && a.why_ == b.why_ && a.refusal_ == b.refusal_ && a.receipt_ == b.receipt_;
    }

private:
    Code code_;
    std::optional<CloudProofWhy> why_;
    std::string refusal_;
    std::optional<CloudReceiptRefusal::Code> receipt_;
};

}  // namespace qel
