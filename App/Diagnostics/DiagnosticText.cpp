/*
 * Formats times and durations as text and works on the bytes of a diagnostic journal, keeping no
 * state of its own between calls. Searching and trimming use raw byte offsets, so damaged UTF-8
 * does not stop them; bytes are repaired where the end of a long text is cut out and where a saved
 * time is parsed. Trimming asks for the first complete run block and puts it ahead of the recent
 * tail. The last run time is written as plain seconds and read back by a strict parser that yields
 * nothing for damaged content.
 */
#include "DiagnosticText.h"

#include "QELWire/UTF8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace qel {

namespace {

std::tm localTime(double secondsSince1970) {
    // Rounding down rather than towards zero keeps times before 1970 in the right second: -0.5
    // becomes -1, not 0.
    const auto whole = static_cast<std::time_t>(std::floor(secondsSince1970));
    std::tm parts{};
    ::localtime_r(&whole, &parts);
    return parts;
}

// The nearest whole number when it fits a signed 64-bit count.
std::optional<std::int64_t> rounded(double value) {
    const double r = std::round(value);
    // 2^63 is exact as a double; every double below it and from -2^63 fits.
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) return std::nullopt;
    return static_cast<std::int64_t>(r);
}

// Returns data.size() when there is no match or `from` lies past the end, so callers compare with
// the size instead of a separate marker.
std::size_t find(ByteView data, std::string_view what, std::size_t from) {
    if (from > data.size()) return data.size();
    const auto at = std::search(data.begin() + static_cast<std::ptrdiff_t>(from), data.end(), what.begin(), what.end(),
                                [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
    return static_cast<std::size_t>(at - data.begin());
}

void append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

}  // namespace

std::string DiagTime::clock(double secondsSince1970) {
    const std::tm parts = localTime(secondsSince1970);
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", parts.tm_hour, parts.tm_min);
    return text;
}

std::string DiagTime::stamp(double secondsSince1970) {
    const std::tm parts = localTime(secondsSince1970);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    std::string out = text;
    // Seconds east of UTC. An offset of 12600 gives 210 minutes and prints +03:30; the sign is
    // written separately because the minutes come from the absolute value.
    const long offset = parts.tm_gmtoff;
    if (offset == 0) return out + "Z";
    const long minutes = std::labs(offset) / 60;
    std::snprintf(text, sizeof text, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return out + text;
}

// NaN counts as 0, and values beyond 64 bits saturate by sign. For 5430 seconds the hours are 1
// and the remaining 1830 seconds make 30 minutes; for a negative interval both parts carry the
// minus.
std::string DiagTime::interval(double seconds) {
    std::int64_t s = 0;
    if (!std::isnan(seconds)) {
        s = rounded(seconds).value_or(seconds > 0 ? std::numeric_limits<std::int64_t>::max()
                                                  : std::numeric_limits<std::int64_t>::min());
    }
    return std::to_string(s) + " с (" + std::to_string(s / 3600) + " ч " + std::to_string(s % 3600 / 60) + " мин)";
}

std::string DiagTime::fixed(double value, int digits) {
    // The largest double has 309 digits before the point, so 400 leaves room for the sign, the
    // point and a moderate number of decimals. Asking for more than fits gives "?".
    char text[400];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, digits);
    if (error != std::errc()) return "?";
    return std::string(text, end);
}

std::string DiagJournalText::header(std::string_view version, std::string_view build, std::string_view machine,
                                    std::string_view system, std::string_view stamp) {
    std::string out = "QEL 0.1.1.0 (проверочная) — журнал проверки\n";
    out.append("версия ").append(version).append(", сборка ").append(build).append("\n");
    out.append("модель ").append(machine).append(", система: ").append(system).append("\n");
    out.append("заголовок записан ").append(stamp).append("\n");
    return out;
}

std::optional<std::pair<std::size_t, std::size_t>> DiagJournalText::firstRunBlock(ByteView data) {
    const std::size_t run = find(data, runStart, 0);
    if (run == data.size()) return std::nullopt;
    std::size_t start = run;
    while (start > 0 && data[start - 1] != '\n') --start;
    // The leading newline in the pattern accepts the closing text only at the start of a line, and
    // the search begins after the start marker.
    const std::size_t end = find(data, "\n  конец:", run + runStart.size());
    if (end == data.size()) return std::nullopt;
    const std::size_t endLine = find(data, "\n", end + std::string_view("\n  конец:").size());
    // The block includes its closing newline, or runs to the end of the data when the last line
    // has none.
    const std::size_t stop = endLine == data.size() ? data.size() : endLine + 1;
    if (stop - start > blockLimit) return std::nullopt;
    return std::pair{start, stop};
}

Bytes DiagJournalText::trimmed(ByteView old, std::string_view header) {
    std::size_t tailStart = old.size() > keptTail ? old.size() - keptTail : 0;
    // Moves the cut to just after the next newline so the tail opens on a whole line. Without a
    // newline the raw cut stays.
    const std::size_t feed = find(old, "\n", tailStart);
    if (feed != old.size()) tailStart = feed + 1;
    Bytes out;
    out.reserve(header.size() + blockLimit + keptTail + 256);
    append(out, header);
    // The block is copied only when it ends before the tail begins; otherwise part of it would
    // appear twice.
    if (const auto block = firstRunBlock(old); block && block->second <= tailStart) {
        append(out, blockHeading);
        out.push_back('\n');
        out.insert(out.end(), old.begin() + static_cast<std::ptrdiff_t>(block->first),
                   old.begin() + static_cast<std::ptrdiff_t>(block->second));
    }
    append(out, cutHeading);
    out.push_back('\n');
    out.insert(out.end(), old.begin() + static_cast<std::ptrdiff_t>(tailStart), old.end());
    return out;
}

// The flag tells whether anything was cut. Text that fits is returned unchanged, without repair; a
// cut without a following newline may split a character, which the repair replaces.
std::pair<std::string, bool> DiagJournalText::tail(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return {std::string(text), false};
    std::string_view end = text.substr(text.size() - bytes);
    if (const std::size_t feed = end.find('\n'); feed != std::string_view::npos) end.remove_prefix(feed + 1);
    return {repaired(ByteView(reinterpret_cast<const std::uint8_t*>(end.data()), end.size())), true};
}

std::string DiagJournalText::repaired(ByteView data) {
    std::string out;
    out.reserve(data.size());
    std::size_t i = 0;
    while (i < data.size()) {
        const std::uint8_t lead = data[i];
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        // The valid range of the second byte and the sequence length.
        std::uint8_t low = 0x80, high = 0xBF;
        std::size_t length = 0;
        // The narrowed second-byte ranges reject overlong forms (E0, F0), surrogates (ED) and
        // values above U+10FFFF (F4). Other leads, such as a stray continuation byte, keep length
        // 0.
        if (lead >= 0xC2 && lead <= 0xDF) length = 2;
        else if (lead == 0xE0) length = 3, low = 0xA0;
        else if (lead == 0xED) length = 3, high = 0x9F;
        else if (lead >= 0xE1 && lead <= 0xEF) length = 3;
        else if (lead == 0xF0) length = 4, low = 0x90;
        else if (lead == 0xF4) length = 4, high = 0x8F;
        else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
        std::size_t good = length == 0 ? 0 : 1;
        while (good > 0 && good < length && i + good < data.size()) {
            const std::uint8_t next = data[i + good];
            const bool fits = good == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
            if (!fits) break;
            ++good;
        }
        if (length != 0 && good == length) {
            out.append(reinterpret_cast<const char*>(data.data() + i), length);
            i += length;
        } else {
            appendUTF8(out, 0xFFFD);
            // A broken sequence is skipped as far as it was valid and gives one replacement: E2 82
            // 41 becomes U+FFFD and "A". Advancing by at least one byte guarantees the loop ends.
            i += std::max<std::size_t>(good, 1);
        }
    }
    return out;
}

std::optional<double> DiagJournalText::lastRun(ByteView content, double now) {
    const std::string text = repaired(content);
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    std::size_t first = 0, last = text.size();
    while (first < last && blank(text[first])) ++first;
    while (last > first && blank(text[last - 1])) --last;
    const char* begin = text.data() + first;
    const char* end = text.data() + last;
    // from_chars accepts neither leading blanks nor a plus sign, so both are removed first. The
    // whole remainder must then be one number; "12x" is refused.
    if (begin != end && *begin == '+') ++begin;
    double value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (begin == end || error != std::errc() || stop != end) return std::nullopt;
    // A damaged file may hold anything a number can spell; a time the
    // interval to now cannot be counted from is no previous run.
    if (!std::isfinite(value) || !rounded(now - value)) return std::nullopt;
    return value;
}

// Three decimals keep the time to the millisecond, and lastRun strips the trailing newline again.
std::string DiagJournalText::lastRunText(double secondsSince1970) { return DiagTime::fixed(secondsSince1970, 3) + "\n"; }

}  // namespace qel
