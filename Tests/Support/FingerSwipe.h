#pragma once

// A finger drawn to the right from near the bottom-left corner of an item,
// in steps, as a user swipes a page back.

#include "QtWait.h"

#include <QPointingDevice>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace qel::test {

inline void swipeRightFrom(QQuickWindow& window, const QQuickItem& item) {
    static QPointingDevice* const finger = QTest::createTouchDevice();
    const QPoint start = item.mapToScene(QPointF(40, item.height() - 40)).toPoint();
    QTest::touchEvent(&window, finger).press(0, start, &window);
    for (int dx = 20; dx <= 160; dx += 20) {
        QTest::touchEvent(&window, finger).move(0, start + QPoint(dx, 0), &window);
        drainEvents();
    }
    QTest::touchEvent(&window, finger).release(0, start + QPoint(160, 0), &window);
}

}  // namespace qel::test
