/*
 * Computes how long to wait between connection rounds, in what order to try targets, and what a
 * failure means for the next step. Errors arrive as exception pointers and are rethrown locally,
 * so that their type and code pick the answer; a type not listed gets the mildest answer. The
 * functions hold no state, so the caller supplies the round count, the random unit and the stage.
 */
#include "QELMessaging/core/MessagingVerdict.h"

#include "QELAccountKeys/DeviceKeyStore.h"
#include "QELAccountTLS/AccountTLSError.h"
#include "QELChannel/Frames.h"
#include "QELServersSession/ServerRoute.h"
#include "QELWire/WireError.h"

#include <algorithm>
#include <cmath>

namespace qel::MessagingVerdict {

double spread(double unit) noexcept {
    // Must come first: a NaN fails the comparison below and std::min would hand it on into the
    // wait.
    if (!std::isfinite(unit)) return 1.0;
    if (unit <= 0) return 1.0 - jitter;
    return 1.0 - jitter + 2 * jitter * std::min(unit, 1.0);
}

double clampHint(double hint) noexcept {
    if (std::isnan(hint) || hint <= 0) return 0;
    return std::min(hint, backoffCeiling);
}

// The table gives the base, the spread scales it, and the hint can only lengthen the result. With
// 3 failed rounds, unit 0.5 and hint 40, the base is 15, the spread 1.0, and the wait max(15, 40)
// = 40. From 7 rounds on the base stays 300; the ceiling limits the hint alone, so unit 1 gives
// 360.
double backoff(std::int64_t failedRounds, double unit, double hint) noexcept {
    const std::int64_t last = static_cast<std::int64_t>(backoffTable.size()) - 1;
    const std::int64_t index = std::clamp<std::int64_t>(failedRounds, 0, last);
    const double base = backoffTable[static_cast<std::size_t>(index)];
    return std::max(base * spread(unit), clampHint(hint));
}

std::vector<MessagingTarget> avoiding(std::vector<MessagingTarget> targets, const std::optional<std::string>& avoid) {
    if (!avoid || targets.size() < 2) return targets;
    const auto found = std::find_if(targets.begin(), targets.end(),
                                    [&avoid](const MessagingTarget& t) { return t.id == *avoid; });
    // Rotating by one keeps the others in order: avoiding A turns A, B, C into B, C, A. An unknown
    // id changes nothing.
    if (found != targets.end()) std::rotate(found, found + 1, targets.end());
    return targets;
}

namespace {

Verdict ofLoginRefusal(const Refusal& refusal) {
    const double hint = refusal.retryAfter ? clampHint(static_cast<double>(*refusal.retryAfter)) : 0;
    // The shared switching rules decide first; only codes they leave to the operation reach the
    // login codes below.
    switch (ServerSwitch::refusal(refusal.code, "login", refusal.scope, refusal.retryAfter)) {
    case ServerSwitch::RefusalAction::nextServer: return Verdict::nextTarget();
    case ServerSwitch::RefusalAction::wait: return Verdict::backOff(hint);
    case ServerSwitch::RefusalAction::operationSpecific: break;
    }
    if (refusal.code == "denied") return Verdict::stop(HaltReason::of(HaltReason::Kind::denied));
    if (refusal.code == "update") return Verdict::stop(HaltReason::of(HaltReason::Kind::update));
    if (refusal.code == "forbidden") return Verdict::stop(HaltReason::of(HaltReason::Kind::forbidden));
    if (refusal.code == "dispute" || refusal.code == "burnt") return Verdict::backOff(hint);
    // An unknown code costs only this target and does not halt the core.
    return Verdict::nextTarget();
}

}  // namespace

Verdict verdict(const std::exception_ptr& error, Stage stage) {
    if (!error) return Verdict::nextTarget();
    try {
        std::rethrow_exception(error);
    } catch (const ChannelError& e) {
        // The stage matters: "denied" during login halts the core, while the same refusal in the
        // hello stage just moves on to the next target.
        if (e.code() == ChannelError::Code::refused && stage == Stage::login && e.refusal()) {
            return ofLoginRefusal(*e.refusal());
        }
        return Verdict::nextTarget();
    } catch (const MessagingError& e) {
        if (e.code() == MessagingError::Code::deviceLoginNotBuilt) {
            return Verdict::stop(HaltReason::of(HaltReason::Kind::loginNotBuilt));
        }
        if (e.code() == MessagingError::Code::loginRequest) return Verdict::backOff(0);
        return Verdict::nextTarget();
    } catch (const DeviceKeyStoreError& e) {
        if (e.code() == DeviceKeyStoreError::Code::missing) {
            return Verdict::stop(HaltReason::of(HaltReason::Kind::deviceKeyMissing));
        }
        // Only a missing key halts; other key store failures are retried after a wait, with no
        // hint of their own.
        return Verdict::backOff(0);
    } catch (...) {
        return Verdict::nextTarget();
    }
}

bool isServersFault(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const ChannelError& e) {
        return e.code() == ChannelError::Code::refused;
    } catch (const MessagingError& e) {
        return e.code() == MessagingError::Code::loginReply || e.code() == MessagingError::Code::serverLeftList;
    } catch (...) {
        return false;
    }
}

bool isUnconfirmed(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const AccountTLSError& e) {
        return e.code() == AccountTLSError::Code::pinMismatch;
    } catch (const WireError& e) {
        return e.code() != WireError::Code::unsupported;
    } catch (...) {
        return false;
    }
}

}  // namespace qel::MessagingVerdict
