/*
 * Checks the text rules behind the journal without touching a file: formatting of times and
 * intervals, finding the first foreground run, trimming, cutting a tail for display, repairing
 * UTF-8 and parsing the last-run marker. Inputs are built as strings, passed as byte views and
 * compared with exact results, often from a table of cases. Sizes are derived from the limits in
 * DiagJournalText, so most of these tests follow a change of those constants.
 */
#include "DiagFakes.h"
#include "DiagnosticText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace qel {
namespace {

using testing::ZoneScope;
using Text = DiagJournalText;

// The view does not own its bytes, so the string must outlive it. A temporary passed here lasts
// until the end of the full expression, long enough for a call that returns its own result.
ByteView bytes(const std::string& text) {
    return ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

std::string string(const Bytes& data) { return std::string(data.begin(), data.end()); }

// Builds a finished foreground run: a start line with the marker, the body, then the end line. A
// non-empty body must bring its own line feed, or the end line would be glued to it.
std::string run(const std::string& body) {
    return "2026-12-27T12:00:00Z [на экране] «Запустить»\n" + body + "  конец: длилось 1.00 с\n";
}

TEST(DiagTimeTest, IntervalRoundsAndClamps) {
    const double big = std::numeric_limits<double>::infinity();
    struct Case {
        double seconds;
        const char* expected;
    };
    // Seconds are rounded first, halves away from zero, then split: 3725.4 becomes 3725, which is
    // 1 hour and 125 seconds, so 2 minutes. Division truncates toward zero, so -3726 gives -1 and
    // -2. NaN counts as 0, and values beyond the 64-bit range stop at its ends.
    const Case cases[] = {
        {3725.4, "3725 с (1 ч 2 мин)"},
        {-30, "-30 с (0 ч 0 мин)"},
        {59.6, "60 с (0 ч 1 мин)"},
        {-3725.6, "-3726 с (-1 ч -2 мин)"},
        {0.5, "1 с (0 ч 0 мин)"},
        {std::nan(""), "0 с (0 ч 0 мин)"},
        {1e300, "9223372036854775807 с (2562047788015215 ч 30 мин)"},
        {big, "9223372036854775807 с (2562047788015215 ч 30 мин)"},
        {-1e300, "-9223372036854775808 с (-2562047788015215 ч -30 мин)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(DiagTime::interval(c.seconds), c.expected);
    }
}

TEST(DiagTimeTest, StampsAndClockInTheLocalZone) {
    const double noon = 1'798'372'800;  // 2026-12-27T12:00:00Z
    {
        ZoneScope zone("UTC0");
        // A stamp drops the fraction instead of rounding, so 0.9 seconds past noon still shows
        // noon.
        EXPECT_EQ(DiagTime::stamp(noon + 0.9), "2026-12-27T12:00:00Z");
        EXPECT_EQ(DiagTime::clock(noon + 65), "12:01");
    }
    {
        // POSIX zone strings count westward, so -3 means three hours ahead of UTC: noon becomes
        // 15:00 with the offset +03:00.
        ZoneScope zone("XXX-3");
        EXPECT_EQ(DiagTime::stamp(noon), "2026-12-27T15:00:00+03:00");
        EXPECT_EQ(DiagTime::clock(noon), "15:00");
    }
    {
        // Here the zone lies 5:30 behind, so 12:00 becomes 06:30. The half hour also checks the
        // minutes of the offset.
        ZoneScope zone("YYY5:30");
        EXPECT_EQ(DiagTime::stamp(noon), "2026-12-27T06:30:00-05:30");
    }
}

TEST(DiagJournalTextTest, FirstRunBlock) {
    const std::string block = run("  шаг\n");
    const std::string before = "заголовок\n\n";
    struct Case {
        const char* name;
        std::string data;
        // A pair of start and end offsets, the end being one past the block's last byte; nothing
        // when no finished run qualifies.
        std::optional<std::pair<std::size_t, std::size_t>> expected;
    };
    const std::string unfinished = before + "2026 [на экране] «Запустить»\n  шаг\n";
    // The end line lacks its line feed, as in a file cut short there; the block then reaches to
    // the end of the data.
    const std::string lastLineOpen = before + "t [на экране] «Запустить»\n  конец: длилось 1.00 с";
    // The body's letters and its line feed take blockLimit minus the size of an empty run, so the
    // block is exactly blockLimit long. The next string has one letter more and must be rejected.
    const std::string atLimit = run(std::string(Text::blockLimit - run("").size() - 1, 'x') + "\n");
    const std::string pastLimit = run(std::string(Text::blockLimit - run("").size(), 'x') + "\n");
    // A background run does not count even with an end line, and of two foreground runs the first
    // is returned.
    const Case cases[] = {
        {"no run", "2026 [фон] начало\n  конец: длилось 1.00 с\n", std::nullopt},
        {"one run", before + block + "\nпосле\n", std::pair{before.size(), before.size() + block.size()}},
        {"unfinished", unfinished, std::nullopt},
        {"end without a line feed", lastLineOpen, std::pair{before.size(), lastLineOpen.size()}},
        {"the whole file", block, std::pair{std::size_t{0}, block.size()}},
        {"exactly at the limit", atLimit, std::pair{std::size_t{0}, Text::blockLimit}},
        {"past the limit", pastLimit, std::nullopt},
        {"the first of two", block + block, std::pair{std::size_t{0}, block.size()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Text::firstRunBlock(bytes(c.data)), c.expected);
    }
}

TEST(DiagJournalTextTest, TrimKeepsHeaderFirstRunAndAWholeLineTail) {
    const std::string head = "H\n";
    const std::string block = run("  шаг\n");
    std::string old = "old header\n\n" + block;
    const std::string line = std::string(99, 'y') + "\n";
    while (old.size() <= Text::limit) old += line;
    const std::string trimmed = string(Text::trimmed(bytes(old), head));
    const std::string expectedStart =
        head + std::string(Text::blockHeading) + "\n" + block + std::string(Text::cutHeading) + "\n";
    // A fatal check, because the substr below would throw if the result were shorter than the
    // expected start.
    ASSERT_EQ(trimmed.substr(0, expectedStart.size()), expectedStart);
    const std::string tail = trimmed.substr(expectedStart.size());
    // Lines are 100 bytes long, so dropping the partial first line costs fewer than 100: the tail
    // lies above keptTail - 100 and at most at keptTail.
    EXPECT_LE(tail.size(), Text::keptTail);
    EXPECT_GT(tail.size(), Text::keptTail - line.size());
    EXPECT_EQ(tail.substr(0, line.size()), line);  // starts at a whole line
    // The tail must be the exact end of the old text, with nothing lost or changed after the cut.
    EXPECT_EQ(old.substr(old.size() - tail.size()), tail);

    // Trimmed again, the same block is found right after the header and kept once.
    std::string grown = trimmed;
    while (grown.size() <= Text::limit) grown += line;
    // The input now already has a block heading and a cut heading from the first trim; the result
    // must start the same way instead of stacking them.
    const std::string again = string(Text::trimmed(bytes(grown), head));
    EXPECT_EQ(again.substr(0, expectedStart.size()), expectedStart);
    EXPECT_EQ(again.find(Text::runStart), again.rfind(Text::runStart));
}

TEST(DiagJournalTextTest, TrimWithoutARunOrWithTheRunInTheTail) {
    const std::string head = "H\n";
    const std::string line = std::string(99, 'y') + "\n";
    std::string plain = "old\n";
    while (plain.size() <= Text::limit) plain += line;
    const std::string noRun = string(Text::trimmed(bytes(plain), head));
    EXPECT_EQ(noRun.substr(0, head.size() + Text::cutHeading.size() + 1), head + std::string(Text::cutHeading) + "\n");

    // A run inside the kept tail is not copied above it a second time.
    const std::string withLateRun = plain + run("  шаг\n");
    // The run sits at the very end, so the tail already contains it. The block heading must be
    // missing and the run start must occur once.
    const std::string late = string(Text::trimmed(bytes(withLateRun), head));
    EXPECT_EQ(late.find(Text::blockHeading), std::string::npos);
    EXPECT_EQ(late.find(Text::runStart), late.rfind(Text::runStart));
    EXPECT_NE(late.find(Text::runStart), std::string::npos);

    // A tail without a line feed stays whole.
    const std::string oneLine(Text::limit + 10, 'z');
    // With no line feed to cut at, dropping the partial line would lose everything, so the full
    // keptTail bytes stay after the header and cut heading.
    const std::string whole = string(Text::trimmed(bytes(oneLine), head));
    EXPECT_EQ(whole.size(), head.size() + Text::cutHeading.size() + 1 + Text::keptTail);
}

TEST(DiagJournalTextTest, TailForShowing) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t bytes;
        std::string expected;
        bool cut;
    };
    // The last 6 bytes of the second text are "f", a line feed and "ghi" with its own; the partial
    // line goes and "ghi" remains. In the last case each letter takes two bytes, so a budget of 3
    // starts in the middle of one, and its stray half becomes U+FFFD.
    const Case cases[] = {
        {"fits exactly", "abc\ndef\n", 8, "abc\ndef\n", false},
        {"budget inside a line", "abc\ndef\nghi\n", 6, "ghi\n", true},
        {"no line feed in the budget", "abcdefgh", 3, "fgh", true},
        {"a cut letter is replaced", "жжж", 3, "\xEF\xBF\xBDж", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [text, cut] = Text::tail(c.text, c.bytes);
        EXPECT_EQ(text, c.expected);
        EXPECT_EQ(cut, c.cut);
    }
}

TEST(DiagJournalTextTest, RepairedReplacesEachIllFormedPiece) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::string r = "\xEF\xBF\xBD";
    // Well-formed text passes unchanged. The literal with \x80 is split in two because a following
    // b would be read as another hex digit. The case starting with \xF4\x90 lies above U+10FFFF,
    // so its four bytes are replaced one by one.
    const Case cases[] = {
        {"plain", "plain"},
        {"\xD0\xB6", "\xD0\xB6"},
        {"a\x80" "b", "a" + r + "b"},
        {"\xE2\x82", r},                // truncated three-byte form: one replacement
        {"\xE0\x80\x80", r + r + r},    // overlong: each byte
        {"\xED\xA0\x80", r + r + r},    // surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) EXPECT_EQ(Text::repaired(bytes(c.in)), c.out);
}

// A damaged last-run file must never reach the interval as a value it cannot count.
TEST(DiagJournalTextTest, LastRunReadsOnlyCountableTimes) {
    const double now = 1'798'372'800;
    struct Case {
        const char* content;
        std::optional<double> expected;
    };
    // Spaces and line feeds around the number are accepted, but trailing letters spoil it. Finite
    // values can be refused too: 1e19 is beyond the signed 64-bit range, which ends near 9.22e18.
    const Case cases[] = {
        {"1798369200.250\n", 1798369200.25},
        {"  12.5 \n", 12.5},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"-inf", std::nullopt},
        {"1e300", std::nullopt},
        {"1e19", std::nullopt},
        {"-1e19", std::nullopt},
        {"", std::nullopt},
        {"\n", std::nullopt},
        {"12.5x", std::nullopt},
        {"garbage", std::nullopt},
        {"\xFF\xFE", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        EXPECT_EQ(Text::lastRun(bytes(c.content), now), c.expected);
    }
    // Writing uses three decimals and a line feed, the same form as the first case above, so a
    // written time reads back.
    EXPECT_EQ(Text::lastRunText(1798369200.25), "1798369200.250\n");
}

}  // namespace
}  // namespace qel
