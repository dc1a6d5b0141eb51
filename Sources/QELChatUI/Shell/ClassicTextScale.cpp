/*
 * Carries a text size from the object that sets it to the others in the same window, through a
 * holder looked up on the window. An attached object tracks its item, or the item a popup stands
 * on, and follows it from window to window; its scale is read from the holder's source each time.
 */
#include "QELChatUI/Shell/ClassicTextScale.h"

#include <QQuickWindow>

namespace qel {

ClassicWindowTextScale* ClassicWindowTextScale::of(QQuickWindow* window) {
    if (window == nullptr) return nullptr;
    if (auto* held = window->findChild<ClassicWindowTextScale*>(QString(), Qt::FindDirectChildrenOnly)) return held;
    return new ClassicWindowTextScale(window);
}

void ClassicWindowTextScale::setSource(ClassicTextSize* size) {
    if (source_ == size) return;
    // Without this the former source would go on emitting changed here.
    if (source_) disconnect(source_, nullptr, this, nullptr);
    source_ = size;
    if (source_) connect(source_, &ClassicTextSize::changed, this, &ClassicWindowTextScale::changed);
    Q_EMIT changed();
}

ClassicTextScaleAttached::ClassicTextScaleAttached(QObject* owner) : QObject(owner) {
    if (auto* item = qobject_cast<QQuickItem*>(owner)) {
        track(item);
        return;
    }
    // A popup names the item it stands on as its parent, and tells when
    // it moves to another.
    const QMetaObject* meta = owner->metaObject();
    // Property and signal are looked up by name at run time; an owner lacking either is not
    // tracked.
    const int parent = meta->indexOfProperty("parent");
    const int changed = meta->indexOfSignal("parentChanged()");
    if (parent < 0 || changed < 0) return;
    connect(owner, meta->method(changed), this, metaObject()->method(metaObject()->indexOfMethod("popupMoved()")));
    popupMoved();
}

void ClassicTextScaleAttached::popupMoved() {
    track(parent()->property("parent").value<QQuickItem*>());
}

void ClassicTextScaleAttached::track(QQuickItem* item) {
    // Drops the former item's connection, or its moves would still lead to follow().
    disconnect(moved_);
    item_ = item;
    if (item_) moved_ = connect(item_, &QQuickItem::windowChanged, this, &ClassicTextScaleAttached::follow);
    follow(item_ ? item_->window() : nullptr);
}

double ClassicTextScaleAttached::scale() const {
    // Without a holder or a source the scale is 1.0.
    ClassicTextSize* size = window_ ? window_->source() : nullptr;
    return size ? size->scale() : 1.0;
}

void ClassicTextScaleAttached::setSource(ClassicTextSize* size) {
    if (source_ == size) return;
    source_ = size;
    if (window_) window_->setSource(size);
    Q_EMIT sourceChanged();
}

void ClassicTextScaleAttached::follow(QQuickWindow* window) {
    // Read before window_ is replaced: moving between two windows that both have 1.5 emits nothing
    // at the end.
    const double before = scale();
    if (window_) disconnect(window_, nullptr, this, nullptr);
    window_ = ClassicWindowTextScale::of(window);
    if (window_) {
        // Handed over before the connection is made, so this object does not hear its own change;
        // the comparison below reports it once.
        if (source_) window_->setSource(source_);
        connect(window_, &ClassicWindowTextScale::changed, this, &ClassicTextScaleAttached::scaleChanged);
    }
    if (scale() != before) Q_EMIT scaleChanged();
}

}  // namespace qel
