/*
 * Sorts exceptions caught while receiving a letter by rethrowing them and matching type and code.
 * One test says whether the failure is temporary, the other whether it concerns the peer's keys.
 * Both keep no state and answer false for a null pointer or a type they do not list.
 */
#include "QELClassicMessaging/Receiving/ClassicDisposition.h"

#include "QELBundleVerifier/BundleVerifier.h"
#include "QELChannel/Frames.h"
#include "QELChatStore/ChatStoreError.h"
#include "QELClassicMessaging/ClassicMailboxError.h"
#include "QELLetters/TrustRules.h"
#include "QELWire/WireError.h"

#include <asio/error.hpp>

#include <algorithm>
#include <system_error>

namespace qel::ClassicReceiving {

bool transientReceiveFailure(const std::exception_ptr& error) noexcept {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const ClassicLocalError&) {
        return true;
    } catch (const ChannelError& e) {
        // A refusal needs a closer look than the other channel codes: "busy" is temporary, while a
        // code outside waitRefusals is final. A refusal without details matches no entry and is
        // final too.
        if (e.code() != ChannelError::Code::refused) return true;
        const std::string code = e.refusal() ? e.refusal()->code : std::string();
        return std::find(waitRefusals.begin(), waitRefusals.end(), code) != waitRefusals.end();
    } catch (const ClassicMailboxError& e) {
        return e.code() == ClassicMailboxError::Code::disconnected;
    } catch (const ChatStoreError& e) {
        using Code = ChatStoreError::Code;
        const Code code = e.code();
        // The final codes are listed here and not the temporary ones, so a store code added later
        // would leave the letter waiting instead of rejecting it.
        return code != Code::corrupt && code != Code::unboundLetter && code != Code::invalid &&
               code != Code::tooLarge;
    } catch (const TrustRules::Refusal& e) {
        return e.code() == TrustRules::Refusal::Code::backend;
    } catch (const BundleVerificationError& e) {
        return e.code() == BundleVerificationError::Code::backend;
    } catch (const WireError& e) {
        return e.code() == WireError::Code::locked || e.code() == WireError::Code::backend;
    } catch (const std::system_error& e) {
        // Cancellation arrives as a system_error from asio; other system errors are final.
        return e.code() == asio::error::operation_aborted;
    } catch (...) {
        return false;
    }
}

bool namesNewKeys(const std::exception_ptr& error) noexcept {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const ClassicMailboxError& e) {
        return e.code() == ClassicMailboxError::Code::keyChanged;
    } catch (const TrustRules::Refusal& e) {
        using Code = TrustRules::Refusal::Code;
        return e.code() == Code::keyChanged || e.code() == Code::keyMismatch || e.code() == Code::developerMismatch;
    } catch (...) {
        return false;
    }
}

}  // namespace qel::ClassicReceiving
