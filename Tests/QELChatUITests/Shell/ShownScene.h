#pragma once

// A scene of QML, made from its text and shown in a window of its own,
// active, as a test of the shell's key handling needs it.

#include "QtWait.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickView>
#include <QUrl>

#include <memory>
#include <string>

namespace qel::testing {

struct ShownScene {
    std::unique_ptr<QQuickView> window;
    // Null where the scene did not compile; `error` then says why.
    QObject* root = nullptr;
    std::string error;
};

inline ShownScene showScene(const char* qml, const char* url) {
    ShownScene shown;
    shown.window = std::make_unique<QQuickView>();
    shown.window->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(shown.window->engine());
    component.setData(qml, QUrl(QString::fromUtf8(url)));
    shown.root = component.create();
    if (shown.root == nullptr) {
        shown.error = component.errorString().toStdString();
        return shown;
    }
    shown.window->setContent(QUrl(), &component, shown.root);
    shown.window->resize(320, 640);
    shown.window->show();
    shown.window->requestActivate();
    test::drainEvents();
    return shown;
}

}  // namespace qel::testing
