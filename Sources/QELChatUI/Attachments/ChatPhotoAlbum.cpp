/*
 * Pure value logic for a picture viewer: which messages can form an album, where the shown picture
 * sits in it, how far a zoom may go, and what a finished swipe means. The pinch rule passes both
 * its starting zoom and its result through the same clamp, so the two ends of a gesture obey one
 * set of bounds. The swipe rule hands a rightward swipe with no previous picture to a separate
 * close test.
 */
#include "QELChatUI/Attachments/ChatPhotoAlbum.h"

#include "QELChatStore/ChatStoreRecords.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace qel {

ChatPhotoAlbum::ChatPhotoAlbum(std::vector<Bytes> list, const Bytes& current) {
    std::set<Bytes> seen;
    for (Bytes& id : list) {
        // The set takes its own copy, so the id can still be moved into the list afterwards.
        if (seen.insert(id).second) ids.push_back(std::move(id));
    }
    const auto at = std::find(ids.begin(), ids.end(), current);
    if (at == ids.end()) {
        // An empty list ends here too, so a new album holds at least one picture and index points
        // at it.
        ids = {current};
        index = 0;
    } else {
        index = static_cast<int>(at - ids.begin());
    }
}

std::optional<QString> ChatPhotoAlbum::counter() const {
    if (ids.size() < 2) return std::nullopt;
    return QString::number(index + 1) + QStringLiteral(" из ") + QString::number(ids.size());
}

std::optional<Bytes> ChatPhotoAlbum::neighbour(int step) const {
    if (step != 1 && step != -1) return std::nullopt;
    const int at = index + step;
    // There is no wrap-around: a step back from index 0 gives -1 and yields nothing.
    if (at < 0 || at >= static_cast<int>(ids.size())) return std::nullopt;
    return ids[static_cast<std::size_t>(at)];
}

std::vector<StoredMessage> ChatPhotoAlbum::candidates(const std::vector<StoredMessage>& records) {
    std::vector<StoredMessage> out;
    std::set<Bytes> seen;
    for (const StoredMessage& record : records) {
        if (record.direction == RecordDirection::note) continue;
        if (!record.content || record.content->kind != "file") continue;
        // Tested last, so a note or a non-file record does not use up an id that a later file
        // record carries.
        if (!seen.insert(record.id).second) continue;
        out.push_back(record);
    }
    return out;
}

ChatPhotoZoom ChatPhotoZoom::clamped(QSizeF fit, QSizeF view) const {
    double s = std::isfinite(scale) ? scale : 1;
    s = std::min(std::max(s, 1.0), most);
    if (s <= 1) return ChatPhotoZoom{1, QSizeF(0, 0)};
    const auto limit = [s](double shiftBy, double viewLength, double fitLength) {
        const double value = std::isfinite(shiftBy) ? shiftBy : 0;
        // Half the overhang: a view of 400 and a fit of 300 at scale 2 give |400 - 600| / 2 = 100,
        // so the shift stays within -100...100. The absolute value keeps the range valid when the
        // zoomed picture is still smaller than the view.
        const double m = std::abs(viewLength - fitLength * s) / 2;
        return std::min(std::max(value, -m), m);
    };
    return ChatPhotoZoom{s, QSizeF(limit(shift.width(), view.width(), fit.width()),
                                   limit(shift.height(), view.height(), fit.height()))};
}

ChatPhotoZoom ChatPhotoZoom::pinched(const ChatPhotoZoom& from, double ratio, QPointF startFocus, QPointF focus,
                                     QSizeF fit, QSizeF view) {
    // Clamped first, so start.scale is at least 1 and the division for k below cannot be by zero.
    const ChatPhotoZoom start = from.clamped(fit, view);
    double s = std::isfinite(ratio) && ratio > 0 ? start.scale * ratio : start.scale;
    s = std::min(std::max(s, 1.0), most);
    if (s <= 1) return ChatPhotoZoom{1, QSizeF(0, 0)};
    const double k = s / start.scale;
    const double cx = view.width() / 2;
    const double cy = view.height() / 2;
    // The focus's distance from the picture's centre grows by k, and the shift makes up the
    // difference. In a view 400 wide, doubling from scale 1 with the fingers resting at 300 gives
    // 100 - 100 * 2 = -100.
    const double x = focus.x() - cx - (startFocus.x() - cx - start.shift.width()) * k;
    const double y = focus.y() - cy - (startFocus.y() - cy - start.shift.height()) * k;
    return ChatPhotoZoom{s, QSizeF(x, y)}.clamped(fit, view);
}

ChatPhotoSwipe ChatPictureCurtain::classify(QSizeF translation, QSizeF predicted, double width, double zoom,
                                            bool pinched, bool hasPrevious, bool hasNext) {
    if (zoom > 1 || pinched) return ChatPhotoSwipe::stay;
    const double dx = translation.width();
    const double dy = translation.height();
    const double p = predicted.width();
    const double w = width;
    const double o = std::max(0.5 * w, 64.0);
    if (dx < 0) {
        if (!hasNext || !(-dx > 1.5 * std::abs(dy))) return ChatPhotoSwipe::stay;
        // A slow drag needs 48; a flick needs only 24 if its predicted end reaches half the width,
        // 200 on a page 400 wide.
        if (-dx >= page || (-p >= o && -dx >= flickStart)) return ChatPhotoSwipe::next;
        return ChatPhotoSwipe::stay;
    }
    if (!hasPrevious) return commits(translation, predicted, width) ? ChatPhotoSwipe::close : ChatPhotoSwipe::stay;
    if (dx <= 1.5 * std::abs(dy)) return ChatPhotoSwipe::stay;
    const double a = std::max(std::min(0.5 * w, 240.0), 64.0);
    const double b = std::max(std::min(0.3 * w, 144.0), 64.0);
    // Close is tested before previous because its distances also satisfy the page threshold. At
    // width 400, a is 200 and b is 120: a drag of 210 closes unless the predicted end falls more
    // than 100 short of it, and then it turns back one picture. A drag of 130 closes only when
    // predicted to run 400 further.
    if (dx >= a && p >= dx - back) return ChatPhotoSwipe::close;
    if (dx >= b && p - dx >= std::max(w, 300.0)) return ChatPhotoSwipe::close;
    if (dx >= page || (p >= o && dx >= flickStart)) return ChatPhotoSwipe::previous;
    return ChatPhotoSwipe::stay;
}

bool ChatPictureCurtain::commits(QSizeF translation, QSizeF predicted, double width) {
    const double dx = translation.width();
    const double dy = translation.height();
    if (!(dx > 1.5 * std::abs(dy))) return false;
    if (dx >= 64) return true;
    return predicted.width() >= std::max(0.5 * width, 64.0) && dx >= flickStart;
}

}  // namespace qel
