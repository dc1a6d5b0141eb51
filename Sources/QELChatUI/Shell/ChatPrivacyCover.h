#pragma once

// The opaque cover over a window of a scene that is not in front: the
// window's whole area in the app's deep blue with "QEL" in white, centred.
// It takes every pointer, touch and wheel event, so nothing reaches the
// content beneath. For assistive technology it is a modal element reading
// "QEL": while it covers a window, the window's one child is the cover, so
// nothing beneath it (an open dialog included) can be read.

#include <QColor>
#include <QPointer>
#include <QQuickWindow>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qel {

class ClassicWindowTextScale;

class ChatPrivacyCover : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Covers are made by the scene privacy object.")
    Q_PROPERTY(QString text READ text CONSTANT)

public:
    // Above everything a window's content item holds, popups included.
    static constexpr qreal stackingOrder = 1.0e7;

    // sRGB (0.07, 0.14, 0.23).
    static QColor colour();
    static QString text() { return QStringLiteral("QEL"); }

    // A cover filling `window`'s content item, topmost.
    explicit ChatPrivacyCover(QQuickItem* content);
    ~ChatPrivacyCover() override;

    // Puts the cover back on top of its siblings.
    void raise();

    void paint(QPainter* painter) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void touchEvent(QTouchEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void hoverEnterEvent(QHoverEvent* event) override;
    void hoverMoveEvent(QHoverEvent* event) override;

    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void fit();
    // Repaints when the text size of the window it covers changes.
    void followTextSize();
    // The user's text size in the window it covers (1 where none is named).
    double textScale() const;
    QPointer<QQuickWindow> shownIn_;
    QPointer<ClassicWindowTextScale> textSize_;
};

}  // namespace qel
