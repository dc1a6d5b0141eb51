// Any bytes a peer sends as a thumbnail through the size guard of My data.
// Properties: the guard never crashes; it passes exactly the pictures whose
// header declares a size of at least 1 × 1 whose area, multiplied out in 64
// bits, is at most the limit.
#include "../QELWire/FuzzCheck.h"
#include "QELChatUI/Horizon/HorizonPictures.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const bool passed = qel::HorizonPictures::bounded(bytes);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QSize declared = reader.size();
    const bool fits = declared.width() >= 1 && declared.height() >= 1 &&
                      std::int64_t(declared.width()) * std::int64_t(declared.height()) <=
                          qel::HorizonPictures::largestArea;
    QEL_FUZZ_CHECK(passed == fits);
    return 0;
}
