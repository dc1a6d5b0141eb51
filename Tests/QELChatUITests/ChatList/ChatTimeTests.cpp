#include "QELChatUI/ChatList/ClassicChatTime.h"

#include "HostZone.h"

#include <unicode/locid.h>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace qel {
namespace {

// 2024-03-04 at the given UTC time, in milliseconds since 1970.
constexpr std::int64_t march4(int hours, int minutes) {
    return (1'709'510'400LL + hours * 3600LL + minutes * 60LL) * 1000;
}

struct RowTimeCase {
    const char* name;
    std::optional<std::int64_t> at;
    std::int64_t now;
    std::string zone;
    std::optional<std::string> shown;
};

void PrintTo(const RowTimeCase& c, std::ostream* out) { *out << c.name; }

class RowTime : public ::testing::TestWithParam<RowTimeCase> {};

TEST_P(RowTime, TimeOfDayTodayElseShortDate) {
    const RowTimeCase& c = GetParam();
    EXPECT_EQ(ClassicChatTime::rowTime(c.at, c.now, {"ru_RU", c.zone}), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RowTime,
    ::testing::Values(RowTimeCase{"NoRecord", std::nullopt, march4(12, 0), "UTC", std::nullopt},
                      RowTimeCase{"Today", march4(14, 5), march4(18, 0), "UTC", std::string("14:05")},
                      RowTimeCase{"YesterdayByAMinute", march4(23, 59), march4(24, 0), "UTC",
                                  std::string("04.03.2024")},
                      // 20:30 and 21:30 UTC are one day in UTC but either
                      // side of midnight in Moscow.
                      RowTimeCase{"SameDayInUTC", march4(20, 30), march4(21, 30), "UTC", std::string("20:30")},
                      RowTimeCase{"AcrossMidnightInMoscow", march4(20, 30), march4(21, 30), "Europe/Moscow",
                                  std::string("04.03.2024")},
                      RowTimeCase{"AfterMidnightInMoscow", march4(22, 30), march4(23, 50), "Europe/Moscow",
                                  std::string("01:30")}),
    [](const ::testing::TestParamInfo<RowTimeCase>& p) { return std::string(p.param.name); });

TEST(ChatTime, DayOfTheReaderDecides) {
    EXPECT_TRUE(ClassicChatTime::sameDay(march4(0, 0), march4(23, 59), {"ru_RU", "UTC"}));
    EXPECT_FALSE(ClassicChatTime::sameDay(march4(0, 0), march4(23, 59), {"ru_RU", "Europe/Moscow"}));
    EXPECT_FALSE(ClassicChatTime::sameDay(march4(23, 59), march4(24, 0), {"ru_RU", "UTC"}));
}

TEST(ChatTime, LocaleFormats) {
    EXPECT_EQ(ClassicChatTime::timeOfDay(march4(9, 7), {"ru_RU", "UTC"}), "09:07");
    EXPECT_EQ(ClassicChatTime::mediumDate(march4(9, 7), {"en_US", "UTC"}), "Mar 4, 2024");
    EXPECT_NE(ClassicChatTime::mediumDate(march4(9, 7), {"ru_RU", "UTC"}).find("2024"), std::string::npos);
}

// Without a locale of its own the place speaks the app's language, whatever
// the machine's locale: an English machine still reads Russian dates.
TEST(ChatTime, TheAppsLanguageOnAnyMachine) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale machine = icu::Locale::getDefault();
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    ASSERT_TRUE(U_SUCCESS(status));
    const ClassicChatTime::Place place{"", "UTC"};
    EXPECT_EQ(ClassicChatTime::timeOfDay(march4(17, 54), place), "17:54");
    EXPECT_EQ(ClassicChatTime::shortDate(march4(17, 54), place), "04.03.2024");
    EXPECT_EQ(ClassicChatTime::mediumDate(march4(17, 54), place),
              ClassicChatTime::mediumDate(march4(17, 54), {"ru_RU", "UTC"}));
    EXPECT_EQ(ClassicChatTime::rowTime(march4(9, 7), march4(12, 0), place), std::string("09:07"));
    icu::Locale::setDefault(machine, status);
}

// The user's zone (an empty zone) is the host's zone of the moment: a zone
// changed while the app runs moves the times, the days and today's edge at
// the next call, and a zone changed back moves them back.
struct HostZoneCase {
    const char* tz;
    const char* time;       // of 09:07 UTC
    const char* rowTime;    // of 14:00 UTC, read at 16:00 UTC
    const char* day;        // of 20:00 UTC
};

TEST(ChatTime, TheUsersZoneIsTheHostsZoneOfTheMoment) {
    const std::vector<HostZoneCase> cases = {
        {"Asia/Tokyo", "18:07", "04.03.2024", "Mar 5, 2024"},
        {"America/New_York", "04:07", "09:00", "Mar 4, 2024"},
        {"Asia/Tokyo", "18:07", "04.03.2024", "Mar 5, 2024"},
        // A zone file by name, and by its path in the zone database.
        {":Europe/Moscow", "12:07", "17:00", "Mar 4, 2024"},
        {"/usr/share/zoneinfo/Asia/Kolkata", "14:37", "19:30", "Mar 5, 2024"},
        // A rule of the C library's, which names no zone.
        {"JST-9", "18:07", "04.03.2024", "Mar 5, 2024"},
        {"UTC", "09:07", "14:00", "Mar 4, 2024"},
    };
    test::HostZone host;
    for (const HostZoneCase& c : cases) {
        SCOPED_TRACE(c.tz);
        host.set(c.tz);
        EXPECT_EQ(ClassicChatTime::timeOfDay(march4(9, 7)), c.time);
        EXPECT_EQ(ClassicChatTime::rowTime(march4(14, 0), march4(16, 0)), std::string(c.rowTime));
        EXPECT_EQ(ClassicChatTime::mediumDate(march4(20, 0), {"en_US", ""}), c.day);
        // A place of its own zone stays in it.
        EXPECT_EQ(ClassicChatTime::timeOfDay(march4(9, 7), {"ru_RU", "Europe/Moscow"}), "12:07");
    }
}

}  // namespace
}  // namespace qel
