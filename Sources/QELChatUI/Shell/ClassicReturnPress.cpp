/*
 * Filters the key events of one window and answers an unmodified Return or Enter on a focused
 * button with a Space press and release. setWindow moves the filter from the old window to the
 * new, and eventFilter sends its own events straight to the button, so they do not come back
 * through the window's filter.
 */
#include "QELChatUI/Shell/ClassicReturnPress.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>

namespace qel {

ClassicReturnPress::ClassicReturnPress(QObject* parent) : QObject(parent) {}

ClassicReturnPress::~ClassicReturnPress() {
    if (window_) window_->removeEventFilter(this);
}

void ClassicReturnPress::setWindow(QQuickWindow* window) {
    if (window == window_) return;
    if (window_) window_->removeEventFilter(this);
    window_ = window;
    if (window_) window_->installEventFilter(this);
    Q_EMIT windowChanged();
}

bool ClassicReturnPress::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_ || event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    // Enter on the number pad carries KeypadModifier, so that bit is masked out first;
    // Shift+Return keeps a bit and passes through.
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    QQuickItem* button = window_->activeFocusItem();
    if (button == nullptr || !button->inherits("QQuickAbstractButton") || !button->isEnabled() ||
        !button->isVisible()) {
        return false;
    }
    // The button's own handling of the key comes first.
    QKeyEvent own(QEvent::KeyPress, key->key(), key->modifiers(), key->text(), key->isAutoRepeat(), 1);
    own.setAccepted(false);
    QCoreApplication::sendEvent(button, &own);
    if (own.isAccepted()) return true;
    // Repeats are swallowed, so one long press clicks once.
    if (key->isAutoRepeat()) return true;
    // The press may run a handler that deletes the button; the pointer is then null and no release
    // is sent.
    const QPointer<QQuickItem> pressed = button;
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(button, &down);
    if (!pressed) return true;
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(pressed, &up);
    return true;
}

}  // namespace qel
