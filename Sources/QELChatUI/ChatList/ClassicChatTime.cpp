#include "QELChatUI/ChatList/ClassicChatTime.h"

#include "QELChatUI/ChatList/Detail/ChatText.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <memory>

namespace qel::ClassicChatTime {

namespace {

icu::Locale localeOf(const Place& place) {
    return icu::Locale(place.locale.empty() ? appLocale : place.locale.c_str());
}

icu::TimeZone* zoneOf(const Place& place) {
    if (place.zone.empty()) return icu::TimeZone::createDefault();
    return icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(place.zone));
}

UDate udate(std::int64_t ms) { return static_cast<UDate>(ms); }

std::string format(std::unique_ptr<icu::DateFormat> formatter, std::int64_t atMS, const Place& place) {
    if (!formatter) return {};
    formatter->adoptTimeZone(zoneOf(place));
    icu::UnicodeString out;
    formatter->format(udate(atMS), out);
    return detail::utf8Of(out);
}

// The local Julian day of an instant at the place, or none when ICU fails.
std::optional<std::int32_t> julianDay(icu::Calendar& calendar, std::int64_t ms) {
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(udate(ms), status);
    const std::int32_t day = calendar.get(UCAL_JULIAN_DAY, status);
    if (U_FAILURE(status)) return std::nullopt;
    return day;
}

}  // namespace

bool sameDay(std::int64_t aMS, std::int64_t bMS, const Place& place) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(zoneOf(place), localeOf(place), status));
    if (U_FAILURE(status) || !calendar) return false;
    const std::optional<std::int32_t> a = julianDay(*calendar, aMS);
    const std::optional<std::int32_t> b = julianDay(*calendar, bMS);
    return a && b && *a == *b;
}

std::string timeOfDay(std::int64_t atMS, const Place& place) {
    std::unique_ptr<icu::DateFormat> formatter(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, localeOf(place)));
    return format(std::move(formatter), atMS, place);
}

std::string shortDate(std::int64_t atMS, const Place& place) {
    std::unique_ptr<icu::DateFormat> formatter(icu::DateFormat::createDateInstance(icu::DateFormat::kShort, localeOf(place)));
    return format(std::move(formatter), atMS, place);
}

std::string mediumDate(std::int64_t atMS, const Place& place) {
    std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, localeOf(place)));
    return format(std::move(formatter), atMS, place);
}

std::optional<std::string> rowTime(const std::optional<std::int64_t>& atMS, std::int64_t nowMS, const Place& place) {
    if (!atMS) return std::nullopt;
    if (sameDay(*atMS, nowMS, place)) return timeOfDay(*atMS, place);
    return shortDate(*atMS, place);
}

}  // namespace qel::ClassicChatTime
