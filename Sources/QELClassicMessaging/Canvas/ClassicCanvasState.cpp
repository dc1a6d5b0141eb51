/*
 * Picks the line shown over the canvas from the phase; a failed room shows its own error text
 * before the general one.
 */
#include "QELClassicMessaging/Canvas/ClassicCanvasState.h"

namespace qel {

std::optional<std::string> ClassicCanvasState::paperNotice() const {
    switch (phase) {
    case Phase::connecting: return std::string(connectingNotice);
    case Phase::waiting: return std::string(peerHere ? loadingNotice : aloneNotice);
    case Phase::active: return std::nullopt;
    case Phase::failed: return error ? *error : std::string(brokenNotice);
    case Phase::closed: return std::string(closedNotice);
    }
    // Reached only by a value outside the enumerators.
    return std::nullopt;
}

}  // namespace qel
