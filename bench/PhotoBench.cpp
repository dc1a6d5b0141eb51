// The photo editor's pixel work against what it cannot do without, on the
// same pixels in the same run.
//
// photo_jpeg/qel: the quality ladder's first step on a finished 2560 × 1920
// picture: the JPEG at 0.9 through the attachment encoder, then the
// metadata filter. photo_jpeg/raw: libjpeg-turbo called directly at quality
// 90 on the same pixels, written to memory.
//
// photo_tint/qel: a tinted 1280 × 960 working copy (ChatPhotoSource's
// colored: copy and matrix). photo_tint/raw: a copy of the same bytes and a
// plain loop with the same arithmetic.
//
// photo_bare/qel: the metadata filter over a 2560 × 1920 camera JPEG with
// Exif, XMP and a comment. photo_bare/raw: copying the same bytes.
#include "QELChatUI/Attachments/ChatAttachmentMedia.h"
#include "QELChatUI/Photo/ChatPhotoColor.h"
#include "QELChatUI/Photo/ChatPhotoResult.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QImage>

#include <jpeglib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using qel::ChatAttachmentMedia;
using qel::ChatPhotoSource;

// A photo-like picture: smooth gradients with a little grain.
QImage photo(int width, int height) {
    // This format holds four bytes a pixel in the order R, G, B, X, which the 4 * x offsets below
    // rely on.
    QImage image(width, height, QImage::Format_RGBX8888);
    // The seed is fixed, so two calls with the same size give identical pixels, and results can be
    // compared between runs. The unsigned arithmetic simply wraps.
    std::uint32_t seed = 7;
    for (int y = 0; y < height; ++y) {
        auto* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            // The top three bits give 0 to 7, so the grain runs from -4 to 3.
            const int grain = static_cast<int>(seed >> 29) - 4;
            // Grain can push a value out of the byte range at the edges: x = 0 with grain -4 gives
            // -4, and x = 2559 of 2560 with grain 3 gives 254 + 3 = 257. Without the clamp both
            // would wrap to the opposite brightness.
            row[4 * x] = static_cast<std::uint8_t>(std::clamp(x * 255 / width + grain, 0, 255));
            row[4 * x + 1] = static_cast<std::uint8_t>(std::clamp(y * 255 / height + grain, 0, 255));
            row[4 * x + 2] = static_cast<std::uint8_t>(std::clamp(128 + (x - y) / 40 + grain, 0, 255));
            // Qt expects the unused fourth byte of this format to be 255.
            row[4 * x + 3] = 0xFF;
        }
    }
    return image;
}

// Renders an untouched edit state over the 2560 × 1920 picture once and keeps it. Both JPEG
// benchmarks fetch it before their loops, so neither times the rendering.
const QImage& finished() {
    static const QImage image = *qel::ChatPhotoResult::raster(qel::ChatPhotoState{}, *ChatPhotoSource::make(photo(2560, 1920)));
    return image;
}

void jpegQel(benchmark::State& state) {
    const QImage& image = finished();
    for (auto _ : state) {
        const QByteArray jpeg = qel::ChatPhotoResult::encoded(image, qel::ChatPhotoResult::largest);
        benchmark::DoNotOptimize(jpeg.constData());
    }
}

// Creates and destroys the compressor in each iteration, so the time covers a complete,
// independent encode and not just the scanlines.
void jpegRaw(benchmark::State& state) {
    const QImage& image = finished();
    for (auto _ : state) {
        jpeg_compress_struct info{};
        jpeg_error_mgr errors{};
        // The error manager has to be in place before jpeg_create_compress, which already reports
        // problems through it. The standard one ends the process on a fatal error.
        info.err = jpeg_std_error(&errors);
        jpeg_create_compress(&info);
        // A null buffer with size 0 makes jpeg_mem_dest allocate the memory itself and enlarge it
        // as needed. The caller then owns it.
        unsigned char* out = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&info, &out, &size);
        info.image_width = static_cast<JDIMENSION>(image.width());
        info.image_height = static_cast<JDIMENSION>(image.height());
        info.input_components = 4;
        // With this libjpeg-turbo colour space the encoder reads R, G and B and skips the fourth
        // byte, so no repacking is needed. It must be set before jpeg_set_defaults, which derives
        // the file's colour space from it.
        info.in_color_space = JCS_EXT_RGBX;
        jpeg_set_defaults(&info);
        // Must follow jpeg_set_defaults, which would otherwise put its own quality back.
        jpeg_set_quality(&info, 90, TRUE);
        jpeg_start_compress(&info, TRUE);
        // jpeg_write_scanlines advances next_scanline, so the loop needs no counter of its own.
        // The const_cast only satisfies the C signature, as the encoder does not write to the row.
        while (info.next_scanline < info.image_height) {
            JSAMPROW row = const_cast<JSAMPROW>(image.constScanLine(static_cast<int>(info.next_scanline)));
            jpeg_write_scanlines(&info, &row, 1);
        }
        // Finishing flushes the last bytes and stores the final buffer address in out, so out is
        // read only afterwards. Destroying the compressor does not release that buffer, hence the
        // separate free.
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
}

const qel::ChatPhotoMatrix& tint() {
    static const qel::ChatPhotoMatrix matrix = [] {
        qel::ChatPhotoColor color;
        color.filter = qel::ChatPhotoFilter::warm;
        color = color.with(qel::ChatPhotoLevel::brightness, 20)
                    .with(qel::ChatPhotoLevel::contrast, 10)
                    .with(qel::ChatPhotoLevel::saturation, -15);
        return color.matrix();
    }();
    return matrix;
}

const ChatPhotoSource& working() {
    static const ChatPhotoSource source = *ChatPhotoSource::make(photo(1280, 960));
    return source;
}

void tintQel(benchmark::State& state) {
    const ChatPhotoSource& source = working();
    for (auto _ : state) {
        const auto copy = source.colored(tint());
        benchmark::DoNotOptimize(copy->constBits());
    }
}

// The negated test also catches NaN, whose conversion to an integer would be undefined. Capping
// comes before rounding: 300 becomes 255, then 255.5, and truncates to 255, while 99.5 becomes
// 100.
inline std::uint8_t toByte(double v) {
    if (!(v >= 0)) return 0;
    return static_cast<std::uint8_t>(std::min(v, 255.0) + 0.5);
}

void tintRaw(benchmark::State& state) {
    const QImage& image = working().image();
    const auto bytes = static_cast<std::size_t>(image.sizeInBytes());
    // The cells are read as three rows of four: the weights for r, g and b, then an offset in byte
    // units.
    const auto& c = tint().cells;
    for (auto _ : state) {
        std::vector<std::uint8_t> copy(bytes);
        std::memcpy(copy.data(), image.constBits(), bytes);
        std::uint8_t* p = copy.data();
        // Rows of four-byte pixels need no padding in a QImage, so one loop can run across all of
        // them.
        for (std::size_t o = 0; o + 3 < bytes; o += 4) {
            // All three channels are read before any is written, because each result depends on
            // all of them. The fourth byte keeps its copied value.
            const double r = p[o], g = p[o + 1], b = p[o + 2];
            p[o] = toByte(c[0] * r + c[1] * g + c[2] * b + c[3]);
            p[o + 1] = toByte(c[4] * r + c[5] * g + c[6] * b + c[7]);
            p[o + 2] = toByte(c[8] * r + c[9] * g + c[10] * b + c[11]);
        }
        benchmark::DoNotOptimize(copy.data());
    }
}

// Builds one JPEG segment: 0xFF, the marker, a big-endian length and the payload. The length
// counts its own two bytes but not the marker, so a payload of 16,020 bytes gives 16,022, written
// as 0x3E 0x96. Two bytes limit the payload to 65,533.
QByteArray segment(int marker, const QByteArray& payload) {
    QByteArray out;
    out.append(static_cast<char>(0xFF)).append(static_cast<char>(marker));
    const auto length = static_cast<int>(payload.size() + 2);
    out.append(static_cast<char>(length >> 8)).append(static_cast<char>(length & 0xFF));
    return out + payload;
}

const QByteArray& camera() {
    static const QByteArray jpeg = [] {
        const QByteArray plain = ChatAttachmentMedia::encode(photo(2560, 1920), "jpeg", 0.9);
        // The explicit lengths 20 and 29 keep the zero bytes inside the literals; without them
        // QByteArray would stop at the first zero.
        const QByteArray metadata = segment(0xE1, QByteArray("Exif\0\0MM\0*\0\0\0\x08\0\0\0\0\0\0", 20) +
                                                       QByteArray(16'000, 'x')) +
                                    segment(0xE1, QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) +
                                                       QByteArray(4'000, 'x')) +
                                    segment(0xFE, "comment");
        // The first two bytes are the start-of-image marker, which must stay in front, so the
        // metadata goes right behind it. The three segments add 20,068 bytes.
        return plain.left(2) + metadata + plain.mid(2);
    }();
    return jpeg;
}

void bareQel(benchmark::State& state) {
    const QByteArray& jpeg = camera();
    for (auto _ : state) {
        const QByteArray out = qel::ChatPhotoJPEG::bare(jpeg);
        benchmark::DoNotOptimize(out.constData());
    }
}

void bareRaw(benchmark::State& state) {
    const QByteArray& jpeg = camera();
    for (auto _ : state) {
        // Constructing from pointer and size copies the bytes. Copying the QByteArray itself would
        // only share them and measure next to nothing.
        const QByteArray out(jpeg.constData(), jpeg.size());
        benchmark::DoNotOptimize(out.constData());
    }
}

}  // namespace

BENCHMARK(jpegQel)->Name("photo_jpeg/qel")->Unit(benchmark::kMillisecond);
BENCHMARK(jpegRaw)->Name("photo_jpeg/raw")->Unit(benchmark::kMillisecond);
BENCHMARK(tintQel)->Name("photo_tint/qel")->Unit(benchmark::kMillisecond);
BENCHMARK(tintRaw)->Name("photo_tint/raw")->Unit(benchmark::kMillisecond);
BENCHMARK(bareQel)->Name("photo_bare/qel")->Unit(benchmark::kMicrosecond);
BENCHMARK(bareRaw)->Name("photo_bare/raw")->Unit(benchmark::kMicrosecond);
