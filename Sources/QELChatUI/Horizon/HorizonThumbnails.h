#pragma once

// The decoded thumbnails of the My data tiles: one cache for the process,
// keyed by the tile's id and the byte count of its thumbnail, filled as
// tiles are drawn and emptied when the screen disappears. A thumbnail that
// does not decode is not remembered, so it is tried again next time.
// Main thread only.

#include "QELChatUI/Horizon/HorizonBoard.h"

#include <QCache>
#include <QImage>
#include <QString>

#include <cstdint>
#include <optional>

namespace qel {

class HorizonThumbnails {
public:
    static constexpr int side = 160;
    // What the cache may hold before it lets its oldest pictures go, in
    // kibibytes of pixels.
    static constexpr qsizetype budget = 64 * 1024;

    static HorizonThumbnails& process();

    static QString key(const HorizonThing& thing);
    // The thing's picture, none without a thumbnail or when it does not decode.
    std::optional<QImage> image(const HorizonThing& thing);
    void clear();

    qsizetype count() const { return cache_.count(); }
    // How many thumbnails were decoded since the process started.
    std::uint64_t decodes() const noexcept { return decodes_; }

private:
    HorizonThumbnails();
    QCache<QString, QImage> cache_;
    std::uint64_t decodes_ = 0;
};

}  // namespace qel
