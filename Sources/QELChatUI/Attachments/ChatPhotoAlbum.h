#pragma once

// The viewer's building blocks: the album of a conversation's pictures with
// its position, the zoom of the shown picture kept within bounds with the
// pinch rule, and the swipe rules of the picture curtain.

#include "QELWire/Bytes.h"

#include <QPointF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <vector>

namespace qel {

struct StoredMessage;

struct ChatPhotoAlbum {
    std::vector<Bytes> ids;  // no repetitions
    int index = 0;

    // Repeats dropped (the first kept); an album of `current` alone when
    // it is not among them.
    ChatPhotoAlbum(std::vector<Bytes> ids, const Bytes& current);
    // "2 из 5"; none below two pictures.
    std::optional<QString> counter() const;
    // The picture one step (+1 or -1) away; none otherwise.
    std::optional<Bytes> neighbour(int step) const;
    // The records an album may be made of: not notes, content of kind
    // "file", each id once (the first wins).
    static std::vector<StoredMessage> candidates(const std::vector<StoredMessage>& records);
    friend bool operator==(const ChatPhotoAlbum&, const ChatPhotoAlbum&) = default;
};

struct ChatPhotoZoom {
    static constexpr double most = 4;
    static constexpr double tapped = 2;

    double scale = 1;
    QSizeF shift{0, 0};  // the picture's centre from the view's centre

    // Scale within 1...4 (not finite: 1); at 1 no shift, else each shift
    // within half the difference of the view and the zoomed picture.
    ChatPhotoZoom clamped(QSizeF fit, QSizeF view) const;
    // During a pinch begun at `from` with the fingers at `startFocus`, now
    // at `ratio` with them at `focus`: the point under the fingers stays.
    static ChatPhotoZoom pinched(const ChatPhotoZoom& from, double ratio, QPointF startFocus, QPointF focus,
                                 QSizeF fit, QSizeF view);
    friend bool operator==(const ChatPhotoZoom&, const ChatPhotoZoom&) = default;
};

enum class ChatPhotoSwipe { stay, next, previous, close };

struct ChatPictureCurtain {
    static constexpr double page = 48;
    static constexpr double back = 100;
    static constexpr double flickStart = 24;

    // The outcome of a finished swipe; only the horizontal part of the
    // predicted end is used.
    static ChatPhotoSwipe classify(QSizeF translation, QSizeF predicted, double width, double zoom, bool pinched,
                                   bool hasPrevious, bool hasNext);
    // Whether a rightward swipe over the only side completes a close.
    static bool commits(QSizeF translation, QSizeF predicted, double width);
};

}  // namespace qel
