/*
 * Converts the three looks to and from their stored text and decides whether an hour of day is
 * dark.
 */
#include "QELChatUI/Shell/ClassicThemeMode.h"

namespace qel::ClassicThemeMode {

QString text(Value mode) {
    switch (mode) {
    case Automatic: return QStringLiteral("automatic");
    case Light: return QStringLiteral("light");
    case Dark: return QStringLiteral("dark");
    }
    return QStringLiteral("automatic");
}

std::optional<Value> fromText(QStringView raw) {
    for (Value mode : all) {
        // The match is exact, so "Dark" or "dark " names no mode.
        if (raw == text(mode)) return mode;
    }
    return std::nullopt;
}

Value read(QStringView raw) { return fromText(raw).value_or(Automatic); }

bool isDark(Value mode, int hour) {
    switch (mode) {
    case Light: return false;
    case Dark: return true;
    // The hours below must agree with ClassicThemeClock::nextSwitchHour, or the clock would wake
    // when the look does not change.
    case Automatic: break;
    }
    // Unknown values count as automatic.
    return hour < 7 || hour > 20;
}

}  // namespace qel::ClassicThemeMode
