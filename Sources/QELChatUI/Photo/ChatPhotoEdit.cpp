/*
 * Supplies the value comparisons and state changes on which the photo editor's undo history rests,
 * along with the lookups between style choices and their raw values. A step edits a copy of the
 * current state, and exact equality then decides whether that copy becomes an undo entry. Crops
 * are stored in photo coordinates, so turning or mirroring changes only the turn and leaves crop,
 * strokes and labels alone.
 */
#include "QELChatUI/Photo/ChatPhotoEdit.h"

#include "QELChatUI/Drawing/ChatInkDocument.h"

#include <algorithm>

namespace qel {

const std::array<ChatPhotoInk, 7>& ChatPhotoInk::all() {
    static const std::array<ChatPhotoInk, 7> cases{graphite, cobalt, sea, ochre, crimson, white, black};
    return cases;
}

std::optional<ChatPhotoInk> ChatPhotoInk::fromRaw(int raw) {
    // Checked before the cast, since a negative value would turn into a huge index.
    if (raw < 0 || raw >= static_cast<int>(all().size())) return std::nullopt;
    return all()[static_cast<std::size_t>(raw)];
}

QColor ChatPhotoInk::color() const {
    switch (case_) {
    case white: return QColor(255, 255, 255);
    case black: return QColor(0, 0, 0);
    // Raw values 0 to 4 index the drawing sheet's colours directly, so the order of the first five
    // inks must match that list.
    default: return ChatInkDocument::colors()[static_cast<std::size_t>(raw())];
    }
}

const std::array<ChatPhotoLabelSize, 3>& ChatPhotoLabelSize::all() {
    static const std::array<ChatPhotoLabelSize, 3> cases{small, middle, large};
    return cases;
}

std::optional<ChatPhotoLabelSize> ChatPhotoLabelSize::fromRaw(const QString& raw) {
    for (ChatPhotoLabelSize size : all())
        if (size.raw() == raw) return size;
    return std::nullopt;
}

QString ChatPhotoLabelSize::raw() const {
    switch (case_) {
    case small: return QStringLiteral("Маленькая");
    case middle: return QStringLiteral("Средняя");
    case large: return QStringLiteral("Большая");
    }
    return {};
}

double ChatPhotoLabelSize::fraction() const {
    switch (case_) {
    case small: return 0.05;
    case middle: return 0.08;
    case large: return 0.12;
    }
    return 0.08;
}

const std::array<ChatPhotoLabelBack, 2>& ChatPhotoLabelBack::all() {
    static const std::array<ChatPhotoLabelBack, 2> cases{none, plaque};
    return cases;
}

std::optional<ChatPhotoLabelBack> ChatPhotoLabelBack::fromRaw(const QString& raw) {
    for (ChatPhotoLabelBack back : all())
        if (back.raw() == raw) return back;
    return std::nullopt;
}

QString ChatPhotoLabelBack::raw() const {
    switch (case_) {
    case none: return QStringLiteral("Без фона");
    case plaque: return QStringLiteral("На плашке");
    }
    return {};
}

bool operator==(const ChatPhotoStroke& a, const ChatPhotoStroke& b) {
    // The four-iterator form also compares lengths, so a stroke that is a prefix of another is not
    // equal to it.
    return a.ink == b.ink && a.width == b.width && a.eraser == b.eraser &&
           std::equal(a.points.begin(), a.points.end(), b.points.begin(), b.points.end(), chatPhotoSamePoint);
}

bool operator==(const ChatPhotoLabel& a, const ChatPhotoLabel& b) {
    return a.id == b.id && a.text == b.text && a.ink == b.ink && a.size == b.size && a.back == b.back &&
           chatPhotoSamePoint(a.center, b.center) && a.scale == b.scale && a.angle == b.angle;
}

bool operator==(const ChatPhotoState& a, const ChatPhotoState& b) {
    // Both crops are dereferenced only after their presence is known to match.
    const bool sameCrop = a.crop.has_value() == b.crop.has_value() && (!a.crop || chatPhotoSameRect(*a.crop, *b.crop));
    return a.color == b.color && a.turn == b.turn && sameCrop && a.strokes == b.strokes && a.labels == b.labels;
}

bool ChatPhotoState::isUnedited() const { return *this == ChatPhotoState{}; }

void ChatPhotoState::rotate() { turn.quarters = (turn.quarters + 1) % 4; }

void ChatPhotoState::mirror() {
    // The outer modulo keeps 0 at 0 instead of 4. One quarter becomes three, and mirroring again
    // gives one, restoring the original turn.
    turn.quarters = (4 - turn.quarters) % 4;
    turn.mirrored = !turn.mirrored;
}

void ChatPhotoState::applyCrop(const ChatPhotoFrame& frame, QSizeF photo) {
    // Storing a full frame as no crop lets an otherwise untouched state still equal the default
    // one.
    if (chatPhotoSameRect(frame.rect, QRectF(QPointF(0, 0), frame.size))) {
        crop.reset();
    } else {
        crop = turn.source(frame.rect, photo);
    }
}

void ChatPhotoState::resetCrop() {
    crop.reset();
    turn = ChatPhotoTurn{};
}

void ChatPhotoHistory::record(ChatPhotoState next) {
    if (next == current) return;
    past.push_back(std::move(current));
    // The 101st entry pushes out the oldest.
    if (past.size() > cap) past.erase(past.begin());
    future.clear();
    current = std::move(next);
}

void ChatPhotoHistory::undo() {
    if (past.empty()) return;
    future.push_back(std::move(current));
    current = std::move(past.back());
    past.pop_back();
}

// Needs no cap check: undo and redo only move states between the two lists, so their combined size
// stays the same.
void ChatPhotoHistory::redo() {
    if (future.empty()) return;
    past.push_back(std::move(current));
    current = std::move(future.back());
    future.pop_back();
}

}  // namespace qel
