#pragma once

// Small JPEG fixtures for the photo tests: a segment walker that lists what
// comes before the start of scan, and the metadata segments cameras write
// (Exif with orientation and GPS, XMP, a comment, a multi-picture index),
// put into a JPEG right after its start marker.

#include <QByteArray>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace qel::testing {

struct JpegSegment {
    int marker = 0;      // the byte after 0xFF
    QByteArray payload;  // after the length
};

// The segments between the start marker and the start of scan (included,
// with an empty payload), or none when the bytes are not laid out so.
inline std::optional<std::vector<JpegSegment>> jpegSegments(const QByteArray& jpeg) {
    const auto at = [&jpeg](qsizetype k) { return static_cast<std::uint8_t>(jpeg[k]); };
    if (jpeg.size() < 4 || at(0) != 0xFF || at(1) != 0xD8) return std::nullopt;
    std::vector<JpegSegment> out;
    qsizetype i = 2;
    while (i + 1 < jpeg.size()) {
        if (at(i) != 0xFF) return std::nullopt;
        const int marker = at(i + 1);
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        if (marker == 0xDA) {
            out.push_back({marker, {}});
            return out;
        }
        if (i + 3 >= jpeg.size()) return std::nullopt;
        const qsizetype length = at(i + 2) * 256 + at(i + 3);
        if (length < 2 || i + 2 + length > jpeg.size()) return std::nullopt;
        out.push_back({marker, jpeg.mid(i + 4, length - 2)});
        i += 2 + length;
    }
    return std::nullopt;
}

// Whether anything but the JFIF header, the colour profile and the Adobe
// segment is left among the application segments and comments.
inline bool jpegHasMetadata(const QByteArray& jpeg) {
    const auto segments = jpegSegments(jpeg);
    if (!segments) return true;
    for (const JpegSegment& s : *segments) {
        if (s.marker == 0xFE) return true;
        if (s.marker < 0xE0 || s.marker > 0xEF) continue;
        if (s.marker == 0xE0 && s.payload.startsWith("JFIF")) continue;
        if (s.marker == 0xE2 && s.payload.startsWith("ICC_PROFILE")) continue;
        if (s.marker == 0xEE && s.payload.startsWith("Adobe")) continue;
        return true;
    }
    return false;
}

// What exiftool reports of `jpeg` as "Group:Tag" lines, or none when the
// tool is not installed.
inline std::optional<QString> exiftoolTags(const QByteArray& jpeg) {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    if (tool.isEmpty()) return std::nullopt;
    QProcess process;
    process.start(tool, {QStringLiteral("-G1"), QStringLiteral("-s"), QStringLiteral("-")});
    if (!process.waitForStarted()) return std::nullopt;
    process.write(jpeg);
    process.closeWriteChannel();
    process.waitForFinished(30'000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Whether exiftool (when installed) finds location, Exif or XMP data.
inline bool exiftoolFindsMetadata(const QByteArray& jpeg) {
    const auto tags = exiftoolTags(jpeg);
    if (!tags) return false;
    return tags->contains(QStringLiteral("[GPS]")) || tags->contains(QStringLiteral("[IFD0]")) ||
           tags->contains(QStringLiteral("[ExifIFD]")) || tags->contains(QStringLiteral("[XMP")) ||
           tags->contains(QStringLiteral("Comment"));
}

inline QByteArray jpegSegment(int marker, const QByteArray& payload) {
    QByteArray out;
    out.append(char(0xFF)).append(char(marker));
    const auto length = static_cast<int>(payload.size() + 2);
    out.append(char(length >> 8)).append(char(length & 0xFF));
    return out + payload;
}

// `jpeg` with `segments` inserted right after its start marker.
inline QByteArray jpegWith(const QByteArray& jpeg, const QByteArray& segments) {
    return jpeg.left(2) + segments + jpeg.mid(2);
}

namespace detail {
inline void be16(QByteArray& out, int v) { out.append(char((v >> 8) & 0xFF)).append(char(v & 0xFF)); }
inline void be32(QByteArray& out, std::uint32_t v) {
    be16(out, static_cast<int>(v >> 16));
    be16(out, static_cast<int>(v & 0xFFFF));
}
// One IFD entry: tag, type, count and the four value bytes.
inline void entry(QByteArray& out, int tag, int type, std::uint32_t count, std::uint32_t value) {
    be16(out, tag);
    be16(out, type);
    be32(out, count);
    be32(out, value);
}
}  // namespace detail

// An Exif APP1 segment (big-endian TIFF) with the orientation tag and,
// when asked, a GPS directory with a latitude.
inline QByteArray exifSegment(int orientation, bool gps) {
    using namespace detail;
    QByteArray tiff("MM\0*", 4);
    be32(tiff, 8);  // IFD0 right after the header
    const int count = gps ? 2 : 1;
    be16(tiff, count);
    entry(tiff, 0x0112, 3, 1, static_cast<std::uint32_t>(orientation) << 16);
    const std::uint32_t gpsAt = 8 + 2 + 12 * static_cast<std::uint32_t>(count) + 4;
    if (gps) entry(tiff, 0x8825, 4, 1, gpsAt);
    be32(tiff, 0);
    if (gps) {
        const std::uint32_t rationals = gpsAt + 2 + 12 * 2 + 4;
        be16(tiff, 2);
        entry(tiff, 0x0001, 2, 2, 0x4E000000);  // "N"
        entry(tiff, 0x0002, 5, 3, rationals);
        be32(tiff, 0);
        for (const std::uint32_t part : {55u, 45u, 30u}) {
            be32(tiff, part);
            be32(tiff, 1);
        }
    }
    return jpegSegment(0xE1, QByteArray("Exif\0\0", 6) + tiff);
}

inline QByteArray xmpSegment() {
    return jpegSegment(0xE1, QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) +
                                 "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF/></x:xmpmeta>");
}

inline QByteArray commentSegment() { return jpegSegment(0xFE, "shot at home"); }

inline QByteArray multiPictureSegment() {
    return jpegSegment(0xE2, QByteArray("MPF\0MM\0*\0\0\0\x08\0\0", 14));
}

// Every kind of metadata a camera writes.
inline QByteArray allMetadata() {
    return exifSegment(1, true) + xmpSegment() + commentSegment() + multiPictureSegment();
}

}  // namespace qel::testing
