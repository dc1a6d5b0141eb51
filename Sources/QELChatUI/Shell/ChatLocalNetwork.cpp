/*
 * Holds QML network access to local URLs. install() gives the engine one shared factory, whose
 * create() builds a LocalOnlyManager each time the engine asks for a manager. Its createRequest()
 * puts the URL to allowed(), then passes the request on to Qt or answers with a RefusedReply.
 */
#include "QELChatUI/Shell/ChatLocalNetwork.h"

#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QQmlEngine>
#include <QUrl>

namespace qel {

namespace {

// A reply that never went out: finished, empty, with the refusal as its error.
class RefusedReply final : public QNetworkReply {
public:
    RefusedReply(QNetworkAccessManager::Operation operation, const QNetworkRequest& request, QObject* parent)
        : QNetworkReply(parent) {
        setRequest(request);
        setUrl(request.url());
        setOperation(operation);
        QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        setError(QNetworkReply::ContentAccessDenied, QStringLiteral("remote content is not loaded"));
        // Set before the constructor returns, so a caller that checks isFinished() at once gets
        // the right answer without waiting for the signals.
        setFinished(true);
        // The caller connects after the request returns: tell it next turn.
        QMetaObject::invokeMethod(
            this,
            [this] {
                Q_EMIT errorOccurred(QNetworkReply::ContentAccessDenied);
                Q_EMIT finished();
            },
            Qt::QueuedConnection);
    }

    void abort() override {}
    qint64 bytesAvailable() const override { return 0; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
};

class LocalOnlyManager final : public QNetworkAccessManager {
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    // get(), post() and the manager's other request calls come through here, so one check covers
    // them.
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request,
                                 QIODevice* outgoingData) override {
        if (!ChatLocalNetwork::allowed(request.url())) return new RefusedReply(operation, request, this);
        return QNetworkAccessManager::createRequest(operation, request, outgoingData);
    }
};

}  // namespace

bool ChatLocalNetwork::allowed(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("qrc") || scheme == QLatin1String("data")) return true;
    // A file URL naming a host is a share on another machine.
    return scheme == QLatin1String("file") && url.host().isEmpty();
}

void ChatLocalNetwork::install(QQmlEngine& engine) {
    // The engine does not take ownership of its factory, hence the static.
    static ChatLocalNetwork shared;
    engine.setNetworkAccessManagerFactory(&shared);
}

QNetworkAccessManager* ChatLocalNetwork::create(QObject* parent) { return new LocalOnlyManager(parent); }

}  // namespace qel
