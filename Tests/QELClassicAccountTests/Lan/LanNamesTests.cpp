/*
 * Checks the rules for file names, size texts, message texts and identifiers, and how a partial
 * file is written and then published under a free name. The text rules are tables of input and
 * expected result, looped over with a trace that names the failing row. The disk tests each work
 * in their own temporary folder and follow one path: a partial is created together with its open
 * descriptor, bytes go in through the descriptor, and publishing moves the result to its final
 * name. Failures on that path are expected as LanFileFault.
 */
#include "LanTestSupport.h"
#include "QELClassicAccount/Lan/LanFileNames.h"
#include "QELClassicAccount/Lan/LanLinkError.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qel {
namespace {

// The count is in units, not bytes: 150 copies of a two-byte letter make 300 bytes. The tests
// below rely on this to reach limits that are measured in different ways.
std::string repeated(const std::string& unit, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += unit;
    return out;
}

// Counts UTF-8 bytes that begin a scalar; a split scalar shows as a
// continuation byte at the front or a truncated sequence at the end.
bool wholeScalars(const std::string& text) {
    // Steps from lead byte to lead byte and looks at nothing in between. A two-byte letter cut to
    // its first byte gives length 2 with one byte left, so it fails; a leading continuation byte
    // (0x80 to 0xbf) gives length 0 and fails too.
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;
        if (length == 0 || i + length > text.size()) return false;
        i += length;
    }
    return true;
}

TEST(LanFileNameTest, WindowsValidity) {
    struct Case {
        std::string name;
        bool valid;
    };
    // The length limit is 240 UTF-16 units, not bytes or scalars: 120 emoji are 480 bytes but 240
    // units and pass, 121 make 242 and fail. Device names are matched without regard to case, on
    // the part before the first dot and with trailing spaces dropped, so "Con .txt" and
    // "NUL.tar.gz" fail. COM and LPT need exactly one digit that is not 0, which lets "COM0.txt"
    // and "LPT10" through, while a superscript one counts as a digit.
    const std::vector<Case> cases = {
        {"report.pdf", true},
        {"отчёт 2024.docx", true},
        {".profile", true},
        {"a b", true},
        {"CON1", true},
        {"COM0.txt", true},
        {"LPT10", true},
        {repeated("x", 240), true},
        {repeated("\U0001F600", 120), true},
        {"del\x7f.txt", true},
        {"", false},
        {"name.", false},
        {"name ", false},
        {"a<b", false},
        {"a>b", false},
        {"a:b", false},
        {"a\"b", false},
        {"a/b", false},
        {"a\\b", false},
        {"a|b", false},
        {"a?b", false},
        {"a*b", false},
        {"a\tb", false},
        {"CON", false},
        {"con.txt", false},
        {"Con .txt", false},
        {"NUL.tar.gz", false},
        {"COM\u00b9", false},
        {"lpt3.log", false},
        {"CONOUT$", false},
        {"conin$.x", false},
        {repeated("x", 241), false},
        {repeated("\U0001F600", 121), false},
        {"bad\xff", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LanFileName::valid(c.name), c.valid);
    }
}

TEST(LanFileNameTest, OfferSizeTexts) {
    struct Case {
        std::string text;
        std::optional<std::int64_t> size;
    };
    // Only plain ASCII digits without sign, space or leading zero are a size, with "0" itself
    // allowed. The maximum is inclusive: 1099511627776 passes and one more gives nullopt. The
    // Arabic-Indic digit in the last row is refused although Unicode calls it a digit.
    const std::vector<Case> cases = {
        {"0", 0},
        {"1024", 1024},
        {"1099511627776", LanFileName::maxSize},
        {"1099511627777", std::nullopt},
        {"007", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {"1.0", std::nullopt},
        {"1e3", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"", std::nullopt},
        {"99999999999999", std::nullopt},
        {"100000000000000", std::nullopt},
        {"\u0661", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(LanFileName::size(c.text), c.size);
    }
}

TEST(LanFileNameTest, RecordText) {
    EXPECT_EQ(LanFileName::text("a.txt", 1024), "Файл: a.txt (1024 байт)");
    // The byte count is printed without digit grouping, whatever its length.
    EXPECT_EQ(LanFileName::text("b", 1000000), "Файл: b (1000000 байт)");
}

TEST(LanFileNameTest, LocalNames) {
    struct Case {
        std::string name;
        int number;
        std::string local;
    };
    // Number 1 keeps the name as it is; higher numbers go before the last extension, so
    // "archive.tar.gz" becomes "archive.tar (2).gz". A leading dot does not start an extension,
    // and neither does a dot followed by 130 letters: there the number goes at the very end.
    const std::vector<Case> cases = {
        {"report.pdf", 1, "report.pdf"},
        {"report.pdf", 2, "report (2).pdf"},
        {"report.pdf", 3, "report (3).pdf"},
        {".profile", 1, ".profile"},
        {".profile", 2, ".profile (2)"},
        {".bashrc", 2, ".bashrc (2)"},
        {"archive.tar.gz", 2, "archive.tar (2).gz"},
        {"a.txt", 1, "a.txt"},
        {"a.txt", 12, "a (12).txt"},
        {"noext", 2, "noext (2)"},
        {"a." + repeated("e", 130), 2, "a." + repeated("e", 130) + " (2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " #" + std::to_string(c.number));
        EXPECT_EQ(LanFileName::localName(c.name, c.number), c.local);
    }
}

TEST(LanFileNameTest, LongNamesAreShortenedAtTheStemWithoutSplittingScalars) {
    struct Case {
        std::string name;
        int number;
        std::string end;
    };
    // The suffix and extension are kept whole and the stem gives way. For 150 two-byte letters
    // with number 9999, " (9999).txt" takes 11 of 255 bytes, leaving 244, which is 122 letters.
    const std::vector<Case> cases = {
        {repeated("x", 300) + ".txt", 1, ".txt"},
        {repeated("ж", 150) + ".txt", 1, ".txt"},
        {repeated("ж", 150) + ".txt", 9999, " (9999).txt"},
        {repeated("\U0001F600", 80) + ".bin", 2, " (2).bin"},
        {"x." + repeated("я", 200), 3, " (3)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 8) + " #" + std::to_string(c.number));
        const std::string local = LanFileName::localName(c.name, c.number);
        EXPECT_LT(local.size(), 256u);
        // The lower bound shows that no more is cut than needed. The emoji row is the tightest:
        // 255 less 8 for " (2).bin" leaves 247, room for 61 four-byte emoji, so 244 + 8 = 252.
        EXPECT_GE(local.size(), 252u);
        EXPECT_TRUE(local.ends_with(c.end)) << local;
        EXPECT_TRUE(wholeScalars(local));
    }
}

TEST(LanFilePlaceTest, PublishingPicksTheFirstFreeNameAndMovesThePartial) {
    test::LanTempFolder folder;
    test::writeText(folder.path() / "a.txt", "one");
    test::writeText(folder.path() / "a (2).txt", "two");
    auto [partial, sink] = LanFilePlace::partial(folder.path());
    EXPECT_TRUE(partial.filename().string().starts_with(".qel-"));
    EXPECT_TRUE(partial.filename().string().ends_with(".partial"));
    const std::string bytes = "three";
    sink.write(ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    sink.close();
    // Both "a.txt" and "a (2).txt" are taken, so the count goes on to 3. The checks after this one
    // make sure that the partial was moved, not copied, and that neither older file was
    // overwritten.
    EXPECT_EQ(LanFilePlace::publish(partial, "a.txt", folder.path()), "a (3).txt");
    EXPECT_FALSE(std::filesystem::exists(partial));
    EXPECT_EQ(test::fileText(folder.path() / "a (3).txt"), "three");
    EXPECT_EQ(test::fileText(folder.path() / "a.txt"), "one");
    EXPECT_EQ(test::fileText(folder.path() / "a (2).txt"), "two");
}

TEST(LanFilePlaceTest, PartialFilesAreOwnerOnlyAndDistinct) {
    test::LanTempFolder folder;
    auto first = LanFilePlace::partial(folder.path());
    auto second = LanFilePlace::partial(folder.path());
    EXPECT_NE(first.first, second.first);
    const auto perms = std::filesystem::status(first.first).permissions();
    // Masking with perms::all leaves out the set-id and sticky bits, so the comparison is about
    // the nine access bits alone: read and write for the owner, nothing for anyone else.
    EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// Refuses every protection request with a plain runtime_error. Since the test expects
// LanFileFault, partial has to translate the error as well as delete the file it had already
// created.
class FailingAttributes final : public ChatFileAttributes {
public:
    void apply(ChatFileProtection, const std::filesystem::path&) override { throw std::runtime_error("refused"); }
    void excludeFromBackup(const std::filesystem::path&) override {}
};

TEST(LanFilePlaceTest, AProtectionFailureRemovesThePartial) {
    test::LanTempFolder folder;
    FailingAttributes attributes;
    EXPECT_THROW(LanFilePlace::partial(folder.path(), attributes), LanFileFault);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST(LanFilePlaceTest, PublishingFailsForAMissingPartialOrFolder) {
    test::LanTempFolder folder;
    EXPECT_THROW(LanFilePlace::publish(folder.path() / ".qel-gone.partial", "a.txt", folder.path()), LanFileFault);
    auto [partial, sink] = LanFilePlace::partial(folder.path());
    EXPECT_THROW(LanFilePlace::publish(partial, "a.txt", folder.path() / "missing"), LanFileFault);
    // A failed publish leaves the partial in place, so the written data is still there for the
    // caller to retry or remove.
    EXPECT_TRUE(std::filesystem::exists(partial));
}

TEST(LanFileDescriptorTest, CreateIsExclusiveAndLeavesTheExistingFile) {
    test::LanTempFolder folder;
    const auto path = folder.path() / "x";
    test::writeText(path, "kept");
    EXPECT_THROW(LanFileDescriptor::create(path), LanFileFault);
    EXPECT_EQ(test::fileText(path), "kept");
    EXPECT_THROW(LanFileDescriptor::reading(folder.path() / "none"), LanFileFault);
    EXPECT_THROW(LanFileDescriptor::create(std::filesystem::path()), LanFileFault);
    // A descriptor of -1 stands for one that is not open; writing to it must throw rather than
    // drop the byte silently.
    LanFileDescriptor closed(-1);
    const std::uint8_t byte = 1;
    EXPECT_THROW(closed.write(ByteView(&byte, 1)), LanFileFault);
}

TEST(LanFileDescriptorTest, WritesEverythingAndNothingForEmptyData) {
    test::LanTempFolder folder;
    const auto path = folder.path() / "big";
    Bytes data(300000);
    // Because 7 is odd, the low byte runs through all 256 values before it repeats: i = 37 gives
    // 259, stored as 3. Lost or reordered bytes are thus easier to notice than in a constant fill.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    {
        // The inner block ends the descriptor's life before the file is read back.
        auto sink = LanFileDescriptor::create(path);
        sink.write(ByteView());
        sink.write(data);
    }
    const std::string back = test::fileText(path);
    // Has to stop the test on a mismatch, since std::equal below reads data.size() bytes from back
    // without a bound of its own.
    ASSERT_EQ(back.size(), data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), reinterpret_cast<const std::uint8_t*>(back.data())));
}

TEST(LanFilePlaceTest, FreeSpaceTakesTheLargerReading) {
    EXPECT_EQ(LanFilePlace::larger(5, 9), 9);
    EXPECT_EQ(LanFilePlace::larger(9, 5), 9);
    EXPECT_EQ(LanFilePlace::larger(std::nullopt, 7), 7);
    EXPECT_EQ(LanFilePlace::larger(7, std::nullopt), 7);
    // A missing reading gives way to the other one; only when both are missing is the result
    // empty, which is not the same as zero bytes free.
    EXPECT_EQ(LanFilePlace::larger(std::nullopt, std::nullopt), std::nullopt);
    test::LanTempFolder folder;
    const auto space = LanFilePlace::freeSpace(folder.path());
    ASSERT_TRUE(space.has_value());
    EXPECT_GT(*space, 0);
    EXPECT_EQ(LanFilePlace::freeSpace(folder.path() / "missing" / "deeper"), std::nullopt);
}

TEST(LanTextTest, MessageTexts) {
    struct Case {
        std::string name;
        std::string text;
        bool valid;
    };
    // A text needs at least one character that is not white space, and padding around it is
    // allowed. White space here includes the wide Unicode spaces and separators such as 0x1c, but
    // not U+200B. The limit counts bytes and is inclusive.
    const std::vector<Case> cases = {
        {"word", "привет", true},
        {"padded", "  a  ", true},
        {"empty", "", false},
        {"spaces", " \t\n\r\v\f", false},
        {"wide spaces", "\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000\u0085\x1c\x1f", false},
        {"zero width is visible", "\u200b", true},
        {"at the limit", std::string(LanText::maxBytes, 'a'), true},
        {"one over", std::string(LanText::maxBytes + 1, 'a'), false},
        {"broken UTF-8", "a\xc3", false},
    };
    for (const auto& c : cases) {
        // Traces the label, because the text itself may be blank, broken or as long as the limit.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LanText::valid(c.text), c.valid);
    }
}

TEST(LanTextTest, CanonicalIdentifiers) {
    struct Case {
        std::string text;
        std::optional<std::string> canonical;
    };
    // Upper case is folded to lower case, but the shape is strict: hyphens in their places, 36
    // characters, hex digits only, no braces.
    const std::vector<Case> cases = {
        {"0F8FAD5B-D9CB-469F-A165-70867728950E", "0f8fad5b-d9cb-469f-a165-70867728950e"},
        {"0f8fad5b-d9cb-469f-a165-70867728950e", "0f8fad5b-d9cb-469f-a165-70867728950e"},
        {"0f8fad5bd9cb469fa16570867728950e", std::nullopt},
        {"0f8fad5b-d9cb-469f-a165-70867728950", std::nullopt},
        {"0f8fad5b-d9cb-469f-a165-70867728950g", std::nullopt},
        {"{0f8fad5b-d9cb-469f-a165-70867728950e}", std::nullopt},
        {"0f8fad5b_d9cb-469f-a165-70867728950e", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(LanText::canonical(c.text), c.canonical);
    }
    const std::string fresh = LanText::freshID();
    // A fresh identifier must already be in canonical form, so that canonical returns it
    // unchanged.
    EXPECT_EQ(LanText::canonical(fresh), fresh);
    EXPECT_NE(LanText::freshID(), fresh);
}

TEST(LanTextTest, ListeningText) {
    EXPECT_EQ(LanAcceptCopy::listening(45821),
              "Приём включён на порту 45821 по IPv4. На другом ПК введите IPv4 этого устройства.");
    EXPECT_EQ(LanLinkError(LanLinkError::Code::busy).message(), "Собеседник занят другим соединением. Попробуйте позже.");
    // The error carries two texts: message() is the sentence for the user, what() the bare name of
    // the code.
    EXPECT_STREQ(LanLinkError(LanLinkError::Code::keyChanged).what(), "keyChanged");
}

}  // namespace
}  // namespace qel
