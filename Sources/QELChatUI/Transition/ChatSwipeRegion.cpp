/*
 * Keeps one list of the live marks: the constructor adds a mark, the destructor removes it, and
 * all() returns the list itself, which changes as marks come and go.
 */
#include "QELChatUI/Transition/ChatSwipeRegion.h"

#include <QQuickItem>
#include <QtQml/qqml.h>

#include <algorithm>

namespace qel {

namespace {

// Never destroyed: marks may outlive the static objects at exit.
std::vector<ChatSwipeRegion*>& registry() {
    static auto* marks = new std::vector<ChatSwipeRegion*>();
    return *marks;
}

}  // namespace

// The marked object becomes the QObject parent, so the mark is deleted along with it and item()
// can find it again.
ChatSwipeRegion::ChatSwipeRegion(QObject* marked) : QObject(marked) { registry().push_back(this); }

ChatSwipeRegion::~ChatSwipeRegion() {
    auto& marks = registry();
    marks.erase(std::remove(marks.begin(), marks.end(), this), marks.end());
}

ChatSwipeRegion* ChatSwipeRegion::of(QQuickItem* item) {
    return qobject_cast<ChatSwipeRegion*>(qmlAttachedPropertiesObject<ChatSwipeRegion>(item, true));
}

void ChatSwipeRegion::setExcluding(bool value) {
    if (value == excluding_) return;
    excluding_ = value;
    Q_EMIT excludingChanged();
}

QQuickItem* ChatSwipeRegion::item() const { return qobject_cast<QQuickItem*>(parent()); }

const std::vector<ChatSwipeRegion*>& ChatSwipeRegion::all() { return registry(); }

}  // namespace qel
