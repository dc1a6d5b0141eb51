/*
 * Turns Qt's window and application events into scene states, a scene being a tracked top-level
 * window together with the windows transient to it. The event filter and window signals mostly
 * just schedule a recompute; on the next turn measure() works out each scene's state and move()
 * emits the signals for the change. scenes_ holds the states and order_ the order of tracking, and
 * the two must change together. A scene ends through forget(), after a close or on destruction.
 */
#include "QELChatUI/Shell/ChatSceneEvents.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMetaObject>

namespace qel {

QtSceneEvents::QtSceneEvents(QObject* parent) : ChatSceneEvents(parent) {
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (application == nullptr) return;
    application->installEventFilter(this);
    connect(application, &QGuiApplication::applicationStateChanged, this, &QtSceneEvents::scheduleRecompute);
    connect(application, &QGuiApplication::focusWindowChanged, this, &QtSceneEvents::scheduleRecompute);
    // Windows shown before the filter was installed sent their Show event unseen, so they are
    // picked up here.
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (auto* quick = qobject_cast<QQuickWindow*>(window); quick != nullptr && quick->isVisible()) track(quick);
    }
    // Nothing can be connected to this object yet, so the first states have to be read through
    // scenes() and state().
    recompute();
}

QtSceneEvents::~QtSceneEvents() {
    // The application may already be gone when this object is destroyed.
    if (QCoreApplication* application = QCoreApplication::instance()) application->removeEventFilter(this);
}

QList<QQuickWindow*> QtSceneEvents::scenes() const { return order_; }

ChatSceneState QtSceneEvents::state(QQuickWindow* scene) const {
    auto found = scenes_.find(scene);
    return found == scenes_.end() ? ChatSceneState::Unattached : found->second.state;
}

QList<QQuickWindow*> QtSceneEvents::windows(QQuickWindow* scene) const {
    QList<QQuickWindow*> result;
    if (scenes_.find(scene) == scenes_.end()) return result;
    result.append(scene);
    for (QWindow* window : QGuiApplication::allWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(window);
        if (quick == nullptr || quick == scene) continue;
        if (sceneOf(quick) == scene) result.append(quick);
    }
    return result;
}

// Climbs to the top of the transient chain: a dialog opened from a dialog of window A belongs to
// A. Null when the top window is not tracked.
QQuickWindow* QtSceneEvents::sceneOf(QQuickWindow* window) const {
    QWindow* top = window;
    while (top != nullptr && top->transientParent() != nullptr) top = top->transientParent();
    auto* scene = qobject_cast<QQuickWindow*>(top);
    return scenes_.find(scene) != scenes_.end() ? scene : nullptr;
}

// Watches without consuming: the result is false on each path, so the windows still get their
// events.
bool QtSceneEvents::eventFilter(QObject* watched, QEvent* event) {
    auto* window = qobject_cast<QQuickWindow*>(watched);
    if (window == nullptr) return false;
    switch (event->type()) {
    case QEvent::Show:
        // A window with a transient parent belongs to that parent's scene and does not become one
        // itself, though windowVisible is emitted for it too.
        if (window->transientParent() == nullptr) track(window);
        Q_EMIT windowVisible(window);
        scheduleRecompute();
        break;
    case QEvent::Close: {
        QPointer<QQuickWindow> closing(window);
        // Decided after the window has handled the event: a close it
        // refused leaves the scene connected.
        QMetaObject::invokeMethod(this, [this, closing] {
            // The window may have been deleted by the time this runs, hence the QPointer; one that
            // is still visible refused the close.
            if (closing != nullptr && !closing->isVisible()) closed(closing);
        }, Qt::QueuedConnection);
        break;
    }
    case QEvent::Hide:
    case QEvent::WindowStateChange:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
        scheduleRecompute();
        break;
    default:
        break;
    }
    return false;
}

void QtSceneEvents::track(QQuickWindow* window) {
    // Show comes again each time a hidden window reappears; a scene still tracked keeps its state
    // and its place in the order.
    if (scenes_.find(window) != scenes_.end()) return;
    scenes_[window] = Scene{window, ChatSceneState::Unattached};
    order_.append(window);
    connect(window, &QObject::destroyed, this, [this, window] { forget(window); });
    connect(window, &QWindow::activeChanged, this, &QtSceneEvents::scheduleRecompute);
    connect(window, &QWindow::visibleChanged, this, &QtSceneEvents::scheduleRecompute);
    connect(window, &QWindow::windowStateChanged, this, &QtSceneEvents::scheduleRecompute);
}

void QtSceneEvents::closed(QQuickWindow* window) {
    if (scenes_.find(window) == scenes_.end()) return;
    // Going to the background first lets listeners hear willDeactivate and enteredBackground,
    // where they apply, before disconnected.
    move(window, ChatSceneState::Background);
    forget(window);
}

// Both containers are updated before the signal, so a listener that asks for state() gets
// Unattached. A second call for the same window, such as on destruction after a close, finds
// nothing and emits nothing.
void QtSceneEvents::forget(QQuickWindow* window) {
    auto found = scenes_.find(window);
    if (found == scenes_.end()) return;
    scenes_.erase(found);
    order_.removeAll(window);
    // `window` may be half destroyed here: listeners compare the pointer
    // and never use it.
    Q_EMIT disconnected(window);
}

// Gathers a burst of events into one recompute. When focus passes between two windows of a scene,
// losing and gaining it are measured together, with no brief inactive state if both fall in one
// turn.
void QtSceneEvents::scheduleRecompute() {
    if (scheduled_) return;
    scheduled_ = true;
    QMetaObject::invokeMethod(this, [this] {
        // Cleared before recomputing, so a change caused by a listener can schedule another round.
        scheduled_ = false;
        recompute();
    }, Qt::QueuedConnection);
}

// The tests run from the strongest reason down: a hidden or suspended application, then a hidden
// or minimised window, then focus. A focused dialog counts for its scene, so opening one leaves
// the scene active.
ChatSceneState QtSceneEvents::measure(QQuickWindow* scene) const {
    if (QGuiApplication::applicationState() == Qt::ApplicationHidden ||
        QGuiApplication::applicationState() == Qt::ApplicationSuspended)
        return ChatSceneState::Background;
    if (!scene->isVisible() || (scene->windowStates() & Qt::WindowMinimized)) return ChatSceneState::Background;
    QWindow* focus = QGuiApplication::focusWindow();
    auto* focused = qobject_cast<QQuickWindow*>(focus);
    const bool holdsFocus = scene->isActive() || (focused != nullptr && sceneOf(focused) == scene);
    if (QGuiApplication::applicationState() == Qt::ApplicationActive && holdsFocus)
        return ChatSceneState::ForegroundActive;
    return ChatSceneState::ForegroundInactive;
}

void QtSceneEvents::recompute() {
    // Keeps a listener that runs an event loop from starting a second pass inside this one.
    if (recomputing_) return;
    recomputing_ = true;
    // A copy, because listeners may close or destroy windows and so change order_ during the loop;
    // each scene is looked up again before it is used.
    const QList<QQuickWindow*> scenes = order_;
    for (QQuickWindow* scene : scenes) {
        auto found = scenes_.find(scene);
        if (found == scenes_.end() || found->second.window == nullptr) continue;
        move(scene, measure(scene));
    }
    recomputing_ = false;
}

void QtSceneEvents::move(QQuickWindow* scene, ChatSceneState next) {
    auto found = scenes_.find(scene);
    if (found == scenes_.end()) return;
    const ChatSceneState before = found->second.state;
    if (before == next) return;
    // Stored before emitting, so listeners that ask for state() see the new one. `found` is not
    // used after this, as a listener may remove the scene.
    found->second.state = next;
    const bool wasActive = before == ChatSceneState::ForegroundActive;
    switch (next) {
    case ChatSceneState::ForegroundActive:
        Q_EMIT activated(scene);
        break;
    case ChatSceneState::ForegroundInactive:
        // A new scene that starts out inactive was not active before, so nothing is emitted.
        if (wasActive) Q_EMIT willDeactivate(scene);
        break;
    case ChatSceneState::Background:
        // Active to background emits willDeactivate, then enteredBackground; inactive to
        // background emits just the second, and a new scene that starts in the background emits
        // neither.
        if (wasActive) Q_EMIT willDeactivate(scene);
        if (before != ChatSceneState::Unattached) Q_EMIT enteredBackground(scene);
        break;
    case ChatSceneState::Unattached:
        break;
    }
}

}  // namespace qel
