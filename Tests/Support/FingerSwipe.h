#pragma once

// A finger drawn to the right from near the bottom-left corner of an item,
// in steps, as a user swipes a page back; and a finger drawn the same way
// from the middle of a control, as a user drags a switch or slides along
// a row.

#include "QtWait.h"

#include <QPointingDevice>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <vector>

namespace qel::test {

inline QPointingDevice* testFinger() {
    static QPointingDevice* const finger = QTest::createTouchDevice();
    return finger;
}

inline void swipeRightAt(QQuickWindow& window, QPoint start) {
    QPointingDevice* const finger = testFinger();
    QTest::touchEvent(&window, finger).press(0, start, &window);
    for (int dx = 20; dx <= 160; dx += 20) {
        QTest::touchEvent(&window, finger).move(0, start + QPoint(dx, 0), &window);
        drainEvents();
    }
    QTest::touchEvent(&window, finger).release(0, start + QPoint(160, 0), &window);
}

inline void swipeRightFrom(QQuickWindow& window, const QQuickItem& item) {
    swipeRightAt(window, item.mapToScene(QPointF(40, item.height() - 40)).toPoint());
}

inline void swipeRightOn(QQuickWindow& window, const QQuickItem& control) {
    swipeRightAt(window, control.mapToScene(QPointF(control.width() / 2, control.height() / 2)).toPoint());
}

// The controls a finger can work under `root` that are shown: buttons,
// switches, rows, sliders, text fields and lists' pickers.
inline std::vector<QQuickItem*> shownControls(QQuickItem* root) {
    std::vector<QQuickItem*> found;
    std::vector<QQuickItem*> stack{root};
    while (!stack.empty()) {
        QQuickItem* item = stack.back();
        stack.pop_back();
        if (!item->isVisible() || item->opacity() <= 0) continue;
        if (item->inherits("QQuickAbstractButton") || item->inherits("QQuickSlider") ||
            item->inherits("QQuickRangeSlider") || item->inherits("QQuickComboBox") ||
            item->inherits("QQuickSpinBox") || item->inherits("QQuickDial") || item->inherits("QQuickTextInput")) {
            found.push_back(item);
            continue;
        }
        for (QQuickItem* child : item->childItems()) stack.push_back(child);
    }
    return found;
}

}  // namespace qel::test
