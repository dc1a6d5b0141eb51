/*
 * Reads the system's monotonic clock as fractional seconds, so a changed wall time leaves
 * intervals intact.
 */
#include "QELChatUI/Transition/ConversationSettleClock.h"

#include <ctime>

namespace qel {

double SystemConversationSettleClock::uptime() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace qel
