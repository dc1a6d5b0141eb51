/*
 * Looks a picture up by key and decodes it only on a miss, then keeps a copy and returns its own.
 */
#include "QELChatUI/Horizon/HorizonThumbnails.h"

#include "QELChatUI/Attachments/ChatAttachmentMedia.h"

#include <QByteArray>

#include <algorithm>

namespace qel {

HorizonThumbnails::HorizonThumbnails() : cache_(budget) {}

HorizonThumbnails& HorizonThumbnails::process() {
    static HorizonThumbnails cache;
    return cache;
}

QString HorizonThumbnails::key(const HorizonThing& thing) {
    return QString::fromStdString(thing.id) + QStringLiteral(":") +
           QString::number(thing.thumbnail ? thing.thumbnail->size() : 0);
}

std::optional<QImage> HorizonThumbnails::image(const HorizonThing& thing) {
    if (!thing.thumbnail) return std::nullopt;
    const QString k = key(thing);
    if (const QImage* found = cache_.object(k)) return *found;
    ++decodes_;
    const QByteArray data(reinterpret_cast<const char*>(thing.thumbnail->data()),
                          static_cast<qsizetype>(thing.thumbnail->size()));
    QImage decoded = ChatAttachmentMedia::image(data, side, true);
    if (decoded.isNull()) return std::nullopt;
    // Counted in kibibytes like the budget, at least 1 so that no picture is free: 160 by 160 at 4
    // bytes a pixel costs 100.
    const qsizetype cost = std::max<qsizetype>(1, decoded.sizeInBytes() / 1024);
    auto* kept = new QImage(decoded);
    // The cache owns `kept` from here and may delete it at once, so `decoded` is returned instead.
    cache_.insert(k, kept, cost);
    return decoded;
}

void HorizonThumbnails::clear() { cache_.clear(); }

}  // namespace qel
