#pragma once

// Scenes and their activity, as the privacy object and the scene see them.
// A scene is one top-level Qt Quick window; its windows are the window
// itself and the Quick windows shown for it (dialogs whose transient parent
// chain leads to it). The production source reads Qt's application state
// and the windows' own state:
//   active      the application is active and the scene (or one of its
//               windows) has the focus
//   inactive    shown but not focused: will deactivate
//   background  minimised or hidden, or the application hidden
//   closed      disconnect; the scene is forgotten
// and reports a Quick window that is shown as visible, a new top-level one
// as a new scene. Tests drive their own source.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>

#include <map>

namespace qel {

enum class ChatSceneState { Unattached, ForegroundActive, ForegroundInactive, Background };

class ChatSceneEvents : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The connected scenes, in the order they appeared.
    virtual QList<QQuickWindow*> scenes() const = 0;
    virtual ChatSceneState state(QQuickWindow* scene) const = 0;
    // The scene's windows in order, the scene's own first.
    virtual QList<QQuickWindow*> windows(QQuickWindow* scene) const = 0;
    // The scene a window belongs to, if any.
    virtual QQuickWindow* sceneOf(QQuickWindow* window) const = 0;

Q_SIGNALS:
    void willDeactivate(QQuickWindow* scene);
    void enteredBackground(QQuickWindow* scene);
    void activated(QQuickWindow* scene);
    void disconnected(QQuickWindow* scene);
    void windowVisible(QQuickWindow* window);
};

// From QGuiApplication and the windows' events.
class QtSceneEvents final : public ChatSceneEvents {
    Q_OBJECT

public:
    explicit QtSceneEvents(QObject* parent = nullptr);
    ~QtSceneEvents() override;

    QList<QQuickWindow*> scenes() const override;
    ChatSceneState state(QQuickWindow* scene) const override;
    QList<QQuickWindow*> windows(QQuickWindow* scene) const override;
    QQuickWindow* sceneOf(QQuickWindow* window) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Scene {
        QPointer<QQuickWindow> window;
        ChatSceneState state = ChatSceneState::Unattached;
    };

    void track(QQuickWindow* window);
    void closed(QQuickWindow* window);
    void forget(QQuickWindow* window);
    void recompute();
    void scheduleRecompute();
    ChatSceneState measure(QQuickWindow* scene) const;
    void move(QQuickWindow* scene, ChatSceneState next);

    QList<QQuickWindow*> order_;
    std::map<QQuickWindow*, Scene> scenes_;
    bool recomputing_ = false;
    bool scheduled_ = false;
};

}  // namespace qel
