/*
 * Keeps an event filter on whichever window holds `within`, following the item from window to
 * window. For a Tab pressed inside the item, eventFilter emits `pressed` and then returns `taken`,
 * so the handler has to give its answer before the signal returns.
 */
#include "QELChatUI/Shell/ClassicTabKeys.h"

#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace qel {

void ClassicTabKeys::setWithin(QQuickItem* within) {
    if (within_ == within) return;
    if (within_) disconnect(within_, &QQuickItem::windowChanged, this, &ClassicTabKeys::watch);
    within_ = within;
    if (within_) connect(within_, &QQuickItem::windowChanged, this, &ClassicTabKeys::watch);
    // The signal tells only of later moves, so the present window is taken up here; null removes
    // the filter.
    watch(within_ ? within_->window() : nullptr);
    Q_EMIT withinChanged();
}

void ClassicTabKeys::setTaken(bool taken) {
    if (taken_ == taken) return;
    taken_ = taken;
    Q_EMIT takenChanged();
}

void ClassicTabKeys::watch(QQuickWindow* window) {
    if (window_ == window) return;
    if (window_) window_->removeEventFilter(this);
    window_ = window;
    if (window_) window_->installEventFilter(this);
}

bool ClassicTabKeys::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_ || event->type() != QEvent::KeyPress || !within_) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab) return false;
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
    QQuickItem* focus = window_->activeFocusItem();
    if (focus == nullptr || (focus != within_ && !within_->isAncestorOf(focus))) return false;
    // Cleared for each key, or the answer to an earlier Tab would swallow this one.
    setTaken(false);
    // Shift with Key_Tab counts as backward, like Backtab.
    Q_EMIT pressed(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
    return taken_;
}

}  // namespace qel
