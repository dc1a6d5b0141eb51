#pragma once

// The root view's QML in an offscreen window: finding items by their
// object names, clicking them, and grabs that must not be blank (saved as
// PNG when QEL_SCREENSHOTS names a folder).

#include "QtWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace qel::testing {

inline const QUrl rootViewSource{QStringLiteral("qrc:/qt/qml/QEL/ChatUI/Qml/Root/ClassicClientView.qml")};

// Searches the items under `item` (repeaters and loaders parent their
// items visually only) and the objects each item owns (popups).
inline QObject* findUnder(QObject* object, const QString& name) {
    if (object == nullptr) return nullptr;
    if (object->objectName() == name) return object;
    for (QObject* child : object->children()) {
        if (QObject* found = findUnder(child, name)) return found;
    }
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
        for (QQuickItem* child : item->childItems()) {
            if (child->parent() == item) continue;
            if (QObject* found = findUnder(child, name)) return found;
        }
    }
    return nullptr;
}

// An object of the window's scene or of its popups, by its object name.
inline QObject* findNamed(QQuickView& window, const QString& name) {
    return findUnder(window.contentItem(), name);
}

inline QQuickItem* itemNamed(QQuickView& window, const QString& name) {
    return qobject_cast<QQuickItem*>(findNamed(window, name));
}

// The item is there and drawn (it and every parent visible).
inline bool shows(QQuickView& window, const QString& name) {
    QQuickItem* item = itemNamed(window, name);
    return item != nullptr && item->isVisible() && item->opacity() > 0;
}

inline QString textOf(QQuickView& window, const QString& name) {
    QObject* object = findNamed(window, name);
    return object ? object->property("text").toString() : QString();
}

// A left click in the middle of a shown item.
// Layouts are settled first (a grab polishes the window): an item that has
// just come to show can move the others as its row takes it in.
inline void click(QQuickView& window, const QString& name) {
    test::drainEvents();
    (void)window.grabWindow();
    QQuickItem* item = itemNamed(window, name);
    ASSERT_NE(item, nullptr) << name.toStdString();
    ASSERT_TRUE(item->isVisible()) << name.toStdString();
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

// A grab with more than a handful of colours; saved under `name` when asked.
inline void expectDrawn(QQuickView& window, const std::string& name) {
    test::drainEvents();
    const QImage image = window.grabWindow();
    ASSERT_FALSE(image.isNull()) << name;
    std::set<QRgb> colours;
    for (int y = 0; y < image.height() && colours.size() < 16; y += 3) {
        for (int x = 0; x < image.width() && colours.size() < 16; x += 3) colours.insert(image.pixel(x, y));
    }
    EXPECT_GE(colours.size(), 3u) << name << ": the grab is blank";
    if (const char* folder = std::getenv("QEL_SCREENSHOTS"); folder != nullptr && *folder != '\0') {
        QDir().mkpath(QString::fromLocal8Bit(folder));
        image.save(QDir(QString::fromLocal8Bit(folder)).filePath(QString::fromStdString("root-" + name + ".png")));
    }
}

// An icon item of the module's own (`source` under qrc:/qt/qml/QEL/ChatUI/)
// shown and drawn: some pixels of its square are its tint.
inline void expectIcon(QQuickWindow& window, QQuickItem* icon, const char* source, QColor tint) {
    ASSERT_NE(icon, nullptr) << source;
    EXPECT_TRUE(icon->isVisible()) << source;
    EXPECT_EQ(icon->property("source").toUrl(), QUrl(QStringLiteral("qrc:/qt/qml/QEL/ChatUI/") + QString::fromUtf8(source)));
    const QImage image = window.grabWindow();
    const QRect square = icon->mapRectToScene(QRectF(0, 0, icon->width(), icon->height())).toAlignedRect();
    int tinted = 0;
    for (int y = square.top(); y <= square.bottom(); ++y) {
        for (int x = square.left(); x <= square.right(); ++x) tinted += image.pixelColor(x, y).rgb() == tint.rgb();
    }
    EXPECT_GT(tinted, 20) << source << ": the icon is not drawn in its tint";
}

// The colour at a point of a grab.
inline QColor colourAt(QQuickView& window, QPoint point) {
    return window.grabWindow().pixelColor(point);
}

// How many items of the scene have an object name starting with `prefix`,
// once the items let go of are gone.
inline int itemsMade(QQuickView& window, const QString& prefix) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int n = 0;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        n += item->objectName().startsWith(prefix) ? 1 : 0;
        for (QQuickItem* child : item->childItems()) walk(child);
    };
    walk(window.contentItem());
    return n;
}

// The rows of a list that a window holds now: items named `prefix` and a
// number (a row's own parts, named after it, are not rows).
inline std::vector<QQuickItem*> rowsMade(QQuickView& window, const QString& prefix) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::vector<QQuickItem*> rows;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        const QString name = item->objectName();
        bool number = false;
        if (name.startsWith(prefix)) (void)name.mid(prefix.size()).toInt(&number);
        if (number) rows.push_back(item);
        for (QQuickItem* child : item->childItems()) walk(child);
    };
    walk(window.contentItem());
    return rows;
}

// The most rows a list that makes only what it shows and its cache on each
// side can hold: its height and twice its cache buffer over its lowest row
// made, and a row cut at each end.
inline int rowsForView(QQuickItem* list, const std::vector<QQuickItem*>& rows) {
    double lowest = list->height();
    for (QQuickItem* row : rows) {
        if (row->height() > 0) lowest = std::min(lowest, row->height());
    }
    const double span = list->height() + 2 * list->property("cacheBuffer").toDouble();
    return static_cast<int>(span / std::max(1.0, lowest)) + 2;
}

// A list makes no more rows named `prefix` and a number than its view and
// its cache hold.
inline void expectOnlyTheView(QQuickView& window, QQuickItem* list, const QString& prefix, const char* what) {
    const std::vector<QQuickItem*> rows = rowsMade(window, prefix);
    EXPECT_LE(static_cast<int>(rows.size()), rowsForView(list, rows)) << what;
}

// The item is shown and lies wholly between the window's top and bottom.
inline bool wholeOnScreen(QQuickView& window, const QString& name) {
    QQuickItem* item = itemNamed(window, name);
    if (item == nullptr || !item->isVisible()) return false;
    const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return area.top() >= 0 && area.bottom() <= window.height();
}

}  // namespace qel::testing
