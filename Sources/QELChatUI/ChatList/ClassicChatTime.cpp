#include "QELChatUI/ChatList/ClassicChatTime.h"

#include "QELChatUI/ChatList/Detail/ChatText.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/simpletz.h>
#include <unicode/timezone.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string_view>
#include <tuple>
#include <utility>

namespace qel::ClassicChatTime {

namespace {

// MARK: - The host's zone

// The system's link to the host's zone.
constexpr const char* localTime = "/etc/localtime";

// A zone file's identity: its link's target, else (a copied file) its inode
// and modification time.
std::string fileState(const char* path) {
    char target[PATH_MAX];
    const ssize_t length = ::readlink(path, target, sizeof target);
    if (length > 0 && static_cast<std::size_t>(length) < sizeof target) {
        return "link:" + std::string(target, static_cast<std::size_t>(length));
    }
    struct stat file {};
    if (::stat(path, &file) == 0) {
        return "file:" + std::to_string(file.st_ino) + ":" + std::to_string(file.st_mtim.tv_sec) + "." +
               std::to_string(file.st_mtim.tv_nsec);
    }
    return "none";
}

// How the host names its zone at this moment: TZ when it names a zone,
// else the zone file it points to (the system's link when unset). ICU reads
// the host's zone once per process and keeps it, so a change of zone while
// the app runs (a move, the user's own setting) would stay unseen until a
// restart; this is read at each pass instead (the environment and one
// link).
std::string hostState() {
    if (const char* tz = std::getenv("TZ"); tz != nullptr && *tz != '\0') {
        std::string_view name(tz);
        // A leading colon asks for a zone file by name or path.
        if (name.front() == ':') name.remove_prefix(1);
        const bool path = !name.empty() && name.front() == '/';
        if (!name.empty() && !(path && name.find("zoneinfo/") == std::string_view::npos)) {
            return "tz:" + std::string(name);
        }
        if (path) return fileState(std::string(name).c_str());
    }
    return fileState(localTime);
}

// The zone id in a path of the zone database ("…/zoneinfo/Europe/Moscow"),
// or the name itself when it is no such path.
std::string zoneIDOfName(std::string_view name) {
    if (const std::size_t at = name.rfind("zoneinfo/"); at != std::string_view::npos) {
        name.remove_prefix(at + std::string_view("zoneinfo/").size());
    }
    for (const std::string_view variant : {std::string_view("posix/"), std::string_view("right/")}) {
        if (name.substr(0, variant.size()) == variant) name.remove_prefix(variant.size());
    }
    return std::string(name);
}

bool known(const icu::TimeZone& zone) {
    icu::UnicodeString id;
    icu::UnicodeString unknown;
    zone.getID(id);
    icu::TimeZone::getUnknown().getID(unknown);
    return id != unknown;
}

// The zone of a TZ value that names none ICU knows (a rule such as
// "JST-9"): the C library reads the rule, and its present offset is kept
// (a rule's summer time is not followed).
std::unique_ptr<icu::TimeZone> zoneOfRule(const std::string& rule) {
    ::tzset();
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    if (::localtime_r(&now, &local) == nullptr) return nullptr;
    return std::make_unique<icu::SimpleTimeZone>(static_cast<std::int32_t>(local.tm_gmtoff) * 1000,
                                                 icu::UnicodeString::fromUTF8(rule));
}

// The host's zone for the state `hostState` read.
std::unique_ptr<icu::TimeZone> hostZone(const std::string& state) {
    const bool named = state.rfind("tz:", 0) == 0;
    const bool linked = state.rfind("link:", 0) == 0;
    if (named || linked) {
        const std::string name = state.substr(named ? 3 : 5);
        std::unique_ptr<icu::TimeZone> zone(
            icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneIDOfName(name))));
        if (zone && known(*zone)) return zone;
        if (named) {
            if (std::unique_ptr<icu::TimeZone> ruled = zoneOfRule(name)) return ruled;
        }
    }
    // A copied zone file, or a name nobody knows: ICU's own reading of the
    // host.
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::detectHostTimeZone());
}

// MARK: - Kept zones, calendars and formatters

enum class Style { time, shortDate, mediumDate };

// What this thread has made, kept while the places and the host's zone stay
// the same: the lists format many rows, and ICU's zones and formatters are
// costly to make. A kept entry of the host's zone (an empty zone) is
// dropped when the host's zone changes.
struct Kept {
    std::string hostState;
    std::unique_ptr<icu::TimeZone> host;
    std::map<std::string, std::unique_ptr<icu::TimeZone>> named;
    std::map<std::tuple<Style, std::string, std::string>, std::unique_ptr<icu::DateFormat>> formats;
    std::map<std::pair<std::string, std::string>, std::unique_ptr<icu::Calendar>> calendars;
};

// Places are few; many would be a caller's fault, and are then let go.
constexpr std::size_t keptMost = 64;

Kept& kept() {
    thread_local Kept one;
    return one;
}

std::string localeName(const Place& place) { return place.locale.empty() ? appLocale : place.locale; }

const icu::TimeZone& zoneOf(const Place& place) {
    Kept& k = kept();
    if (place.zone.empty()) {
        std::string state = place.host.empty() ? systemHostZone().read() : place.host;
        if (!k.host || state != k.hostState) {
            k.host = hostZone(state);
            if (!k.host) k.host.reset(icu::TimeZone::getGMT()->clone());
            k.hostState = std::move(state);
            std::erase_if(k.formats, [](const auto& entry) { return std::get<2>(entry.first).empty(); });
            std::erase_if(k.calendars, [](const auto& entry) { return entry.first.second.empty(); });
        }
        return *k.host;
    }
    auto found = k.named.find(place.zone);
    if (found == k.named.end()) {
        if (k.named.size() >= keptMost) k.named.clear();
        std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(place.zone)));
        if (!zone) zone.reset(icu::TimeZone::getGMT()->clone());
        found = k.named.emplace(place.zone, std::move(zone)).first;
    }
    return *found->second;
}

icu::DateFormat* formatter(Style style, const Place& place) {
    const icu::TimeZone& zone = zoneOf(place);
    Kept& k = kept();
    auto key = std::make_tuple(style, localeName(place), place.zone);
    if (const auto found = k.formats.find(key); found != k.formats.end()) return found->second.get();
    const icu::Locale locale(std::get<1>(key).c_str());
    std::unique_ptr<icu::DateFormat> made;
    switch (style) {
    case Style::time: made.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale)); break;
    case Style::shortDate: made.reset(icu::DateFormat::createDateInstance(icu::DateFormat::kShort, locale)); break;
    case Style::mediumDate: made.reset(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, locale)); break;
    }
    if (!made) return nullptr;
    made->setTimeZone(zone);
    if (k.formats.size() >= keptMost) k.formats.clear();
    return k.formats.emplace(std::move(key), std::move(made)).first->second.get();
}

icu::Calendar* calendarOf(const Place& place) {
    const icu::TimeZone& zone = zoneOf(place);
    Kept& k = kept();
    auto key = std::make_pair(localeName(place), place.zone);
    if (const auto found = k.calendars.find(key); found != k.calendars.end()) return found->second.get();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> made(icu::Calendar::createInstance(zone, icu::Locale(key.first.c_str()), status));
    if (U_FAILURE(status) || !made) return nullptr;
    if (k.calendars.size() >= keptMost) k.calendars.clear();
    return k.calendars.emplace(std::move(key), std::move(made)).first->second.get();
}

UDate udate(std::int64_t ms) { return static_cast<UDate>(ms); }

std::string format(Style style, std::int64_t atMS, const Place& place) {
    icu::DateFormat* made = formatter(style, place);
    if (!made) return {};
    icu::UnicodeString out;
    made->format(udate(atMS), out);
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

std::string SystemHostZoneReader::read() const { return hostState(); }

const HostZoneReader& systemHostZone() {
    static const SystemHostZoneReader reader;
    return reader;
}

Place once(const Place& place, const HostZoneReader& reader) {
    Place read = place;
    if (read.zone.empty()) read.host = reader.read();
    return read;
}

std::string zoneID(const Place& place) {
    icu::UnicodeString id;
    zoneOf(place).getID(id);
    return detail::utf8Of(id);
}

bool sameDay(std::int64_t aMS, std::int64_t bMS, const Place& place) {
    icu::Calendar* calendar = calendarOf(place);
    if (!calendar) return false;
    const std::optional<std::int32_t> a = julianDay(*calendar, aMS);
    const std::optional<std::int32_t> b = julianDay(*calendar, bMS);
    return a && b && *a == *b;
}

std::string timeOfDay(std::int64_t atMS, const Place& place) { return format(Style::time, atMS, place); }

std::string shortDate(std::int64_t atMS, const Place& place) { return format(Style::shortDate, atMS, place); }

std::string mediumDate(std::int64_t atMS, const Place& place) { return format(Style::mediumDate, atMS, place); }

std::optional<std::string> rowTime(const std::optional<std::int64_t>& atMS, std::int64_t nowMS, const Place& place) {
    if (!atMS) return std::nullopt;
    if (sameDay(*atMS, nowMS, place)) return timeOfDay(*atMS, place);
    return shortDate(*atMS, place);
}

}  // namespace qel::ClassicChatTime
