#pragma once

// Pictures made in the test: PNG files written byte by byte (so a header
// may declare any size), and JPEG files written by Qt.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QtEndian>

#include <array>
#include <cstdint>

namespace qel::test {

inline std::uint32_t pngCRC(const QByteArray& bytes) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (char b : bytes) c = table[(c ^ static_cast<std::uint8_t>(b)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

inline QByteArray pngChunk(const char* type, const QByteArray& data) {
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(data.size()), out.data());
    const QByteArray body = QByteArray(type, 4) + data;
    out += body;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(pngCRC(body), crc.data());
    return out + crc;
}

// A black-and-white PNG of width × height (1 bit per pixel, all black);
// with `pixels` false its image data is cut short after a few rows.
inline QByteArray monoPNG(quint32 width, quint32 height, bool pixels = true) {
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(width, header.data());
    qToBigEndian<quint32>(height, header.data() + 4);
    header[8] = 1;  // bit depth
    header[9] = 0;  // greyscale
    QByteArray out = QByteArray::fromHex("89504e470d0a1a0a") + pngChunk("IHDR", header);
    const qsizetype rows = pixels ? height : 2;
    const QByteArray raw(rows * (1 + (width + 7) / 8), '\0');
    out += pngChunk("IDAT", qCompress(raw, 9).mid(4));  // qCompress prefixes the length
    return out + pngChunk("IEND", {});
}

inline QByteArray encoded(const QImage& image, const char* format, int quality = 80,
                          QImageIOHandler::Transformations turn = QImageIOHandler::TransformationNone) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.setTransformation(turn);
    writer.write(image);
    return out;
}

// A picture of w × h with a gradient, so that it does not compress to nothing.
inline QImage gradient(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) line[x] = qRgb(x * 255 / w, y * 255 / h, (x ^ y) & 0xFF);
    }
    return image;
}

}  // namespace qel::test
