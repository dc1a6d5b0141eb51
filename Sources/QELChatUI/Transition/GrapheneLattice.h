#pragma once

// The lattice edge of a page being swiped away: the page loses a column of
// hexagon bumps along its leading edge from the top down to a tip, and a
// strip of carbon bonds is drawn over that edge. Both grow over the first
// 30 points of the slide and fade over the last 30.

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QSGTextureProvider>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace qel {

// How far the edge has grown for a page `offset` points along an area of
// `size`: strength 0…1 (0 with reduce motion) and the tip's distance from
// the top.
struct GrapheneEdge {
    double strength = 0;
    double tip = 0;
    static GrapheneEdge of(const QSizeF& size, double offset, bool reduced);
};

// The zig-zag rim: a column of hexagons of side 10 (30 points a period)
// whose bumps flatten towards the tip over `depth` points.
struct GrapheneLattice {
    static constexpr double halfWidth = 8.660254;  // 5√3

    double strength = 0;
    double tip = 0;
    double depth = 1;

    // 1 far above the tip, falling to 0 at the tip.
    double fade(double y) const;
    // How far the rim lies right of the leading edge at `y`: the width the
    // paper loses there (0 between the bumps and from the tip down).
    double inset(double y) const;
    QPainterPath rim(double height) const;
    // The page's clip: the area right of the rim; the plain rectangle
    // without strength.
    static QPainterPath paper(const QRectF& rect, double strength, double tip);
};

// What the page's clip takes away, drawn over the page's leading edge in
// `color`, the tone of the home layer beneath (the scene graph of every
// backend draws it; none needs a shader).
class GraphenePaper : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double strength READ strength WRITE setStrength NOTIFY shapeChanged)
    Q_PROPERTY(double tip READ tip WRITE setTip NOTIFY shapeChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY shapeChanged)

public:
    explicit GraphenePaper(QQuickItem* parent = nullptr);
    double strength() const noexcept { return strength_; }
    double tip() const noexcept { return tip_; }
    QColor color() const { return color_; }
    void setStrength(double value);
    void setTip(double value);
    void setColor(const QColor& value);
    void paint(QPainter* painter) override;

Q_SIGNALS:
    void shapeChanged();

private:
    double strength_ = 0;
    double tip_ = 0;
    QColor color_;
};

// What the page's clip takes away, showing the layer beneath: the part of
// `source` (a texture provider, such as an item with its layer on) under
// each bump, `origin` being where this item's top left lies in `source`.
// It draws only image rectangles of that picture, one per row of the bumps,
// which every backend of the scene graph draws without a shader.
class GrapheneCutaway : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* source READ source WRITE setSource NOTIFY shapeChanged)
    Q_PROPERTY(QPointF origin READ origin WRITE setOrigin NOTIFY shapeChanged)
    Q_PROPERTY(double strength READ strength WRITE setStrength NOTIFY shapeChanged)
    Q_PROPERTY(double tip READ tip WRITE setTip NOTIFY shapeChanged)

public:
    explicit GrapheneCutaway(QQuickItem* parent = nullptr);
    QQuickItem* source() const { return source_; }
    QPointF origin() const { return origin_; }
    double strength() const noexcept { return strength_; }
    double tip() const noexcept { return tip_; }
    void setSource(QQuickItem* value);
    void setOrigin(QPointF value);
    void setStrength(double value);
    void setTip(double value);

    // The rows taken away, in this item's coordinates: one rectangle a
    // point high per row of a bump, as wide as the bump there.
    static std::vector<QRectF> rows(const QSizeF& size, double strength, double tip);

Q_SIGNALS:
    void shapeChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    QPointer<QQuickItem> source_;
    // The source's texture provider, followed for a new picture; touched
    // only while the scene graph syncs.
    QPointer<QSGTextureProvider> provider_;
    QMetaObject::Connection providerLink_;
    QPointF origin_;
    double strength_ = 0;
    double tip_ = 0;
};

// The 27-point strip of bonds over the page's leading edge.
class GrapheneBonds : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double strength READ strength WRITE setStrength NOTIFY shapeChanged)
    Q_PROPERTY(double tip READ tip WRITE setTip NOTIFY shapeChanged)
    Q_PROPERTY(bool night READ night WRITE setNight NOTIFY shapeChanged)

public:
    static constexpr double stripWidth = 27;

    explicit GrapheneBonds(QQuickItem* parent = nullptr);
    double strength() const noexcept { return strength_; }
    double tip() const noexcept { return tip_; }
    bool night() const noexcept { return night_; }
    void setStrength(double value);
    void setTip(double value);
    void setNight(bool value);
    void paint(QPainter* painter) override;

    static QColor bond(bool night);
    static QColor atom(bool night);

Q_SIGNALS:
    void shapeChanged();

private:
    double strength_ = 0;
    double tip_ = 0;
    bool night_ = false;
};

}  // namespace qel
