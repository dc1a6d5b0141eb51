#pragma once

// Draws one call picture fitted into the item keeping its aspect ratio:
// mirrored when asked, turned a quarter turn clockwise when asked (so that
// a landscape picture fills a portrait area), and scaled about the centre
// and shifted by the given points (the shared-screen viewer's zoom).

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace qel {

class ClassicCallPictureItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY imageChanged)
    Q_PROPERTY(bool mirrored READ mirrored WRITE setMirrored NOTIFY imageChanged)
    Q_PROPERTY(bool turned READ turned WRITE setTurned NOTIFY imageChanged)
    Q_PROPERTY(double magnification READ magnification WRITE setMagnification NOTIFY imageChanged)
    Q_PROPERTY(double shiftX READ shiftX WRITE setShiftX NOTIFY imageChanged)
    Q_PROPERTY(double shiftY READ shiftY WRITE setShiftY NOTIFY imageChanged)

public:
    explicit ClassicCallPictureItem(QQuickItem* parent = nullptr);

    QImage image() const { return image_; }
    void setImage(const QImage& image);
    bool mirrored() const noexcept { return mirrored_; }
    void setMirrored(bool value);
    bool turned() const noexcept { return turned_; }
    void setTurned(bool value);
    double magnification() const noexcept { return magnification_; }
    void setMagnification(double value);
    double shiftX() const noexcept { return shiftX_; }
    void setShiftX(double value);
    double shiftY() const noexcept { return shiftY_; }
    void setShiftY(double value);

    // Where the picture lands in an area of `width` × `height` before the
    // turn, scale and shift: fitted, centred.
    static QRectF fitted(QSizeF picture, QSizeF area);
    void paint(QPainter* painter) override;

Q_SIGNALS:
    void imageChanged();

private:
    QImage image_;
    bool mirrored_ = false;
    bool turned_ = false;
    double magnification_ = 1;
    double shiftX_ = 0;
    double shiftY_ = 0;
};

}  // namespace qel
