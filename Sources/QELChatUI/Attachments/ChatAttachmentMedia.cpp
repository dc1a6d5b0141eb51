/*
 * Turns names, files and pictures into attachment material that stays within fixed limits of
 * bytes, pixels and sides. A photo passes through the whole chain: its bytes are decoded by
 * image(), written again as JPEG by encode(), and that JPEG is decoded once more to make the
 * thumbnail. image() answers any refusal with a null picture, which the callers here turn into a
 * ChatMediaError, while failed system calls while reading throw std::system_error. Nothing is kept
 * between calls apart from constant tables.
 */
#include "QELChatUI/Attachments/ChatAttachmentMedia.h"

#include "QELChatUI/Attachments/ChatMediaError.h"
#include "QELWire/Descriptor.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QSet>
#include <QTextBoundaryFinder>

#include <fcntl.h>
#include <jpeglib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace qel {
namespace {

// Entries are lower case, so a name's extension must be lowered before the lookup.
const QSet<QString>& imageExtensions() {
    static const QSet<QString> set{QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),
                                   QStringLiteral("webp"), QStringLiteral("gif"),  QStringLiteral("bmp"),
                                   QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("avif")};
    return set;
}

const QSet<QString>& installers() {
    static const QSet<QString> set{
        QStringLiteral("apk"), QStringLiteral("apks"), QStringLiteral("xapk"), QStringLiteral("apkm"),
        QStringLiteral("aab"), QStringLiteral("ipa"),  QStringLiteral("pkg"),  QStringLiteral("dmg"),
        QStringLiteral("app"), QStringLiteral("exe"),  QStringLiteral("msi"),  QStringLiteral("bat"),
        QStringLiteral("cmd"), QStringLiteral("com"),  QStringLiteral("jar"),  QStringLiteral("sh"),
        QStringLiteral("ps1"), QStringLiteral("lnk"),  QStringLiteral("mobileconfig")};
    return set;
}

// Name limits count bytes, not QChars: a Cyrillic letter is one QChar but two bytes.
qsizetype utf8Length(const QString& text) { return text.toUtf8().size(); }

// True for an empty string as well.
bool onlyDots(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c == u'.'; });
}

// The part after the last dot: "a.tar.gz" gives "gz", while "a." and a name without a dot give an
// empty string.
QString extensionOf(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1);
}

// Must directly follow the failed call, before anything else can change errno.
[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// One JPEG compression through libjpeg, straight from the picture's rows:
// the writer takes 8-bit RGB, RGBX and BGRX rows as they lie in memory, so
// no copy of the picture is converted first. The library reports a failure
// by a jump back into compressJPEG, whose frame holds nothing with a
// destructor.
struct JPEGJob {
    // The info block points at `errors` and back at the job itself, so a job must not be moved or
    // copied during a compression.
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    std::jmp_buf failed{};
};

// libjpeg requires that its error exit does not return; the jump makes setjmp in compressJPEG
// answer 1.
[[noreturn]] void jpegFailed(j_common_ptr info) { std::longjmp(static_cast<JPEGJob*>(info->client_data)->failed, 1); }

// Returns false when libjpeg reports an error. The job lives in the caller's frame, so its state
// is still valid after the jump back. The rows must match `space` and `components`.
bool compressJPEG(JPEGJob& job, const QImage& pixels, J_COLOR_SPACE space, int components, int quality,
                  unsigned char** out, unsigned long* size) {
    job.info.err = jpeg_std_error(&job.errors);
    job.errors.error_exit = jpegFailed;
    job.info.client_data = &job;
    // The handler and the jump target are set before the compressor is created, because creation
    // itself can already fail.
    if (setjmp(job.failed) != 0) {
        jpeg_destroy_compress(&job.info);
        return false;
    }
    jpeg_create_compress(&job.info);
    // The size and colour fields must be filled in before jpeg_set_defaults, which derives its
    // settings from the input colour space.
    jpeg_mem_dest(&job.info, out, size);
    job.info.image_width = static_cast<JDIMENSION>(pixels.width());
    job.info.image_height = static_cast<JDIMENSION>(pixels.height());
    job.info.input_components = components;
    job.info.in_color_space = space;
    jpeg_set_defaults(&job.info);
    jpeg_set_quality(&job.info, quality, TRUE);
    jpeg_start_compress(&job.info, TRUE);
    while (job.info.next_scanline < job.info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.constScanLine(static_cast<int>(job.info.next_scanline)));
        jpeg_write_scanlines(&job.info, &row, 1);
    }
    jpeg_finish_compress(&job.info);
    jpeg_destroy_compress(&job.info);
    return true;
}

// An opaque picture as JPEG at `quality` (0 … 100); a picture with an alpha
// channel loses it, as RGB32 does.
QByteArray encodeJPEG(const QImage& image, int quality) {
    constexpr bool little = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    QImage pixels;
    switch (image.format()) {
    case QImage::Format_RGBX8888:
    case QImage::Format_RGB32:
    case QImage::Format_RGB888:
        // Shares the pixel data; constScanLine later reads it without detaching a copy.
        pixels = image;
        break;
    default:
        pixels = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_RGB32 : QImage::Format_RGB888);
        break;
    }
    J_COLOR_SPACE space = JCS_RGB;
    int components = 3;
    if (pixels.format() == QImage::Format_RGBX8888) {
        space = JCS_EXT_RGBX;
        components = 4;
    } else if (pixels.format() == QImage::Format_RGB32) {
        // RGB32 is a native 32-bit integer 0xffRRGGBB, so its bytes lie in memory as B, G, R, X on
        // a little-endian machine and as X, R, G, B on a big-endian one.
        space = little ? JCS_EXT_BGRX : JCS_EXT_XRGB;
        components = 4;
    }
    JPEGJob job;
    // A null pointer with size zero makes jpeg_mem_dest allocate the buffer itself with malloc,
    // hence the plain free below.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const bool written = compressJPEG(job, pixels, space, components, quality, &out, &size);
    QByteArray bytes;
    if (written && out != nullptr) bytes = QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(size));
    std::free(out);
    if (bytes.isEmpty()) throw ChatMediaError(ChatMediaError::Code::invalidImage);
    return bytes;
}

}  // namespace

namespace {

// `component` cut to at most `most` bytes of UTF-8 between two characters
// as the reader sees them (a letter with its marks, an emoji sequence), the
// extension kept when it is short; `fallback` when the cut leaves nothing,
// or only dots ("." or ".." would name a folder).
QString cutName(const QString& component, qsizetype most, const QString& fallback) {
    // The fallback is not measured against `most`, so callers must pass a short one.
    if (component.isEmpty() || onlyDots(component)) return fallback;
    if (utf8Length(component) <= most) return component;

    const qsizetype dot = component.lastIndexOf(u'.');
    const QString extension = dot < 0 ? QString() : component.mid(dot + 1);
    const QString stem = dot < 0 ? component : component.left(dot);
    QString suffix;
    // An extension over 20 bytes is dropped together with its dot, and the whole limit goes to the
    // stem.
    if (!extension.isEmpty() && utf8Length(extension) <= 20) suffix = QStringLiteral(".") + extension;
    // With a limit of 20, "отчёт-за-год.pdf" (26 bytes) leaves 16 for the stem, which becomes
    // "отчёт-за-" and gives "отчёт-за-.pdf", exactly 20 bytes.
    const qsizetype room = most - utf8Length(suffix);

    QString kept;
    qsizetype keptBytes = 0;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, stem);
    qsizetype start = 0;
    // toNextBoundary answers -1 past the end, which ends the loop. The first character that does
    // not fit also ends it, so the result is always a prefix of the stem.
    for (qsizetype end = graphemes.toNextBoundary(); end > 0; end = graphemes.toNextBoundary()) {
        const QString character = stem.mid(start, end - start);
        const qsizetype bytes = utf8Length(character);
        if (keptBytes + bytes > room) break;
        kept += character;
        keptBytes += bytes;
        start = end;
    }
    if (kept.isEmpty() || onlyDots(kept + suffix)) kept = fallback;
    return kept + suffix;
}

}  // namespace

// Keeps the last component of a path: "C:\docs\a.txt" gives "a.txt", and a name made of slashes
// alone gives the fallback.
QString ChatAttachmentMedia::localName(const QString& name) {
    static const QString fallback = QStringLiteral("Файл");
    QString path = name;
    path.replace(u'\\', u'/');
    while (path.endsWith(u'/')) path.chop(1);
    return cutName(path.mid(path.lastIndexOf(u'/') + 1), localNameBytes, fallback);
}

// Unlike localName, removes slashes instead of cutting at them: "a/b.txt" becomes "ab.txt".
// Surrogate halves are not control characters, so emoji survive the per-QChar filter.
QString ChatAttachmentMedia::savedName(const QString& name, const QString& fallback) {
    QString clean;
    clean.reserve(name.size());
    for (const QChar c : name) {
        if (c.category() != QChar::Other_Control && c != u'/') clean.append(c);
    }
    return cutName(clean.trimmed(), savedNameBytes, fallback);
}

// The installer check comes first, so "photo.apk" is not visual even when its kind says "image".
bool ChatAttachmentMedia::visual(const QString& name, const QString& kind) {
    const QString extension = extensionOf(name).toLower();
    if (installers().contains(extension)) return false;
    if (kind == QStringLiteral("image")) return true;
    return imageExtensions().contains(extension);
}

// Asks the reader for the size without decoding the picture; a format that reports none yields no
// value.
std::optional<QSize> ChatAttachmentMedia::declaredSize(const QByteArray& data) {
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    if (size.width() < 1 || size.height() < 1) return std::nullopt;
    return size;
}

bool ChatAttachmentMedia::pixelsAllowed(QSize size, bool isThumbnail) {
    if (size.width() < 1 || size.height() < 1) return false;
    const std::int64_t most = isThumbnail ? thumbnailPixels : picturePixels;
    // Dividing avoids the overflow that multiplying two ints could cause, and gives the same
    // answer: with a limit of 100 and height 30 the quotient is 3, so width 3 (90 pixels) passes
    // and width 4 (120) does not.
    return size.width() <= most / size.height();
}

// Decodes so that neither side exceeds `side`; a smaller picture is not enlarged.
QImage ChatAttachmentMedia::image(const QByteArray& data, int side, bool isThumbnail) {
    if (data.isEmpty()) return {};
    if (data.size() > (isThumbnail ? thumbnailInput : wholeInput)) return {};
    if (side < 1 || side > largestSide) return {};
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly)) return {};
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // The header's size first: nothing is allocated for a picture that
    // declares more pixels than may be decoded.
    const QSize size = reader.size();
    if (!pixelsAllowed(size, isThumbnail)) return {};
    // The stored orientation is applied after scaling. Both sides are bounded by the same number,
    // so a quarter turn that swaps them still fits.
    reader.setAutoTransform(true);
    const int longer = std::max(size.width(), size.height());
    if (longer > side) {
        const double k = static_cast<double>(side) / longer;
        const auto scaled = [&](int length) {
            // For side 320, 4000 × 3000 becomes 320 × 240. A 10000 × 10 strip would round to a
            // height of 0, which the clamp raises to 1.
            return std::clamp(static_cast<int>(std::lround(length * k)), 1, side);
        };
        reader.setScaledSize(QSize(scaled(size.width()), scaled(size.height())));
    }
    QImage out;
    if (!reader.read(&out) || out.isNull()) return {};
    // A handler that ignores the scaled size still answers within `side`.
    if (out.width() > side || out.height() > side) {
        out = out.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return out;
}

// `fits` receives a byte count and refuses it by throwing; it is asked before memory is reserved
// and again before each piece is added.
QByteArray ChatAttachmentMedia::read(const std::filesystem::path& file, const std::function<void(std::int64_t)>& fits) {
    // O_NONBLOCK keeps the open from waiting on a pipe without a writer, so the regular-file check
    // below gets to refuse it.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) fail("open");
    Descriptor descriptor(fd);
    struct stat status {};
    if (::fstat(fd, &status) != 0) fail("fstat");
    if (!S_ISREG(status.st_mode)) throw ChatMediaError(ChatMediaError::Code::unreadable);
    const std::int64_t size = status.st_size > 0 ? static_cast<std::int64_t>(status.st_size) : 0;
    fits(size);
    QByteArray out;
    out.reserve(static_cast<qsizetype>(size));
    std::array<char, readPiece> piece{};
    for (;;) {
        const ssize_t n = ::read(fd, piece.data(), piece.size());
        if (n < 0) {
            // A signal interrupted the read before any data came, so the same read is tried again.
            if (errno == EINTR) continue;
            fail("read");
        }
        if (n == 0) break;
        // The file can grow after fstat, so the running total is checked and not just the size
        // reported at the start.
        fits(static_cast<std::int64_t>(out.size()) + n);
        out.append(piece.data(), static_cast<qsizetype>(n));
    }
    return out;
}

QByteArray ChatAttachmentMedia::read(const std::filesystem::path& file) {
    // Exactly wholeInput bytes still pass.
    return read(file, [](std::int64_t count) {
        if (count > wholeInput) throw ChatMediaError(ChatMediaError::Code::tooLarge);
    });
}

// `quality` runs from 0 to 1 and is scaled to a whole percentage: 0.85 becomes 85, and 1.2 is
// clamped to 100.
QByteArray ChatAttachmentMedia::encode(const QImage& image, const char* format, double quality) {
    if (image.isNull()) throw ChatMediaError(ChatMediaError::Code::invalidImage);
    const bool jpeg = qstricmp(format, "jpeg") == 0 || qstricmp(format, "jpg") == 0;
    if (jpeg) return encodeJPEG(image, std::clamp(static_cast<int>(std::lround(quality * 100)), 0, 100));
    // Other formats keep their alpha channel, unlike JPEG.
    const QImage pixels = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // Wrapping the bare pixels leaves the source's text, colour space and
    // resolution behind; `pixels` outlives the write.
    const QImage plain(pixels.constBits(), pixels.width(), pixels.height(), pixels.bytesPerLine(), pixels.format());
    QByteArray out;
    QBuffer buffer(&out);
    if (!buffer.open(QIODevice::WriteOnly)) throw ChatMediaError(ChatMediaError::Code::invalidImage);
    QImageWriter writer(&buffer, format);
    writer.setQuality(std::clamp(static_cast<int>(std::lround(quality * 100)), 0, 100));
    if (!writer.write(plain)) throw ChatMediaError(ChatMediaError::Code::invalidImage);
    return out;
}

// Tries every quality at one side before going to the next smaller: if 320 at 0.35 is still too
// large, 240 at 0.75 follows. Each side is decoded afresh from `data`, so scaling losses do not
// add up.
QByteArray ChatAttachmentMedia::thumbnail(const QByteArray& data) {
    static constexpr std::array<int, 5> sides{320, 240, 160, 120, 80};
    static constexpr std::array<double, 5> qualities{0.75, 0.65, 0.55, 0.45, 0.35};
    for (const int side : sides) {
        const QImage picture = image(data, side, false);
        if (picture.isNull()) throw ChatMediaError(ChatMediaError::Code::invalidImage);
        for (const double quality : qualities) {
            QByteArray jpeg = encode(picture, "jpeg", quality);
            if (jpeg.size() <= thumbnailInput) return jpeg;
        }
    }
    // Reached when even side 80 at quality 0.35 exceeds the limit.
    throw ChatMediaError(ChatMediaError::Code::invalidImage);
}

ChatAttachmentDraft ChatAttachmentMedia::photo(const QByteArray& data, const QString&) {
    // image() would refuse this size too, but with a null picture that ends as invalidImage;
    // checking first gives the caller the separate tooLarge code.
    if (data.size() > wholeInput) throw ChatMediaError(ChatMediaError::Code::tooLarge);
    const QImage picture = image(data, largestSide, false);
    if (picture.isNull()) throw ChatMediaError(ChatMediaError::Code::invalidImage);
    QByteArray jpeg = encode(picture, "jpeg", 0.85);
    // Made from the new JPEG, whose pixels are already turned upright, and before that JPEG is
    // moved into the draft. The JPEG must itself stay within wholeInput, or image() refuses it and
    // this throws.
    QByteArray small = thumbnail(jpeg);
    return ChatAttachmentDraft{QStringLiteral("Фото.jpg"), std::move(jpeg), QStringLiteral("image"), std::move(small)};
}

}  // namespace qel
