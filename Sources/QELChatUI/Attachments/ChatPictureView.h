#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace qel {

// Draws an already decoded picture stretched to the item's frame (the
// screens compute the frame); nothing is decoded here.
class ChatPictureView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariant image READ imageValue WRITE setImageValue NOTIFY imageChanged)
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
    void paint(QPainter* painter) override;

Q_SIGNALS:
    void imageChanged();

private:
    QImage image_;
};

}  // namespace qel
