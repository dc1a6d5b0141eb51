#pragma once

// One window of the app: the root view (Qml/Root/ClassicClientView.qml,
// given the client model as `client` and the settings as `settings`), with
// the render report of the privacy object and the orientation refresh
// behind it.
//
// When the window is first shown it tells the client model that the scene
// became active, if it is; the privacy object tells it of every later
// activation (the model opens only once). At every activation the settings
// read the stored notification-login value again.

#include "QELChatUI/Shell/ChatSceneEvents.h"
#include "QELChatUI/Shell/ChatSceneRender.h"
#include "QELChatUI/Shell/ChatSceneSession.h"
#include "QELChatUI/Shell/ChatScenePrivacy.h"
#include "QELChatUI/Shell/ChatSettings.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickView>
#include <QUrl>

#include <functional>
#include <memory>

namespace qel {

class ChatsScene : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)

public:
    struct Parts {
        QQmlEngine* engine = nullptr;
        // Handed to the root view as `client`.
        QObject* client = nullptr;
        ChatSceneSession* session = nullptr;
        ChatScenePrivacy* privacy = nullptr;
        ChatSettings* settings = nullptr;
        ChatSceneEvents* events = nullptr;
        // When first shown and at every size change.
        std::function<void()> refreshRotation;
        QUrl root = rootView();
    };

    // The resource folder holding the QML modules linked into the program.
    static QString moduleImportPath() { return QStringLiteral("qrc:/qt/qml"); }
    static QUrl rootView() { return QUrl(QStringLiteral("qrc:/qt/qml/QEL/ChatUI/Qml/Root/ClassicClientView.qml")); }

    explicit ChatsScene(Parts parts, QObject* parent = nullptr);
    ~ChatsScene() override;

    QQuickView& window() { return *view_; }
    // The scene phase is active.
    bool active() const { return active_; }
    // The root view's load errors, empty when it loaded.
    QString errors() const { return errors_; }

    void show();

Q_SIGNALS:
    void activeChanged();

private:
    void phaseMayHaveChanged();
    void render();

    Parts parts_;
    std::unique_ptr<QQuickView> view_;
    QPointer<ChatSceneRender> render_;
    bool active_ = false;
    bool shown_ = false;
    QString errors_;
};

}  // namespace qel
