#pragma once

// QR codes of the LAN contact card: the bytes encoded at correction level M
// with a four-module quiet zone, each module `scale` pixels square, black
// on white; and an item that draws such an image without smoothing.

#include <QByteArray>
#include <QImage>
#include <QQuickPaintedItem>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace qel {

namespace ClassicLanQR {
inline constexpr int quietZone = 4;
// A null image when the bytes do not fit a QR code or encoding fails.
QImage image(const QByteArray& bytes, int scale);
}  // namespace ClassicLanQR

class ClassicLanQRImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariant image READ imageValue WRITE setImageValue NOTIFY imageChanged)

public:
    explicit ClassicLanQRImage(QQuickItem* parent = nullptr);
    QImage image() const { return image_; }
    void setImage(const QImage& image);
    QVariant imageValue() const { return QVariant::fromValue(image_); }
    void setImageValue(const QVariant& image) { setImage(image.value<QImage>()); }
    void paint(QPainter* painter) override;

Q_SIGNALS:
    void imageChanged();

private:
    QImage image_;
};

}  // namespace qel
