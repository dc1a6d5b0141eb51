#include "QELChatUI/Shell/ClassicAccessibleCover.h"

#include "QELChatUI/Shell/ClassicCallFirst.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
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

void ClassicAccessibleCover::setAlone(QObject* modal) {
    if (alone_ == modal) return;
    release();
    if (aloneItem_) disconnect(aloneItem_, &QQuickItem::windowChanged, this, &ClassicAccessibleCover::aloneMoved);
    aloneItem_ = nullptr;
    alone_ = modal;
    if (covered_) sweep();
    Q_EMIT aloneChanged();
}

QQuickItem* ClassicAccessibleCover::aloneItem() const {
    if (!alone_) return nullptr;
    if (auto* item = qobject_cast<QQuickItem*>(alone_.data())) return item;
    // A popup draws its background and content inside its own item, which
    // goes on the window's overlay while the popup shows.
    for (const char* part : {"contentItem", "background"}) {
        auto* inside = alone_->property(part).value<QQuickItem*>();
        if (inside != nullptr && inside->parentItem() != nullptr) return inside->parentItem();
    }
    return nullptr;
}

QQuickItem* ClassicAccessibleCover::root() const {
    if (target_) return target_;
    QQuickItem* modal = aloneItem_;
    return modal != nullptr && modal->window() != nullptr ? modal->window()->contentItem() : nullptr;
}

QQuickItem* ClassicAccessibleCover::faceApart() const {
    // A cover of a part (the privacy cover's of the whole layer, say) takes
    // all of it, the face included.
    if (target_ || aloneItem_ == nullptr) return nullptr;
    QQuickItem* face = ClassicCallFirst::faceOf(aloneItem_->window());
    if (face == nullptr) return nullptr;
    // A modal of the face's own (its full-screen video, say) takes the
    // rest of the face as any modal takes the rest of the window.
    for (QQuickItem* at = aloneItem_; at != nullptr; at = at->parentItem()) {
        if (at == face) return nullptr;
    }
    return face;
}

void ClassicAccessibleCover::aloneMoved() {
    // A popup's item reaches the window as the popup opens, and may leave
    // it while covered: everything is taken afresh for the new window.
    if (!covered_) return;
    release();
    sweep();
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
    // The items make their accessibility objects when told, after this:
    // then every item is looked at again.
    if (active && covered_) {
        sweepAll_ = true;
        sweepSoon();
    }
}

void ClassicAccessibleCover::sweep() {
    if (!covered_) return;
    if (QQuickItem* modal = aloneItem(); modal != aloneItem_) {
        if (aloneItem_) disconnect(aloneItem_, &QQuickItem::windowChanged, this, &ClassicAccessibleCover::aloneMoved);
        aloneItem_ = modal;
        if (modal != nullptr) connect(modal, &QQuickItem::windowChanged, this, &ClassicAccessibleCover::aloneMoved);
    }
    apart_ = faceApart();
    if (QQuickItem* from = root()) take(from, nullptr);
}

void ClassicAccessibleCover::take(QQuickItem* item, QList<QPointer<QQuickItem>>* fresh) {
    ++visits_;
    // What stays alone stays readable, and all that is inside it; so does
    // the call face.
    if (aloneItem_ != nullptr && item == aloneItem_) return;
    if (apart_ != nullptr && item == apart_) return;
    auto known = watched_.find(item);
    if (known == watched_.end() || known.value().isNull()) {
        watched_.insert(item, item);
        connect(item, &QQuickItem::childrenChanged, this, [this, item] { childrenOf(item); });
        // The whole of a new part is looked at again from its root.
        if (fresh != nullptr) {
            fresh->append(item);
            fresh = nullptr;
        }
    }
    if (QObject* accessible = accessibleOf(item)) hold(accessible);
    for (QQuickItem* child : item->childItems()) take(child, fresh);
}

void ClassicAccessibleCover::hold(QObject* accessible) {
    auto known = seen_.find(accessible);
    if (known == seen_.end() || known.value().isNull()) {
        seen_.insert(accessible, accessible);
        // A binding of the item's own may give it back later (one that
        // ignores it while it is hidden, say): take that one again then.
        connect(accessible, SIGNAL(ignoredChanged()), this, SLOT(retake()));
    }
    if (!accessible->property("ignored").toBool()) {
        Taken& taken = taken_[accessible];
        taken.accessible = accessible;
        taken.aside = setAside(accessible);
        if (!taken.aside) accessible->setProperty("ignored", true);
    }
}

QObject* ClassicAccessibleCover::setAside(QObject* accessible) {
    // A value written from here would leave the item's own binding in
    // place but unheard: one that turns true while covered writes over our
    // true without a signal, and letting go would then give the item back
    // against its rule. A Binding sets the rule aside and restores it,
    // evaluated afresh, when it ends.
    QQmlEngine* engine = qmlEngine(this);
    if (engine == nullptr) return nullptr;
    if (!asideBinding_) {
        asideBinding_ = std::make_unique<QQmlComponent>(engine);
        asideBinding_->setData("import QtQml\nBinding { property: \"ignored\"; value: true; when: false }\n",
                               QUrl(QStringLiteral("qrc:/qt/qml/QEL/ChatUI/accessible-cover-binding.qml")));
    }
    if (!asideBinding_->isReady()) return nullptr;
    QObject* aside = asideBinding_->beginCreate(engine->rootContext());
    if (aside == nullptr) return nullptr;
    aside->setParent(this);
    aside->setProperty("target", QVariant::fromValue(accessible));
    asideBinding_->completeCreate();
    aside->setProperty("when", true);
    return aside;
}

void ClassicAccessibleCover::retake() {
    if (!covered_) return;
    ++visits_;
    if (QObject* accessible = sender()) hold(accessible);
}

void ClassicAccessibleCover::childrenOf(QQuickItem* item) {
    if (!covered_) return;
    // Only the children not met yet are new: each child already watched
    // reports its own children.
    const qsizetype before = fresh_.size();
    for (QQuickItem* child : item->childItems()) {
        auto known = watched_.find(child);
        if (known == watched_.end() || known.value().isNull()) take(child, &fresh_);
    }
    if (fresh_.size() > before) sweepSoon();
}

void ClassicAccessibleCover::sweepSoon() {
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, &ClassicAccessibleCover::settle);
}

void ClassicAccessibleCover::settle() {
    pending_ = false;
    QQuickItem* from = root();
    if (!covered_ || from == nullptr) {
        fresh_.clear();
        sweepAll_ = false;
        return;
    }
    apart_ = faceApart();
    if (std::exchange(sweepAll_, false)) {
        fresh_.clear();
        take(from, nullptr);
        return;
    }
    // What came has completed now: its items, made accessible or given
    // children while completing, are looked at once more.
    for (const QPointer<QQuickItem>& item : std::exchange(fresh_, {})) {
        if (item) take(item, nullptr);
    }
}

void ClassicAccessibleCover::release() {
    for (const QPointer<QQuickItem>& item : std::as_const(watched_)) {
        if (item) disconnect(item, nullptr, this, nullptr);
    }
    watched_.clear();
    for (const QPointer<QObject>& accessible : std::exchange(seen_, {})) {
        if (accessible) disconnect(accessible, nullptr, this, nullptr);
    }
    fresh_.clear();
    const QHash<QObject*, Taken> taken = std::exchange(taken_, {});
    for (const Taken& item : taken) {
        if (item.aside) {
            // Ending the binding gives the item its own rule back; one
            // whose item went has nothing to give back to.
            if (item.accessible) item.aside->setProperty("when", false);
            delete item.aside.data();
        } else if (item.accessible) {
            item.accessible->setProperty("ignored", false);
        }
    }
}

}  // namespace qel
