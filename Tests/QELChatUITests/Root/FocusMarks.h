#pragma once

// Whether the keyboard's place is seen: an item Tab reaches is drawn
// otherwise while it holds the focus than while the focus is elsewhere.

#include "ContrastProbe.h"
#include "QtWait.h"

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>

namespace qel::test {

// Gives `item` the focus as Tab does and takes it away again, and tells
// whether anything of its shown part was drawn otherwise meanwhile. The
// focus goes back to the scope holding the item, which draws no mark; what
// the focus moved (a list brought to the item) stays moved, so only the mark
// tells the two grabs apart. An item the focus does not land on or cannot
// leave, or with nothing of it inside its clipping parents and the window,
// is not judged here.
inline bool focusMarkDrawn(QQuickWindow& window, QQuickItem* item) {
    item->forceActiveFocus(Qt::TabFocusReason);
    drainEvents();
    if (window.activeFocusItem() != item) return true;
    const QImage focused = window.grabWindow();
    item->setFocus(false, Qt::OtherFocusReason);
    drainEvents();
    if (window.activeFocusItem() == item) return true;  // its screen keeps the keyboard on it
    const QImage away = window.grabWindow();
    const qreal ratio = focused.width() / qreal(std::max(1, window.width()));
    const QRectF shown = testing::detail::visibleRect(item);
    const QRect area =
        QRectF(shown.x() * ratio, shown.y() * ratio, shown.width() * ratio, shown.height() * ratio)
            .toAlignedRect()
            .intersected(focused.rect());
    if (area.width() < 2 || area.height() < 2) return true;
    const bool differs = focused.copy(area) != away.copy(area);
    if (!differs && qEnvironmentVariableIsSet("QEL_FOCUS_DUMP")) {
        focused.save(QStringLiteral("/tmp/focus-%1-on.png").arg(item->objectName()));
        away.save(QStringLiteral("/tmp/focus-%1-off.png").arg(item->objectName()));
    }
    return differs;
}

}  // namespace qel::test
