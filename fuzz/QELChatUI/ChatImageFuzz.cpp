// Any bytes through the bounded picture decoder. The first byte picks the
// longest side (1 ... 2561, so the refused 2561 comes up too) and whether
// the bytes are a thumbnail. Properties: a picture that comes out is never
// larger than asked (longer side at most the side, both sides at least 1),
// its header declared a size within the pixel limit of its kind, and the
// input was within the byte limit of its kind; the decoder never crashes.
#include "../QELWire/FuzzCheck.h"
#include "QELChatUI/Attachments/ChatAttachmentMedia.h"

#include <QByteArray>
#include <QImage>

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const bool thumbnail = (data[0] & 1) != 0;
    const int side = 1 + ((data[0] >> 1) * 256 + data[1]) % 2561;  // 1 ... 2561
    const QByteArray bytes(reinterpret_cast<const char*>(data + 2), static_cast<qsizetype>(size - 2));
    const QImage picture = qel::ChatAttachmentMedia::image(bytes, side, thumbnail);
    if (picture.isNull()) return 0;
    QEL_FUZZ_CHECK(side <= qel::ChatAttachmentMedia::largestSide);
    QEL_FUZZ_CHECK(picture.width() >= 1 && picture.height() >= 1);
    QEL_FUZZ_CHECK(std::max(picture.width(), picture.height()) <= side);
    QEL_FUZZ_CHECK(bytes.size() <= (thumbnail ? qel::ChatAttachmentMedia::thumbnailInput
                                              : qel::ChatAttachmentMedia::wholeInput));
    const auto declared = qel::ChatAttachmentMedia::declaredSize(bytes);
    QEL_FUZZ_CHECK(declared.has_value());
    QEL_FUZZ_CHECK(qel::ChatAttachmentMedia::pixelsAllowed(*declared, thumbnail));
    return 0;
}
