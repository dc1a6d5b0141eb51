#include "QELClassicMessaging/Mailbox/ClassicWriteScope.h"

#include "QELWire/WireError.h"

namespace qel {

void ClassicWriteScope::submitWhileAuthorized(const std::function<void()>& body) {
    if (!permit) throw WireError::locked;
    permit->whileCurrent([&] { body(); });
}

}  // namespace qel
