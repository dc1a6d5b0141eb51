#pragma once

#include "Party.h"
#include "StandOptions.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qel::stand {

// What the speech host may do wrong on purpose (test mode): answer with a
// redirect, 429 or 503; refuse the ticket once the first upload slice is in;
// read the request and say nothing; cut the answer in its middle; frame the
// real answer in chunks with extensions and trailers; send a body past the
// client's limit; promise more body than it sends.
enum class SpeechFault { none, redirect, busy, unavailable, refuseAfterSlice, silent, closeMidAnswer, chunked, oversized, cutShort };

// The fault test_speech_fault names; none for an unknown name.
SpeechFault speechFaultNamed(std::string_view name);

// The speech party: the one-time tickets of the speech host ("transcribe"
// and "speak", issued on the framed channel to a signed-in connection, kept
// as digests until they are redeemed or expire) and the test mode's
// scripted faults of the speech host. Its handlers and redeem/nextFault run
// on the hub's strand.
class SpeechDesk final : public Party {
public:
    static constexpr std::int64_t ticketLifeMS = 120'000;
    static constexpr std::int64_t maxCount = 1000;

    // `nowMS`: wall-clock milliseconds (a substitute in tests).
    explicit SpeechDesk(const StandOptions& options, std::function<std::int64_t()> nowMS = {});

    std::string name() const override { return "speech"; }
    std::vector<std::string> migrations() const override;
    void attach(Dispatch& table, Tables tables) override;

    Answer transcribeTicket(const Call& call);
    Answer speakTicket(const Call& call);
    // Test mode: a ticket of "kind" without a session; the next "count"
    // speech requests show "fault".
    Answer testTicket(const Call& call);
    Answer testFault(const Call& call);

    // A fresh ticket of `kind` ("transcribe" or "speak"), kept until redeemed or expired.
    std::string issue(std::string_view kind);
    // True once for a ticket of `kind` that has not expired; it is gone afterwards.
    bool redeem(std::string_view ticket, std::string_view kind);
    // The scripted fault for the next request of the speech host, oldest first.
    SpeechFault nextFault();

private:
    const StandOptions& options_;
    std::function<std::int64_t()> nowMS_;
    std::optional<Tables> tables_;
    std::deque<std::pair<SpeechFault, std::int64_t>> faults_;
};

}  // namespace qel::stand
