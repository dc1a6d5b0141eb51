#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPainterPath>
#include <QPointF>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace qel {

// One freehand stroke. `path` grows by one curve per accepted sample and is
// shared by copies of the stroke.
struct ChatInkStroke {
    QColor ink;
    qreal width = 0;
    QPointF start;
    QPointF end;     // the last accepted sample
    int samples = 1;
    std::shared_ptr<QPainterPath> path;
};

// A drawing of freehand strokes on a fixed 1600 × 1200 sheet, over an
// optional picture, with undo and redo and hard limits on strokes and
// points. Coordinates are sheet units, origin top left, y down; the export
// has one pixel per unit. Main thread only; nothing is stored.
class ChatInkDocument : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the screen that draws")
    Q_PROPERTY(int revision READ revisionValue NOTIFY revisionChanged)
    Q_PROPERTY(bool full READ full NOTIFY fullChanged)
    Q_PROPERTY(bool hasStrokes READ hasStrokes NOTIFY revisionChanged)
    Q_PROPERTY(bool canRedo READ canRedo NOTIFY revisionChanged)
    Q_PROPERTY(int color READ color WRITE setColor NOTIFY penChanged)
    Q_PROPERTY(int width READ width WRITE setWidth NOTIFY penChanged)

public:
    static constexpr int sheetWidth = 1600;
    static constexpr int sheetHeight = 1200;
    static constexpr std::size_t strokeLimit = 700;
    static constexpr std::int64_t pointLimit = 80'000;

    // The pen tables, shared by every ink view.
    static const std::array<QColor, 5>& colors();
    static const std::array<qreal, 3>& widths();
    static QSizeF size() { return QSizeF(sheetWidth, sheetHeight); }

    explicit ChatInkDocument(std::optional<QImage> base = std::nullopt, QObject* parent = nullptr);

    // Starts a stroke at `p`, or sets `full` when the limits are reached.
    // Nothing happens while a stroke is current.
    void begin(QPointF p);
    // Adds a sample to the current stroke when the point budget allows and
    // it lies at least one unit from the last sample on some axis.
    void append(QPointF p);
    // Finishes the current stroke; a new stroke drops everything undone.
    void end();
    // Drops the current stroke without finishing it (a cancelled touch,
    // a zoom beginning).
    void discard();
    Q_INVOKABLE void undo();
    Q_INVOKABLE void redo();

    // Paints the whole sheet: white, the picture fitted and centred, the
    // finished strokes and the current one. `painter` maps sheet units.
    void draw(QPainter& painter) const;
    // The sheet as a new 1600 × 1200 opaque picture; ChatMediaError
    // invalidImage when it cannot be made.
    QImage raster() const;

    const std::optional<QImage>& base() const noexcept { return base_; }
    const std::vector<ChatInkStroke>& strokes() const noexcept { return strokes_; }
    const std::vector<ChatInkStroke>& undone() const noexcept { return undone_; }
    const std::optional<ChatInkStroke>& current() const noexcept { return current_; }
    std::int64_t pointCount() const noexcept { return pointCount_; }
    std::uint64_t revision() const noexcept { return revision_; }
    bool full() const noexcept { return full_; }
    bool hasStrokes() const noexcept { return !strokes_.empty(); }
    bool canRedo() const noexcept { return !undone_.empty(); }
    int color() const noexcept { return color_; }
    int width() const noexcept { return width_; }
    // Out-of-range indices are ignored.
    void setColor(int index);
    void setWidth(int index);

Q_SIGNALS:
    void revisionChanged();
    void fullChanged();
    void penChanged();

private:
    int revisionValue() const noexcept { return static_cast<int>(revision_ & 0x7fffffff); }
    void raise();
    void setFull(bool full);

    std::optional<QImage> base_;
    std::vector<ChatInkStroke> strokes_;
    std::vector<ChatInkStroke> undone_;
    std::optional<ChatInkStroke> current_;
    std::int64_t pointCount_ = 0;
    int color_ = 0;
    int width_ = 1;
    std::uint64_t revision_ = 0;
    bool full_ = false;
};

}  // namespace qel
