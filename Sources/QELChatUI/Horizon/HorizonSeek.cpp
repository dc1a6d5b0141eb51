/*
 * Drops the fraction before splitting the seconds, so the clock never runs ahead: 59.9 gives
 * "0:59" and 3725.9 gives "1:02:05".
 */
#include "QELChatUI/Horizon/HorizonSeek.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace qel {

QString HorizonSeek::clock(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) return QStringLiteral("0:00");
    // Beyond this the hours would not fit; no sound lasts that long.
    constexpr double most = static_cast<double>(std::numeric_limits<std::int64_t>::max() / 2);
    // The limit is applied before the cast, because converting a double outside the integer's
    // range is undefined.
    const auto whole = static_cast<std::int64_t>(std::floor(std::min(seconds, most)));
    const auto two = [](std::int64_t n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    if (whole < 3600) return QString::number(whole / 60) + QStringLiteral(":") + two(whole % 60);
    return QString::number(whole / 3600) + QStringLiteral(":") + two(whole / 60 % 60) + QStringLiteral(":") +
           two(whole % 60);
}

}  // namespace qel
