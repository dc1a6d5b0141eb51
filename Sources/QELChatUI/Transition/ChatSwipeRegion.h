#pragma once

// Marks an item inside a QELConversationTransition as part of the region
// where a swipe-back may start, or as a frame where it may not:
//   ListView { ChatSwipeRegion.excluding: false }   // a page's content
//   Button   { ChatSwipeRegion.excluding: true }    // a control
// Writing the attached property is what marks the item. The transition
// reads the marked items' current frames when a finger comes down; hidden
// items count for nothing, and while a page covers home neither do the
// home page's items. A page that marks nothing gets no swipe-back.

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <vector>

class QQuickItem;

namespace qel {

class ChatSwipeRegion : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("ChatSwipeRegion is an attached property.")
    QML_ATTACHED(qel::ChatSwipeRegion)
    Q_PROPERTY(bool excluding READ excluding WRITE setExcluding NOTIFY excludingChanged)

public:
    explicit ChatSwipeRegion(QObject* marked);
    ~ChatSwipeRegion() override;

    static ChatSwipeRegion* qmlAttachedProperties(QObject* object) { return new ChatSwipeRegion(object); }
    // The mark of an item, made on first use (for C++ callers and tests).
    static ChatSwipeRegion* of(QQuickItem* item);

    bool excluding() const noexcept { return excluding_; }
    void setExcluding(bool value);
    // The marked item; null when the mark sits on something else.
    QQuickItem* item() const;

    // Every mark alive, main thread only.
    static const std::vector<ChatSwipeRegion*>& all();

Q_SIGNALS:
    void excludingChanged();

private:
    bool excluding_ = false;
};

}  // namespace qel
