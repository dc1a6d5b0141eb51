#pragma once

// A blurred copy of an item, drawn on the CPU so it works with every scene
// graph backend. While active it hides its source, grabs it at once and
// then twice a second (so new content shows, blurred), and paints the grab
// blurred by `radius` pixels.

#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickPaintedItem>
#include <QSharedPointer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace qel {

class ChatCaptureBlur : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(int radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)

public:
    explicit ChatCaptureBlur(QQuickItem* parent = nullptr);

    QQuickItem* source() const { return source_; }
    void setSource(QQuickItem* source);
    int radius() const { return radius_; }
    void setRadius(int radius);
    bool active() const { return active_; }
    void setActive(bool active);
    // A blurred grab is painted.
    bool ready() const { return !blurred_.isNull(); }

    void paint(QPainter* painter) override;

    // `image` blurred by about `radius` pixels (three box passes, which come
    // close to a Gaussian); the alpha channel is blurred too.
    static QImage blur(const QImage& image, int radius);

Q_SIGNALS:
    void sourceChanged();
    void radiusChanged();
    void activeChanged();
    void readyChanged();

private:
    void apply();
    void regrab();

    QPointer<QQuickItem> source_;
    int radius_ = 0;
    bool active_ = false;
    bool pending_ = false;
    qreal sourceOpacity_ = 1.0;
    QImage blurred_;
    QSharedPointer<QQuickItemGrabResult> grab_;
    QTimer refresh_;
};

}  // namespace qel
