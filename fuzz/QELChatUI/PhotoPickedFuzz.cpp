// Any picked file's bytes through what makes a photo attachment of them
// (bounded decoding upright to at most 2560 pixels, the JPEG at 0.85, the
// thumbnail, and the metadata filter on both). Properties: either a
// ChatMediaError, or two JPEGs without metadata, the photo at most 2560 on
// its longer side and decoding at the size of its pixels, the thumbnail
// within its byte limit, the name "Фото.jpg" and the kind "image".
#include "../QELWire/FuzzCheck.h"
#include "QELChatUI/Attachments/ChatAttachmentMedia.h"
#include "QELChatUI/Attachments/ChatMediaError.h"
#include "QELChatUI/Photo/ChatPhotoDraft.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

using Byte = unsigned char;

// No application segment but JFIF, ICC and Adobe, and no comment, before
// the start of scan.
bool bare(const QByteArray& jpeg) {
    const auto at = [&jpeg](qsizetype k) { return static_cast<Byte>(jpeg[k]); };
    qsizetype i = 2;
    while (i + 3 < jpeg.size() && at(i) == 0xFF) {
        const Byte marker = at(i + 1);
        if (marker == 0xDA) return true;
        const qsizetype length = at(i + 2) * 256 + at(i + 3);
        const QByteArray payload = jpeg.mid(i + 4, length - 2);
        if (marker == 0xFE) return false;
        if (marker >= 0xE0 && marker <= 0xEF && !(marker == 0xE0 && payload.startsWith("JFIF")) &&
            !(marker == 0xE2 && payload.startsWith("ICC_PROFILE")) && !(marker == 0xEE && payload.startsWith("Adobe"))) {
            return false;
        }
        i += 2 + length;
    }
    return false;
}

QSize decodedSize(const QByteArray& jpeg) {
    QBuffer buffer;
    buffer.setData(jpeg);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    return reader.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using qel::ChatAttachmentMedia;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    qel::ChatPickedPhoto picked;
    try {
        picked = qel::ChatPickedPhoto::picked(bytes, QStringLiteral("../x.png"));
    } catch (const qel::ChatMediaError&) {
        return 0;
    }
    const QByteArray& photo = picked.plain.bytes;
    QEL_FUZZ_CHECK(picked.plain.thumbnail.has_value());
    const QByteArray& thumbnail = *picked.plain.thumbnail;
    const QImage& pixels = picked.pixels;
    QEL_FUZZ_CHECK(!pixels.isNull());
    QEL_FUZZ_CHECK(std::max(pixels.width(), pixels.height()) <= ChatAttachmentMedia::largestSide);
    QEL_FUZZ_CHECK(picked.plain.name == QStringLiteral("Фото.jpg") && picked.plain.kind == QStringLiteral("image"));
    QEL_FUZZ_CHECK(bare(photo) && bare(thumbnail));
    QEL_FUZZ_CHECK(decodedSize(photo) == pixels.size());
    QEL_FUZZ_CHECK(thumbnail.size() <= ChatAttachmentMedia::thumbnailInput);
    return 0;
}
