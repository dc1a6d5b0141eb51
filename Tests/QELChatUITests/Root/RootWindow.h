#pragma once

// The app's root view in a window of its own, as the root-view fixtures
// set it up: the client model, the settings, the look and its clock handed
// to the view, the view sized to the window, the window a phone's size.
// The caller reads the window's status.

#include "RootRender.h"

#include <QQmlEngine>
#include <QQuickView>
#include <QVariant>

#include <memory>

namespace qel::testing {

template <typename Client, typename Settings, typename Appearance, typename Clock>
std::unique_ptr<QQuickView> rootWindow(Client* client, Settings* settings, Appearance* appearance, Clock* clock) {
    auto window = std::make_unique<QQuickView>();
    window->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    window->setInitialProperties({{QStringLiteral("client"), QVariant::fromValue(client)},
                                  {QStringLiteral("settings"), QVariant::fromValue(settings)},
                                  {QStringLiteral("appearance"), QVariant::fromValue(appearance)},
                                  {QStringLiteral("clock"), QVariant::fromValue(clock)}});
    window->setResizeMode(QQuickView::SizeRootObjectToView);
    window->resize(430, 820);
    window->setSource(rootViewSource);
    return window;
}

}  // namespace qel::testing
