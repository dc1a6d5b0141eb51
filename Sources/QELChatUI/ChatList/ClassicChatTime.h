#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Dates and times of the chat list and the conversation, in the locale's
// own formats (ICU), from record times in milliseconds since 1970.
namespace qel::ClassicChatTime {

// The locale of an empty `Place::locale`.
inline constexpr const char* appLocale = "ru_RU";

// Where the reader is: an ICU locale id and a time-zone id. An empty locale
// is the app's language, Russian ("ru_RU"), whatever the machine's locale
// (the app speaks only Russian, and an English date beside Russian words
// reads as a fault); an empty zone is the user's current zone.
struct Place {
    std::string locale;
    std::string zone;
};

// The id of the zone the place reads times in at this moment (for an empty
// zone, the user's current one, read afresh at each call): times and days
// made before are out of date once it changes.
std::string zoneID(const Place& place = {});
// Whether two instants fall on the same calendar day at the place.
bool sameDay(std::int64_t aMS, std::int64_t bMS, const Place& place = {});
// The time of day in the locale's short time style.
std::string timeOfDay(std::int64_t atMS, const Place& place = {});
// The date in the locale's short date style, without the time.
std::string shortDate(std::int64_t atMS, const Place& place = {});
// The date in the locale's medium date style, without the time.
std::string mediumDate(std::int64_t atMS, const Place& place = {});

// A chat row's time: none without a record; the time of day for a record
// of the current day (`nowMS`), else its short date.
std::optional<std::string> rowTime(const std::optional<std::int64_t>& atMS, std::int64_t nowMS,
                                   const Place& place = {});

}  // namespace qel::ClassicChatTime
