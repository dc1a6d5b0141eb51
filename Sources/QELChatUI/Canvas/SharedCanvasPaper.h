#pragma once

#include "QELChatUI/Canvas/ClassicSharedCanvasView.h"
#include "QELChatUI/Drawing/ChatInkTouchView.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <span>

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

// The touch surface over the paper: one finger (or the mouse's left
// button) draws, and the surface keeps it from every other item and
// handler of the window while it draws (a sheet's drag, the swipe of a
// message under the sheet), as every ink view does. A second finger, or the
// system taking the touch away, abandons the stroke, and no finger is
// followed again until a new single touch begins. Locations go to the
// screen in the item's points, pinned to its bounds, with the item's size.
// The base named in full: the QML type registry reads it as written.
class SharedCanvasTouches : public qel::ChatInkTouchView {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qel::ClassicSharedCanvasView* view READ view WRITE setView NOTIFY viewChanged)

public:
    explicit SharedCanvasTouches(QQuickItem* parent = nullptr);

    ClassicSharedCanvasView* view() const { return view_; }
    void setView(ClassicSharedCanvasView* view);
    // The surface draws nothing of its own: the paper under it does.
    void paint(QPainter*) override {}

Q_SIGNALS:
    void viewChanged();

protected:
    void inkBegan(QPointF p) override;
    void inkMoved(std::span<const QPointF> samples) override;
    void inkEnded(std::optional<QPointF> last) override;
    void inkCancelled() override;

private:
    void sample(QPointF location);

    QPointer<ClassicSharedCanvasView> view_;
};

}  // namespace qel
