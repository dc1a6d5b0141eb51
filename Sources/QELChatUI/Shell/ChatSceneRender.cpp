/*
 * Stores the latest active flag and activation number and hands them to the privacy object, both
 * when update() brings new values and when the item enters a window.
 */
#include "QELChatUI/Shell/ChatSceneRender.h"

#include "QELChatUI/Shell/ChatSceneEvents.h"
#include "QELChatUI/Shell/ChatScenePrivacy.h"

#include <QQuickWindow>

namespace qel {

ChatSceneRender::ChatSceneRender(ChatScenePrivacy& privacy, ChatSceneEvents& events, QQuickItem* parent)
    : QQuickItem(parent), privacy_(&privacy), events_(events) {
    setObjectName(QStringLiteral("scene-render"));
    setZ(-1);
}

void ChatSceneRender::update(bool active, quint64 activation) {
    active_ = active;
    activation_ = activation;
    if (QQuickWindow* shown = window()) shown->update();
    report();
}

void ChatSceneRender::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    // Leaving a window arrives here with a null window and is not reported.
    if (change == ItemSceneChange && value.window != nullptr) report();
}

void ChatSceneRender::report() {
    if (privacy_ == nullptr) return;
    QQuickWindow* shown = window();
    // Before the first update() the values are false and 0, which rendered() ignores, as it does a
    // null scene.
    privacy_->rendered(active_, activation_, shown != nullptr ? events_.sceneOf(shown) : nullptr);
}

}  // namespace qel
