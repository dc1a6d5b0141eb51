/*
 * Gives each error code a fixed string literal, so `what` allocates nothing; a value outside the
 * enum falls through to "tls".
 */
#include "QELClassicAccount/Calls/Wire/VoiceWireError.h"

namespace qel {

const char* VoiceWireError::what() const noexcept {
    switch (code_) {
        case Code::tls: return "tls";
        case Code::identity: return "identity";
        case Code::invalidFrame: return "invalidFrame";
        case Code::closed: return "closed";
        case Code::timedOut: return "timedOut";
        case Code::backpressure: return "backpressure";
    }
    return "tls";
}

}  // namespace qel
