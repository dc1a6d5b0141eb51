// Picking a picture file and shooting a still: the size limits, the type
// taken from the content, orientation, metadata, the camera's sizes and
// the one report each sheet gives.
#include "PhotoHeldWork.h"
#include "PhotoJpegFixtures.h"

#include "QELChatUI/Attachments/ChatAttachmentMedia.h"
#include "QELChatUI/Attachments/ChatMediaError.h"
#include "QELChatUI/Photo/ChatPhotoPicker.h"
#include "QELChatUI/Photo/ChatPhotoResult.h"
#include "QELChatUI/Shell/ClassicPalette.h"

#include "../Root/ContrastProbe.h"
#include "../Root/RootRender.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace qel::testing {
namespace {

namespace fs = std::filesystem;

// Every report a sheet gave.
struct Reports {
    // An empty optional records a cancel; otherwise the outcome holds either a photo or an
    // exception_ptr. Each call appends one entry, so the size is the number of reports given.
    std::vector<std::optional<ChatPhotoOutcome>> seen;
    ChatPhotoPicked callback() {
        // The callback keeps a pointer to this object, so a Reports must stay where it is and
        // outlive any sheet that may still call back.
        return [this](std::optional<ChatPhotoOutcome> outcome) { seen.push_back(std::move(outcome)); };
    }
    // Check the count of reports before calling this. at() throws on a missing entry and std::get
    // throws on an error outcome, but dereferencing a cancel's empty optional is undefined.
    const ChatPickedPhoto& photo(std::size_t i = 0) const { return std::get<ChatPickedPhoto>(*seen.at(i)); }
    std::exception_ptr error(std::size_t i = 0) const { return std::get<std::exception_ptr>(*seen.at(i)); }
};

// An exception_ptr can't be inspected directly, so it is rethrown and sorted by type. Any other
// exception gives nullopt, which compares unequal to every code and fails the caller's check.
std::optional<ChatMediaError::Code> mediaCode(std::exception_ptr error) {
    try {
        std::rethrow_exception(std::move(error));
    } catch (const ChatMediaError& e) {
        return e.code();
    } catch (...) {
        return std::nullopt;
    }
}

// For calls that throw directly rather than through a report. Only ChatMediaError is caught; any
// other exception passes through and GoogleTest fails the test with it.
ChatMediaError::Code failure(const std::function<void()>& run) {
    try {
        run();
    } catch (const ChatMediaError& e) {
        return e.code();
    }
    // This marks the test failed before the fallback value is returned, so a case that expects
    // `unreadable` can't pass merely because nothing was thrown.
    ADD_FAILURE() << "no ChatMediaError";
    return ChatMediaError::Code::unreadable;
}

QImage decoded(const QByteArray& jpeg) {
    QBuffer buffer;
    // QBuffer takes new data only while closed, so setData() has to come before open().
    buffer.setData(jpeg);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    // QImageReader doesn't apply Exif orientation unless asked, so the size is that of the stored
    // pixels. Undecodable bytes give a null image, which fails the callers' size checks.
    return reader.read();
}

// A 40 × 20 picture, red on the left half, blue on the right, with a
// green band along the top.
QImage upright() {
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    QPainter painter(&image);
    painter.fillRect(20, 0, 20, 20, Qt::blue);
    // Painted last, so it covers both halves in rows 0 to 5. With three colours placed unevenly,
    // any flip or turn of the picture can be told from the original.
    painter.fillRect(0, 0, 40, 6, Qt::green);
    return image;
}

bool near(QRgb a, QColor b) {
    // JPEG is lossy, so colours are compared with a margin per channel. Pure red and pure green
    // differ by 255 in two channels, so a margin of 60 can't confuse them.
    return std::abs(qRed(a) - b.red()) < 60 && std::abs(qGreen(a) - b.green()) < 60 && std::abs(qBlue(a) - b.blue()) < 60;
}

// An encoder that writes what a camera's does: Exif with a position, XMP and
// a comment in the photo and in its thumbnail. What it makes is kept, so a
// test can hold the result against the filter applied to it.
class DressingEncoder final : public ChatPhotoEncoder {
public:
    QByteArray photo(const QImage& image, double quality) const override {
        // Real pixels come from the system encoder and the metadata is added afterwards, so the
        // result is still a decodable JPEG.
        photos.push_back(jpegWith(ChatPhotoEncoder::system().photo(image, quality), allMetadata()));
        return photos.back();
    }
    QByteArray thumbnail(const QByteArray& jpeg) const override {
        // The thumbnail gets its own metadata, so filtering the photo alone would not be enough to
        // pass.
        thumbnails.push_back(jpegWith(ChatPhotoEncoder::system().thumbnail(jpeg), allMetadata()));
        return thumbnails.back();
    }
    // Mutable because the encoder interface is const. The lists also show how often each method
    // ran.
    mutable std::vector<QByteArray> photos;
    mutable std::vector<QByteArray> thumbnails;
};

// What leaves is exactly the encoder's output through the filter, and
// carries none of what the encoder wrote.
void expectFiltered(const ChatPickedPhoto& photo, const DressingEncoder& encoder) {
    // Exactly one encoding of each kind is expected, and the indexing below depends on it. A
    // failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(encoder.photos.size(), 1u);
    ASSERT_EQ(encoder.thumbnails.size(), 1u);
    // Without this check the absence tests below could pass simply because there was nothing to
    // remove.
    ASSERT_TRUE(jpegHasMetadata(encoder.photos[0]));
    ASSERT_TRUE(photo.plain.thumbnail.has_value());
    // Comparing whole byte arrays also shows that nothing is encoded again or added after the
    // filter.
    EXPECT_EQ(photo.plain.bytes, ChatPhotoJPEG::bare(encoder.photos[0]));
    EXPECT_EQ(*photo.plain.thumbnail, ChatPhotoJPEG::bare(encoder.thumbnails[0]));
    for (const QByteArray* out : {&photo.plain.bytes, &*photo.plain.thumbnail}) {
        EXPECT_FALSE(jpegHasMetadata(*out));
        // Plain substring searches back up jpegHasMetadata(), since they don't depend on how it
        // walks the segments.
        EXPECT_FALSE(out->contains("GPS"));
        EXPECT_FALSE(out->contains("xmpmeta"));
        EXPECT_FALSE(out->contains("shot at home"));
    }
}

class PhotoPickerFiles : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so each gets its own folder, which is deleted
    // with its files at the end.
    QTemporaryDir dir;
    // The stream is closed when the function returns, so the bytes are on file before the caller
    // opens the path. Writing the same name again replaces the content.
    fs::path write(const std::string& name, const QByteArray& bytes) {
        const fs::path path = fs::path(dir.path().toStdString()) / name;
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.constData(), bytes.size());
        return path;
    }
};

TEST_F(PhotoPickerFiles, ReadLimitIsThirtyTwoMebibytes) {
    QByteArray exact = ChatAttachmentMedia::encode(upright(), "jpeg", 0.9);
    // Zeros after the JPEG's end marker don't stop it decoding, so the file can be padded to the
    // exact limit and still be a picture.
    exact.append(QByteArray(ChatAttachmentMedia::wholeInput - exact.size(), '\0'));
    // 32 × 1024 × 1024 = 33,554,432. The literal pins the constant, so changing wholeInput fails
    // here.
    ASSERT_EQ(exact.size(), 33'554'432);
    const ChatPickedPhoto photo = ChatPhotoPicker::load(write("exact.jpg", exact));
    EXPECT_EQ(photo.pixels.size(), QSize(40, 20));

    // One byte more must be refused, which makes the limit inclusive.
    const fs::path over = write("over.jpg", exact + QByteArray(1, '\0'));
    EXPECT_EQ(failure([&] { ChatPhotoPicker::load(over); }), ChatMediaError::Code::tooLarge);
}

TEST_F(PhotoPickerFiles, RefusesWhatIsNoPicture) {
    // A frame header claiming 60,000 × 60,000 pixels in a tiny file.
    QByteArray huge = ChatAttachmentMedia::encode(upright(), "jpeg", 0.9);
    // FF C0 starts a baseline frame header. After the two marker bytes come two of length and one
    // of precision, so the height is at +5 and the width at +7.
    const qsizetype frame = huge.indexOf("\xFF\xC0");
    // indexOf() gives -1 when the marker is missing, and the writes below would then damage
    // unrelated bytes.
    ASSERT_GT(frame, 0);
    for (const qsizetype at : {frame + 5, frame + 7}) {
        // JPEG stores these numbers high byte first: 60000 is 0xEA60, so EA is written and then
        // 60.
        huge[at] = static_cast<char>(60000 >> 8);
        huge[at + 1] = static_cast<char>(60000 & 0xFF);
    }
    // The file stays far below the read limit, so the refusal must come from the declared
    // dimensions and not from the file's length.
    ASSERT_LT(huge.size(), 4096);
    // Files that can be read but hold no usable picture, the empty one included, give
    // invalidImage. The folder can't be read as a file at all and gives unreadable.
    const struct {
        const char* name;
        fs::path file;
        ChatMediaError::Code expected;
    } cases[] = {
        {"huge declared size", write("huge.jpg", huge), ChatMediaError::Code::invalidImage},
        {"text named as a photo", write("photo.jpg", "just some words, no picture"), ChatMediaError::Code::invalidImage},
        {"empty file", write("empty.png", {}), ChatMediaError::Code::invalidImage},
        {"a folder", fs::path(dir.path().toStdString()), ChatMediaError::Code::unreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure([&] { ChatPhotoPicker::load(c.file); }), c.expected);
    }
}

TEST_F(PhotoPickerFiles, TypeComesFromTheContent) {
    // A PNG called ".txt" and a JPEG called ".png" are both pictures; any
    // name becomes "Фото.jpg".
    QByteArray png;
    {
        // The inner block closes the buffer before its bytes are used.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        upright().save(&buffer, "png");
    }
    const QByteArray jpeg = ChatAttachmentMedia::encode(upright(), "jpeg", 0.9);
    // The first element spells out its type; the other braced pairs have none of their own and
    // convert to it.
    for (const auto& [name, bytes] : {std::pair<std::string, QByteArray>{"notes.txt", png},
                                      {"IMG_0001.png", jpeg}, {"снимок без расширения", jpeg}}) {
        SCOPED_TRACE(name);
        const ChatPickedPhoto photo = ChatPhotoPicker::load(write(name, bytes));
        EXPECT_EQ(photo.plain.name, "Фото.jpg");
        EXPECT_EQ(photo.plain.kind, "image");
        EXPECT_EQ(decoded(photo.plain.bytes).size(), QSize(40, 20));
    }
}

TEST_F(PhotoPickerFiles, LargePhotoShrinksToTheLongestSide) {
    const QImage big(4032, 3024, QImage::Format_RGB32);
    QImage filled = big;
    filled.fill(QColor(90, 120, 150));
    const ChatPickedPhoto photo =
        ChatPhotoPicker::load(write("big.jpg", ChatAttachmentMedia::encode(filled, "jpeg", 0.8)));
    // The longest side goes from 4032 to 2560 and the other follows in proportion: 3024 × 2560 /
    // 4032 = 1920.
    EXPECT_EQ(photo.pixels.size(), QSize(2560, 1920));
    // The encoded bytes are measured as well, since shrinking the preview pixels alone would still
    // send the large picture.
    EXPECT_EQ(decoded(photo.plain.bytes).size(), QSize(2560, 1920));
}

TEST_F(PhotoPickerFiles, MetadataNeverLeaves) {
    const QByteArray dressed = jpegWith(ChatAttachmentMedia::encode(upright(), "jpeg", 0.9), allMetadata());
    // Proves that the input really carries metadata, so its absence below means something.
    ASSERT_TRUE(jpegHasMetadata(dressed));
    const ChatPickedPhoto photo = ChatPhotoPicker::load(write("camera.jpg", dressed));
    EXPECT_FALSE(jpegHasMetadata(photo.plain.bytes));
    ASSERT_TRUE(photo.plain.thumbnail.has_value());
    EXPECT_FALSE(jpegHasMetadata(*photo.plain.thumbnail));
    EXPECT_FALSE(exiftoolFindsMetadata(photo.plain.bytes));
    EXPECT_FALSE(exiftoolFindsMetadata(*photo.plain.thumbnail));
    EXPECT_FALSE(photo.plain.bytes.contains("GPS"));
    EXPECT_FALSE(photo.plain.bytes.contains("xmpmeta"));
    EXPECT_FALSE(photo.plain.bytes.contains("shot at home"));
    EXPECT_EQ(decoded(photo.plain.bytes).size(), QSize(40, 20));

    // Qt's own encoder writes no metadata at all, so only an encoder that
    // does shows the filter at work.
    const DressingEncoder encoder;
    // picked() is given the file's bytes and the encoder directly, with no file read, so the test
    // can put in its own encoder.
    const ChatPickedPhoto filtered = ChatPickedPhoto::picked(dressed, QStringLiteral("camera.jpg"), encoder);
    expectFiltered(filtered, encoder);
    EXPECT_FALSE(exiftoolFindsMetadata(filtered.plain.bytes));
    EXPECT_EQ(decoded(filtered.plain.bytes).size(), QSize(40, 20));
}

TEST_F(PhotoPickerFiles, EveryOrientationComesOutUpright) {
    const QImage view = upright();
    // What the file must hold so that orientation `o` shows `view`.
    const auto stored = [&view](int o) -> QImage {
        switch (o) {
        case 2: return view.mirrored(true, false);
        case 3: return view.mirrored(true, true);
        case 4: return view.mirrored(false, true);
        // This matrix maps (x, y) to (y, x). transformed() moves the result back into view, so the
        // negative coordinates of case 7 need no offset.
        case 5: return view.transformed(QTransform(0, 1, 1, 0, 0, 0));             // transpose
        // Orientation 6 is shown by a 90° clockwise turn, so the file must hold the view turned by
        // 270°. Case 8 is the reverse.
        case 6: return view.transformed(QTransform().rotate(270));
        case 7: return view.transformed(QTransform(0, -1, -1, 0, 0, 0));           // transverse
        case 8: return view.transformed(QTransform().rotate(90));
        default: return view;
        }
    };
    for (int o = 1; o <= 8; ++o) {
        SCOPED_TRACE("orientation " + std::to_string(o));
        const QByteArray jpeg = ChatAttachmentMedia::encode(stored(o), "jpeg", 0.95);
        const ChatPickedPhoto photo =
            ChatPhotoPicker::load(write("o" + std::to_string(o) + ".jpg", jpegWith(jpeg, exifSegment(o, false))));
        // Orientations 5 to 8 are stored as 20 × 40, so a missed quarter turn already fails here,
        // before pixels are read at positions that might not exist.
        ASSERT_EQ(photo.pixels.size(), QSize(40, 20));
        // The three points lie away from the colour edges at x = 20 and y = 6, where JPEG blurs. A
        // left-right flip would swap red and blue, and an upside-down picture would put green at
        // (5, 15).
        EXPECT_TRUE(near(photo.pixels.pixel(5, 2), Qt::green));
        EXPECT_TRUE(near(photo.pixels.pixel(5, 15), Qt::red));
        EXPECT_TRUE(near(photo.pixels.pixel(34, 15), Qt::blue));
    }
}

// --- The picker's one report -----------------------------------------------

class PhotoPickerFlow : public PhotoPickerFiles {
protected:
    // Jobs wait here until drain() runs them, so a test can look at a sheet between the request
    // and its result without threads or timing.
    std::shared_ptr<PhotoHeldWork> work = std::make_shared<PhotoHeldWork>();
    // Pickers are locals of the test bodies, so they are gone before this member is destroyed.
    Reports reports;
    fs::path good() { return write("good.jpg", ChatAttachmentMedia::encode(upright(), "jpeg", 0.9)); }
};

TEST_F(PhotoPickerFlow, ChosenFileReportsOnce) {
    ChatPhotoPicker picker(reports.callback(), work);
    picker.choose(QUrl::fromLocalFile(QString::fromStdString(good().string())));
    // The state changes as soon as a file is chosen, before the job has run.
    EXPECT_TRUE(picker.loading());
    picker.choose(good());  // ignored while loading
    EXPECT_TRUE(reports.seen.empty());
    // The second choose() must not have queued a job of its own.
    ASSERT_EQ(work->jobs.size(), 1u);
    work->drain();
    EXPECT_FALSE(picker.loading());
    ASSERT_EQ(reports.seen.size(), 1u);
    EXPECT_EQ(reports.photo().pixels.size(), QSize(40, 20));
    // The report ends the picker's work: a later choose() queues nothing and a later cancel() adds
    // no second report.
    picker.choose(good());
    picker.cancel();
    EXPECT_TRUE(work->jobs.empty());
    EXPECT_EQ(reports.seen.size(), 1u);
}

TEST_F(PhotoPickerFlow, CancelAndErrors) {
    // Each case needs its own picker because a picker reports once. All share one list, so the
    // outcomes are at 0, 1 and 2.
    ChatPhotoPicker cancelled(reports.callback(), work);
    cancelled.cancel();
    ASSERT_EQ(reports.seen.size(), 1u);
    EXPECT_FALSE(reports.seen[0].has_value());

    ChatPhotoPicker remote(reports.callback(), work);
    remote.choose(QUrl("https://example.org/a.jpg"));
    // No drain() is needed: a URL that isn't a local file is refused within choose(), before any
    // job.
    ASSERT_EQ(reports.seen.size(), 2u);
    EXPECT_EQ(mediaCode(reports.error(1)), ChatMediaError::Code::unreadable);

    ChatPhotoPicker text(reports.callback(), work);
    text.choose(write("a.jpg", "words"));
    // Bad content shows only once the file is read, so this error arrives with the job.
    work->drain();
    ASSERT_EQ(reports.seen.size(), 3u);
    EXPECT_EQ(mediaCode(reports.error(2)), ChatMediaError::Code::invalidImage);
}

TEST_F(PhotoPickerFlow, ClosingTheSheetStopsTheRead) {
    ChatPhotoPicker picker(reports.callback(), work);
    picker.choose(good());
    // The read is still queued at this point. Unlike cancel(), which gives an empty outcome,
    // closing the sheet during a read gives an error.
    picker.dismantle();
    work->drain();
    ASSERT_EQ(reports.seen.size(), 1u);
    try {
        std::rethrow_exception(reports.error());
    } catch (const std::system_error& e) {
        // Comparing with std::errc goes through the portable error condition, so the code may come
        // from either the generic or the system category.
        EXPECT_EQ(e.code(), std::errc::operation_canceled);
    } catch (...) {
        ADD_FAILURE() << "not the read's cancellation";
    }
}

TEST_F(PhotoPickerFlow, GonePickerReportsNothing) {
    auto picker = std::make_unique<ChatPhotoPicker>(reports.callback(), work);
    picker->choose(good());
    // The picker is destroyed while its job is queued. Running the job afterwards must neither
    // touch the picker nor call the callback.
    picker.reset();
    work->drain();
    EXPECT_TRUE(reports.seen.empty());
}

// --- The still camera ------------------------------------------------------

TEST(PhotoStillCamera, TargetSizes) {
    // Pictures within 2560 are not enlarged. The short side is rounded and kept at 1 or more: 5120
    // × 3 gives 1.5 and so 2, while 1 × 6000 gives about 0.43 and is raised to 1. A zero side
    // gives the invalid default QSize.
    const struct {
        int width, height;
        QSize expected;
    } cases[] = {
        {3024, 4032, {1920, 2560}}, {4032, 3024, {2560, 1920}}, {2000, 1500, {2000, 1500}},
        {1000, 750, {1000, 750}},   {1, 6000, {1, 2560}},       {2561, 1, {2560, 1}},
        {2560, 2560, {2560, 2560}}, {5120, 3, {2560, 2}},       {0, 10, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(ChatStillCamera::target(c.width, c.height), c.expected);
    }
}

// A source that counts its starts and stops and may refuse.
class CountingFrames final : public StillFrameSource {
public:
    explicit CountingFrames(QImage picture, std::optional<ChatMediaError::Code> refusal = std::nullopt)
        : picture_(std::move(picture)), refusal_(refusal) {}
    void start() override {
        // Counted before the throw, so a refused start counts too.
        ++starts;
        if (refusal_) throw ChatMediaError(*refusal_);
    }
    // There is no picture until start() has been called, so a camera that skips it gets a null
    // frame. stop() doesn't take the picture away.
    QImage frame() override { return starts > 0 ? picture_ : QImage(); }
    void stop() override { ++stops; }
    int starts = 0;
    int stops = 0;

private:
    QImage picture_;
    std::optional<ChatMediaError::Code> refusal_;
};

TEST(PhotoStillCamera, ShotsComeOutBoundedAndBare) {
    const struct {
        int width, height;
        QSize expected;
    } cases[] = {{3024, 4032, {1920, 2560}}, {2000, 1500, {2000, 1500}}, {1, 6000, {1, 2560}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        QImage frame(c.width, c.height, QImage::Format_RGBX8888);
        frame.fill(QColor(200, 40, 40));
        auto work = std::make_shared<PhotoHeldWork>();
        auto source = std::make_shared<CountingFrames>(frame);
        Reports reports;
        // Declared after the reports, the source and the work, so it is destroyed before them.
        ChatStillCamera camera(reports.callback(), source, work);
        camera.open();
        EXPECT_TRUE(camera.ready());
        camera.shoot();
        EXPECT_TRUE(camera.shooting());
        // A second press while the first shot is being processed must not queue another job.
        camera.shoot();
        ASSERT_EQ(work->jobs.size(), 1u);
        work->drain();
        ASSERT_EQ(reports.seen.size(), 1u);
        const ChatPickedPhoto& photo = reports.photo();
        EXPECT_EQ(photo.pixels.size(), c.expected);
        EXPECT_EQ(decoded(photo.plain.bytes).size(), c.expected);
        EXPECT_EQ(photo.plain.name, "Фото.jpg");
        EXPECT_EQ(photo.plain.kind, "image");
        EXPECT_FALSE(jpegHasMetadata(photo.plain.bytes));
        ASSERT_TRUE(photo.plain.thumbnail.has_value());
        EXPECT_FALSE(jpegHasMetadata(*photo.plain.thumbnail));
        // Column 0 is the only one that exists in the 1 × 2560 result, so the sample is taken
        // there at half height.
        EXPECT_TRUE(near(photo.pixels.pixel(0, c.expected.height() / 2), QColor(200, 40, 40)));
        // The source must have been released by now; how many times stop() was called is left
        // open.
        EXPECT_GE(source->stops, 1);
    }
}

TEST(PhotoStillCamera, RefusalsAndCancel) {
    for (const auto code : {ChatMediaError::Code::unavailableCamera, ChatMediaError::Code::deniedCamera}) {
        Reports reports;
        auto work = std::make_shared<PhotoHeldWork>();
        ChatStillCamera camera(reports.callback(), std::make_shared<CountingFrames>(QImage(4, 4, QImage::Format_RGB32), code),
                               work);
        // The refusal thrown by start() must not escape open(). It becomes the one report, at once
        // and without a job.
        camera.open();
        ASSERT_EQ(reports.seen.size(), 1u);
        EXPECT_EQ(mediaCode(reports.error()), code);
        // After the error report both calls must do nothing: no job, no second outcome.
        camera.shoot();
        camera.cancel();
        EXPECT_EQ(reports.seen.size(), 1u);
        EXPECT_TRUE(work->jobs.empty());
    }
    Reports reports;
    QImage frame(8, 8, QImage::Format_RGB32);
    frame.fill(Qt::white);
    auto source = std::make_shared<CountingFrames>(frame);
    ChatStillCamera camera(reports.callback(), source, std::make_shared<PhotoHeldWork>());
    camera.open();
    camera.cancel();
    ASSERT_EQ(reports.seen.size(), 1u);
    EXPECT_FALSE(reports.seen[0].has_value());
    // The camera is still alive here, so this one stop comes from cancel() and not from its
    // destruction.
    EXPECT_EQ(source->stops, 1);
}

TEST(PhotoStillCamera, ShotsLeaveWithoutWhatTheEncoderWrote) {
    QImage frame(64, 48, QImage::Format_RGBX8888);
    frame.fill(QColor(200, 40, 40));
    const DressingEncoder encoder;
    // shot() does the work directly, with no camera object, source or queue, and so can take the
    // test's encoder.
    const ChatPickedPhoto photo = ChatStillCamera::shot(frame, encoder);
    expectFiltered(photo, encoder);
    EXPECT_FALSE(exiftoolFindsMetadata(photo.plain.bytes));
    EXPECT_EQ(decoded(photo.plain.bytes).size(), QSize(64, 48));
}

TEST(PhotoStillCamera, EmptyFrameIsInvalid) {
    // A null frame makes shot() throw to its caller; there is no report at this level.
    EXPECT_EQ(failure([] { ChatStillCamera::shot(QImage()); }), ChatMediaError::Code::invalidImage);
}

// --- The camera sheet -------------------------------------------------------

class PhotoCameraSheet : public ::testing::Test {
protected:
    std::shared_ptr<PhotoHeldWork> work = std::make_shared<PhotoHeldWork>();
    // The lambda is called on the spot, because the frame has to be filled before it is handed to
    // the source.
    std::shared_ptr<CountingFrames> source = std::make_shared<CountingFrames>([] {
        QImage frame(640, 480, QImage::Format_RGBX8888);
        frame.fill(QColor(30, 140, 90));
        return frame;
    }());
    Reports reports;
    // Member order matters: the camera is built from the three members above it, and the window
    // below, whose QML holds a pointer to the camera, is destroyed first.
    ChatStillCamera camera{reports.callback(), source, work};
    QQuickView window;

    void load() {
        window.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        // Initial properties have to be set before setSource(), which creates the root object with
        // them.
        window.setInitialProperties({{QStringLiteral("camera"), QVariant::fromValue(&camera)},
                                     {QStringLiteral("colors"), QVariant::fromValue(ClassicPalette(false))}});
        window.setResizeMode(QQuickView::SizeRootObjectToView);
        window.resize(430, 820);
        window.setSource(QUrl(QStringLiteral("qrc:/qt/qml/QEL/ChatUI/Qml/Photo/ChatStillCameraSheet.qml")));
        // A failed ASSERT returns from load() only, so the test body still runs on after it.
        ASSERT_EQ(window.status(), QQuickView::Ready)
            << (window.errors().isEmpty() ? std::string() : window.errors().first().toString().toStdString());
        window.show();
        test::drainEvents();
    }
    bool enabled(const char* name) {
        QQuickItem* found = itemNamed(window, QString::fromUtf8(name));
        // Missing, hidden and disabled all count as not enabled.
        return found != nullptr && found->isVisible() && found->isEnabled();
    }
};

TEST_F(PhotoCameraSheet, ShutterTakesTheLivePicture) {
    load();
    // The test never calls open(), so this start shows that the sheet opens the camera itself, and
    // only once.
    EXPECT_EQ(source->starts, 1);
    EXPECT_TRUE(shows(window, QStringLiteral("photo-camera-preview")));
    EXPECT_TRUE(enabled("photo-camera-shutter"));
    EXPECT_EQ(textOf(window, QStringLiteral("photo-camera-cancel")), QString::fromUtf8("Отменить"));
    expectDrawn(window, "photo-camera");
    click(window, QStringLiteral("photo-camera-shutter"));
    test::drainEvents();
    // The job is still held, so this is the state during processing: neither a second shot nor a
    // cancel can be clicked.
    EXPECT_FALSE(enabled("photo-camera-shutter"));
    EXPECT_FALSE(enabled("photo-camera-cancel"));
    ASSERT_EQ(work->jobs.size(), 1u);
    work->drain();
    ASSERT_EQ(reports.seen.size(), 1u);
    // 640 × 480 is below the longest-side limit, so the shot keeps its size.
    EXPECT_EQ(reports.photo().pixels.size(), QSize(640, 480));
}

// The sheet's bar is dark in both looks; "Отменить" on it reads at 4.5:1
// at least in each.
TEST_F(PhotoCameraSheet, CancelIsLegibleOnTheDarkBarInBothLooks) {
    load();
    for (const bool night : {false, true}) {
        SCOPED_TRACE(night ? "dark" : "light");
        // The palette is replaced on the live sheet, so its colours must follow the property
        // without a reload.
        window.rootObject()->setProperty("colors", QVariant::fromValue(ClassicPalette(night)));
        // The change has to be processed before the window is grabbed, or the reading would show
        // the previous look.
        test::drainEvents();
        // Without this flag the loop would pass unnoticed if no button of that name were found.
        bool read = false;
        for (const ButtonReading& b : readButtons(window, window.grabWindow())) {
            if (b.name != "photo-camera-cancel") continue;
            read = true;
            EXPECT_GE(b.legibility(), 4.5) << "\"" << b.text << "\" reads at " << b.legibility() << ":1 ("
                                           << b.ink.name().toStdString() << " on " << b.ground.name().toStdString()
                                           << ")";
        }
        EXPECT_TRUE(read) << "\"Отменить\" was not read";
    }
}

TEST_F(PhotoCameraSheet, CancelReportsNothing) {
    load();
    click(window, QStringLiteral("photo-camera-cancel"));
    test::drainEvents();
    ASSERT_EQ(reports.seen.size(), 1u);
    // Cancelling does call back once, with an empty outcome that holds neither photo nor error.
    EXPECT_FALSE(reports.seen[0].has_value());
    EXPECT_TRUE(work->jobs.empty());
    // Closing by the button must release the camera as well.
    EXPECT_GE(source->stops, 1);
}

}  // namespace
}  // namespace qel::testing
