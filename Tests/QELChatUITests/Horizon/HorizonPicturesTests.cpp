// The pictures of cloud-copy files: the header-only size guard, poster
// frames of real videos made at test time, the two picture rules, and the
// constant-time byte comparison.
#include "HorizonVideoMaker.h"
#include "QELChatUI/Horizon/HorizonPictures.h"

#include <QBuffer>
#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <cstring>

namespace qel {
namespace {

void putLE(QByteArray& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.append(static_cast<char>((value >> (8 * i)) & 0xff));
}

// A BMP that declares `width` × `height` in its header and holds no pixels.
QByteArray bmpHeader(std::int32_t width, std::int32_t height) {
    QByteArray out("BM");
    putLE(out, 54, 4);  // file size as written (the pixels are missing)
    putLE(out, 0, 4);
    putLE(out, 54, 4);  // pixel offset
    putLE(out, 40, 4);  // info header size
    putLE(out, static_cast<std::uint32_t>(width), 4);
    putLE(out, static_cast<std::uint32_t>(height), 4);
    putLE(out, 1, 2);   // planes
    putLE(out, 24, 2);  // bits per pixel
    putLE(out, 0, 4);   // no compression
    putLE(out, 0, 4);
    putLE(out, 2835, 4);
    putLE(out, 2835, 4);
    putLE(out, 0, 4);
    putLE(out, 0, 4);
    return out;
}

QByteArray encoded(const QImage& image, const char* format) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return out;
}

TEST(HorizonPictures, BoundedReadsOnlyTheHeader) {
    struct Case {
        const char* name;
        QByteArray data;
        bool expected;
    };
    QImage small(3, 2, QImage::Format_RGB32);
    small.fill(Qt::red);
    const Case cases[] = {
        {"4000 x 4000", bmpHeader(4000, 4000), true},
        {"1 x 16,000,000", bmpHeader(1, 16'000'000), true},
        {"16,000,000 x 1", bmpHeader(16'000'000, 1), true},
        {"4001 x 4000", bmpHeader(4001, 4000), false},
        {"4000 x 4001", bmpHeader(4000, 4001), false},
        {"2 x 16,000,000", bmpHeader(2, 16'000'000), false},
        {"zero width", bmpHeader(0, 10), false},
        {"real small png", encoded(small, "PNG"), true},
        {"real small jpeg", encoded(small, "JPEG"), true},
        {"not an image", QByteArray("plain words, not a picture"), false},
        {"empty", QByteArray(), false},
        {"cut header", bmpHeader(10, 10).left(20), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HorizonPictures::bounded(c.data), c.expected);
    }
}

TEST(HorizonPictures, SameLooksAtLengthsAndEveryByte) {
    const Bytes a = {1, 2, 3, 4};
    Bytes lastDiffers = a;
    lastDiffers.back() = 5;
    Bytes firstDiffers = a;
    firstDiffers.front() = 0;
    EXPECT_TRUE(horizonSame(a, a));
    EXPECT_TRUE(horizonSame(Bytes{}, Bytes{}));
    EXPECT_FALSE(horizonSame(a, lastDiffers));
    EXPECT_FALSE(horizonSame(a, firstDiffers));
    EXPECT_FALSE(horizonSame(a, Bytes{1, 2, 3}));
    EXPECT_FALSE(horizonSame(Bytes{}, Bytes{0}));
    // A difference in a single bit anywhere in a secret-sized string.
    Bytes secret(32, 0xa5);
    for (std::size_t i = 0; i < secret.size(); ++i) {
        Bytes other = secret;
        other[i] ^= 0x80;
        EXPECT_FALSE(horizonSame(secret, other)) << i;
    }
}

bool reddish(QRgb c) { return qRed(c) > 150 && qGreen(c) < 100 && qBlue(c) < 100; }
bool bluish(QRgb c) { return qBlue(c) > 150 && qRed(c) < 100; }
bool greenish(QRgb c) { return qGreen(c) > 100 && qRed(c) < 100 && qBlue(c) < 100; }

TEST(HorizonPictures, PosterFrameAtHalfASecond) {
    // Green until 0.5 s, then red on the left and blue on the right.
    const QByteArray video = horizon_test::makeVideo(64, 32, 20, 10, 0.5);
    const auto poster = HorizonPictures::poster(video);
    ASSERT_TRUE(poster.has_value());
    EXPECT_EQ(poster->size(), QSize(64, 32));
    EXPECT_TRUE(reddish(poster->pixel(8, 16))) << std::hex << poster->pixel(8, 16);
    EXPECT_TRUE(bluish(poster->pixel(56, 16))) << std::hex << poster->pixel(56, 16);

    // A clip that ends before 0.5 s gives its last frame.
    const auto shortClip = HorizonPictures::poster(horizon_test::makeVideo(64, 32, 3, 10, 10));
    ASSERT_TRUE(shortClip.has_value());
    EXPECT_TRUE(greenish(shortClip->pixel(32, 16))) << std::hex << shortClip->pixel(32, 16);
}

TEST(HorizonPictures, PosterFrameIsTurnedUprightAndBounded) {
    // Recorded upright on a phone: shown a quarter turned clockwise, so the
    // stored frame's left (red) half comes to the top.
    const QByteArray video = horizon_test::makeVideo(640, 320, 10, 10, 0, true);
    const auto poster = HorizonPictures::poster(video);
    ASSERT_TRUE(poster.has_value());
    EXPECT_EQ(poster->size(), QSize(160, 320));
    EXPECT_TRUE(reddish(poster->pixel(80, 40))) << std::hex << poster->pixel(80, 40);
    EXPECT_TRUE(bluish(poster->pixel(80, 280))) << std::hex << poster->pixel(80, 280);

    const auto thumbnail = HorizonPictures::frame(video, "clip.mp4");
    ASSERT_TRUE(thumbnail.has_value());
    EXPECT_LE(thumbnail->size(), 8192);
    const QImage decoded = QImage::fromData(*thumbnail, "JPEG");
    ASSERT_FALSE(decoded.isNull());
    EXPECT_LT(decoded.width(), decoded.height());
}

TEST(HorizonPictures, FrameRefusals) {
    EXPECT_FALSE(HorizonPictures::frame(QByteArray(), "a.mp4"));
    EXPECT_FALSE(HorizonPictures::frame(QByteArray(33'554'433, '\0'), "a.mp4"));
    EXPECT_FALSE(HorizonPictures::frame(QByteArray("not a video at all"), "a.mp4"));
    // A video cut in the middle of its first frame never crashes.
    const QByteArray video = horizon_test::makeVideo(64, 32, 10, 10, 0);
    for (const qsizetype cut : {qsizetype(16), qsizetype(200), video.size() / 2}) {
        SCOPED_TRACE(cut);
        (void)HorizonPictures::frame(video.left(cut), "a.mp4");
    }
}

CloudR1File file(const std::string& name, const QByteArray& bytes) {
    CloudR1File f;
    f.id = "f";
    f.name = name;
    f.bytes.assign(bytes.begin(), bytes.end());
    return f;
}

TEST(HorizonPictures, AddedAndListedRules) {
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    const QByteArray jpeg = encoded(picture, "JPEG");
    // JPEG readers stop at the end-of-image marker: padding keeps it a
    // valid picture of any byte count.
    auto padded = [&](qsizetype size) {
        QByteArray out = jpeg;
        out.append(QByteArray(size - jpeg.size(), '\0'));
        return out;
    };
    const QByteArray video = horizon_test::makeVideo(64, 32, 10, 10, 0);

    EXPECT_TRUE(HorizonPictures::added(file("a.jpg", jpeg)));
    EXPECT_TRUE(HorizonPictures::listed(file("a.jpg", jpeg)));
    EXPECT_TRUE(HorizonPictures::listed(file("a.JPG", padded(2'097'152))));
    EXPECT_FALSE(HorizonPictures::listed(file("a.jpg", padded(2'097'153))));
    EXPECT_TRUE(HorizonPictures::added(file("a.jpg", padded(2'097'153))));
    EXPECT_FALSE(HorizonPictures::added(file("a.jpg", padded(33'554'433))));
    // An added video gets its poster frame; a listed one never does.
    EXPECT_TRUE(HorizonPictures::added(file("clip.mp4", video)));
    EXPECT_FALSE(HorizonPictures::listed(file("clip.mp4", video)));
    // The kind comes from the name: a picture under another name gets none.
    EXPECT_FALSE(HorizonPictures::added(file("a.pdf", jpeg)));
    EXPECT_FALSE(HorizonPictures::listed(file("a.bin", jpeg)));
    // A photo whose header declares too many pixels is never decoded.
    EXPECT_FALSE(HorizonPictures::added(file("big.bmp", bmpHeader(4001, 4000))));
    EXPECT_FALSE(HorizonPictures::added(file("broken.jpg", QByteArray("broken"))));
}

}  // namespace
}  // namespace qel
