#pragma once

#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace qel {

// The zoom over the sheet as numbers: the sheet fitted into the view, zoom
// kept between the fitted scale and four times it, and a sheet smaller
// than the view kept in its middle. `offset` is where the sheet's top left
// sits in the view.
struct ChatInkZoom {
    QSizeF sheet{1600, 1200};
    QSizeF bounds;
    qreal minimum = 1;
    qreal maximum = 4;
    qreal scale = 1;
    QPointF offset;

    // Fits the sheet to `view`; nothing while the view has no area.
    bool refit(QSizeF view);
    // Zooms by `factor` about `anchor` (view coordinates), within the limits.
    void zoom(qreal factor, QPointF anchor);
    void pan(QPointF delta);
    // Where a view point lies on the sheet.
    QPointF toSheet(QPointF viewPoint) const { return (viewPoint - offset) / scale; }

private:
    void place();
};

// Hosts an ink paper item (`paper`, in sheet units) and zooms and scrolls
// it with two fingers; one finger stays with the paper. The sheet is
// fitted again whenever the view's size changes and whenever `fit` takes a
// new value.
class ChatInkViewport : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* paper READ paper WRITE setPaper NOTIFY paperChanged)
    Q_PROPERTY(int fit READ fit WRITE setFit NOTIFY fitChanged)
    Q_PROPERTY(qreal zoomScale READ zoomScale NOTIFY zoomed)

public:
    explicit ChatInkViewport(QQuickItem* parent = nullptr);

    QQuickItem* paper() const { return paper_; }
    void setPaper(QQuickItem* paper);
    int fit() const noexcept { return fitToken_; }
    void setFit(int fit);
    qreal zoomScale() const noexcept { return zoom_.scale; }
    const ChatInkZoom& zoom() const noexcept { return zoom_; }

Q_SIGNALS:
    void paperChanged();
    void fitChanged();
    void zoomed();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    bool childMouseEventFilter(QQuickItem* item, QEvent* event) override;
    void touchEvent(QTouchEvent* event) override;
    void touchUngrabEvent() override;

private:
    void refit();
    void apply();
    // Two or more fingers: returns whether the event was taken.
    bool pinch(QTouchEvent* event);

    QPointer<QQuickItem> paper_;
    ChatInkZoom zoom_;
    QSizeF lastSize_;
    int fitToken_ = 0;
    struct Pinch {
        QPointF centre;
        qreal distance = 0;
    };
    std::optional<Pinch> pinch_;
};

}  // namespace qel
