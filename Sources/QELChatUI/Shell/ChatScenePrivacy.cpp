/*
 * Scene events feed two maps with the same key, one holding the covers of a scene and one counting
 * its covering passes. Deactivation and background entry add covers, while activation only raises
 * a counter and leaves them on. They come off when a scene disconnects, or through rendered(),
 * which queues a second check of state, activation and pass count before it calls uncover(). The
 * session is told of activations, of usable protected data, and of the moment no other scene is in
 * the foreground.
 */
#include "QELChatUI/Shell/ChatScenePrivacy.h"

#include <QMetaObject>

namespace qel {

ChatScenePrivacy::ChatScenePrivacy(ChatSceneSession& session, ChatSceneEvents& events,
                                   ChatProtectedData& protectedData, ChatSleepInhibitor& inhibitor, QObject* parent)
    : QObject(parent), session_(session), events_(events), protectedData_(protectedData), inhibitor_(inhibitor) {}

void ChatScenePrivacy::start() {
    // A second round of connects would run every slot twice, so one activation would raise
    // activation_ by 2.
    if (started_) return;
    started_ = true;
    connect(&events_, &ChatSceneEvents::willDeactivate, this, &ChatScenePrivacy::obscure);
    connect(&events_, &ChatSceneEvents::enteredBackground, this, &ChatScenePrivacy::background);
    connect(&events_, &ChatSceneEvents::activated, this, &ChatScenePrivacy::activate);
    connect(&protectedData_, &ChatProtectedData::becameAvailable, this, &ChatScenePrivacy::dataBecameAvailable);
    connect(&events_, &ChatSceneEvents::disconnected, this, &ChatScenePrivacy::disconnect);
    connect(&events_, &ChatSceneEvents::windowVisible, this, &ChatScenePrivacy::windowAppeared);
}

std::vector<ChatPrivacyCover*> ChatScenePrivacy::covers(QQuickWindow* scene) const {
    std::vector<ChatPrivacyCover*> views;
    auto found = covers_.find(scene);
    if (found == covers_.end()) return views;
    for (const QPointer<ChatPrivacyCover>& view : found->second) {
        // A QPointer turns null when its cover is destroyed, for instance together with its
        // window, so dead entries are skipped here.
        if (view != nullptr) views.push_back(view);
    }
    return views;
}

std::optional<std::uint64_t> ChatScenePrivacy::generation(QQuickWindow* scene) const {
    auto found = generations_.find(scene);
    if (found == generations_.end()) return std::nullopt;
    return found->second;
}

void ChatScenePrivacy::obscure(QQuickWindow* scene) {
    if (scene == nullptr) return;
    // A missing count starts at 0, so the first pass makes it 1. Raising it on each pass is what
    // lets a removal queued earlier notice that it is stale.
    generations_[scene] += 1;
    // The entry is made even if no window is visible now, because windowAppeared() covers a late
    // window only for a scene that has one.
    covers_.try_emplace(scene);
    for (QQuickWindow* window : events_.windows(scene)) {
        if (window != nullptr && window->isVisible()) cover(window, scene);
    }
}

void ChatScenePrivacy::cover(QQuickWindow* window, QQuickWindow* scene) {
    auto found = covers_.find(scene);
    if (found == covers_.end()) return;
    QQuickItem* content = window->contentItem();
    if (content == nullptr) return;
    // One content item gets one cover: a scene that deactivates and then enters the background has
    // its cover raised, not doubled.
    for (const QPointer<ChatPrivacyCover>& view : found->second) {
        if (view != nullptr && view->parentItem() == content) {
            view->raise();
            return;
        }
    }
    auto* view = new ChatPrivacyCover(content);
    found->second.emplace_back(view);
}

void ChatScenePrivacy::windowAppeared(QQuickWindow* window) {
    if (window == nullptr) return;
    QQuickWindow* scene = events_.sceneOf(window);
    if (scene == nullptr || covers_.find(scene) == covers_.end()) return;
    cover(window, scene);
}

void ChatScenePrivacy::background(QQuickWindow* scene) {
    if (scene == nullptr) return;
    // Covering comes before the session call. For a scene already covered by a deactivation this
    // is another pass, so its count goes from 1 to 2.
    obscure(scene);
    closeIfLastScene(scene);
}

void ChatScenePrivacy::closeIfLastScene(QQuickWindow* scene) {
    for (QQuickWindow* other : events_.scenes()) {
        // The leaving scene is skipped whatever its state reads. If A leaves while B is merely
        // inactive, the session is not told; if B is in the background too, it is.
        if (other == scene) continue;
        const ChatSceneState state = events_.state(other);
        if (state == ChatSceneState::ForegroundActive || state == ChatSceneState::ForegroundInactive) return;
    }
    session_.enteredBackground(std::make_shared<LogindBackgroundTime>(inhibitor_));
}

void ChatScenePrivacy::activate(QQuickWindow*) {
    session_.becameActive();
    // The number rises after the session call and before the signal, so handlers of
    // activationChanged read the new value.
    activation_ += 1;
    Q_EMIT activationChanged();
}

void ChatScenePrivacy::dataBecameAvailable() {
    for (QQuickWindow* scene : events_.scenes()) {
        // The first active scene is enough, and returning there tells the session once per event
        // however many scenes exist.
        if (events_.state(scene) == ChatSceneState::ForegroundActive) {
            session_.protectedDataBecameAvailable();
            return;
        }
    }
}

void ChatScenePrivacy::disconnect(QQuickWindow* scene) {
    closeIfLastScene(scene);
    uncover(scene);
    generations_.erase(scene);
}

void ChatScenePrivacy::uncover(QQuickWindow* scene) {
    auto found = covers_.find(scene);
    if (found == covers_.end()) return;
    // The list is moved out and the entry erased before any view is touched, so covered() is
    // already false while the views go. Detaching takes a view off the window at once; its
    // deletion waits for the event loop.
    std::vector<QPointer<ChatPrivacyCover>> views = std::move(found->second);
    covers_.erase(found);
    for (const QPointer<ChatPrivacyCover>& view : views) {
        if (view == nullptr) continue;
        view->setParentItem(nullptr);
        view->deleteLater();
    }
}

void ChatScenePrivacy::rendered(bool active, quint64 activation, QQuickWindow* scene) {
    // After activation 4, a render still reporting 3 is dropped here and the covers stay.
    if (!active || activation != activation_ || scene == nullptr) return;
    if (events_.state(scene) != ChatSceneState::ForegroundActive) return;
    auto generation = generations_.find(scene);
    if (generation == generations_.end() || covers_.find(scene) == covers_.end()) return;
    const std::uint64_t seen = generation->second;
    QPointer<ChatScenePrivacy> self(this);
    QPointer<QQuickWindow> window(scene);
    // After the current render pass; stale when the scene deactivated again
    // or a newer activation came in between.
    QMetaObject::invokeMethod(this, [self, window, scene, activation, seen] {
        if (self == nullptr || window == nullptr) return;
        if (self->events_.state(scene) != ChatSceneState::ForegroundActive) return;
        if (self->activation_ != activation) return;
        auto now = self->generations_.find(scene);
        // If seen is 2 and the scene deactivates before this runs, the count is 3 and the covers
        // stay until a later render qualifies.
        if (now == self->generations_.end() || now->second != seen) return;
        self->uncover(scene);
    }, Qt::QueuedConnection);
}

}  // namespace qel
