#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace qel {

// Draws an already decoded picture stretched to the item's frame (the
// screens compute the frame); nothing is decoded here. `filled` keeps the
// picture's aspect ratio instead: it covers the frame, centred, and what
// overflows is cut. With a `radius` the picture is drawn through the frame
// rounded by it (a circle at half the side), so its corners are cut in
// every scene graph backend (a clipping parent clips to its bounding box
// only).
class ChatPictureView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariant image READ imageValue WRITE setImageValue NOTIFY imageChanged)
    Q_PROPERTY(bool filled READ filled WRITE setFilled NOTIFY imageChanged)
    Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY imageChanged)
    Q_PROPERTY(int pictureWidth READ pictureWidth NOTIFY imageChanged)
    Q_PROPERTY(int pictureHeight READ pictureHeight NOTIFY imageChanged)

public:
    explicit ChatPictureView(QQuickItem* parent = nullptr);
    QImage image() const { return image_; }
    void setImage(const QImage& image);
    QVariant imageValue() const { return QVariant::fromValue(image_); }
    void setImageValue(const QVariant& value) { setImage(value.value<QImage>()); }
    int pictureWidth() const { return image_.width(); }
    int pictureHeight() const { return image_.height(); }
    bool filled() const noexcept { return filled_; }
    void setFilled(bool value);
    double radius() const noexcept { return radius_; }
    void setRadius(double value);
    void paint(QPainter* painter) override;

Q_SIGNALS:
    void imageChanged();

private:
    QImage image_;
    bool filled_ = false;
    double radius_ = 0;
};

}  // namespace qel
