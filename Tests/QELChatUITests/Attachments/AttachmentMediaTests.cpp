// The media helpers: local names, the picture test, bounded decoding (a
// header that declares too many pixels is refused before anything is
// decoded), the size-checked read, metadata-free encoding, thumbnails and
// the photo draft; and the shared network flag.

#include "QELChatUI/Attachments/ChatAttachmentMedia.h"
#include "QELChatUI/Attachments/ChatAttachmentNetwork.h"
#include "QELChatUI/Attachments/ChatMediaError.h"

#include "PictureFixtures.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace qel {
namespace {

using test::encoded;
using test::gradient;
using test::monoPNG;

// Runs the body and hands back the code of the ChatMediaError it throws, so a test can compare
// refusals by value. The catch names that one type: a std::system_error, such as a read of a
// missing path gives, passes through to the test framework.
template <class Body>
ChatMediaError::Code mediaFailure(Body body) {
    try {
        body();
    } catch (const ChatMediaError& error) {
        return error.code();
    }
    // The returned code is just a filler, because the function must return something. The recorded
    // failure is what counts: without it, a body that throws nothing would satisfy a test
    // expecting unreadable.
    ADD_FAILURE() << "no media error";
    return ChatMediaError::Code::unreadable;
}

// The limit is 240 bytes of UTF-8, extension included. The 300-byte name keeps ".txt", which
// leaves 240 - 4 = 236 letters. The 25-letter extension is given up and the stem fills all 240. In
// "..xxx…" the text after the last dot is likewise too long to keep, which leaves "." and so the
// fallback name. ". ." stays, since it holds more than dots.
TEST(AttachmentMedia, LocalNames) {
    const QString longStem(296, u'a');
    // With ".pdf" this makes 264 bytes. The cut leaves 236 bytes for the stem, that is 118 letters
    // of two bytes.
    const QString cyrillic(130, QChar(0x0436));  // two bytes each in UTF-8
    struct Case {
        const char* name;
        QString input;
        QString expected;
    } cases[] = {
        {"empty", QString(), QStringLiteral("Файл")},
        {"three dots", QStringLiteral("..."), QStringLiteral("Файл")},
        {"backslashes", QStringLiteral("a\\b\\"), QStringLiteral("b")},
        {"parent steps", QStringLiteral("../../notes.txt"), QStringLiteral("notes.txt")},
        {"windows path", QStringLiteral("C:\\temp\\a.pdf"), QStringLiteral("a.pdf")},
        {"only slashes", QStringLiteral("///"), QStringLiteral("Файл")},
        {"dot space dot", QStringLiteral(". ."), QStringLiteral(". .")},
        {"long with extension", longStem + QStringLiteral(".txt"), QString(236, u'a') + QStringLiteral(".txt")},
        {"long extension dropped", QString(260, u'b') + QStringLiteral(".") + QString(25, u'e'), QString(240, u'b')},
        {"cut on a character", cyrillic + QStringLiteral(".pdf"), QString(118, QChar(0x0436)) + QStringLiteral(".pdf")},
        // Cutting a long name must not leave only dots behind.
        {"cut to one dot", QStringLiteral("..") + QString(250, u'x'), QStringLiteral("Файл")},
        {"cut to two dots", QStringLiteral("...") + QString(250, u'x'), QStringLiteral("Файл")},
        {"dots kept before an extension", QStringLiteral("..") + QString(250, u'.') + QStringLiteral(".pdf"),
         QString(236, u'.') + QStringLiteral(".pdf")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString got = ChatAttachmentMedia::localName(c.input);
        EXPECT_EQ(got, c.expected) << got.toStdString();
        // Measured in bytes, not in QChars: the shortened Cyrillic name has 122 QChars but fills
        // the 240 bytes exactly.
        EXPECT_LE(got.toUtf8().size(), 240);
        EXPECT_FALSE(got.contains(u'/'));
    }
}

// Names proposed for saving: at most 255 bytes, cut between two characters
// as the reader sees them, the extension kept, no control characters.
TEST(AttachmentMedia, SavedNamesFitTheFileSystem) {
    // The four samples differ in bytes per visible character, so each meets the 255-byte limit
    // differently. After ".pdf" or ".txt" 251 bytes remain: 125 Cyrillic letters (250) or 62 emoji
    // (248). Without an extension, 127 Cyrillic letters take 254.
    const QString zhe(QChar(0x0436));                             // 2 bytes
    const QString grin = QString::fromUcs4(U"\U0001F600");       // 4 bytes
    // Three emoji of 4 bytes and two joiners of 3 make the 18. Beside ".png" 13 families fit (234
    // bytes); the 17 bytes left over stay unused, as part of a family would show as another
    // picture.
    const QString family = QString::fromUcs4(U"\U0001F468\u200D\U0001F469\u200D\U0001F467");  // 18 bytes, one character
    // A letter and its combining mark must be kept or dropped together: 85 pairs fill exactly 255
    // bytes.
    const QString accented = QStringLiteral("e") + QChar(0x0301);  // 3 bytes, one character
    const auto times = [](const QString& text, int n) { return text.repeated(n); };
    struct Case {
        const char* name;
        QString input;
        QString expected;
    } cases[] = {
        {"short", QStringLiteral("отчёт.pdf"), QStringLiteral("отчёт.pdf")},
        {"exactly at the limit", times(QStringLiteral("a"), 251) + QStringLiteral(".txt"),
         times(QStringLiteral("a"), 251) + QStringLiteral(".txt")},
        {"one byte over", times(QStringLiteral("a"), 252) + QStringLiteral(".txt"),
         times(QStringLiteral("a"), 251) + QStringLiteral(".txt")},
        {"Cyrillic", times(zhe, 200) + QStringLiteral(".pdf"), times(zhe, 125) + QStringLiteral(".pdf")},
        {"Cyrillic without extension", times(zhe, 300), times(zhe, 127)},
        {"emoji", times(grin, 70) + QStringLiteral(".txt"), times(grin, 62) + QStringLiteral(".txt")},
        {"joined emoji", times(family, 20) + QStringLiteral(".png"), times(family, 13) + QStringLiteral(".png")},
        {"letters with marks", times(accented, 100), times(accented, 85)},
        {"control characters", QStringLiteral("a\tb\nc\x7f") + QChar(0x85) + QStringLiteral("d.txt"),
         QStringLiteral("abcd.txt")},
        {"a slash", QStringLiteral("a/b.txt"), QStringLiteral("ab.txt")},
        {"only control characters", QStringLiteral("\x01\x02"), QStringLiteral("Вложение")},
        {"only dots", QStringLiteral(".."), QStringLiteral("Вложение")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fallback is the caller's here, unlike in localName. The two also treat a slash
        // differently: "a/b.txt" becomes "ab.txt" here, while localName keeps the part after the
        // last separator.
        const QString got = ChatAttachmentMedia::savedName(c.input, QStringLiteral("Вложение"));
        EXPECT_EQ(got, c.expected) << got.toStdString();
        EXPECT_LE(got.toUtf8().size(), 255);
        // Half of a surrogate pair does not survive the trip through UTF-8, so a cut inside an
        // emoji shows up here. A cut between a letter and its mark would survive it; the expected
        // names catch that one.
        EXPECT_EQ(QString::fromUtf8(got.toUtf8()), got) << "whole characters only";
    }
}

// A picture extension is enough whatever the kind or letter case ("a.Jpeg" sent as voice). The
// kind "image" also makes "notes.txt" visual, but not "setup.exe" or "profile.mobileconfig": for
// those the extension outweighs what the sender declared.
TEST(AttachmentMedia, VisualAttachments) {
    struct Case {
        const char* name;
        const char* kind;
        bool visual;
    } cases[] = {
        {"setup.exe", "image", false}, {"IMG_1.HEIC", "file", true}, {"notes.txt", "image", true},
        {"notes.txt", "file", false},  {"photo", "file", false},     {"a.Jpeg", "voice", true},
        {"run.sh", "file", false},     {"x.avif", "file", true},     {"profile.mobileconfig", "image", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChatAttachmentMedia::visual(QString::fromUtf8(c.name), QString::fromUtf8(c.kind)), c.visual);
    }
}

// The limits are inclusive products of width and height: 16,000,000 for a thumbnail and 64,000,000
// for a picture. 4001 × 4000 is 16,004,000 and fails. The shape does not matter, so 64,000,000 × 1
// passes, but an empty side is refused although its product is 0.
TEST(AttachmentMedia, PixelCountsAllowed) {
    struct Case {
        const char* name;
        QSize size;
        bool thumbnail;
        bool allowed;
    } cases[] = {
        {"thumbnail 4001 x 4000", {4001, 4000}, true, false},
        {"thumbnail 4000 x 4000", {4000, 4000}, true, true},
        {"picture 8001 x 8000", {8001, 8000}, false, false},
        {"picture 8000 x 8000", {8000, 8000}, false, true},
        {"picture 30000 x 30000", {30000, 30000}, false, false},
        {"picture 64000000 x 1", {64'000'000, 1}, false, true},
        {"no width", {0, 5}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChatAttachmentMedia::pixelsAllowed(c.size, c.thumbnail), c.allowed);
    }
}

TEST(AttachmentMedia, HugeDeclaredPictureAnswersNothing) {
    const QByteArray huge = monoPNG(30000, 30000, false);
    ASSERT_LT(huge.size(), 100);
    // The header is read correctly, so the null images below come from the declared 900,000,000
    // pixels and not from a file that could not be parsed.
    EXPECT_EQ(ChatAttachmentMedia::declaredSize(huge), QSize(30000, 30000));
    EXPECT_TRUE(ChatAttachmentMedia::image(huge, 2560, false).isNull());
    EXPECT_TRUE(ChatAttachmentMedia::image(huge, 320, true).isNull());
}

TEST(AttachmentMedia, FullPicturesStopAtSixtyFourMillionPixels) {
    // Grey JPEG files decode scaled down, within Qt's own allocation limit:
    // only the pixel count tells these two apart.
    const auto grey = [](int w, int h) {
        // One byte per pixel keeps the 8000 × 8000 source at 64,000,000 bytes; a 32-bit format
        // would need four times that.
        QImage image(w, h, QImage::Format_Grayscale8);
        image.fill(90);
        return encoded(image, "jpeg", 30);
    };
    const QImage allowed = ChatAttachmentMedia::image(grey(8000, 8000), 2560, false);
    ASSERT_FALSE(allowed.isNull());
    EXPECT_EQ(allowed.size(), QSize(2560, 2560));
    const QByteArray over = grey(8001, 8000);
    // Shows that the larger file is readable too: 8001 × 8000 is 64,008,000 pixels, and that alone
    // makes the next call answer null.
    EXPECT_EQ(ChatAttachmentMedia::declaredSize(over), QSize(8001, 8000));
    EXPECT_TRUE(ChatAttachmentMedia::image(over, 2560, false).isNull());
}

TEST(AttachmentMedia, LargeJPEGStillDecodesTo2560) {
    const QByteArray jpeg = encoded(gradient(6000, 4000), "jpeg", 60);
    const QImage picture = ChatAttachmentMedia::image(jpeg, 2560, false);
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.width(), 2560);
    // 4000 × 2560 / 6000 is 1706.67; the tolerance leaves the decoder free to round either way.
    EXPECT_NEAR(picture.height(), 1707, 1);
}

TEST(AttachmentMedia, DecodingRefusals) {
    const QByteArray small = encoded(gradient(40, 30), "png");
    // The padding below needs a positive count to bring the file to exactly 8192 and 8193 bytes.
    ASSERT_LT(small.size(), 8192);
    QByteArray padded = small;
    padded.append(8192 - small.size(), '\0');  // PNG readers stop at IEND
    QByteArray over = small;
    over.append(8193 - small.size(), '\0');
    EXPECT_FALSE(ChatAttachmentMedia::image(padded, 320, true).isNull());
    // One byte past 8192 is refused for a thumbnail. The same bytes decode as a full picture on
    // the next line, so the limit belongs to the thumbnail flag and the padding itself does no
    // harm.
    EXPECT_TRUE(ChatAttachmentMedia::image(over, 320, true).isNull());
    EXPECT_FALSE(ChatAttachmentMedia::image(over, 320, false).isNull());
    // The requested longest side is checked as well: 0 and 2561 give a null image, while 2560 is
    // accepted at the end of this test.
    EXPECT_TRUE(ChatAttachmentMedia::image(small, 0, false).isNull());
    EXPECT_TRUE(ChatAttachmentMedia::image(small, 2561, false).isNull());
    // Undecodable input gives a null image here, whereas thumbnail and photo throw invalidImage
    // for it.
    EXPECT_TRUE(ChatAttachmentMedia::image(QByteArray(), 320, false).isNull());
    EXPECT_TRUE(ChatAttachmentMedia::image(QByteArray("not a picture at all"), 320, false).isNull());
    // Never enlarged.
    EXPECT_EQ(ChatAttachmentMedia::image(small, 2560, false).size(), QSize(40, 30));
}

TEST(AttachmentMedia, EncodingLeavesMetadataBehind) {
    QImage picture = gradient(64, 48);
    // The source must really carry a text and a colour space, or the checks on the encoded file
    // would pass without proving anything.
    picture.setText(QStringLiteral("Description"), QStringLiteral("taken-at-home"));
    picture.setColorSpace(QColorSpace::AdobeRgb);
    for (const char* format : {"jpeg", "png"}) {
        SCOPED_TRACE(format);
        const QByteArray out = ChatAttachmentMedia::encode(picture, format, 0.8);
        // Searches the raw bytes, which also finds a text in a place the Qt reader does not
        // report; textKeys below covers what it does report.
        EXPECT_FALSE(out.contains("taken-at-home"));
        QBuffer buffer;
        buffer.setData(out);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        const QImage back = reader.read();
        ASSERT_FALSE(back.isNull());
        EXPECT_EQ(back.size(), QSize(64, 48));
        EXPECT_TRUE(back.textKeys().isEmpty());
        EXPECT_FALSE(back.colorSpace().isValid());
    }
    EXPECT_EQ(mediaFailure([] { ChatAttachmentMedia::encode(QImage(), "jpeg", 0.8); }),
              ChatMediaError::Code::invalidImage);
}

// The JPEG writer reads several row layouts as they are: each must come
// back with its colours in their places, and a picture the library refuses
// fails as an invalid image.
TEST(AttachmentMedia, JPEGKeepsColoursOfEveryRowLayout) {
    // The halves are strong in red and in blue, so exchanged channels cannot go unnoticed: (220,
    // 40, 10) would come back near (10, 40, 220), far outside the tolerance of 12.
    QImage source(32, 16, QImage::Format_RGB32);
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x) source.setPixelColor(x, y, x < 16 ? QColor(220, 40, 10) : QColor(20, 60, 230));
    }
    struct Case {
        const char* name;
        QImage::Format format;
    };
    const std::vector<Case> cases = {
        {"RGB32", QImage::Format_RGB32},
        {"RGBX8888", QImage::Format_RGBX8888},
        {"RGB888", QImage::Format_RGB888},
        {"ARGB32 with alpha", QImage::Format_ARGB32},
        {"RGBA8888 premultiplied", QImage::Format_RGBA8888_Premultiplied},
        {"BGR888", QImage::Format_BGR888},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray out = ChatAttachmentMedia::encode(source.convertToFormat(c.format), "jpeg", 0.95);
        const QImage back = QImage::fromData(out, "JPEG");
        ASSERT_FALSE(back.isNull());
        ASSERT_EQ(back.size(), source.size());
        // Both points lie well away from the colour seam at x = 16, where JPEG compression may
        // blend the halves.
        for (const QPoint at : {QPoint(4, 8), QPoint(27, 8)}) {
            const QColor want = source.pixelColor(at);
            const QColor got = back.pixelColor(at);
            EXPECT_NEAR(got.red(), want.red(), 12);
            EXPECT_NEAR(got.green(), want.green(), 12);
            EXPECT_NEAR(got.blue(), want.blue(), 12);
        }
    }
    // At one pixel high this holds just 65,501 pixels, so it is the length of the side that is
    // refused, not the pixel count.
    QImage wide(65'501, 1, QImage::Format_RGB32);
    wide.fill(Qt::gray);
    EXPECT_EQ(mediaFailure([&] { ChatAttachmentMedia::encode(wide, "jpeg", 0.8); }), ChatMediaError::Code::invalidImage);
}

TEST(AttachmentMedia, ThumbnailsStaySmall) {
    const QByteArray thumbnail = ChatAttachmentMedia::thumbnail(encoded(gradient(1200, 900), "png"));
    // 8192 bytes and a side of 320 match what image accepts with the thumbnail flag set, so a
    // thumbnail made here can be decoded by it.
    EXPECT_LE(thumbnail.size(), 8192);
    const QImage back = QImage::fromData(thumbnail, "JPEG");
    ASSERT_FALSE(back.isNull());
    EXPECT_LE(std::max(back.width(), back.height()), 320);
    EXPECT_EQ(mediaFailure([] { ChatAttachmentMedia::thumbnail(QByteArray("no picture")); }),
              ChatMediaError::Code::invalidImage);
}

TEST(AttachmentMedia, PhotoDraftIsAnUprightJPEG) {
    // Stored 4000 × 3000 with an orientation of a quarter turn.
    const QByteArray turned = encoded(gradient(4000, 3000), "jpeg", 70, QImageIOHandler::TransformationRotate90);
    const ChatAttachmentDraft draft = ChatAttachmentMedia::photo(turned, QStringLiteral("IMG_0001.HEIC"));
    // The name passed in is replaced, extension included, because the bytes are now JPEG whatever
    // the source was called.
    EXPECT_EQ(draft.name, QStringLiteral("Фото.jpg"));
    EXPECT_EQ(draft.kind, QStringLiteral("image"));
    ASSERT_TRUE(draft.thumbnail.has_value());
    EXPECT_LE(draft.thumbnail->size(), 8192);
    QBuffer buffer;
    buffer.setData(draft.bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    // The turn must be in the pixels and gone from the metadata; if both remained, a viewer would
    // turn the picture twice.
    EXPECT_EQ(reader.transformation(), QImageIOHandler::TransformationNone);
    // The reader gives the stored size, before any transformation. Turned, 4000 × 3000 is 3000 ×
    // 4000, and fitting 4000 into 2560 makes the width 3000 × 2560 / 4000 = 1920.
    EXPECT_EQ(reader.size(), QSize(1920, 2560));

    EXPECT_EQ(mediaFailure([] { ChatAttachmentMedia::photo(QByteArray("nope"), QString()); }),
              ChatMediaError::Code::invalidImage);
    // One byte over 32 × 1,048,576. These bytes are no picture either, so the answer tooLarge
    // shows that the size is checked before decoding.
    EXPECT_EQ(mediaFailure([] { ChatAttachmentMedia::photo(QByteArray(33'554'433, 'x'), QString()); }),
              ChatMediaError::Code::tooLarge);
}

// The framework builds a new fixture for each test, so each gets its own folder, which
// QTemporaryDir removes with its contents afterwards.
class MediaRead : public ::testing::Test {
protected:
    std::filesystem::path path(const char* name) const { return std::filesystem::path(folder.path().toStdString()) / name; }
    QTemporaryDir folder;
};

TEST_F(MediaRead, ReadsAWholeFileUnderTheCheck) {
    const std::string content(200'000, 'q');
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read.
    std::ofstream(path("plain.bin"), std::ios::binary) << content;
    std::vector<std::int64_t> seen;
    const QByteArray bytes =
        ChatAttachmentMedia::read(path("plain.bin"), [&](std::int64_t count) { seen.push_back(count); });
    EXPECT_EQ(bytes.toStdString(), content);
    // The check first receives the announced size, then the running total after each block of
    // 65,536 bytes; the last block brings the remaining 3,392.
    EXPECT_EQ(seen, (std::vector<std::int64_t>{200'000, 65'536, 131'072, 196'608, 200'000}));
}

TEST_F(MediaRead, RefusesWhatIsNoRegularFile) {
    // Nobody opens the pipe for writing, so an ordinary blocking open for reading would hang the
    // test instead of failing it.
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    EXPECT_EQ(mediaFailure([&] { ChatAttachmentMedia::read(path("pipe")); }), ChatMediaError::Code::unreadable);
    EXPECT_EQ(mediaFailure([&] { ChatAttachmentMedia::read(folder.path().toStdString()); }),
              ChatMediaError::Code::unreadable);
    EXPECT_THROW(ChatAttachmentMedia::read(path("missing")), std::system_error);
}

TEST_F(MediaRead, OversizeFilesStopBeforeAndWhileReading) {
    {
        const int fd = ::open(path("sparse").c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        // Sets the length to one byte over the limit without writing any data.
        ASSERT_EQ(::ftruncate(fd, 33'554'433), 0);
        ::close(fd);
    }
    int calls = 0;
    EXPECT_EQ(mediaFailure([&] {
                  ChatAttachmentMedia::read(path("sparse"), [&](std::int64_t count) {
                      ++calls;
                      if (count > 33'554'432) throw ChatMediaError(ChatMediaError::Code::tooLarge);
                  });
              }),
              ChatMediaError::Code::tooLarge);
    EXPECT_EQ(calls, 1);  // refused on the announced size, nothing read
    // Without a check from the caller, read applies the same limit by itself.
    EXPECT_EQ(mediaFailure([&] { ChatAttachmentMedia::read(path("sparse")); }), ChatMediaError::Code::tooLarge);
    // A file that announces nothing and then has more than it may: the
    // running total stops it.
    std::vector<std::int64_t> seen;
    EXPECT_EQ(mediaFailure([&] {
                  ChatAttachmentMedia::read("/proc/self/status", [&](std::int64_t count) {
                      seen.push_back(count);
                      if (count > 10) throw ChatMediaError(ChatMediaError::Code::tooLarge);
                  });
              }),
              ChatMediaError::Code::tooLarge);
    // Two calls: the announced 0 passes the check, then the first block exceeds 10 and the
    // exception ends the read. The assertion also guards the indexing below.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], 0);
}

// The first text names the limit of 33,554,432 bytes used in the tests above; the two must change
// together.
TEST(AttachmentMedia, ErrorTexts) {
    struct Case {
        ChatMediaError::Code code;
        const char* text;
    } cases[] = {
        {ChatMediaError::Code::tooLarge, "Изображение больше 32 МБ."},
        {ChatMediaError::Code::unreadable, "Не удалось прочитать файл."},
        {ChatMediaError::Code::invalidImage, "Не удалось открыть изображение."},
        {ChatMediaError::Code::unavailableCamera, "Камера недоступна."},
        {ChatMediaError::Code::deniedCamera, "Разрешите QEL использовать камеру в настройках устройства."},
    };
    for (const Case& c : cases) EXPECT_EQ(ChatMediaError(c.code).text(), c.text);
}

// Stands in for the system's network path: it keeps the callback handed to start, and the test
// calls it to play a change of network.
class FakePath final : public ChatNetworkPath {
public:
    void start(std::function<void(bool)> update) override { report = std::move(update); }
    std::function<void(bool)> report;
};

TEST(AttachmentNetwork, FollowsEveryReportOfThePath) {
    auto path = std::make_unique<FakePath>();
    // Taken before the move, as the unique_ptr is empty afterwards; the network object then owns
    // the path.
    FakePath* seen = path.get();
    ChatAttachmentNetwork network(std::move(path));
    // Nothing but the constructor has run, so it must be what starts the path. Until the first
    // report the network counts as metered.
    ASSERT_TRUE(seen->report);
    EXPECT_FALSE(network.unmetered());
    int changes = 0;
    QObject::connect(&network, &ChatAttachmentNetwork::unmeteredChanged, [&] { ++changes; });
    seen->report(true);
    EXPECT_TRUE(network.unmetered());
    seen->report(true);
    // The repeated true is signalled as well, so listeners must cope with a notification that
    // brings no new value.
    EXPECT_EQ(changes, 2);
    seen->report(false);
    EXPECT_FALSE(network.unmetered());
    EXPECT_FALSE(network.inUse);
    EXPECT_FALSE(network.decoding);
}

}  // namespace
}  // namespace qel
