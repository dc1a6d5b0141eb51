// The size guard alone, so that the fuzz build compiles it without the
// video side.
#include "QELChatUI/Horizon/HorizonPictures.h"

#include <QBuffer>
#include <QImageReader>

namespace qel {

bool HorizonPictures::bounded(const QByteArray& data) {
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly)) return false;
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(false);
    const QSize size = reader.size();  // from the header; nothing is decoded
    if (!size.isValid()) return false;
    const std::int64_t width = size.width();
    const std::int64_t height = size.height();
    if (width < 1 || height < 1) return false;
    return width <= largestArea / height;
}

}  // namespace qel
