#pragma once

// A piece of the interface written inline in QML, drawn in its own
// offscreen window: the window finds the interface's module, and the
// piece, once made, fills the window and is shown.

#include "QtWait.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSize>
#include <QUrl>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>

namespace qel::test {

class SceneWindow {
public:
    explicit SceneWindow(QSize size) {
        window.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        window.setResizeMode(QQuickView::SizeRootObjectToView);
        window.resize(size);
    }

    // Makes the piece from `qml` (named `name` in its errors) with these
    // initial properties, lays it over the whole window and shows the
    // window. Null, the QML's errors reported as a failure, where the piece
    // is not made or is not an item.
    QQuickItem* show(const char* qml, const QString& name, const QVariantMap& initial = {}) {
        component.setData(qml, QUrl(QStringLiteral("qrc:/test/") + name));
        // A component with errors is not asked to create: Qt 6.4 crashes
        // making one with initial properties.
        if (!component.isReady()) {
            ADD_FAILURE() << name.toStdString() << " does not build: " << component.errorString().toStdString();
            return nullptr;
        }
        root.reset(component.createWithInitialProperties(initial));
        auto* item = qobject_cast<QQuickItem*>(root.get());
        if (item == nullptr) {
            ADD_FAILURE() << name.toStdString() << " is not made as an item: " << component.errorString().toStdString();
            return nullptr;
        }
        item->setParentItem(window.contentItem());
        item->setSize(window.size());
        window.show();
        drainEvents();
        return item;
    }

    QQuickView window;
    QQmlComponent component{window.engine()};
    // Goes before the component and the window that made it.
    std::unique_ptr<QObject> root;
};

}  // namespace qel::test
