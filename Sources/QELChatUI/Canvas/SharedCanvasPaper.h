#pragma once

#include "QELChatUI/Canvas/ClassicSharedCanvasView.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace qel {

// The shared canvas's paper: white, with the room's strokes, the contact's
// stroke in progress and the own one painted on it, scaled from canvas
// units to the item's size.
class SharedCanvasPaper : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qel::ClassicSharedCanvasView* view READ view WRITE setView NOTIFY viewChanged)

public:
    explicit SharedCanvasPaper(QQuickItem* parent = nullptr);

    ClassicSharedCanvasView* view() const { return view_; }
    void setView(ClassicSharedCanvasView* view);
    void paint(QPainter* painter) override;

Q_SIGNALS:
    void viewChanged();

private:
    QPointer<ClassicSharedCanvasView> view_;
};

// The touch surface over the paper: one finger draws. A second finger, or
// the system taking the touch away, abandons the stroke, and no finger is
// followed again until a new single touch begins. A mouse's left button
// counts as one finger. Locations go to the screen in the item's points
// with the item's size.
class SharedCanvasTouches : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qel::ClassicSharedCanvasView* view READ view WRITE setView NOTIFY viewChanged)

public:
    explicit SharedCanvasTouches(QQuickItem* parent = nullptr);

    ClassicSharedCanvasView* view() const { return view_; }
    void setView(ClassicSharedCanvasView* view);

Q_SIGNALS:
    void viewChanged();

protected:
    void touchEvent(QTouchEvent* event) override;
    void touchUngrabEvent() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;

private:
    static constexpr int mouseFinger = -1;
    void sample(QPointF location);
    void finish();
    void cancel();

    QPointer<ClassicSharedCanvasView> view_;
    std::optional<int> finger_;
};

}  // namespace qel
