#pragma once

// The app's own file chooser as a test drives it in any window: the items it
// draws on the window's popup overlay by their object names (only the shown
// ones: a page may keep another chooser made but hidden), a click on one,
// how many popups the overlay shows, and whether one of Qt's stock dialogs
// is still in use.

#include <QPointF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QTest>
#include <QVariant>

#include <functional>

namespace qel::test {

// The first shown item of this object name on the window's popup overlay,
// or null.
inline QQuickItem* overlayItem(QQuickWindow& window, const QString& name) {
    QQuickItem* found = nullptr;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (found != nullptr || !item->isVisible()) return;
        if (item->objectName() == name) {
            found = item;
            return;
        }
        for (QQuickItem* child : item->childItems()) walk(child);
    };
    for (QQuickItem* layer : window.contentItem()->childItems()) {
        if (layer->inherits("QQuickOverlay")) walk(layer);
    }
    return found;
}

// The text of that item ("" when there is none).
inline QString overlayItemText(QQuickWindow& window, const QString& name) {
    QQuickItem* item = overlayItem(window, name);
    return item != nullptr ? item->property("text").toString() : QString();
}

// A left click in the middle of that item; false when none is shown.
inline bool clickOverlayItem(QQuickWindow& window, const QString& name) {
    QQuickItem* item = overlayItem(window, name);
    if (item == nullptr || item->width() <= 0 || item->height() <= 0) return false;
    const QPointF middle = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, middle.toPoint());
    return true;
}

// How many popups the window's overlay shows, of a fair size (a modal one's
// dimming behind it is not one).
inline int overlayShows(QQuickWindow& window) {
    int shown = 0;
    for (QQuickItem* layer : window.contentItem()->childItems()) {
        if (!layer->inherits("QQuickOverlay")) continue;
        for (QQuickItem* item : layer->childItems()) {
            shown += item->inherits("QQuickPopupItem") && item->isVisible() && item->width() >= 100 &&
                             item->height() >= 100
                         ? 1
                         : 0;
        }
    }
    return shown;
}

// Qt's stock dialogs (FileDialog and its kin) held by any item under `item`
// (a list's delegates are reached through the item tree only).
inline int stockDialogsUnder(QQuickItem* item) {
    int found = 0;
    for (QObject* child : item->children()) found += child->inherits("QQuickAbstractDialog") ? 1 : 0;
    for (QQuickItem* child : item->childItems()) found += stockDialogsUnder(child);
    return found;
}

}  // namespace qel::test
