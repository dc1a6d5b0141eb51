#pragma once

#include "QELClassicMessaging/Canvas/CanvasBoard.h"

#include <QColor>
#include <QPainterPath>

#include <cstdint>
#include <utility>
#include <vector>

class QPainter;

namespace qel {

// One stroke of the shared canvas as it is painted, in canvas units: the
// dot at its first sample and runs of the polyline that share one line
// width. A point's width is in quarter units, so a run between samples of
// widths a and b is (a + b) / 8 units wide and the dot's diameter is w / 4.
// An eraser stroke paints in the paper's white.
struct SharedInkShape {
    struct Sample {
        double x = 0;
        double y = 0;
        double w = 0;
        friend bool operator==(const Sample&, const Sample&) = default;
    };
    struct Segment {
        QPainterPath path;
        double width = 0;
    };

    SharedInkShape() = default;
    SharedInkShape(const std::vector<ClassicCanvasPoint>& points, std::uint32_t color, bool eraser, bool smooth);

    // Two passes of corner cutting: each sample pair a, b gives the samples
    // a quarter and three quarters of the way, between the first and the
    // last sample kept as they are. Lists of two samples or fewer stay.
    static std::vector<Sample> smoothed(std::vector<Sample> samples);

    // Fills the dot, then strokes each run with round caps and joins.
    void draw(QPainter& painter) const;

    QColor color;
    QPainterPath dot;
    std::vector<Segment> segments;
};

}  // namespace qel
