/*
 * Sorts a send's exception into what happens to the queued row, by rethrowing it and catching by
 * type. The first handler that matches decides, and what none of them names falls to keyTrouble.
 * The pointer passed in must hold an exception, as rethrowing a null one is undefined.
 */
#include "QELClassicMessaging/Sending/ClassicSendFailure.h"

#include "QELChannel/Frames.h"
#include "QELClassicAccount/ClassicAccountError.h"
#include "QELClassicMessaging/ClassicMailboxError.h"
#include "QELLetters/TrustRules.h"
#include "QELWire/WireError.h"

#include <asio/error.hpp>

#include <algorithm>
#include <system_error>

namespace qel {

SendFailure SendFailure::of(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ChannelError& e) {
        // A refusal that carries no details is treated like a lost connection, since there is no
        // code to judge by.
        if (e.code() != ChannelError::Code::refused || !e.refusal()) return {Fate::later, {}, 0};
        const Refusal& refusal = *e.refusal();
        if (refusal.code == "unknown" || refusal.code == "full" || refusal.code == "too_large") {
            return {Fate::failed, refusal.code, 0};
        }
        // A delay of 45 gives 45 s, a delay of 0 is raised to 1 s, and no delay at all gives 60 s.
        return {Fate::postponed, {}, refusal.retryAfter ? std::max<std::int64_t>(*refusal.retryAfter, 1) : 60};
    } catch (const ClassicAccountError&) {
        return {Fate::later, {}, 0};
    } catch (const WireError& e) {
        return {e.code() == WireError::Code::locked ? Fate::later : Fate::keyTrouble, {}, 0};
    } catch (const TrustRules::Refusal& e) {
        return {e.code() == TrustRules::Refusal::Code::keyChanged ? Fate::keyChanged : Fate::keyTrouble, {}, 0};
    } catch (const ClassicMailboxError& e) {
        return {e.code() == ClassicMailboxError::Code::keyChanged ? Fate::keyChanged : Fate::keyTrouble, {}, 0};
    } catch (const std::system_error& e) {
        if (e.code() == asio::error::operation_aborted) return {Fate::cancelled, {}, 0};
        return {Fate::keyTrouble, {}, 0};
    } catch (...) {
        return {Fate::keyTrouble, {}, 0};
    }
}

bool SendFailure::countsAsUploadAttempt(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ChannelError& e) {
        // Refusals and cancellation do not count, so they use up none of a file's attempts.
        return e.code() == ChannelError::Code::timeout || e.code() == ChannelError::Code::closed;
    } catch (...) {
        return false;
    }
}

}  // namespace qel
