// Colour settings of the photo editor: the matrices and their order, the
// byte rounding, the filter and level names, and the opaque working copies.
#include "QELChatUI/Photo/ChatPhotoColor.h"

#include <QColorSpace>
#include <QColorTransform>
#include <QImage>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

namespace qel::testing {
namespace {

using Rgb = std::array<int, 3>;

// One pixel through `matrix`, with a marker in the skipped byte that must
// come back untouched.
Rgb tint(const ChatPhotoMatrix& matrix, Rgb in) {
    // Components are ints narrowed to bytes here, so a case must stay within 0 to 255; 256 would
    // silently wrap to 0. The marker 0x5A is neither 0 nor 255, so clearing or filling the fourth
    // byte would show.
    std::array<std::uint8_t, 4> px{static_cast<std::uint8_t>(in[0]), static_cast<std::uint8_t>(in[1]),
                                   static_cast<std::uint8_t>(in[2]), 0x5A};
    matrix.apply(px);
    EXPECT_EQ(px[3], 0x5A);
    return {px[0], px[1], px[2]};
}

// The levels default to 0, so a case names only what it changes. They are three neighbouring ints
// in the order brightness, contrast, saturation, and swapped arguments would still compile.
ChatPhotoColor colour(ChatPhotoFilter filter, int b = 0, int c = 0, int s = 0) {
    ChatPhotoColor out;
    out.filter = filter;
    out.brightness = b;
    out.contrast = c;
    out.saturation = s;
    return out;
}

// Bytes are read straight from memory, which suits only layouts of four bytes per pixel with red
// first, such as the RGBX8888 that make() and colored() return. Neither x nor the format is
// checked here.
Rgb pixelAt(const QImage& image, int x, int y) {
    const std::uint8_t* p = image.constScanLine(y) + 4 * x;
    return {p[0], p[1], p[2]};
}

// Cells run row by row, one row per output channel: the weights of red, green and blue, then an
// offset in byte units. The tolerance absorbs double rounding only.
void expectCells(const ChatPhotoMatrix& m, const std::array<double, 12>& expected, const std::string& what) {
    for (std::size_t i = 0; i < 12; ++i) EXPECT_NEAR(m.cells[i], expected[i], 1e-12) << what << " cell " << i;
}

TEST(PhotoColor, ConstructorsAndComposition) {
    // A level of 100 gives an offset of 75, so one brightness step is worth 0.75.
    expectCells(ChatPhotoMatrix::brightness(100), {1, 0, 0, 75, 0, 1, 0, 75, 0, 0, 1, 75}, "brightness 100");
    // contrast() takes the factor itself, not a level from −100 to 100. The offset 127.5 · (1 −
    // 0.4) = 76.5 keeps the middle of the byte range where it is.
    expectCells(ChatPhotoMatrix::contrast(0.4), {0.4, 0, 0, 76.5, 0, 0.4, 0, 76.5, 0, 0, 0.4, 76.5}, "contrast 0.4");
    expectCells(ChatPhotoMatrix::saturation(0),
                {0.299, 0.587, 0.114, 0, 0.299, 0.587, 0.114, 0, 0.299, 0.587, 0.114, 0}, "saturation 0");
    // Each weight is (1 − s) · luma, plus s on the diagonal: for s = 2 the red cell is −0.299 + 2
    // = 1.701. The rows still add up to 1, so greys do not shift.
    expectCells(ChatPhotoMatrix::saturation(2),
                {2 - 0.299, -0.587, -0.114, 0, -0.299, 2 - 0.587, -0.114, 0, -0.299, -0.587, 2 - 0.114, 0},
                "saturation 2");
    expectCells(ChatPhotoMatrix::scale(2, 3, 4), {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0}, "scale");

    // The first matrix acts first: an offset added before a scale is scaled.
    const auto add = ChatPhotoMatrix::brightness(10);  // +7.5
    const auto grow = ChatPhotoMatrix::scale(2, 3, 4);
    // The 7.5 is multiplied by each row's scale: 7.5 · 2 = 15, 7.5 · 3 = 22.5, 7.5 · 4 = 30. In
    // the opposite order below, it comes through unscaled.
    expectCells(add.then(grow), {2, 0, 0, 15, 0, 3, 0, 22.5, 0, 0, 4, 30}, "add then grow");
    expectCells(grow.then(add), {2, 0, 0, 7.5, 0, 3, 0, 7.5, 0, 0, 4, 7.5}, "grow then add");
    // Mixing rows: luminance of a scaled pixel.
    expectCells(grow.then(ChatPhotoMatrix::saturation(0)),
                {0.598, 1.761, 0.456, 0, 0.598, 1.761, 0.456, 0, 0.598, 1.761, 0.456, 0}, "grow then grey");
    // Exact equality is fair here, with no tolerance: multiplying by 1 and adding 0 rounds
    // nothing.
    EXPECT_EQ(ChatPhotoMatrix::identity.then(grow), grow);
    EXPECT_EQ(grow.then(ChatPhotoMatrix::identity), grow);
}

TEST(PhotoColor, UneditedIsExactlyIdentity) {
    // Compared exactly, unlike expectCells: default settings must compose to identity itself, not
    // to something within rounding of it. At the other end, a single brightness step must already
    // differ.
    EXPECT_EQ(ChatPhotoColor{}.matrix(), ChatPhotoMatrix::identity);
    EXPECT_EQ(ChatPhotoFilter(ChatPhotoFilter::original).matrix(), ChatPhotoMatrix::identity);
    EXPECT_NE(colour(ChatPhotoFilter::original, 1).matrix(), ChatPhotoMatrix::identity);

    // Every byte value comes back unchanged, skipped bytes included.
    std::vector<std::uint8_t> bytes(256 * 4);
    // For pixel k and channel c this is 29k + 7c modulo 256. Since 29 is odd, each of the four
    // channels runs through all 256 byte values exactly once over the 256 pixels.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 4);
    const auto before = bytes;
    ChatPhotoColor{}.matrix().apply(bytes);
    EXPECT_EQ(bytes, before);
}

TEST(PhotoColor, SettingsOnPixels) {
    struct Case {
        const char* name;
        ChatPhotoColor color;
        Rgb in;
        Rgb out;
    };
    // The contrast −100 row matches a factor of 0.4: 0 becomes 76.5 and rounds to 77, 255 becomes
    // 178.5 and rounds to 179. For saturation +100 the luma of (200, 100, 50) is 124.2, so
    // doubling the distance from it gives 275.8, 75.8 and −24.2, which end as 255, 76 and 0.
    // Clamping belongs after the whole matrix, not between settings.
    const Case cases[] = {
        {"unedited", colour(ChatPhotoFilter::original), {12, 200, 255}, {12, 200, 255}},
        {"brightness +100 high", colour(ChatPhotoFilter::original, 100), {200, 200, 200}, {255, 255, 255}},
        {"brightness +100 low", colour(ChatPhotoFilter::original, 100), {10, 10, 10}, {85, 85, 85}},
        {"brightness -100", colour(ChatPhotoFilter::original, -100), {50, 50, 50}, {0, 0, 0}},
        {"contrast -100", colour(ChatPhotoFilter::original, 0, -100), {0, 255, 128}, {77, 179, 128}},
        {"contrast +100", colour(ChatPhotoFilter::original, 0, 100), {128, 200, 20}, {128, 255, 0}},
        {"contrast +50", colour(ChatPhotoFilter::original, 0, 50), {100, 100, 100}, {88, 88, 88}},
        {"saturation +100", colour(ChatPhotoFilter::original, 0, 0, 100), {200, 100, 50}, {255, 76, 0}},
        {"saturation -100", colour(ChatPhotoFilter::original, 0, 0, -100), {255, 0, 0}, {76, 76, 76}},
        {"mono red", colour(ChatPhotoFilter::mono), {255, 0, 0}, {76, 76, 76}},
        {"mono blue", colour(ChatPhotoFilter::mono), {0, 0, 255}, {29, 29, 29}},
        {"sepia", colour(ChatPhotoFilter::sepia), {100, 100, 100}, {135, 120, 94}},
        {"warm", colour(ChatPhotoFilter::warm), {100, 100, 100}, {110, 102, 88}},
        {"cool", colour(ChatPhotoFilter::cool), {100, 100, 100}, {90, 100, 112}},
        {"vivid grey", colour(ChatPhotoFilter::vivid), {100, 100, 100}, {98, 98, 98}},
        // (200, 100, 0): luma 118.5; saturation 1.3 gives 224.45, 94.45, −35.55,
        // then contrast 1.08 about 127.5.
        {"vivid colour", colour(ChatPhotoFilter::vivid), {200, 100, 0}, {232, 92, 0}},
        // Brightness acts before contrast: (100 + 15) · 1.45 − 57.375.
        {"brightness then contrast", colour(ChatPhotoFilter::original, 20, 50), {100, 100, 100}, {109, 109, 109}},
        // The filter acts before the levels: warm (110, 102, 88) then +15.
        {"filter then brightness", colour(ChatPhotoFilter::warm, 20), {100, 100, 100}, {125, 117, 103}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tint(c.color.matrix(), c.in), c.out);
    }
}

TEST(PhotoColor, GreyLevelMatchesMonoFilter) {
    const ChatPhotoMatrix grey = colour(ChatPhotoFilter::original, 0, 0, -100).matrix();
    const ChatPhotoMatrix mono = colour(ChatPhotoFilter::mono).matrix();
    std::vector<std::uint8_t> a;
    // The steps 15, 17 and 51 all divide 255, so both ends of each channel are included: 18 · 16 ·
    // 6 = 1728 colours.
    for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 17)
            for (int b = 0; b < 256; b += 51) a.insert(a.end(), {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), 255});
    // The copy has to be taken before the first apply(), which overwrites its buffer in place.
    auto b = a;
    grey.apply(a);
    mono.apply(b);
    EXPECT_EQ(a, b);
}

TEST(PhotoColor, ByteRounding) {
    // A NaN fails every ordered comparison, and converting it to an integer is undefined in C++,
    // so clamping by comparisons alone may let it through. The expected byte is 0.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double value;
        int byte;
    };
    // The two halves tell rounding up from rounding to even, which would give 254 for 254.5 and 0
    // for 0.5. The value 1e9 shows that clamping must come before narrowing, which would keep only
    // the low bits.
    const Case cases[] = {
        {"half up at the top", 254.5, 255}, {"below zero", -0.3, 0},  {"above the top", 255.7, 255},
        {"half", 0.5, 1},                   {"just under half", 0.49, 0}, {"not a number", nan, 0},
        {"far above", 1e9, 255},            {"exact", 17, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All weights zero: the offset alone is the output.
        const ChatPhotoMatrix m{{0, 0, 0, c.value, 0, 0, 0, c.value, 0, 0, 0, c.value}};
        // The input 90 has no influence, because its weights are zero; being finite, it also lets
        // the NaN offset reach the rounding step unchanged.
        EXPECT_EQ(tint(m, {90, 90, 90}), (Rgb{c.byte, c.byte, c.byte}));
    }
}

TEST(PhotoColor, BufferBounds) {
    const ChatPhotoMatrix add = ChatPhotoMatrix::brightness(100);
    // Only whole groups of four are touched; a trailing partial group is not.
    std::vector<std::uint8_t> seven{1, 2, 3, 4, 5, 6, 7};
    // Seven bytes hold one whole group: 1, 2, 3 gain 75 and the 4 is skipped. The bytes 5, 6, 7
    // would make a full colour, but without a fourth byte they are no group.
    add.apply(seven);
    EXPECT_EQ(seven, (std::vector<std::uint8_t>{76, 77, 78, 4, 5, 6, 7}));
    std::vector<std::uint8_t> three{1, 2, 3};
    add.apply(three);
    EXPECT_EQ(three, (std::vector<std::uint8_t>{1, 2, 3}));
    // An empty span is valid input and must simply do nothing.
    add.apply(std::span<std::uint8_t>());
    // Padding bytes are tinted like pixels: the caller passes whole rows.
    std::vector<std::uint8_t> twelve(12, 0);
    add.apply(twelve);
    EXPECT_EQ(twelve, (std::vector<std::uint8_t>{75, 75, 75, 0, 75, 75, 75, 0, 75, 75, 75, 0}));
}

TEST(PhotoColor, FilterAndLevelNames) {
    // The order matters as well as the names, since all() is compared with this list index by
    // index.
    const std::vector<std::pair<ChatPhotoFilter, QString>> filters{
        {ChatPhotoFilter::original, "Оригинал"}, {ChatPhotoFilter::mono, "Ч/Б"},       {ChatPhotoFilter::sepia, "Сепия"},
        {ChatPhotoFilter::warm, "Тёплый"},       {ChatPhotoFilter::cool, "Холодный"}, {ChatPhotoFilter::vivid, "Яркий"}};
    // ASSERT rather than EXPECT: with differing sizes the loop below could index past the end of
    // all().
    ASSERT_EQ(ChatPhotoFilter::all().size(), filters.size());
    std::unordered_set<ChatPhotoFilter> seen;
    for (std::size_t i = 0; i < filters.size(); ++i) {
        EXPECT_EQ(ChatPhotoFilter::all()[i], filters[i].first) << i;
        EXPECT_EQ(filters[i].first.raw(), filters[i].second) << i;
        EXPECT_EQ(ChatPhotoFilter::fromRaw(filters[i].second), filters[i].first) << i;
        seen.insert(filters[i].first);
    }
    EXPECT_EQ(seen.size(), filters.size());
    // Lookup is by exact text. These near misses differ from a real name by letter case, by е in
    // place of ё, by language or by a trailing space, and the empty string matches nothing either.
    for (const QString& text : {QString("тёплый"), QString("Теплый"), QString("Warm"), QString("warm"), QString(),
                                QString("Тёплый ")}) {
        EXPECT_FALSE(ChatPhotoFilter::fromRaw(text).has_value()) << text.toStdString();
    }

    const std::vector<std::pair<ChatPhotoLevel, QString>> levels{{ChatPhotoLevel::brightness, "Яркость"},
                                                                 {ChatPhotoLevel::contrast, "Контраст"},
                                                                 {ChatPhotoLevel::saturation, "Насыщенность"}};
    ASSERT_EQ(ChatPhotoLevel::all().size(), levels.size());
    for (std::size_t i = 0; i < levels.size(); ++i) {
        EXPECT_EQ(ChatPhotoLevel::all()[i], levels[i].first) << i;
        EXPECT_EQ(levels[i].first.raw(), levels[i].second) << i;
        EXPECT_EQ(ChatPhotoLevel::fromRaw(levels[i].second), levels[i].first) << i;
    }
    // This is a filter's name, and one close to a level's; the two lookups must not accept each
    // other's names.
    EXPECT_FALSE(ChatPhotoLevel::fromRaw("Яркий").has_value());
}

TEST(PhotoColor, LevelSetterClamps) {
    // Three different non-zero levels, so that a value written to the wrong level, or a neighbour
    // reset to 0, shows up in the comparison.
    const ChatPhotoColor base = colour(ChatPhotoFilter::sepia, 10, 20, 30);
    struct Case {
        const char* name;
        ChatPhotoLevel level;
        int value;
        ChatPhotoColor out;
    };
    const Case cases[] = {
        {"contrast above", ChatPhotoLevel::contrast, 150, colour(ChatPhotoFilter::sepia, 10, 100, 30)},
        {"brightness below", ChatPhotoLevel::brightness, -250, colour(ChatPhotoFilter::sepia, -100, 20, 30)},
        {"saturation in range", ChatPhotoLevel::saturation, -7, colour(ChatPhotoFilter::sepia, 10, 20, -7)},
        {"edge kept", ChatPhotoLevel::brightness, 100, colour(ChatPhotoFilter::sepia, 100, 20, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // with() returns a changed copy and leaves base alone, which is why each case can start
        // again from 10, 20, 30.
        const ChatPhotoColor got = base.with(c.level, c.value);
        EXPECT_EQ(got, c.out);
        EXPECT_EQ(got.level(c.level), c.out.level(c.level));
    }
    // A level already out of range is brought back whatever level is set.
    ChatPhotoColor wild = colour(ChatPhotoFilter::cool, 0, 0, 120);
    // Setting brightness must also pull the untouched saturation from 120 back to 100.
    EXPECT_EQ(wild.with(ChatPhotoLevel::brightness, 5), colour(ChatPhotoFilter::cool, 5, 0, 100));
    // The levels are all 0 on both sides, so only the filter can make these two differ.
    EXPECT_NE(colour(ChatPhotoFilter::cool), colour(ChatPhotoFilter::warm));
}

// A source image with an opaque, a transparent and a half-covered pixel.
TEST(PhotoColor, SourceIsOpaqueSrgbOnWhite) {
    QImage picture(3, 1, QImage::Format_ARGB32);
    picture.setPixel(0, 0, qRgba(10, 20, 30, 255));
    picture.setPixel(1, 0, qRgba(0, 0, 0, 0));
    picture.setPixel(2, 0, qRgba(255, 0, 0, 128));
    const auto source = ChatPhotoSource::make(picture);
    ASSERT_TRUE(source.has_value());
    const QImage& image = source->image();
    EXPECT_EQ(image.format(), QImage::Format_RGBX8888);
    EXPECT_EQ(image.size(), QSize(3, 1));
    EXPECT_EQ(image.colorSpace(), QColorSpace(QColorSpace::SRgb));
    EXPECT_EQ(pixelAt(image, 0, 0), (Rgb{10, 20, 30}));
    // The transparent pixel stores black. Dropping its alpha without first painting on white would
    // leave (0, 0, 0) here.
    EXPECT_EQ(pixelAt(image, 1, 0), (Rgb{255, 255, 255}));
    const Rgb half = pixelAt(image, 2, 0);
    EXPECT_EQ(half[0], 255);
    // Alpha 128 lets 127/255 of the white through, so green and blue land at about 127, while red
    // is 255 in both layers. The margin of 1 is for the rounding of the blend.
    EXPECT_NEAR(half[1], 127, 1);
    EXPECT_NEAR(half[2], 127, 1);
    // Byte 7 is the fourth byte of pixel 1 (4 · 1 + 3), the pixel that was transparent in the
    // picture; it has to be filled with 255 all the same.
    EXPECT_EQ(image.constScanLine(0)[7], 255);

    EXPECT_FALSE(ChatPhotoSource::make(QImage()).has_value());
    // A QImage with a zero side is a null image too, whatever its other side and format say.
    EXPECT_FALSE(ChatPhotoSource::make(QImage(0, 5, QImage::Format_RGB32)).has_value());
}

TEST(PhotoColor, SourceKeepsOpaquePixelsExactly) {
    QImage indexed(2, 2, QImage::Format_Indexed8);
    // The colour table goes in before the pixels: for an indexed image setPixel() takes a table
    // index, and QImage rejects one that lies beyond the table.
    indexed.setColorTable({qRgb(1, 2, 3), qRgb(250, 128, 7)});
    indexed.setPixel(0, 0, 0);
    indexed.setPixel(1, 0, 1);
    indexed.setPixel(0, 1, 1);
    indexed.setPixel(1, 1, 0);
    QImage rgb(2, 1, QImage::Format_RGB888);
    rgb.setPixel(0, 0, qRgb(9, 99, 199));
    rgb.setPixel(1, 0, qRgb(255, 0, 128));

    const auto a = ChatPhotoSource::make(indexed);
    const auto b = ChatPhotoSource::make(rgb);
    // Both optionals are dereferenced below, so the test has to stop here if either is empty.
    ASSERT_TRUE(a && b);
    EXPECT_EQ(pixelAt(a->image(), 1, 0), (Rgb{250, 128, 7}));
    EXPECT_EQ(pixelAt(a->image(), 1, 1), (Rgb{1, 2, 3}));
    EXPECT_EQ(pixelAt(b->image(), 0, 0), (Rgb{9, 99, 199}));
    EXPECT_EQ(pixelAt(b->image(), 1, 0), (Rgb{255, 0, 128}));
    EXPECT_EQ(b->image().format(), QImage::Format_RGBX8888);
}

TEST(PhotoColor, SourceConvertsOtherColourSpacesToSrgb) {
    const QColorSpace p3(QColorSpace::DisplayP3);
    QImage picture(1, 1, QImage::Format_RGB32);
    picture.setPixel(0, 0, qRgb(40, 160, 60));
    // setColorSpace() only labels the image and leaves its bytes alone, so from here on (40, 160,
    // 60) means a Display P3 colour.
    picture.setColorSpace(p3);
    const auto source = ChatPhotoSource::make(picture);
    ASSERT_TRUE(source.has_value());
    // The expected colour comes from Qt's own transform instead of fixed numbers; the margin of 1
    // below allows the two conversions to round differently.
    const QRgb want = p3.transformationToColorSpace(QColorSpace(QColorSpace::SRgb)).map(qRgb(40, 160, 60));
    const Rgb got = pixelAt(source->image(), 0, 0);
    EXPECT_NEAR(got[0], qRed(want), 1);
    EXPECT_NEAR(got[1], qGreen(want), 1);
    EXPECT_NEAR(got[2], qBlue(want), 1);
    EXPECT_NE(got, (Rgb{40, 160, 60}));  // a P3 green is not the same bytes in sRGB
    EXPECT_EQ(source->image().colorSpace(), QColorSpace(QColorSpace::SRgb));
}

TEST(PhotoColor, ColoredSizes) {
    struct Case {
        const char* name;
        QSize in;
        std::optional<int> side;
        QSize out;
    };
    // The longer side is brought down to the limit and the other follows in proportion: 3000 ·
    // 1280 / 4000 = 960. For 2560 × 5 that gives 2.5, rounded to 3, and for 3000 × 1 about 0.43,
    // raised to 1 because an image needs at least one row.
    const Case cases[] = {
        {"reduced", QSize(4000, 3000), 1280, QSize(1280, 960)},
        {"portrait reduced", QSize(300, 4000), 1280, QSize(96, 1280)},
        {"small kept", QSize(1000, 800), 1280, QSize(1000, 800)},
        {"a side never below one", QSize(3000, 1), 1280, QSize(1280, 1)},
        {"rounded half away", QSize(2560, 5), 1280, QSize(1280, 3)},
        {"no side", QSize(4000, 3000), std::nullopt, QSize(4000, 3000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage picture(c.in, QImage::Format_RGB32);
        picture.fill(qRgb(100, 100, 100));
        const auto source = ChatPhotoSource::make(picture);
        ASSERT_TRUE(source.has_value());
        const auto out = source->colored(ChatPhotoMatrix::brightness(100), c.side);
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(out->size(), c.out);
        EXPECT_EQ(out->format(), QImage::Format_RGBX8888);
        // Tinted after reducing: every pixel of a flat grey is 100 + 75.
        EXPECT_EQ(pixelAt(*out, 0, 0), (Rgb{175, 175, 175}));
        // The far corner shows that the tint reached the end of the last row, at the reduced size
        // too.
        EXPECT_EQ(pixelAt(*out, out->width() - 1, out->height() - 1), (Rgb{175, 175, 175}));
        // QImage copies share their pixels until one is written to. The cases that are not reduced
        // are where a tint could most easily write through to the source.
        EXPECT_EQ(pixelAt(source->image(), 0, 0), (Rgb{100, 100, 100}));  // the source is not touched
    }
}

TEST(PhotoColor, ColoredTintsEveryPixelOfAFixture) {
    QImage picture(3, 2, QImage::Format_RGB32);
    const Rgb in[6] = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {100, 150, 200}};
    for (int i = 0; i < 6; ++i) picture.setPixel(i % 3, i / 3, qRgb(in[i][0], in[i][1], in[i][2]));
    const auto source = ChatPhotoSource::make(picture);
    ASSERT_TRUE(source.has_value());

    // With no side passed the size is kept, so result and input can be compared pixel by pixel,
    // and identity must change no byte.
    const auto same = source->colored(ChatPhotoMatrix::identity);
    ASSERT_TRUE(same.has_value());
    const auto mono = source->colored(ChatPhotoFilter(ChatPhotoFilter::mono).matrix());
    ASSERT_TRUE(mono.has_value());
    // For the last pixel, 29.9 + 88.05 + 22.8 = 140.75, which rounds to 141. White stays 255
    // because the weights add up to 1.
    const int grey[6] = {0, 255, 76, 150, 29, 141};  // 0.299·R + 0.587·G + 0.114·B, rounded
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pixelAt(*same, i % 3, i / 3), in[i]);
        EXPECT_EQ(pixelAt(*mono, i % 3, i / 3), (Rgb{grey[i], grey[i], grey[i]}));
    }
}

}  // namespace
}  // namespace qel::testing
