#pragma once

#include "QELMessaging/core/MessagingSeams.h"
#include "QELMessaging/core/MessagingState.h"

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

// The rules of connection rounds that need no state: the backoff table and
// its spread, the order of a round's targets, and what a failed session
// leads to.

namespace qel::MessagingVerdict {

inline constexpr std::array<double, 8> backoffTable{2, 4, 8, 15, 30, 60, 120, 300};
inline constexpr double jitter = 0.2;
inline constexpr double backoffCeiling = 300;
inline constexpr int attemptsAtOnce = 3;

// The spread for a random unit: 1 for a value that is not finite, 0.8 at
// or below 0, else 0.8 + 0.4 * min(u, 1).
double spread(double unit) noexcept;
// A server's retry hint as a lower bound: 0 for nothing, a negative or a
// value that is not a number, at most the ceiling.
double clampHint(double hint) noexcept;
// The wait after `failedRounds` failed rounds (counted before this one).
double backoff(std::int64_t failedRounds, double unit, double hint) noexcept;

// The round's order: with more than one target, the first one named
// `avoid` goes last; the others keep their order.
std::vector<MessagingTarget> avoiding(std::vector<MessagingTarget> targets, const std::optional<std::string>& avoid);

// Where in a session an error happened: starting the channel, the features
// and the hello with its greeting; or the login and everything after it.
enum class Stage { hello, login };

// What a session's failure leads to.
struct Verdict {
    enum class Kind { backOff, stop, nextTarget };

    Kind kind = Kind::nextTarget;
    double seconds = 0;             // backOff
    std::optional<HaltReason> halt;  // stop

    static Verdict backOff(double seconds) { return Verdict{Kind::backOff, seconds, std::nullopt}; }
    static Verdict stop(HaltReason reason) { return Verdict{Kind::stop, 0, reason}; }
    static Verdict nextTarget() { return Verdict{}; }

    friend bool operator==(const Verdict&, const Verdict&) = default;
};

Verdict verdict(const std::exception_ptr& error, Stage stage);
// Any refusal of a server, a bad login reply, a server that left the list.
bool isServersFault(const std::exception_ptr& error);
// A pin mismatch or a wire error other than "unsupported": the server's
// identity was not confirmed.
bool isUnconfirmed(const std::exception_ptr& error);

}  // namespace qel::MessagingVerdict
