#pragma once

// The stateless media helpers every attachment screen shares: safe local
// file names, the picture test, bounded picture decoding, the size-checked
// read of a picked file, JPEG encoding without metadata, small thumbnails
// and the photo draft. They hold no state and run on any thread; decoding
// is never called on the main thread by the screens.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace qel {

// An attachment ready for the sending path.
struct ChatAttachmentDraft {
    QString name;
    QByteArray bytes;
    QString kind;                         // "image" for drafts made here
    std::optional<QByteArray> thumbnail;  // a JPEG of at most 8,192 bytes
};

struct ChatAttachmentMedia {
    ChatAttachmentMedia() = delete;

    static constexpr qsizetype thumbnailInput = 8'192;          // bytes a thumbnail may have
    static constexpr qsizetype wholeInput = 33'554'432;         // bytes a full picture may have
    static constexpr int largestSide = 2'560;
    static constexpr std::int64_t thumbnailPixels = 16'000'000;
    static constexpr std::int64_t picturePixels = 64'000'000;   // a bigger one would need gigabytes
    static constexpr qsizetype localNameBytes = 240;
    static constexpr qsizetype savedNameBytes = 255;            // NAME_MAX
    static constexpr std::int64_t readPiece = 65'536;

    // The last component of `name` made safe as a local file name: never
    // empty, never "." or "..", no separator, at most 240 bytes of UTF-8
    // cut on a character boundary (the extension kept when it is short).
    static QString localName(const QString& name);
    // A name proposed for saving a file under: `name` without control
    // characters or "/", trimmed, at most 255 bytes of UTF-8 (what a file
    // system takes for one name) cut between two characters as the reader
    // sees them, the extension kept when it is short; `fallback` when
    // nothing is left or only dots.
    static QString savedName(const QString& name, const QString& fallback);
    // Whether an attachment is shown as a picture: never for an installer
    // or script extension, else for kind "image" or a picture extension.
    static bool visual(const QString& name, const QString& kind);

    // The pixel size a picture declares in its header, read without
    // decoding; none when it declares none.
    static std::optional<QSize> declaredSize(const QByteArray& data);
    // Whether a declared size may be decoded: thumbnails up to 16,000,000
    // pixels, full pictures up to 64,000,000.
    static bool pixelsAllowed(QSize size, bool isThumbnail);
    // Decodes the first frame upright with its longer side at most `side`
    // (never enlarged); a null image on any failure, never throws.
    static QImage image(const QByteArray& data, int side, bool isThumbnail);

    // Reads a whole picked file. The file is opened without blocking and
    // must be a regular file (else ChatMediaError unreadable); `fits` sees
    // the announced size first, then the running total before each append,
    // and its error ends the read. A failing open or read throws
    // std::system_error.
    static QByteArray read(const std::filesystem::path& file, const std::function<void(std::int64_t)>& fits);
    // The same with the standard check: ChatMediaError tooLarge above 32 MiB.
    static QByteArray read(const std::filesystem::path& file);

    // One image in `format` ("jpeg", "png") at `quality` 0...1 and nothing
    // else: no text, colour profile or other metadata of its source.
    // ChatMediaError invalidImage when it cannot be written.
    static QByteArray encode(const QImage& image, const char* format, double quality);
    // A JPEG of at most 8,192 bytes; ChatMediaError invalidImage when the
    // picture does not decode or no size and quality gets that small.
    static QByteArray thumbnail(const QByteArray& data);
    // Picked picture bytes as a draft: an upright JPEG of at most 2560 on
    // its longer side named "Фото.jpg", with its thumbnail.
    static ChatAttachmentDraft photo(const QByteArray& data, const QString& name);
};

}  // namespace qel
