#pragma once

// The app's QML loads only what the app carries: its own resources, local
// files and inline data. Any other URL (a picture named in a text, a remote
// component, a request from a script) is refused by the engine's network
// access before a socket is opened, so nothing a message, a name or a file
// holds can make the app reach a host of someone else's choosing.

#include <QQmlNetworkAccessManagerFactory>

class QNetworkAccessManager;
class QObject;
class QQmlEngine;
class QUrl;

namespace qel {

class ChatLocalNetwork final : public QQmlNetworkAccessManagerFactory {
public:
    // Whether the engine may load `url`: the app's resources (qrc:), local
    // files (file:) and inline data (data:); nothing else, relative or
    // schemeless URLs included.
    static bool allowed(const QUrl& url);
    // Gives `engine` the shared factory, which outlives every engine. Call
    // before the engine loads anything: it keeps the manager it made first.
    static void install(QQmlEngine& engine);

    // A manager whose every request for a URL not `allowed` finishes at once
    // with ContentAccessDenied. Called on the engine's loader threads too.
    QNetworkAccessManager* create(QObject* parent) override;
};

}  // namespace qel
