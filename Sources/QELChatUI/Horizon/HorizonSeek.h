#pragma once

// The play position as the sound sheet writes it: "m:ss" under an hour,
// "h:mm:ss" from an hour on, "0:00" for anything not above zero.

#include <QString>

namespace qel::HorizonSeek {
QString clock(double seconds);
}  // namespace qel::HorizonSeek
