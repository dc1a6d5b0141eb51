// The sent picture: the metadata filter byte by byte, the quality ladder
// and the rendering of an edit state, checked pixel by pixel.
#include "PhotoJpegFixtures.h"

#include "QELChatUI/Attachments/ChatAttachmentMedia.h"
#include "QELChatUI/Attachments/ChatMediaError.h"
#include "QELChatUI/Photo/ChatPhotoResult.h"

#include <QBuffer>
#include <QColor>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <string>
#include <vector>

namespace qel::testing {
namespace {

// Takes int values so that bytes from 0x80 up can be written plainly; in a list of char they would
// be narrowing errors where char is signed.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (const int v : values) out.append(static_cast<char>(v));
    return out;
}

// Runs the call and returns the code it threw. ADD_FAILURE is used because the ASSERT macros
// cannot return from a function with a result. The code returned after it differs from those the
// tests expect, and any other exception type passes through to the test framework.
ChatMediaError::Code failure(const std::function<void()>& run) {
    try {
        run();
    } catch (const ChatMediaError& e) {
        return e.code();
    }
    ADD_FAILURE() << "no ChatMediaError";
    return ChatMediaError::Code::unreadable;
}

// A picture where every pixel differs from its neighbours.
QImage noise(int width, int height) {
    QImage image(width, height, QImage::Format_RGBX8888);
    // A fixed seed gives the same picture in each run, which the comparisons of size and bytes
    // below depend on.
    std::uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The arithmetic is unsigned, so overflow wraps in a defined way. The three highest
            // bytes of the seed become red, green and blue.
            seed = seed * 1103515245u + 12345u;
            image.setPixel(x, y, qRgb(int(seed >> 24), int((seed >> 16) & 0xFF), int((seed >> 8) & 0xFF)));
        }
    }
    return image;
}

// Names the format instead of letting the reader guess it. Data that cannot be read gives a null
// image with a size of 0 × 0, so a comparison with a real size fails without a separate check.
QSize decodedSize(const QByteArray& jpeg) {
    QBuffer buffer;
    buffer.setData(jpeg);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    return reader.read().size();
}

// The source may be missing, which is recorded as a failure; the pictures passed in here are
// expected to give one.
ChatPhotoSource sourceOf(const QImage& image) {
    auto source = ChatPhotoSource::make(image);
    EXPECT_TRUE(source.has_value());
    return *source;
}

// --- The metadata filter ---------------------------------------------------

TEST(PhotoJPEGBare, KnownAnswer) {
    // The APP1 segment is the marker 0xFF 0xE1 plus a length of 4. The length counts its own two
    // bytes but not the marker, so 6 bytes go and 22 become 16. All else stays in place, including
    // what follows the scan header.
    const QByteArray in = bytes({0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x04, 0x0A, 0x0B, 0xFF, 0xDB, 0x00,
                                 0x04, 0x01, 0x02, 0xFF, 0xDA, 0x00, 0x02, 0xAA, 0xBB, 0xCC, 0xDD});
    ASSERT_EQ(in.size(), 22);
    const QByteArray out = ChatPhotoJPEG::bare(in);
    EXPECT_EQ(out, bytes({0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x04, 0x01, 0x02, 0xFF, 0xDA, 0x00, 0x02, 0xAA, 0xBB, 0xCC,
                          0xDD}));
}

TEST(PhotoJPEGBare, Refusals) {
    // A well-formed ending, appended to most of the broken beginnings so that the fault named in
    // the case is the reason for the refusal, not a missing scan.
    const QByteArray scan = bytes({0xFF, 0xDA, 0x00, 0x02, 0x11, 0x22});
    // Lengths 0 and 1 are too small because the length field alone takes two bytes. The segment
    // past the end claims 0x40, that is 64 bytes, with three left after the length. Fill bytes
    // with no marker behind them must end in a refusal too, not in reading on past the data.
    const struct {
        const char* name;
        QByteArray data;
    } cases[] = {
        {"empty", {}},
        {"four bytes", bytes({0xFF, 0xD8, 0xFF, 0xDA})},
        {"five bytes", bytes({0xFF, 0xD8, 0xFF, 0xDA, 0x00})},
        {"no start marker", bytes({0xFF, 0xD9}) + scan},
        {"not 0xFF first", bytes({0x00, 0xD8}) + scan},
        {"no marker after start", bytes({0xFF, 0xD8, 0x00}) + scan},
        {"length 0", bytes({0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x00}) + scan},
        {"length 1", bytes({0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x01}) + scan},
        {"segment past the end", bytes({0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x40, 0x01, 0x02, 0x03})},
        {"segment not followed by 0xFF", bytes({0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x03, 0x01, 0x00}) + scan},
        {"no start of scan",
         bytes({0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x03, 0x01, 0xFF, 0xC4, 0x00, 0x03, 0x02, 0xFF, 0xD9})},
        {"only fill bytes", bytes({0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure([&] { ChatPhotoJPEG::bare(c.data); }), ChatMediaError::Code::invalidImage);
    }
}

// Each case puts one segment between the start marker and the same tables, so the expected output
// is the input with or without exactly that segment.
TEST(PhotoJPEGBare, KeepsOnlyColourSegmentsAndCopiesTheScan) {
    const QByteArray tables = jpegSegment(0xDB, "quant") + jpegSegment(0xC4, "huff") + jpegSegment(0xC0, "frame") +
                              jpegSegment(0xDD, "ri");
    // Everything from the start of scan is copied as it stands. The stuffed 0xFF 0x00, the end
    // marker, and even an Exif segment and loose bytes after it must come through, since the
    // filter stops parsing there.
    const QByteArray scan = bytes({0xFF, 0xDA, 0x00, 0x02, 0x01, 0xFF, 0x00, 0xFF, 0xD9}) +
                            jpegSegment(0xE1, "Exif after the end") + "tail";
    const struct {
        const char* name;
        QByteArray segment;
        // Marker and payload decide together. JFIF is kept in APP0 but dropped in APP1, and an ICC
        // name one letter short is dropped as well. Payloads containing a zero byte are given with
        // their length, because a plain C string would end there.
        bool kept;
    } cases[] = {
        {"APP0 JFIF", jpegSegment(0xE0, QByteArray("JFIF\0\1\1", 7)), true},
        {"APP0 JFXX extension", jpegSegment(0xE0, QByteArray("JFXX\0\x10", 6)), false},
        {"APP0 shorter than JFIF", jpegSegment(0xE0, "JF"), false},
        {"APP1 Exif", exifSegment(6, true), false},
        {"APP1 XMP", xmpSegment(), false},
        {"APP1 holding JFIF", jpegSegment(0xE1, "JFIF"), false},
        {"APP2 ICC", jpegSegment(0xE2, QByteArray("ICC_PROFILE\0\1\1", 14)), true},
        {"APP2 multi-picture", multiPictureSegment(), false},
        {"APP2 ICC cut short", jpegSegment(0xE2, "ICC_PROFIL"), false},
        {"APP3", jpegSegment(0xE3, "x"), false},
        {"APP13 Photoshop", jpegSegment(0xED, "Photoshop 3.0"), false},
        {"APP14 Adobe", jpegSegment(0xEE, QByteArray("Adobe\0d\0\0", 10)), true},
        {"APP14 other", jpegSegment(0xEE, "Adob"), false},
        {"APP15", jpegSegment(0xEF, "x"), false},
        {"comment", commentSegment(), false},
        {"empty APP1", jpegSegment(0xE1, {}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray in = bytes({0xFF, 0xD8}) + c.segment + tables + scan;
        const QByteArray expected = bytes({0xFF, 0xD8}) + (c.kept ? c.segment : QByteArray()) + tables + scan;
        const QByteArray out = ChatPhotoJPEG::bare(in);
        EXPECT_EQ(out, expected);
        // Filtering a second time must change nothing.
        EXPECT_EQ(ChatPhotoJPEG::bare(out), out);
    }
}

TEST(PhotoJPEGBare, SkipsFillBytes) {
    // A marker may be preceded by extra 0xFF bytes. The output has a single 0xFF before each
    // marker, and the fill in front of the dropped APP1 goes with it: 22 bytes become 12.
    const QByteArray in = bytes({0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xDB, 0x00, 0x03, 0x07, 0xFF, 0xFF, 0xFF, 0xE1, 0x00,
                                 0x03, 0x01, 0xFF, 0xFF, 0xDA, 0x00, 0x02, 0x09});
    EXPECT_EQ(ChatPhotoJPEG::bare(in),
              bytes({0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x03, 0x07, 0xFF, 0xDA, 0x00, 0x02, 0x09}));
}

TEST(PhotoJPEGBare, CameraMetadataLeavesARealJpeg) {
    const QByteArray plain = ChatAttachmentMedia::encode(noise(64, 48), "jpeg", 0.9);
    const QByteArray dressed = jpegWith(plain, allMetadata());
    // Shows first that the fixture really carries metadata, so that its absence afterwards means
    // something.
    ASSERT_TRUE(jpegHasMetadata(dressed));
    // The tool's answer is optional. Without one this cross-check is skipped and the byte-level
    // check above stands alone.
    if (const auto tags = exiftoolTags(dressed)) {
        ASSERT_TRUE(exiftoolFindsMetadata(dressed)) << tags->toStdString();
    }
    const QByteArray out = ChatPhotoJPEG::bare(dressed);
    EXPECT_FALSE(jpegHasMetadata(out));
    EXPECT_FALSE(exiftoolFindsMetadata(out)) << exiftoolTags(out).value_or(QString()).toStdString();
    // Compared with at most, not equal: the filter may also drop a segment the encoder itself
    // wrote.
    EXPECT_LE(out.size(), plain.size());
    EXPECT_EQ(ChatPhotoJPEG::bare(out), out);
    // Shows the filtered bytes are still a picture that decodes, not merely free of metadata.
    EXPECT_EQ(decodedSize(out), QSize(64, 48));
}

// --- The ladder and the result ---------------------------------------------

class PhotoResultMake : public ::testing::Test {
protected:
    // Pixels whose size at every quality differs from the next one.
    const QImage picture = noise(200, 150);
    // Built from picture, so it has to be declared after it: members are initialised in the order
    // of their declaration.
    const ChatPhotoSource source = sourceOf(picture);
    const ChatPhotoState unedited;

    // Takes the steps the result is expected to take: render, encode at the given quality, filter.
    // Comparing bytes later relies on the encoder giving the same output for the same input.
    QByteArray at(double quality) const {
        return ChatPhotoJPEG::bare(ChatAttachmentMedia::encode(*ChatPhotoResult::raster(unedited, source), "jpeg",
                                                               quality));
    }
};

TEST_F(PhotoResultMake, LadderTakesTheFirstFittingQuality) {
    std::vector<QByteArray> ladder;
    for (const double q : ChatPhotoResult::qualities) ladder.push_back(at(q));
    // The limits below are derived from neighbouring sizes, so they make sense only if the sizes
    // fall strictly from one step to the next.
    for (std::size_t i = 1; i < ladder.size(); ++i) ASSERT_LT(ladder[i].size(), ladder[i - 1].size());
    const struct {
        const char* name;
        // The limit is inclusive: bytes of exactly this size fit, and one byte less pushes the
        // choice to the next quality. The case just above ladder[2] also needs ladder[1] to be
        // more than one byte larger, or the better quality would fit.
        qsizetype limit;
        std::size_t expected;
    } cases[] = {
        {"exactly the best size", ladder[0].size(), 0},
        {"one byte under the best", ladder[0].size() - 1, 1},
        {"between 0.8 and 0.7", ladder[2].size() + 1, 2},
        {"exactly the lowest", ladder[4].size(), 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ChatPhotoResult result = ChatPhotoResult::make(source, unedited, "any.jpg", c.limit);
        EXPECT_EQ(result.item.bytes, ladder[c.expected]);
        EXPECT_EQ(result.item.name, "any.jpg");
        EXPECT_EQ(result.item.kind, "image");
    }
    // One byte under the smallest rung leaves nothing that fits, which is reported as an error
    // instead of returning an oversized picture.
    EXPECT_EQ(failure([&] { ChatPhotoResult::make(source, unedited, "x", ladder[4].size() - 1); }),
              ChatMediaError::Code::tooLarge);
}

TEST_F(PhotoResultMake, ResultAndThumbnailCarryNoMetadata) {
    // A camera JPEG with every kind of metadata, decoded as the editor would.
    const QByteArray dressed = jpegWith(ChatAttachmentMedia::encode(picture, "jpeg", 0.95), allMetadata());
    const QImage decoded = ChatAttachmentMedia::image(dressed, ChatAttachmentMedia::largestSide, false);
    ASSERT_FALSE(decoded.isNull());
    ChatPhotoState state;
    // A quarter turn makes this an edited photo and swaps its sides, so the 200 × 150 picture must
    // come out as 150 × 200.
    state.turn.quarters = 1;
    const ChatPhotoResult result = ChatPhotoResult::make(sourceOf(decoded), state, "Фото.jpg");
    EXPECT_FALSE(jpegHasMetadata(result.item.bytes));
    // The thumbnail is encoded separately from the picture, so it is checked for metadata in its
    // own right.
    ASSERT_TRUE(result.item.thumbnail.has_value());
    EXPECT_FALSE(jpegHasMetadata(*result.item.thumbnail));
    EXPECT_FALSE(exiftoolFindsMetadata(result.item.bytes));
    EXPECT_FALSE(exiftoolFindsMetadata(*result.item.thumbnail));
    EXPECT_LE(result.item.thumbnail->size(), ChatAttachmentMedia::thumbnailInput);
    EXPECT_EQ(decodedSize(result.item.bytes), QSize(150, 200));
    EXPECT_EQ(result.image.size(), QSize(150, 200));
    // The result keeps the edit state it was rendered from.
    EXPECT_TRUE(result.state == state);
}

// --- Rendering ---------------------------------------------------------------

// Where the shown pixel (x, y) comes from in a `width` × `height` photo,
// mirrored first, then turned clockwise `quarters` times.
QPoint remap(int x, int y, int width, int height, int quarters, bool mirrored) {
    // A clockwise quarter turn of an a × b picture A gives a b × a picture B
    // with B(b − 1 − y, x) = A(x, y), so B(x, y) = A(y, B's width − 1 − x).
    // Undo the turns one at a time, then the mirror.
    int shownWidth = quarters % 2 == 0 ? width : height;
    int shownHeight = quarters % 2 == 0 ? height : width;
    // On 7 × 4 with one turn the shown picture is 4 × 7. Shown (0, 0) gives y = 4 − 1 − 0 = 3 and
    // x = 0, the photo's bottom left corner, which is what a clockwise turn brings to the top
    // left.
    for (int q = 0; q < quarters; ++q) {
        // The old y is needed for the new x but is overwritten by the next line.
        const int before = y;
        y = shownWidth - 1 - x;
        x = before;
        // Each undone turn swaps the sides, so the next round measures against the picture as it
        // was before that turn.
        std::swap(shownWidth, shownHeight);
    }
    // The mirror was applied first and is therefore undone last, once x is measured along the
    // photo's own width. On a width of 7, x = 0 becomes 6.
    if (mirrored) x = width - 1 - x;
    return {x, y};
}

TEST(PhotoResultRaster, TurnsAndMirrorMoveWholePixels) {
    // Unequal sides and distinct pixels, so that a swapped axis, a turn the wrong way or a mirror
    // applied after the turn shows up as wrong pixels.
    const QImage photo = noise(7, 4);
    const ChatPhotoSource source = sourceOf(photo);
    for (int quarters = 0; quarters < 4; ++quarters) {
        for (const bool mirrored : {false, true}) {
            SCOPED_TRACE(std::to_string(quarters) + (mirrored ? " mirrored" : ""));
            ChatPhotoState state;
            state.turn = ChatPhotoTurn{quarters, mirrored};
            const auto out = ChatPhotoResult::raster(state, source);
            ASSERT_TRUE(out.has_value());
            ASSERT_EQ(out->format(), QImage::Format_RGBX8888);
            const QSize shown = quarters % 2 == 0 ? QSize(7, 4) : QSize(4, 7);
            ASSERT_EQ(out->size(), shown);
            // Mismatches are counted and checked once, which gives one line of output instead of
            // one for each pixel.
            int wrong = 0;
            for (int y = 0; y < shown.height(); ++y) {
                for (int x = 0; x < shown.width(); ++x) {
                    const QPoint from = remap(x, y, 7, 4, quarters, mirrored);
                    // Exact equality: a turn or mirror may move pixels but not blend them, so any
                    // smoothing would fail here.
                    if (out->pixel(x, y) != photo.pixel(from)) ++wrong;
                }
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST(PhotoResultRaster, CropsToWholePixels) {
    const QImage photo = noise(400, 300);
    const ChatPhotoSource source = sourceOf(photo);
    ChatPhotoState state;
    // The crop is widened to whole pixels. Across it runs from 10.2 to 110.3, which becomes 10 to
    // 111, or 101 pixels; down it runs from 20.7 to 70.9, which becomes 20 to 71, or 51.
    state.crop = QRectF(10.2, 20.7, 100.1, 50.2);
    const auto flat = ChatPhotoResult::raster(state, source);
    ASSERT_TRUE(flat.has_value());
    ASSERT_EQ(flat->size(), QSize(101, 51));
    int differ = 0;
    for (int y = 0; y < 51; ++y) {
        for (int x = 0; x < 101; ++x) {
            // The origin is rounded down, so output (0, 0) is photo pixel (10, 20), without any
            // shift by the lost fractions.
            if (flat->pixel(x, y) != photo.pixel(10 + x, 20 + y)) ++differ;
        }
    }
    EXPECT_EQ(differ, 0);

    // The crop stays as it was: it is given in the photo's coordinates, not those of the turned
    // view. So the expected picture is the 101 × 51 part cut first and turned afterwards.
    state.turn.quarters = 1;
    const auto turned = ChatPhotoResult::raster(state, source);
    ASSERT_TRUE(turned.has_value());
    ASSERT_EQ(turned->size(), QSize(51, 101));
    const QImage part = photo.copy(10, 20, 101, 51);
    int wrong = 0;
    for (int y = 0; y < 101; ++y) {
        for (int x = 0; x < 51; ++x) {
            if (turned->pixel(x, y) != part.pixel(remap(x, y, 101, 51, 1, false))) ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(PhotoResultRaster, UneditedIsThePhotoOnWhite) {
    // The left half is opaque green and the right half fully transparent black. Copied without
    // regard to alpha, the right half would come out black instead of white.
    QImage photo(20, 10, QImage::Format_ARGB32);
    photo.fill(qRgba(10, 200, 30, 255));
    for (int y = 0; y < 10; ++y) {
        for (int x = 10; x < 20; ++x) photo.setPixel(x, y, qRgba(0, 0, 0, 0));
    }
    const auto out = ChatPhotoResult::raster(ChatPhotoState{}, sourceOf(photo));
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(QColor(out->pixel(3, 3)), QColor(10, 200, 30));
    EXPECT_EQ(QColor(out->pixel(15, 3)), QColor(255, 255, 255));
    // The photo was given no colour space of its own, yet the rendering is tagged as sRGB.
    EXPECT_EQ(out->colorSpace(), QColorSpace(QColorSpace::SRgb));
}

TEST(PhotoResultRaster, EraserClearsInkOnly) {
    // On 1200 × 1200 the pens draw 7, 16 and 34 pixels wide.
    const QImage photo = noise(1200, 1200);
    const ChatPhotoSource source = sourceOf(photo);
    ChatPhotoState state;
    // A stroke holds the ink, the index of the pen's width, whether it erases, and its points. The
    // order in the list matters, since an eraser acts on the ink laid down before it.
    auto& strokes = state.strokes.edit();
    strokes.push_back({ChatPhotoInk::crimson, 0, false, {QPointF(100, 300), QPointF(1100, 300)}});
    // The widest pen follows the crimson line end to end; at 34 pixels against 7 it covers the
    // line with its soft edges.
    strokes.push_back({ChatPhotoInk::graphite, 2, true, {QPointF(100, 300), QPointF(1100, 300)}});
    strokes.push_back({ChatPhotoInk::graphite, 2, true, {QPointF(600, 100), QPointF(600, 1100)}});
    // Added after the erasers, so the vertical one crossing its path does not touch it.
    strokes.push_back({ChatPhotoInk::black, 1, false, {QPointF(100, 900), QPointF(1100, 900)}});
    const auto out = ChatPhotoResult::raster(state, source);
    ASSERT_TRUE(out.has_value());
    // The ink left standing shows…
    EXPECT_EQ(QColor(out->pixel(400, 900)), QColor(0, 0, 0));
    // …and every pixel away from it is the photo's own.
    int changed = 0;
    for (int y = 0; y < 1200; ++y) {
        // Skips rows 881 to 919. The black line is 16 pixels wide around 900, from about 892 to
        // 908, so the margin also covers its smoothed edges.
        if (y > 880 && y < 920) continue;
        for (int x = 0; x < 1200; ++x) {
            if (out->pixel(x, y) != photo.pixel(x, y)) ++changed;
        }
    }
    EXPECT_EQ(changed, 0);
}

TEST(PhotoResultRaster, InkFollowsTheTurn) {
    // On 1200 × 600 the widest pen draws 17 pixels wide. A dot at photo
    // (300.5, 100.5), turned a quarter clockwise, shows at (499.5, 300.5).
    QImage photo(1200, 600, QImage::Format_RGBX8888);
    photo.fill(Qt::white);
    ChatPhotoState state;
    state.turn.quarters = 1;
    // A stroke with a single point has no length but must still draw a round dot of the pen's
    // width.
    state.strokes.edit().push_back({ChatPhotoInk::black, 2, false, {QPointF(300.5, 100.5)}});
    const auto out = ChatPhotoResult::raster(state, sourceOf(photo));
    ASSERT_TRUE(out.has_value());
    ASSERT_EQ(out->size(), QSize(600, 1200));
    EXPECT_EQ(QColor(out->pixel(499, 300)), QColor(0, 0, 0));
    // Twenty pixels from the centre, well past the dot's radius of 8.5.
    EXPECT_EQ(QColor(out->pixel(499, 320)), QColor(255, 255, 255));
    // Where the dot would appear if the ink were drawn without the turn.
    EXPECT_EQ(QColor(out->pixel(300, 100)), QColor(255, 255, 255));
}

TEST(PhotoResultDraw, InkLayerFollowsTheScaledPainter) {
    // A 1200 × 600 photo drawn at a quarter of its size on a bitmap of pixel
    // ratio 2: 300 × 150 device pixels. The widest pen (17 photo pixels)
    // makes a dot of about 4 device pixels at the centre.
    QImage picture(1200, 600, QImage::Format_RGBX8888);
    picture.fill(QColor(0, 160, 0));
    const auto drawn = [&picture](const ChatPhotoState& state) {
        QImage device(300, 150, QImage::Format_RGB32);
        // The painter then works in 150 × 75 logical units. Its scale of 0.125 times the ratio of
        // 2 gives a quarter, so 1200 × 600 photo pixels fill the 300 × 150 device pixels.
        device.setDevicePixelRatio(2);
        device.fill(Qt::white);
        QPainter painter(&device);
        painter.scale(0.125, 0.125);
        ChatPhotoResult::draw(state, &picture, QSizeF(1200, 600), painter);
        // The painter has to let go of the image before it is returned, since a painter still at
        // work would otherwise be attached while the result is taken.
        painter.end();
        return device;
    };
    ChatPhotoState state;
    state.strokes.edit().push_back({ChatPhotoInk::black, 2, false, {QPointF(600, 300)}});
    const QImage inked = drawn(state);
    EXPECT_EQ(QColor(inked.pixel(150, 75)), QColor(0, 0, 0));
    // Ten device pixels to the left are 40 photo pixels, far outside the dot. An ink layer placed
    // or scaled wrongly would show up here or at the centre.
    EXPECT_EQ(QColor(inked.pixel(140, 75)), QColor(0, 160, 0));
    EXPECT_EQ(QColor(inked.pixel(10, 10)), QColor(0, 160, 0));

    // The eraser runs through the dot, from device x 140 to 160.
    state.strokes.edit().push_back({ChatPhotoInk::black, 2, true, {QPointF(560, 300), QPointF(640, 300)}});
    const QImage erased = drawn(state);
    // The green of the photo returns, not the white of the device: the eraser must work on the ink
    // before it is laid over the picture.
    EXPECT_EQ(QColor(erased.pixel(150, 75)), QColor(0, 160, 0));
}

}  // namespace
}  // namespace qel::testing
