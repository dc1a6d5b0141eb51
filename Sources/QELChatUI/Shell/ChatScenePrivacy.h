#pragma once

// Keeps the app's windows covered whenever their scene is not the active,
// front-most one, so that a window switcher's thumbnail or a glance at an
// inactive window shows no chat content; the covers come off only after the
// root content has rendered in the active scene under the newest
// activation, and only when no further deactivation of that scene happened
// in between.
//
// The same object is where scene and protected-data events reach the
// client model: every activation (becameActive), the background entry or
// disconnection of the last foreground scene (enteredBackground, with
// background time named "QEL chat close"), and protected data becoming
// available while a scene is active. A scene that only deactivates is
// covered but the model is not told.

#include "QELChatUI/Shell/ChatPrivacyCover.h"
#include "QELChatUI/Shell/ChatProtectedData.h"
#include "QELChatUI/Shell/ChatSceneEvents.h"
#include "QELChatUI/Shell/ChatSceneSession.h"
#include "QELChatUI/Shell/LogindBackgroundTime.h"

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace qel {

class ChatScenePrivacy : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application delegate makes the one privacy object.")
    Q_PROPERTY(quint64 activation READ activation NOTIFY activationChanged)

public:
    ChatScenePrivacy(ChatSceneSession& session, ChatSceneEvents& events, ChatProtectedData& protectedData,
                     ChatSleepInhibitor& inhibitor, QObject* parent = nullptr);

    // Starts observing the scene and protected-data events; once, at launch.
    void start();

    // A render of the root content: whether its scene was active, the
    // activation count it was made under, and the scene of its window.
    void rendered(bool active, quint64 activation, QQuickWindow* scene);

    quint64 activation() const { return activation_; }
    // The scene is covered (an entry exists, perhaps without a view yet).
    bool covered(QQuickWindow* scene) const { return covers_.find(scene) != covers_.end(); }
    // The live cover views of a scene, in the order they were added.
    std::vector<ChatPrivacyCover*> covers(QQuickWindow* scene) const;
    // The number of covering passes made for a scene; none once forgotten.
    std::optional<std::uint64_t> generation(QQuickWindow* scene) const;

Q_SIGNALS:
    void activationChanged();

private:
    void obscure(QQuickWindow* scene);
    void cover(QQuickWindow* window, QQuickWindow* scene);
    void windowAppeared(QQuickWindow* window);
    void background(QQuickWindow* scene);
    void closeIfLastScene(QQuickWindow* scene);
    void activate(QQuickWindow* scene);
    void dataBecameAvailable();
    void disconnect(QQuickWindow* scene);
    void uncover(QQuickWindow* scene);

    ChatSceneSession& session_;
    ChatSceneEvents& events_;
    ChatProtectedData& protectedData_;
    ChatSleepInhibitor& inhibitor_;
    bool started_ = false;
    quint64 activation_ = 0;
    // Keyed by the scene's identity only: a disconnected scene's pointer is
    // never followed.
    std::map<QQuickWindow*, std::vector<QPointer<ChatPrivacyCover>>> covers_;
    std::map<QQuickWindow*, std::uint64_t> generations_;
};

}  // namespace qel
