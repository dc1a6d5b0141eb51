/*
 * Keeps a drawing as a list of strokes and paints it to the screen or into an image. A stroke is
 * built in current_ by begin and append, then end moves it to strokes_, from where undo and redo
 * pass it to and from undone_. pointCount_ covers only the strokes in strokes_, so each move
 * between the lists adjusts it. Every change to the strokes goes through raise, whose signal also
 * announces hasStrokes and canRedo.
 */
#include "QELChatUI/Drawing/ChatInkDocument.h"

#include "QELChatUI/Attachments/ChatMediaError.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace qel {

const std::array<QColor, 5>& ChatInkDocument::colors() {
    static const std::array<QColor, 5> table{QColor(36, 48, 67), QColor(40, 94, 202), QColor(0, 124, 112),
                                             QColor(188, 82, 28), QColor(183, 53, 112)};
    return table;
}

const std::array<qreal, 3>& ChatInkDocument::widths() {
    static const std::array<qreal, 3> table{7, 16, 34};
    return table;
}

ChatInkDocument::ChatInkDocument(std::optional<QImage> base, QObject* parent) : QObject(parent) {
    // A null picture counts as none, which keeps draw from dividing by a zero width or height.
    if (base && !base->isNull()) base_ = std::move(base);
}

void ChatInkDocument::raise() {
    ++revision_;
    Q_EMIT revisionChanged();
}

void ChatInkDocument::setFull(bool full) {
    if (full_ == full) return;
    full_ = full;
    Q_EMIT fullChanged();
}

void ChatInkDocument::setColor(int index) {
    // begin uses the index unchecked, so only values inside the table may be stored. A stroke
    // copies its ink, so a change affects the next stroke only.
    if (index < 0 || index >= static_cast<int>(colors().size()) || index == color_) return;
    color_ = index;
    Q_EMIT penChanged();
}

void ChatInkDocument::setWidth(int index) {
    if (index < 0 || index >= static_cast<int>(widths().size()) || index == width_) return;
    width_ = index;
    Q_EMIT penChanged();
}

void ChatInkDocument::begin(QPointF p) {
    // Tested before anything starts: with 80,000 points in finished strokes there is no room for
    // even a first sample.
    if (strokes_.size() >= strokeLimit || pointCount_ > pointLimit - 1) {
        setFull(true);
        return;
    }
    if (current_) return;
    auto path = std::make_shared<QPainterPath>();
    path->moveTo(p);
    current_ = ChatInkStroke{colors()[static_cast<std::size_t>(color_)], widths()[static_cast<std::size_t>(width_)],
                             p, p, 1, std::move(path)};
    raise();
}

void ChatInkDocument::append(QPointF p) {
    if (!current_) return;
    // Samples of the current stroke are added here because pointCount_ does not include them until
    // end. Past the budget the stroke stops growing but stays current.
    if (pointCount_ + current_->samples >= pointLimit) return;
    const QPointF last = current_->end;
    if (std::abs(p.x() - last.x()) < 1 && std::abs(p.y() - last.y()) < 1) return;
    // The last sample is the control point and the midpoint is the curve's end, so neighbouring
    // curves join smoothly. Samples at x = 0, 10 and 20 give curves ending at 5 and 15.
    current_->path->quadTo(last, (last + p) / 2);
    current_->end = p;
    ++current_->samples;
    raise();
}

void ChatInkDocument::end() {
    if (!current_) return;
    ChatInkStroke stroke = std::move(*current_);
    current_.reset();
    // The curves stop at a midpoint, so a line covers the rest, from 15 to 20 in that example. A
    // single sample stays a dot.
    if (stroke.samples >= 2) stroke.path->lineTo(stroke.end);
    pointCount_ += stroke.samples;
    strokes_.push_back(std::move(stroke));
    undone_.clear();
    raise();
}

void ChatInkDocument::discard() {
    // Nothing is taken from pointCount_, which never included this stroke, and undone strokes can
    // still be redone.
    if (!current_) return;
    current_.reset();
    raise();
}

void ChatInkDocument::undo() {
    if (strokes_.empty()) return;
    ChatInkStroke stroke = std::move(strokes_.back());
    strokes_.pop_back();
    pointCount_ -= stroke.samples;
    undone_.push_back(std::move(stroke));
    // Removing a stroke frees room, so drawing may resume.
    setFull(false);
    raise();
}

void ChatInkDocument::redo() {
    if (undone_.empty()) return;
    ChatInkStroke stroke = std::move(undone_.back());
    undone_.pop_back();
    pointCount_ += stroke.samples;
    strokes_.push_back(std::move(stroke));
    raise();
}

namespace {

void paintStroke(QPainter& painter, const ChatInkStroke& stroke) {
    // A path with one sample has only a starting point and would draw no line, so a filled circle
    // of the pen's width stands for it.
    if (stroke.samples == 1) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(stroke.ink);
        const qreal radius = stroke.width / 2;
        painter.drawEllipse(stroke.start, radius, radius);
        return;
    }
    QPen pen(stroke.ink, stroke.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(*stroke.path);
}

}  // namespace

void ChatInkDocument::draw(QPainter& painter) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillRect(QRectF(0, 0, sheetWidth, sheetHeight), Qt::white);
    if (base_) {
        const qreal w = base_->width();
        const qreal h = base_->height();
        // The smaller ratio fits the whole picture: 4000 × 2000 gives min(0.4, 0.6) = 0.4, so it
        // is drawn 1600 × 800 with 200 units of white above and below.
        const qreal s = std::min(sheetWidth / w, sheetHeight / h);
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(QRectF((sheetWidth - s * w) / 2, (sheetHeight - s * h) / 2, s * w, s * h), *base_);
        painter.restore();
    }
    for (const ChatInkStroke& stroke : strokes_) paintStroke(painter, stroke);
    if (current_) paintStroke(painter, *current_);
    painter.restore();
}

QImage ChatInkDocument::raster() const {
    QImage image(sheetWidth, sheetHeight, QImage::Format_RGB32);
    if (image.isNull()) throw ChatMediaError(ChatMediaError::Code::invalidImage);
    QPainter painter;
    if (!painter.begin(&image)) throw ChatMediaError(ChatMediaError::Code::invalidImage);
    // A new QImage has undefined pixels; the white fill at the start of draw covers them all.
    draw(painter);
    painter.end();
    return image;
}

}  // namespace qel
