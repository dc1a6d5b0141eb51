#pragma once

#include "QELChatUI/Drawing/ChatInkDocument.h"
#include "QELChatUI/Drawing/ChatInkHold.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <span>
#include <vector>

namespace qel {

// The base of every ink touch view. One finger (or the mouse's left
// button) is held at once and kept from every other item; its samples go
// to the subclass in the view's own coordinates, pinned to its bounds. A
// second finger abandons the stroke and releases the grab, so the ink
// zoom (ChatInkViewport) takes the two-finger gesture.
class ChatInkTouchView : public QQuickPaintedItem, protected ChatInkTouchSink {
    Q_OBJECT
    QML_ANONYMOUS

public:
    explicit ChatInkTouchView(QQuickItem* parent = nullptr);

    bool holding() const noexcept { return touches_.holding(); }

protected:
    // A frame of points in item coordinates, as the touch and mouse
    // handlers deliver them; returns whether the view still holds a finger.
    bool deliver(std::span<const ChatInkTouchPoint> points);
    // Gives up the stroke in progress, if any, and lets go of its finger:
    // nothing is followed again until a new touch begins.
    void abandon();

    void touchEvent(QTouchEvent* event) override;
    void touchUngrabEvent() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    static constexpr int mouseFinger = -1;
    void keepGrab(bool keep);

    ChatInkTouches touches_;
};

// The drawing sheet's surface: a fixed 1600 × 1200 item in sheet units
// whose one finger draws into its document.
class ChatInkSurface : public qel::ChatInkTouchView {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qel::ChatInkDocument* document READ document WRITE setDocument NOTIFY documentChanged)

public:
    explicit ChatInkSurface(QQuickItem* parent = nullptr);

    ChatInkDocument* document() const { return document_; }
    void setDocument(ChatInkDocument* document);
    void paint(QPainter* painter) override;

Q_SIGNALS:
    void documentChanged();

protected:
    void inkBegan(QPointF p) override;
    void inkMoved(std::span<const QPointF> samples) override;
    void inkEnded(std::optional<QPointF> last) override;
    void inkCancelled() override;

private:
    QPointer<ChatInkDocument> document_;
    QMetaObject::Connection redraw_;
};

}  // namespace qel
