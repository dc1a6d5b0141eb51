#pragma once

// One of the tools' SVG icons drawn in a single colour (the icon's shape
// tinted with `color`), sharp at the window's pixel ratio.

#include <QColor>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace qel {

class ClassicToolIcon : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit ClassicToolIcon(QQuickItem* parent = nullptr);

    QUrl source() const { return source_; }
    void setSource(const QUrl& value);
    QColor color() const { return color_; }
    void setColor(const QColor& value);
    void paint(QPainter* painter) override;

Q_SIGNALS:
    void sourceChanged();
    void colorChanged();

private:
    QUrl source_;
    QColor color_ = Qt::black;
};

}  // namespace qel
