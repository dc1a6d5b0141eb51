/*
 * Turns a stroke's points into painter paths once, in the constructor, so that draw only has to
 * replay them. Points become samples, are optionally smoothed, and are then split into runs of
 * equal width, because a QPen has one width for a whole path.
 */
#include "QELChatUI/Canvas/SharedInkShape.h"

#include <QPainter>
#include <QPen>

namespace qel {

namespace {

std::vector<SharedInkShape::Sample> cut(const std::vector<SharedInkShape::Sample>& in) {
    std::vector<SharedInkShape::Sample> out;
    // n samples give 2 + 2(n - 1) = 2n, so two passes turn 3 into 12. The input must not be empty;
    // smoothed sees to that.
    out.reserve(in.size() * 2);
    out.push_back(in.front());
    for (std::size_t i = 0; i + 1 < in.size(); ++i) {
        const auto& a = in[i];
        const auto& b = in[i + 1];
        out.push_back({a.x + (b.x - a.x) * 0.25, a.y + (b.y - a.y) * 0.25, a.w + (b.w - a.w) * 0.25});
        out.push_back({a.x + (b.x - a.x) * 0.75, a.y + (b.y - a.y) * 0.75, a.w + (b.w - a.w) * 0.75});
    }
    out.push_back(in.back());
    return out;
}

}  // namespace

std::vector<SharedInkShape::Sample> SharedInkShape::smoothed(std::vector<Sample> samples) {
    if (samples.size() <= 2) return samples;
    return cut(cut(samples));
}

SharedInkShape::SharedInkShape(const std::vector<ClassicCanvasPoint>& points, std::uint32_t c, bool eraser,
                               bool smooth) {
    color = eraser ? QColor(255, 255, 255) : QColor::fromRgb((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
    std::vector<Sample> samples;
    samples.reserve(points.size());
    for (const auto& p : points) {
        samples.push_back({static_cast<double>(p.x), static_cast<double>(p.y), static_cast<double>(p.width)});
    }
    if (smooth) samples = smoothed(std::move(samples));
    // Without points only the color is set, and draw paints nothing.
    if (samples.empty()) return;
    const Sample& first = samples.front();
    dot.addEllipse(QPointF(first.x, first.y), first.w / 8, first.w / 8);
    dot.setFillRule(Qt::WindingFill);

    QPainterPath run;
    double runWidth = -1;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const Sample& a = samples[i - 1];
        const Sample& b = samples[i];
        const double width = (a.w + b.w) / 8;
        // A new run starts at a, the point where the last one ended, so the line has no gap.
        // Sample widths 8, 8, 16 give pair widths 2 and 3, hence two runs meeting at the second
        // sample. Runs of width 0 are not stored; Qt would draw them as a one-pixel cosmetic line.
        if (width != runWidth) {
            if (runWidth > 0) segments.push_back({run, runWidth});
            run = QPainterPath();
            run.moveTo(a.x, a.y);
            runWidth = width;
        }
        run.lineTo(b.x, b.y);
    }
    if (runWidth > 0) segments.push_back({run, runWidth});
}

void SharedInkShape::draw(QPainter& painter) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(dot);
    // drawPath also fills with the current brush, which would turn a curved run into a solid
    // patch.
    painter.setBrush(Qt::NoBrush);
    for (const Segment& segment : segments) {
        QPen pen(color, segment.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.drawPath(segment.path);
    }
    painter.restore();
}

}  // namespace qel
