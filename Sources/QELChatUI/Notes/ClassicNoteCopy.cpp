/*
 * Turns seconds into display text; NaN is tested before the clamp, which would let it through to
 * an undefined integer conversion.
 */
#include "QELChatUI/Notes/ClassicNoteCopy.h"

#include <algorithm>
#include <cmath>

namespace qel::ClassicNoteCopy {

QString time(double seconds) {
    const double clamped = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, 86400.0);
    const auto whole = static_cast<long long>(std::floor(clamped));
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace qel::ClassicNoteCopy
