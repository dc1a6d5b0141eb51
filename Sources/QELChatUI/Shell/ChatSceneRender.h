#pragma once

// Placed behind the root content of a scene: every time the scene is drawn
// anew (its activity or the activation count changed) and whenever it
// reaches a window, it tells the privacy object whether the scene was
// active, under which activation, and which scene it is in.

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace qel {

class ChatScenePrivacy;
class ChatSceneEvents;

class ChatSceneRender : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The scene places its own.")

public:
    ChatSceneRender(ChatScenePrivacy& privacy, ChatSceneEvents& events, QQuickItem* parent = nullptr);

    bool active() const { return active_; }
    quint64 activation() const { return activation_; }
    // A new render with these values.
    void update(bool active, quint64 activation);

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void report();

    QPointer<ChatScenePrivacy> privacy_;
    ChatSceneEvents& events_;
    bool active_ = false;
    quint64 activation_ = 0;
};

}  // namespace qel
