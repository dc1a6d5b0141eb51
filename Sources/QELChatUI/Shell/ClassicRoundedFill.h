#pragma once

// A colour, and a veil of another colour over it, filling the item only
// where it lies inside a rounded rectangle `shape` (in the item's own
// coordinates, so the shape may reach beyond the item): the part of a row
// clipped to a capsule or a card that the item occupies. Drawn through the
// rounded path itself, so the corners are cut in every scene graph backend
// (a clipping parent clips to its bounding box only).

#include <QColor>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

namespace qel {

class ClassicRoundedFill : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(QColor veil READ veil WRITE setVeil NOTIFY changed)
    Q_PROPERTY(QRectF shape READ shape WRITE setShape NOTIFY changed)
    Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY changed)

public:
    explicit ClassicRoundedFill(QQuickItem* parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor& value);
    QColor veil() const { return veil_; }
    void setVeil(const QColor& value);
    QRectF shape() const { return shape_; }
    void setShape(const QRectF& value);
    double radius() const noexcept { return radius_; }
    void setRadius(double value);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void changed();

private:
    QColor color_ = Qt::transparent;
    QColor veil_ = Qt::transparent;
    QRectF shape_;
    double radius_ = 0;
};

}  // namespace qel
