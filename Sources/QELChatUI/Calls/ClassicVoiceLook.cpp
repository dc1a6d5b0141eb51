#include "QELChatUI/Calls/ClassicVoiceLook.h"

#include <cmath>
#include <cstdio>

namespace qel {

std::string ClassicVoiceLook::duration(double fromMS, double toMS) {
    double seconds = (toMS - fromMS) / 1000.0;
    if (!(seconds > 0)) seconds = 0;
    // Past any real call; keeps the conversion defined.
    if (seconds > 1e12) seconds = 1e12;
    const auto whole = static_cast<long long>(std::floor(seconds));
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lld", whole / 60, whole % 60);
    return text;
}

}  // namespace qel
