#pragma once

// The text rules of the diagnostics journal and lines: pure functions over
// bytes and numbers, shared by the journal, its readers and the panel.

#include "QELWire/Bytes.h"

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qel {

struct DiagTime {
    // "HH:mm" in the local time zone.
    static std::string clock(double secondsSince1970);
    // ISO 8601 internet date-time in the local time zone, whole seconds,
    // "Z" at offset zero, else "+hh:mm" / "-hh:mm".
    static std::string stamp(double secondsSince1970);
    // "3725 с (1 ч 2 мин)": the seconds rounded to the nearest whole number
    // (a value beyond the 64-bit range is clamped to it, NaN reads as 0).
    static std::string interval(double seconds);
    // The number with `digits` decimals and a point, whatever the locale.
    static std::string fixed(double value, int digits);
};

struct DiagJournalText {
    static constexpr std::size_t limit = 262'144;      // a larger file is trimmed
    static constexpr std::size_t keptTail = 196'608;   // bytes of tail a trim keeps
    static constexpr std::size_t blockLimit = 32'768;  // largest first run kept
    static constexpr std::string_view runStart = "[на экране] «Запустить»";
    static constexpr std::string_view blockHeading = "первый «Запустить» (сохранён при обрезке):";
    static constexpr std::string_view cutHeading = "… середина журнала обрезана, дальше последние строки";

    // The four header lines, each with its line feed.
    static std::string header(std::string_view version, std::string_view build, std::string_view machine,
                              std::string_view system, std::string_view stamp);
    // The byte range [first, second) of the first finished foreground run:
    // its whole head line through its whole "  конец:" line; none when there
    // is no such run or it is larger than blockLimit.
    static std::optional<std::pair<std::size_t, std::size_t>> firstRunBlock(ByteView data);
    // What a trim writes for `old` (more than limit bytes) under a new header.
    static Bytes trimmed(ByteView old, std::string_view header);
    // The end of `text` within `bytes` bytes, from a whole line; cut tells
    // whether anything was left out.
    static std::pair<std::string, bool> tail(std::string_view text, std::size_t bytes);
    // UTF-8 with invalid sequences replaced by U+FFFD.
    static std::string repaired(ByteView data);
    // The time of the last background run stored as `content`, when it is a
    // finite number of seconds whose distance from `now` rounds into a
    // signed 64-bit count; otherwise none.
    static std::optional<double> lastRun(ByteView content, double now);
    // The stored form of a run's time: three decimals and a line feed.
    static std::string lastRunText(double secondsSince1970);
};

}  // namespace qel
