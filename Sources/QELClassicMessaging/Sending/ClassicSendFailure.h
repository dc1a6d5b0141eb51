#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace qel {

// What becomes of a queued row whose sending failed, decided by the error.
struct SendFailure {
    enum class Fate {
        failed,      // marked failed with `reason`: the server refused for good
        postponed,   // tried again after `seconds`
        later,       // the connection or the session: the flush ends, retried in 30 s
        cancelled,   // the flush ends
        keyChanged,  // stays queued, blocked with the key-changed text, retried in 300 s
        keyTrouble,  // stays queued, blocked with the key-trouble text, retried in 300 s
    };

    Fate fate = Fate::keyTrouble;
    std::string reason;
    std::int64_t seconds = 0;

    // Refusals "unknown", "full" and "too_large" fail the row; any other
    // refusal postpones it by its delay (at least 1 s) or 60 s; the
    // channel's other errors, the account session's errors and a vault
    // locked between preparation and send (WireError "locked") are "later";
    // cancellation is "cancelled"; a key change (TrustRules::Refusal or
    // ClassicMailboxError keyChanged) is "keyChanged"; anything else
    // "keyTrouble".
    static SendFailure of(const std::exception_ptr& error);

    // A failed upload that counts towards the three attempts of a file:
    // ChannelError timeout or closed.
    static bool countsAsUploadAttempt(const std::exception_ptr& error);
};

}  // namespace qel
