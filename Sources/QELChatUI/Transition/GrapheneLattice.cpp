/*
 * Computes a hexagonal zig-zag edge from a page's slide offset and draws it in three ways.
 * GrapheneEdge::of() turns the offset into a strength and a tip; GrapheneLattice turns those into
 * the rim, either as a path or as a width at a given height. GraphenePaper fills the removed bumps
 * with a colour, GrapheneCutaway fills them with pieces of another item's texture, and
 * GrapheneBonds strokes the lattice over them. The three items share the same fade depth, the
 * height clamped to 1 to 75, so for equal size, strength and tip their shapes line up. Their
 * setters emit shapeChanged only on a real change, and that signal schedules the redraw.
 */
#include "QELChatUI/Transition/GrapheneLattice.h"

#include <QLinearGradient>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTextureProvider>

#include <algorithm>
#include <cmath>

namespace qel {

namespace {

constexpr double fullWidth = 17.320508;   // 2 × 5√3
// The outermost line sits here; with half of its 0.85 pen it reaches about 26.4, inside the
// 27-point strip.
constexpr double outerWidth = 25.980762;  // 3 × 5√3

double clamp(double value, double low, double high) { return std::min(std::max(value, low), high); }

QColor withOpacity(QColor colour, double opacity) {
    colour.setAlphaF(static_cast<float>(clamp(opacity, 0, 1)));
    return colour;
}

}  // namespace

GrapheneEdge GrapheneEdge::of(const QSizeF& size, double offset, bool reduced) {
    const double width = std::max(size.width(), 1.0);
    const double height = size.height();
    GrapheneEdge edge;
    // Takes the distance to the nearer end of the slide: at width 400, offsets 15 and 385 both
    // give 0.5.
    edge.strength = reduced ? 0 : clamp(std::min(width - offset, offset) / 30, 0, 1);
    const double reach = std::min(0.36 * width, 96.0);
    // The tip runs past the bottom by the fade depth, so at full reach even the lowest bump keeps
    // its full width. For 400 × 800 the reach is 96: offset 48 gives 437.5, and 96 or more gives
    // 875, where the fade at y = 800 is still 1.
    edge.tip = (clamp(height, 1, 75) + height) * std::min(offset / reach, 1.0);
    return edge;
}

// Needs a depth above 0, which the clamp to at least 1 in the callers ensures. With tip 437.5 and
// depth 75, y = 400 gives 0.5.
double GrapheneLattice::fade(double y) const { return clamp((tip - y) / depth, 0, 1); }

// Interpolates along the same corners that rim() joins, so the two must change together. At
// strength 1 and far above the tip, y = 12 lies two fifths of the way from 10 to 15 and gives
// about 3.46.
double GrapheneLattice::inset(double y) const {
    if (y >= tip) return 0;
    // The period holding y: flat for 10 points, out to the bump over 5,
    // along it for 10, back over 5; every corner cut short at the tip.
    const double g = std::floor(y / 30) * 30;
    const double y1 = std::min(g + 10, tip);
    const double y2 = std::min(g + 15, tip);
    const double y3 = std::min(g + 25, tip);
    const double y4 = std::min(g + 30, tip);
    const double x2 = halfWidth * strength * fade(y2);
    const double x3 = halfWidth * strength * fade(y3);
    const auto along = [y](double fromY, double fromX, double toY, double toX) {
        // A segment squeezed to no length by the tip returns its end value instead of dividing by
        // zero.
        return toY > fromY ? fromX + (toX - fromX) * (y - fromY) / (toY - fromY) : toX;
    };
    if (y < y1) return 0;
    if (y < y2) return along(y1, 0, y2, x2);
    if (y < y3) return along(y2, x2, y3, x3);
    if (y < y4) return along(y3, x3, y4, 0);
    return 0;
}

QPainterPath GrapheneLattice::rim(double height) const {
    // Starts one period above the top, so the rim enters the visible area as a continuing line
    // rather than at a line end.
    QPainterPath path(QPointF(0, -30));
    const double end = std::min(tip, height);
    for (double g = -30; g < end; g += 30) {
        const double y1 = std::min(g + 10, tip);
        const double y2 = std::min(g + 15, tip);
        const double y3 = std::min(g + 25, tip);
        const double y4 = std::min(g + 30, tip);
        path.lineTo(0, y1);
        path.lineTo(halfWidth * strength * fade(y2), y2);
        path.lineTo(halfWidth * strength * fade(y3), y3);
        path.lineTo(0, y4);
    }
    return path;
}

// Expects a rectangle whose left edge is x = 0 and whose top is y = 0, because the rim is built
// from that origin.
QPainterPath GrapheneLattice::paper(const QRectF& rect, double strength, double tip) {
    if (strength <= 0) {
        QPainterPath plain;
        plain.addRect(rect);
        return plain;
    }
    const GrapheneLattice lattice{strength, tip, clamp(rect.height(), 1, 75)};
    QPainterPath path = lattice.rim(rect.height());
    path.lineTo(0, rect.bottom());
    path.lineTo(rect.right(), rect.bottom());
    path.lineTo(rect.right(), rect.top());
    path.closeSubpath();
    return path;
}

GraphenePaper::GraphenePaper(QQuickItem* parent) : QQuickPaintedItem(parent) {
    QObject::connect(this, &GraphenePaper::shapeChanged, this, [this] { update(); });
}

void GraphenePaper::setStrength(double value) {
    if (value == strength_) return;
    strength_ = value;
    Q_EMIT shapeChanged();
}

void GraphenePaper::setTip(double value) {
    if (value == tip_) return;
    tip_ = value;
    Q_EMIT shapeChanged();
}

void GraphenePaper::setColor(const QColor& value) {
    if (value == color_) return;
    color_ = value;
    Q_EMIT shapeChanged();
}

void GraphenePaper::paint(QPainter* painter) {
    if (strength_ <= 0) return;
    const QRectF area(0, 0, width(), height());
    QPainterPath whole;
    whole.addRect(area);
    painter->setRenderHint(QPainter::Antialiasing, true);
    // Subtracting from the item's own rectangle also drops the parts of the rim that run above the
    // top or below the bottom.
    painter->fillPath(whole.subtracted(GrapheneLattice::paper(area, strength_, tip_)), color_);
}

GrapheneCutaway::GrapheneCutaway(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
    QObject::connect(this, &GrapheneCutaway::shapeChanged, this, [this] { update(); });
}

void GrapheneCutaway::setSource(QQuickItem* value) {
    if (value == source_) return;
    source_ = value;
    Q_EMIT shapeChanged();
}

void GrapheneCutaway::setOrigin(QPointF value) {
    if (value == origin_) return;
    origin_ = value;
    Q_EMIT shapeChanged();
}

void GrapheneCutaway::setStrength(double value) {
    if (value == strength_) return;
    strength_ = value;
    Q_EMIT shapeChanged();
}

void GrapheneCutaway::setTip(double value) {
    if (value == tip_) return;
    tip_ = value;
    Q_EMIT shapeChanged();
}

void GrapheneCutaway::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // The rows depend on the height and are capped by the width; a mere move leaves them as they
    // are.
    if (newGeometry.size() != oldGeometry.size()) update();
}

std::vector<QRectF> GrapheneCutaway::rows(const QSizeF& size, double strength, double tip) {
    std::vector<QRectF> out;
    if (strength <= 0) return out;
    const GrapheneLattice lattice{strength, tip, clamp(size.height(), 1, 75)};
    const double end = std::min(tip, size.height());
    for (double y = 0; y < end; y += 1) {
        // Read at the row's middle, as its pixels are.
        const double width = std::min(lattice.inset(y + 0.5), size.width());
        if (width < 0.05) continue;
        // The last row is cut to the height that remains: a height of 100.5 ends in a row 0.5
        // high.
        out.emplace_back(0, y, width, std::min(1.0, size.height() - y));
    }
    return out;
}

// Keeps one image node per row under a plain root and reuses them from frame to frame. Qt Quick
// calls this during the sync of the scene graph, the time when the texture provider may be used.
QSGNode* GrapheneCutaway::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    QSGTextureProvider* provider = source_ && source_->isTextureProvider() ? source_->textureProvider() : nullptr;
    if (provider != nullptr && provider != provider_) {
        // The source's picture may come after this item is drawn, and is
        // replaced when the source changes size: draw again then.
        QObject::disconnect(providerLink_);
        provider_ = provider;
        // Queued, because the texture may change on the render thread while update() belongs to
        // the item's thread.
        providerLink_ = QObject::connect(provider, &QSGTextureProvider::textureChanged, this,
                                         [this] { update(); }, Qt::QueuedConnection);
    }
    QSGTexture* texture = provider != nullptr ? provider->texture() : nullptr;
    const std::vector<QRectF> bands = rows(size(), strength_, tip_);
    // A texture implies a live source_, so its size can be read here; the size tests keep the
    // divisions below from dividing by zero. The old node must be deleted by hand when none is
    // returned.
    if (texture == nullptr || bands.empty() || window() == nullptr || source_->width() <= 0 || source_->height() <= 0) {
        delete old;
        return nullptr;
    }
    // The source's texture covers the source item: points to its pixels.
    const QSize pixels = texture->textureSize();
    // A source 400 points wide with an 800-pixel texture gives 2, so a band 4.33 wide reads 8.66
    // pixels.
    const double sx = pixels.width() / source_->width();
    const double sy = pixels.height() / source_->height();
    QSGNode* root = old != nullptr ? old : new QSGNode;
    QSGNode* next = root->firstChild();
    for (const QRectF& band : bands) {
        // The cast holds because every child of root is an image node made in this loop.
        auto* node = static_cast<QSGImageNode*>(next);
        const bool made = node == nullptr;
        if (made) {
            node = window()->createImageNode();
            // The texture belongs to the source's provider, and many nodes share it; an owning
            // node would delete it.
            node->setOwnsTexture(false);
        } else {
            next = next->nextSibling();
        }
        // Set on reused nodes as well, since the provider may have handed out a different texture.
        node->setTexture(texture);
        node->setRect(band);
        const QRectF from = band.translated(origin_);
        node->setSourceRect(QRectF(from.x() * sx, from.y() * sy, from.width() * sx, from.height() * sy));
        // Added once it is whole: the renderer reads a node as it joins.
        if (made) root->appendChildNode(node);
    }
    // Fewer rows than last time leave nodes over. The sibling is read before the delete, which
    // would take the link with it.
    while (next != nullptr) {
        QSGNode* after = next->nextSibling();
        root->removeChildNode(next);
        delete next;
        next = after;
    }
    return root;
}

GrapheneBonds::GrapheneBonds(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    QObject::connect(this, &GrapheneBonds::shapeChanged, this, [this] { update(); });
}

void GrapheneBonds::setStrength(double value) {
    if (value == strength_) return;
    strength_ = value;
    Q_EMIT shapeChanged();
}

void GrapheneBonds::setTip(double value) {
    if (value == tip_) return;
    tip_ = value;
    Q_EMIT shapeChanged();
}

void GrapheneBonds::setNight(bool value) {
    if (value == night_) return;
    night_ = value;
    Q_EMIT shapeChanged();
}

QColor GrapheneBonds::bond(bool night) { return night ? QColor(124, 219, 223) : QColor(37, 109, 119); }

// Opposite in tone to the bond colour, so each atom reads as a filled dot with a contrasting ring.
QColor GrapheneBonds::atom(bool night) { return night ? QColor(24, 44, 55) : QColor(243, 251, 252); }

void GrapheneBonds::paint(QPainter* painter) {
    if (strength_ <= 0) return;
    const double h = height();
    const double depth = clamp(h, 1, 75);
    const double limit = std::min(tip_, h);
    // Strength is 1 here because the painter's horizontal scale applies it; passing strength_ as
    // well would narrow the rim twice.
    const GrapheneLattice lattice{1, tip_, depth};
    const auto k = [&](double y) { return lattice.fade(y); };
    const QColor bondColour = bond(night_);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->scale(strength_, 1);

    QPen pen(withOpacity(bondColour, strength_ * 179 / 255), 1.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(lattice.rim(limit));

    QPainterPath outer;
    QPainterPath cross;
    // Each period adds the right side of a second hexagon column and the two bonds joining it to
    // the rim's bump. Scaling each x by the fade at its own y draws the columns together towards
    // the tip.
    for (double g = -30; g < limit; g += 30) {
        outer.moveTo(fullWidth * k(g), g);
        outer.lineTo(fullWidth * k(g + 10), g + 10);
        outer.lineTo(outerWidth * k(g + 15), g + 15);
        outer.lineTo(outerWidth * k(g + 25), g + 25);
        outer.lineTo(fullWidth * k(g + 30), g + 30);
        cross.moveTo(GrapheneLattice::halfWidth * k(g + 15), g + 15);
        cross.lineTo(fullWidth * k(g + 10), g + 10);
        cross.moveTo(GrapheneLattice::halfWidth * k(g + 25), g + 25);
        cross.lineTo(fullWidth * k(g + 30), g + 30);
    }
    pen.setWidthF(0.85);
    pen.setColor(withOpacity(bondColour, strength_ * 43 / 255));
    painter->setPen(pen);
    painter->drawPath(outer);
    pen.setColor(withOpacity(bondColour, strength_ * 94 / 255));
    painter->setPen(pen);
    painter->drawPath(cross);

    if (limit > -15) {
        QPainterPath atoms;
        // Atoms sit on the two outer corners of each bump, at 15 and 25 within a period, starting
        // with the one above the top. Their radius shrinks from 1.6 with the fade, and at the tip
        // they are left out.
        for (double y = -15; y < limit; y += 30) {
            for (const double at : {y, y + 10}) {
                const double x = GrapheneLattice::halfWidth * k(at);
                const double r = 1.6 * std::min(x / GrapheneLattice::halfWidth, 1.0);
                if (r > 0) atoms.addEllipse(QPointF(x, at), r, r);
            }
        }
        painter->setPen(QPen(withOpacity(bondColour, strength_ * 222 / 255), 1, Qt::SolidLine, Qt::FlatCap,
                             Qt::MiterJoin));
        painter->setBrush(withOpacity(atom(night_), strength_ * 222 / 255));
        painter->drawPath(atoms);
    }
    // Undoes the horizontal scale, so the fade below covers the item's full width.
    painter->restore();

    // The strip fades out towards the tip.
    QLinearGradient fadeOut(QPointF(0, tip_ - depth), QPointF(0, tip_));
    fadeOut.setColorAt(0, Qt::white);
    fadeOut.setColorAt(1, Qt::transparent);
    // Multiplies what is already painted by the gradient's alpha, so it has to come last; only the
    // alpha of the two colours counts. With tip 437.5 and depth 75 the strip is whole down to
    // 362.5 and gone at 437.5.
    painter->setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter->fillRect(QRectF(0, 0, width(), h), fadeOut);
}

}  // namespace qel
