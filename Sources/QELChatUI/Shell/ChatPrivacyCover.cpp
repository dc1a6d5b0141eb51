#include "QELChatUI/Shell/ChatPrivacyCover.h"

#include <QFont>
#include <QMouseEvent>
#include <QPainter>
#include <QTouchEvent>
#include <QWheelEvent>

namespace qel {

QColor ChatPrivacyCover::colour() {
    // (0.07, 0.14, 0.23) of 255, rounded.
    return QColor(18, 36, 59);
}

ChatPrivacyCover::ChatPrivacyCover(QQuickItem* content) : QQuickPaintedItem(content) {
    setObjectName(QStringLiteral("chats-scene-cover"));
    setOpaquePainting(true);
    setFillColor(colour());
    setAcceptedMouseButtons(Qt::AllButtons);
    setAcceptTouchEvents(true);
    setAcceptHoverEvents(true);
    setZ(stackingOrder);
    connect(content, &QQuickItem::widthChanged, this, &ChatPrivacyCover::fit);
    connect(content, &QQuickItem::heightChanged, this, &ChatPrivacyCover::fit);
    fit();
    raise();
}

void ChatPrivacyCover::fit() {
    if (QQuickItem* content = parentItem()) {
        setPosition(QPointF(0, 0));
        setSize(content->size());
    }
}

void ChatPrivacyCover::raise() {
    QQuickItem* content = parentItem();
    if (content == nullptr) return;
    const QList<QQuickItem*> siblings = content->childItems();
    if (!siblings.isEmpty() && siblings.last() != this) stackAfter(siblings.last());
}

void ChatPrivacyCover::paint(QPainter* painter) {
    QFont font = painter->font();
    font.setPixelSize(34);
    font.setWeight(QFont::Normal);
    painter->setFont(font);
    painter->setPen(Qt::white);
    painter->drawText(QRectF(0, 0, width(), height()), Qt::AlignCenter, text());
}

void ChatPrivacyCover::mousePressEvent(QMouseEvent* event) { event->accept(); }
void ChatPrivacyCover::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void ChatPrivacyCover::mouseMoveEvent(QMouseEvent* event) { event->accept(); }
void ChatPrivacyCover::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }
void ChatPrivacyCover::touchEvent(QTouchEvent* event) { event->accept(); }
void ChatPrivacyCover::wheelEvent(QWheelEvent* event) { event->accept(); }
void ChatPrivacyCover::hoverEnterEvent(QHoverEvent* event) { event->accept(); }
void ChatPrivacyCover::hoverMoveEvent(QHoverEvent* event) { event->accept(); }

}  // namespace qel
