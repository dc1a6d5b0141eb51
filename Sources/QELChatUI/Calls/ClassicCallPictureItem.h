#pragma once

// Draws one call picture fitted into the item keeping its aspect ratio:
// mirrored when asked, turned a quarter turn clockwise when asked (so that
// a landscape picture fills a portrait area), and scaled about the centre
// and shifted by the given points (the shared-screen viewer's zoom). The
// turn is a share of the quarter turn, 0 to 1, so that it can move: part
// way, the picture is turned by that share of 90° and fitted into an area
// that is that far from the item's own size towards the item turned.
// With a `radius` the picture is drawn through the item's frame rounded by
// it, so its corners are cut in every scene graph backend (a clipping
// parent clips to its bounding box only).

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace qel {

class ClassicCallPictureItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY imageChanged)
    Q_PROPERTY(bool mirrored READ mirrored WRITE setMirrored NOTIFY imageChanged)
    Q_PROPERTY(double turn READ turn WRITE setTurn NOTIFY imageChanged)
    Q_PROPERTY(double magnification READ magnification WRITE setMagnification NOTIFY imageChanged)
    Q_PROPERTY(double shiftX READ shiftX WRITE setShiftX NOTIFY imageChanged)
    Q_PROPERTY(double shiftY READ shiftY WRITE setShiftY NOTIFY imageChanged)
    Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY imageChanged)

public:
    explicit ClassicCallPictureItem(QQuickItem* parent = nullptr);

    QImage image() const { return image_; }
    void setImage(const QImage& image);
    bool mirrored() const noexcept { return mirrored_; }
    void setMirrored(bool value);
    double turn() const noexcept { return turn_; }
    void setTurn(double value);
    double magnification() const noexcept { return magnification_; }
    void setMagnification(double value);
    double shiftX() const noexcept { return shiftX_; }
    void setShiftX(double value);
    double shiftY() const noexcept { return shiftY_; }
    void setShiftY(double value);
    double radius() const noexcept { return radius_; }
    void setRadius(double value);

    // Where the picture lands in an area of `width` × `height` before the
    // turn, scale and shift: fitted, centred.
    static QRectF fitted(QSizeF picture, QSizeF area);
    // The area the picture is fitted into at `turn` (0…1) of the quarter
    // turn in an item of `size`.
    static QSizeF turnedArea(QSizeF size, double turn);
    void paint(QPainter* painter) override;

Q_SIGNALS:
    void imageChanged();

private:
    QImage image_;
    bool mirrored_ = false;
    double turn_ = 0;
    double magnification_ = 1;
    double shiftX_ = 0;
    double shiftY_ = 0;
    double radius_ = 0;
};

}  // namespace qel
