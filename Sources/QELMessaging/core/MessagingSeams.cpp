/*
 * Both login calls throw before looking at their arguments, so with this login no request is ever
 * prepared and no reply is accepted.
 */
#include "QELMessaging/core/MessagingSeams.h"

#include "QELMessaging/core/MessagingState.h"

namespace qel {

PreparedLogin DeviceLoginNotBuilt::prepare(const std::string&, const VerifiedGreeting&, std::int64_t,
                                           DeviceKeyStore&) {
    throw MessagingError(MessagingError::Code::deviceLoginNotBuilt);
}

void DeviceLoginNotBuilt::accepted(const Reply&) {
    throw MessagingError(MessagingError::Code::deviceLoginNotBuilt);
}

}  // namespace qel
