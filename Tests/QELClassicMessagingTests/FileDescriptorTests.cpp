/*
 * Checks how a file descriptor is cleaned, built, written and read back. A descriptor arises in
 * three ways: from a received letter, where names and hex are normalised and bad extras dropped;
 * from stored JSON, where a wrong value is an error; and from bytes in memory, where a voice note
 * must be a WAV of the right format. Tables of cases drive most tests, and small builders make an
 * input that is valid except for the one thing under test. The tables are filled during static
 * initialisation, so what they use has to be defined above them.
 */
#include "QELClassicMessaging/ClassicMailboxError.h"
#include "QELClassicMessaging/Files/ClassicFileDescriptor.h"
#include "QELClassicMessaging/Files/ClassicAttachmentError.h"
#include "QELClassicMessaging/Speech/ClassicVoiceNote.h"
#include "QELWire/Binary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace qel {
namespace {

std::string text(ByteView b) { return std::string(b.begin(), b.end()); }

// The name becomes part of the test's name, so it has to be unique in its table and made of
// letters, digits or underscores.
struct CleanCase {
    const char* name;
    std::string input;
    std::string expected;
};

std::string repeated(std::size_t count, const std::string& piece) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += piece;
    return out;
}

// Control, format, private-use and unassigned characters turn into "_" before the trimming, which
// is why "a\t" ends as "a_" and is not shortened. The cut to 240 comes before a trim as well: 239
// letters, two spaces and "d" are cut to 239 letters and one space, and that space then goes. A
// NUL inside needs the explicit length 3, and the split literals keep the "b" from being read as
// another hex digit.
const CleanCase cleanCases[] = {
    {"ParentPath", "../../notes.txt", "notes.txt"},
    {"WindowsPath", "C:\\temp\\a.pdf", "a.pdf"},
    {"TrailingSeparator", "report/", "файл"},
    {"Spaces", "   ", "файл"},
    {"Dots", "...", "файл"},
    {"DotSpaceDot", ". .", ". ."},
    {"Empty", "", "файл"},
    {"TabInside", "a\tb", "a_b"},
    {"NulInside", std::string("a\0b", 3), "a_b"},
    {"TabAtTheEndIsNotTrimmed", "a\t", "a_"},
    {"SpacesTrimmed", "  a b \xc2\xa0", "a b"},
    {"LineSeparator", "a\xe2\x80\xa8" "b", "a_b"},
    {"FormatCharacter", "a\xe2\x80\x8b" "b", "a_b"},
    {"PrivateUse", "a\xee\x80\x80", "a_"},
    {"Unassigned", "a\xcd\xb8z", "a_z"},
    {"Cyrillic", "отчёт.docx", "отчёт.docx"},
    {"LongNameKeeps240", repeated(300, "a"), repeated(240, "a")},
    {"LongNameLosesItsExtension", repeated(240, "b") + ".txt", repeated(240, "b")},
    {"CountsCharactersNotScalars", repeated(241, "e\xcc\x81"), repeated(240, "e\xcc\x81")},
    {"CutThenTrimmed", repeated(239, "c") + "  d", repeated(239, "c")},
};

class FileNameClean : public testing::TestWithParam<CleanCase> {};

TEST_P(FileNameClean, FollowsTheNameRule) { EXPECT_EQ(ClassicFileDescriptor::clean(GetParam().input), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Cases, FileNameClean, testing::ValuesIn(cleanCases),
                         [](const testing::TestParamInfo<CleanCase>& c) { return std::string(c.param.name); });

// Upper-case hex, a folder in the name and a capitalised kind give received() something to
// normalise; a test then changes single members of this valid letter.
Payload::File letterFile() {
    Payload::File f;
    f.name = "dir/Photo.JPG";
    f.size = 1234;
    f.sha256 = std::string(64, 'A');
    f.key = std::string(32, 'B') + std::string(32, 'c');
    f.blob = std::string(32, 'D');
    f.kind = "Image";
    f.thumbnail = "AAEC";
    f.seconds = 2.5;
    return f;
}

// The name loses its folder and the hex strings become lower case, while the kind keeps its
// spelling "Image". The encoded text is compared byte for byte, so the order of the members and
// the empty "f" list are part of what is fixed here.
TEST(FileDescriptor, FromAReceivedLetter) {
    const ClassicFileDescriptor d = ClassicFileDescriptor::received(letterFile());
    EXPECT_EQ(d.k, "file");
    EXPECT_EQ(d.name, "Photo.JPG");
    EXPECT_EQ(d.size, 1234);
    EXPECT_EQ(d.sha256, std::string(64, 'a'));
    EXPECT_EQ(std::string_view(d.key), std::string(32, 'b') + std::string(32, 'c'));
    EXPECT_EQ(d.blob, std::string(32, 'd'));
    EXPECT_EQ(d.kind, "Image");
    EXPECT_EQ(d.thumb, "AAEC");
    EXPECT_EQ(d.seconds, 2.5);
    EXPECT_TRUE(d.f.empty());
    EXPECT_EQ(text(d.encode()), R"({"k":"file","name":"Photo.JPG","size":1234,"sha256":")" + std::string(64, 'a') +
                                    R"(","kind":"Image","key":")" + std::string(std::string_view(d.key)) + R"(","blob":")" + std::string(32, 'd') +
                                    R"(","thumb":"AAEC","f":[],"seconds":2.5})");
}

TEST(FileDescriptor, DropsABadThumbnailOrDuration) {
    struct Case {
        std::optional<std::string> thumbnail;
        std::optional<double> seconds;
        bool keepsThumb;
        bool keepsSeconds;
    };
    const std::string largest = Base64::encode(Bytes(8192, 7));
    const std::string tooLarge = Base64::encode(Bytes(8193, 7));
    // The edges are 8192 decoded thumbnail bytes and 86400 seconds, both still kept; 8193 and
    // 86400.5 are dropped. A bad extra never refuses the letter, and the two are judged apart: the
    // unpadded "AAE" goes while its duration of 0 stays.
    const Case cases[] = {
        {"AAE", 0.0, false, true},
        {largest, 86400.0, true, true},
        {tooLarge, 86400.5, false, false},
        {"!!!!", -1.0, false, false},
        {std::nullopt, std::numeric_limits<double>::infinity(), false, false},
        {std::nullopt, std::nan(""), false, false},
    };
    for (const Case& c : cases) {
        Payload::File f = letterFile();
        f.thumbnail = c.thumbnail;
        f.seconds = c.seconds;
        const ClassicFileDescriptor d = ClassicFileDescriptor::received(f);
        EXPECT_EQ(d.thumb.has_value(), c.keepsThumb) << c.thumbnail.value_or("none").size();
        EXPECT_EQ(d.seconds.has_value(), c.keepsSeconds) << c.seconds.value_or(0);
    }
}

TEST(FileDescriptor, ReadsBackInAnyOrderAndIgnoresOtherMembers) {
    ClassicFileDescriptor d = ClassicFileDescriptor::received(letterFile());
    d.f = {"canvas-1"};
    EXPECT_EQ(ClassicFileDescriptor::stored(d.encode()), d);
    // The same members backwards plus an unknown "x" must give an equal descriptor, so the reader
    // may rely neither on order nor on knowing each member.
    const std::string reordered = R"({"f":["canvas-1"],"x":{"y":1},"seconds":2.5,"thumb":"AAEC","blob":")" + *d.blob +
                                  R"(","key":")" + std::string(std::string_view(d.key)) + R"(","kind":"Image","sha256":")" + d.sha256 +
                                  R"(","size":1234,"name":"Photo.JPG","k":"file"})";
    EXPECT_EQ(ClassicFileDescriptor::stored(bytesOf(reordered)), d);
}

struct StoredCase {
    const char* name;
    std::string json;
    const char* error;  // "none", "format", "damaged"
};

// These two strings must stay above storedCases: the table calls stored() while it is being
// initialised, and within one source file that runs from top to bottom.
const std::string hex64(64, 'a');
const std::string hex32(32, 'b');
// Size and blob are pasted in as raw JSON, so the caller brings the quotes: 5 gives a number and
// "\"5\"" a string. The k and key values are put between quotes here.
std::string stored(const std::string& k = "file", const std::string& size = "5", const std::string& key = hex64,
                   const std::string& blob = "\"" + hex32 + "\"", const std::string& extra = "") {
    return R"({"k":")" + k + R"(","name":"a","size":)" + size + R"(,"sha256":")" + hex64 + R"(","kind":"file","key":")" +
           key + R"(","blob":)" + blob + R"(,"f":[])" + extra + "}";
}

// "format" means that the JSON or the type of a member is wrong, "damaged" that the types fit but
// a value breaks a rule. So 5.0 is a format error although it equals 5, and -1 is damage. The
// largest size is 17179869184, which is 16 GiB; one byte more is refused.
const StoredCase storedCases[] = {
    {"Valid", stored(), "none"},
    {"LargestSize", stored("file", "17179869184"), "none"},
    {"NullBlob", stored("file", "5", hex64, "null"), "none"},
    {"KindImage", stored("image"), "damaged"},
    {"SizeOverLimit", stored("file", "17179869185"), "damaged"},
    {"NegativeSize", stored("file", "-1"), "damaged"},
    {"UpperCaseKey", stored("file", "5", std::string(64, 'A')), "damaged"},
    {"ShortKey", stored("file", "5", std::string(62, 'a')), "damaged"},
    {"ShortBlob", stored("file", "5", hex64, "\"" + std::string(30, 'b') + "\""), "damaged"},
    {"FractionalSize", stored("file", "5.0"), "format"},
    {"SizeAsString", stored("file", "\"5\""), "format"},
    {"BlobNotString", stored("file", "5", hex64, "7"), "format"},
    {"FeatureNotString", R"({"k":"file","name":"a","size":5,"sha256":")" + hex64 + R"(","kind":"file","key":")" + hex64 +
                             R"(","f":[1]})",
     "format"},
    {"MissingFeatures", R"({"k":"file","name":"a","size":5,"sha256":")" + hex64 + R"(","kind":"file","key":")" + hex64 +
                            R"("})",
     "format"},
    {"SecondsAsString", stored("file", "5", hex64, "null", R"(,"seconds":"1")"), "format"},
    {"NotJSON", "{", "format"},
};

class StoredDescriptor : public testing::TestWithParam<StoredCase> {};

// Only the descriptor's own error type is caught, so another exception fails the test and does not
// pass as a refusal.
TEST_P(StoredDescriptor, IsCheckedWhenRead) {
    std::string error = "none";
    try {
        (void)ClassicFileDescriptor::stored(bytesOf(GetParam().json));
    } catch (const ClassicFileDescriptorError& e) {
        error = e.what();
    }
    EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Cases, StoredDescriptor, testing::ValuesIn(storedCases),
                         [](const testing::TestParamInfo<StoredCase>& c) { return std::string(c.param.name); });

// A record the mailbox builds itself that cannot be written is the device's
// trouble, not the sender's.
TEST(FileDescriptor, AnUnencodableRecordIsALocalError) {
    ClassicFileDescriptor d = ClassicFileDescriptor::received(letterFile());
    // A lone 0xff byte is not valid UTF-8. The kind is put right again before the duration is set
    // to infinity, which JSON cannot express, so each throw has a single cause.
    d.kind = "\xff";
    EXPECT_THROW((void)d.encode(), ClassicLocalError);
    d.kind = "file";
    d.seconds = std::numeric_limits<double>::infinity();
    EXPECT_THROW((void)d.encode(), ClassicLocalError);
}

// A WAV of `frames` silent frames in the given format.
Bytes silentWave(std::uint32_t channels, std::uint32_t rate, std::uint32_t bits, std::uint32_t frames) {
    // For 8000 mono frames of 16 bits this gives 8000 * 1 * 2 = 16000 bytes.
    const std::uint32_t data = frames * channels * (bits / 8);
    std::string head;
    // Writes the low byte first, as WAV numbers are little-endian.
    auto put = [&](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) head.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    head += "RIFF";
    // The RIFF size leaves out its own 8 leading bytes, so the 44-byte header counts as 36.
    put(36 + data, 4);
    head += "WAVEfmt ";
    put(16, 4);
    put(1, 2);
    put(channels, 2);
    put(rate, 4);
    put(rate * channels * (bits / 8), 4);
    put(channels * (bits / 8), 2);
    put(bits, 2);
    head += "data";
    put(data, 4);
    // Silence in 8-bit WAV is the middle value 0x80, as those samples are unsigned; 16-bit samples
    // are signed and rest at 0.
    Bytes out(head.size() + data, bits == 8 ? 0x80 : 0);
    for (std::size_t i = 0; i < head.size(); ++i) out[i] = static_cast<std::uint8_t>(head[i]);
    return out;
}

TEST(FileDescriptor, AVoiceNoteCarriesItsSeconds) {
    using Code = ClassicVoiceNote::Failure::Code;
    struct Case {
        const char* what;
        Bytes wave;
        std::optional<double> seconds;
        std::optional<Code> failure;
    };
    // Seconds are frames / 16000 to one decimal: 10400 gives 0.65 and becomes 0.6, 12000 gives
    // 0.75 and becomes 0.8. Half a second, 8000 frames, is the shortest note taken. The stereo,
    // 44,100 Hz and 8-bit waves are all long enough, so only their format can refuse them.
    const Case cases[] = {
        {"8,000 frames", silentWave(1, 16000, 16, 8000), 0.5, std::nullopt},
        {"10,400 frames round to the even tenth", silentWave(1, 16000, 16, 10400), 0.6, std::nullopt},
        {"12,000 frames", silentWave(1, 16000, 16, 12000), 0.8, std::nullopt},
        {"7,999 frames", silentWave(1, 16000, 16, 7999), std::nullopt, Code::tooShort},
        {"stereo", silentWave(2, 16000, 16, 8000), std::nullopt, Code::notWave},
        {"44,100 Hz", silentWave(1, 44100, 16, 44100), std::nullopt, Code::notWave},
        {"8-bit", silentWave(1, 16000, 8, 8000), std::nullopt, Code::notWave},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            const ClassicFileDescriptor d = ClassicFileDescriptor::inMemory(c.wave, "note.wav", "voice", std::nullopt);
            EXPECT_FALSE(c.failure);
            EXPECT_EQ(d.kind, "voice");
            EXPECT_EQ(d.seconds, c.seconds);
        } catch (const ClassicVoiceNote::Failure& f) {
            // Stops the test before the empty optional would be read on the next line.
            ASSERT_TRUE(c.failure) << "refused a good note";
            EXPECT_EQ(f.code(), *c.failure);
        }
    }
    // Other kinds carry no seconds; an unknown kind is damaged.
    EXPECT_FALSE(ClassicFileDescriptor::inMemory(silentWave(1, 16000, 16, 8000), "a.wav", "file", std::nullopt).seconds);
    EXPECT_THROW(ClassicFileDescriptor::inMemory(Bytes{1}, "a", "video", std::nullopt), ClassicAttachmentError);
}

}  // namespace
}  // namespace qel
