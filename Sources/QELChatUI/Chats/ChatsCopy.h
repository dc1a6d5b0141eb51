#pragma once

#include "QELMessaging/core/MessagingState.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace qel {

// The user's words for the core's phase and for a device-off reason, and
// the store's millisecond stamps as instants.
namespace ChatsCopy {

using Instant = std::chrono::time_point<std::chrono::system_clock, std::chrono::duration<double>>;

// The one-line connection status.
std::string connection(const MessagingPhase& phase);
// The explanation on the device-off screen.
std::string deviceOff(DeviceOffReason reason);
// The instant `milliseconds` after 1970-01-01 00:00 UTC, fractions kept.
Instant date(std::int64_t milliseconds);

}  // namespace ChatsCopy

}  // namespace qel
