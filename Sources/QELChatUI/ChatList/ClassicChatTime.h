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
// reads as a fault); an empty zone is the user's current zone, read from
// the host at each call unless `host` holds one reading of it (see `once`).
struct Place {
    std::string locale;
    std::string zone;
    std::string host = {};
};

// How the host names its zone at this moment: the environment's TZ when it
// names a zone, else the zone file it points to (the system's link when
// unset). Equal readings are the same zone.
class HostZoneReader {
public:
    virtual ~HostZoneReader() = default;
    virtual std::string read() const = 0;
};

// The system's reader: the environment and one link or file.
class SystemHostZoneReader final : public HostZoneReader {
public:
    std::string read() const override;
};

// The reader the places of the user's zone use when they hold none.
const HostZoneReader& systemHostZone();

// The place with the user's zone read once, now: the calls given it keep to
// that reading, so a pass over many rows reads the host once and draws them
// all in the same zone. A place of a zone of its own is returned as it is.
Place once(const Place& place, const HostZoneReader& reader = systemHostZone());

// The id of the zone the place reads times in at this moment (for an empty
// zone, the user's current one, read afresh at each call unless the place
// holds a reading): times and days made before are out of date once it
// changes.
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
