#include "QELChatUI/Shell/ClassicAccessibleCover.h"

#include <QTimer>

#include <utility>

namespace qel {

namespace {

// The item's accessibility object, which Qt Quick parents to the item;
// none while nothing made the item accessible.
QObject* accessibleOf(QQuickItem* item) {
    for (QObject* child : item->children()) {
        if (child->inherits("QQuickAccessibleAttached")) return child;
    }
    return nullptr;
}

}  // namespace

ClassicAccessibleCover::ClassicAccessibleCover(QObject* parent) : QObject(parent) {
    QAccessible::installActivationObserver(this);
}

ClassicAccessibleCover::~ClassicAccessibleCover() {
    QAccessible::removeActivationObserver(this);
    release();
}

void ClassicAccessibleCover::setTarget(QQuickItem* item) {
    if (target_ == item) return;
    release();
    target_ = item;
    if (covered_) sweep();
    Q_EMIT targetChanged();
}

void ClassicAccessibleCover::setCovered(bool value) {
    if (covered_ == value) return;
    covered_ = value;
    if (covered_) {
        sweep();
    } else {
        release();
    }
    Q_EMIT coveredChanged();
}

void ClassicAccessibleCover::accessibilityActiveChanged(bool active) {
    // The items make their accessibility objects when told, after this.
    if (active && covered_) sweepSoon();
}

void ClassicAccessibleCover::sweep() {
    pending_ = false;
    if (!covered_ || !target_) return;
    take(target_);
}

void ClassicAccessibleCover::take(QQuickItem* item) {
    if (!watched_.contains(item)) {
        watched_.append(item);
        connect(item, &QQuickItem::childrenChanged, this, [this] {
            sweep();
            sweepSoon();
        });
    }
    if (QObject* accessible = accessibleOf(item)) {
        // A binding of the item's own may give it back later (one that
        // ignores it while it is hidden, say): take it again then.
        if (!seen_.contains(accessible)) {
            seen_.append(accessible);
            connect(accessible, SIGNAL(ignoredChanged()), this, SLOT(sweep()));
        }
        if (!accessible->property("ignored").toBool()) {
            accessible->setProperty("ignored", true);
            if (!taken_.contains(accessible)) taken_.append(accessible);
        }
    }
    for (QQuickItem* child : item->childItems()) take(child);
}

void ClassicAccessibleCover::sweepSoon() {
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, &ClassicAccessibleCover::sweep);
}

void ClassicAccessibleCover::release() {
    for (const QPointer<QQuickItem>& item : std::as_const(watched_)) {
        if (item) disconnect(item, nullptr, this, nullptr);
    }
    watched_.clear();
    for (const QPointer<QObject>& accessible : std::exchange(seen_, {})) {
        if (accessible) disconnect(accessible, nullptr, this, nullptr);
    }
    const QList<QPointer<QObject>> taken = std::exchange(taken_, {});
    for (const QPointer<QObject>& accessible : taken) {
        if (accessible) accessible->setProperty("ignored", false);
    }
}

}  // namespace qel
