/*
 * Moves a numbered item within its parent's children so that it stands next to its closest
 * numbered sibling. Both a new parent and a new number lead to place(), which does nothing until
 * the item has both.
 */
#include "QELChatUI/Shell/ClassicTabPlace.h"

#include <QQmlEngine>
#include <QQuickItem>

namespace qel {

ClassicTabPlaceAttached::ClassicTabPlaceAttached(QObject* item)
    : QObject(item), item_(qobject_cast<QQuickItem*>(item)) {
    if (item_) connect(item_, &QQuickItem::parentChanged, this, &ClassicTabPlaceAttached::place);
}

void ClassicTabPlaceAttached::setIndex(int index) {
    // The default is -1, so given_ is what lets a first setIndex(-1) through.
    if (given_ && index_ == index) return;
    index_ = index;
    given_ = true;
    place();
    Q_EMIT indexChanged();
}

std::optional<int> ClassicTabPlaceAttached::indexOf(QQuickItem* item) {
    // With false no attached object is made for a sibling that has none.
    auto* attached = qobject_cast<ClassicTabPlaceAttached*>(qmlAttachedPropertiesObject<ClassicTabPlace>(item, false));
    if (attached == nullptr || !attached->given_) return std::nullopt;
    return attached->index_;
}

void ClassicTabPlaceAttached::place() {
    if (!item_ || !given_ || item_->parentItem() == nullptr) return;
    // Right after the sibling with the greatest number below this one's,
    // or else right before the one with the least number above it.
    QQuickItem* before = nullptr;
    QQuickItem* after = nullptr;
    int below = 0;
    int above = 0;
    for (QQuickItem* sibling : item_->parentItem()->childItems()) {
        if (sibling == item_) continue;
        const std::optional<int> at = indexOf(sibling);
        if (!at) continue;
        // Among siblings 1, 3 and 7, an item numbered 4 finds 3 below and 7 above, and goes right
        // after 3. With 7 alone it goes right before it. An equal number counts for neither side.
        if (*at < index_ && (before == nullptr || *at > below)) {
            before = sibling;
            below = *at;
        } else if (*at > index_ && (after == nullptr || *at < above)) {
            after = sibling;
            above = *at;
        }
    }
    if (before != nullptr) item_->stackAfter(before);
    else if (after != nullptr) item_->stackBefore(after);
}

}  // namespace qel
