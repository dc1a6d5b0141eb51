#include "QELChatUI/Shell/ClassicCallFirst.h"

#include <QQuickWindow>

#include <algorithm>
#include <utility>
#include <vector>

namespace qel {

namespace {

// Every call layer's hook alive, for the covers that ask for the face of
// their window. Main thread.
std::vector<ClassicCallFirst*>& hooks() {
    static std::vector<ClassicCallFirst*> all;
    return all;
}

// Whether the keyboard on `item` is where a user acts from: a stop of Tab,
// shown and enabled.
bool isStop(const QQuickItem* item) {
    return item != nullptr && item->activeFocusOnTab() && item->isVisible() && item->isEnabled();
}

// Whether the keyboard on `item` is held somewhere shown and enabled under
// `holder`: on a stop of Tab, or on an item that keeps it on purpose (a
// modal of the face's own holds it on itself); not on the holder itself,
// nor on a focus scope left with nothing focused inside (a loader that let
// go of the item that had it).
bool heldUnder(const QQuickItem* holder, const QQuickItem* item) {
    if (holder == nullptr || item == nullptr || !holder->isAncestorOf(item)) return false;
    if (!item->isVisible() || !item->isEnabled()) return false;
    return item->activeFocusOnTab() || !item->isFocusScope() || item->scopedFocusItem() != nullptr;
}

// The first stop of Tab under `item`, in the order Tab goes through them.
QQuickItem* firstStop(const QQuickItem* item) {
    if (item == nullptr) return nullptr;
    for (QQuickItem* child : item->childItems()) {
        if (!child->isVisible() || !child->isEnabled()) continue;
        if (isStop(child)) return child;
        if (QQuickItem* inner = firstStop(child)) return inner;
    }
    return nullptr;
}

}  // namespace

ClassicCallFirst::ClassicCallFirst(QObject* parent) : QObject(parent) { hooks().push_back(this); }

ClassicCallFirst::~ClassicCallFirst() {
    std::erase(hooks(), this);
    comeBack();
    releaseKeyboard();
}

QQuickItem* ClassicCallFirst::faceOf(const QQuickWindow* window) {
    if (window == nullptr) return nullptr;
    for (const ClassicCallFirst* hook : hooks()) {
        if (hook->face_ && hook->face_->window() == window) return hook->face_;
    }
    return nullptr;
}

void ClassicCallFirst::setFace(QQuickItem* item) {
    if (face_ == item) return;
    face_ = item;
    Q_EMIT faceChanged();
}

void ClassicCallFirst::setOverlay(QQuickItem* item) {
    if (overlay_ == item) return;
    comeBack();
    overlay_ = item;
    if (shows_) stepAside();
    Q_EMIT overlayChanged();
}

void ClassicCallFirst::setPage(QQuickItem* item) {
    if (page_ == item) return;
    page_ = item;
    Q_EMIT pageChanged();
}

void ClassicCallFirst::setShows(bool value) {
    if (shows_ == value) return;
    shows_ = value;
    if (shows_) {
        holdKeyboard();
        stepAside();
        enterFace();
    } else {
        comeBack();
        releaseKeyboard();
    }
    Q_EMIT showsChanged();
}

void ClassicCallFirst::holdKeyboard() {
    QQuickWindow* window = face_ ? face_->window() : (overlay_ ? overlay_->window() : nullptr);
    if (window == nullptr || window_ == window) return;
    releaseKeyboard();
    window_ = window;
    // Where the keyboard is on the page, taken before the page is disabled
    // (that follows `shows`) and Qt takes it off: what is on the overlay
    // is the overlay's to remember (keyboardMoved). A face that went and
    // came again in one turn keeps the place the first one found.
    QQuickItem* at = window->activeFocusItem();
    const bool onOverlay = overlay_ && overlay_->isAncestorOf(at);
    const bool inFace = face_ && (at == face_ || face_->isAncestorOf(at));
    if (!before_ && at != nullptr && !onOverlay && !inFace) {
        before_ = at;
        // A control is given it back as it came (by Tab, it shows its mark).
        const QVariant reason = at->property("focusReason");
        beforeReason_ = reason.isValid() ? static_cast<Qt::FocusReason>(reason.toInt()) : Qt::OtherFocusReason;
    }
    connect(window, &QQuickWindow::activeFocusItemChanged, this, &ClassicCallFirst::keyboardMoved);
}

void ClassicCallFirst::releaseKeyboard() {
    if (!window_) return;
    disconnect(window_, &QQuickWindow::activeFocusItemChanged, this, &ClassicCallFirst::keyboardMoved);
    window_ = nullptr;
    // The face may still be going (its loader lets go of it after this,
    // and the keyboard with it): the keyboard is given back once it is gone.
    QMetaObject::invokeMethod(this, &ClassicCallFirst::giveKeyboardBack, Qt::QueuedConnection);
}

void ClassicCallFirst::enterFace() {
    entering_ = false;
    if (!shows_ || !face_ || !face_->isVisible()) return;
    QQuickWindow* window = face_->window();
    if (window == nullptr) return;
    if (heldUnder(face_, window->activeFocusItem())) return;
    // The control the face marks as its first (`focus: true`), reached
    // through the focus scopes down to it; else its first stop of Tab. It
    // comes as by Tab: a keyboard's user sees where it is.
    face_->forceActiveFocus(Qt::TabFocusReason);
    if (heldUnder(face_, window->activeFocusItem())) return;
    if (QQuickItem* first = firstStop(face_)) first->forceActiveFocus(Qt::TabFocusReason);
}

void ClassicCallFirst::stepAside() {
    if (aside_ || !overlay_) return;
    QQuickWindow* window = overlay_->window();
    if (window == nullptr) return;
    aside_ = true;
    // Where the keyboard is, looked at before the overlay is disabled:
    // Qt may move it then.
    keyboardMoved();
    connect(overlay_, &QQuickItem::visibleChanged, this, &ClassicCallFirst::overlayShown);
    // Disabled, nothing on it takes a press, keeps the keyboard or is
    // reached by Tab; hidden, nothing on it is drawn or read.
    overlay_->setEnabled(false);
    overlay_->setVisible(false);
}

void ClassicCallFirst::overlayShown() {
    // Qt shows the overlay again as soon as a popup comes or goes. It is
    // hidden again once the popup is done coming or going: a popup tells
    // its `visible` as it opens or closes, and what is bound to it (the
    // popup's cover) then hears the truth, as for a popup open when the face
    // came. Disabled meanwhile, the overlay takes nothing; nothing is drawn
    // before the next frame.
    if (!aside_ || !overlay_ || !overlay_->isVisible() || settling_) return;
    settling_ = true;
    QMetaObject::invokeMethod(this, &ClassicCallFirst::settle, Qt::QueuedConnection);
}

void ClassicCallFirst::settle() {
    settling_ = false;
    if (!aside_ || !overlay_) return;
    overlay_->setVisible(false);
    // A popup opened on the disabled overlay holds the keyboard's place in
    // the window without the keyboard: it is the one to have it after.
    for (QQuickItem* popup : overlay_->childItems()) {
        if (popup->hasFocus() && !(keyboard_ && popup->isAncestorOf(keyboard_))) keyboard_ = popup;
    }
}

void ClassicCallFirst::keyboardMoved() {
    if (!shows_) return;
    QQuickWindow* window = window_ ? window_.data() : (overlay_ ? overlay_->window() : nullptr);
    QQuickItem* at = window != nullptr ? window->activeFocusItem() : nullptr;
    if (aside_ && overlay_ && at != nullptr && overlay_->isAncestorOf(at)) {
        // A hidden popup keeps no keyboard: the popup that held it as the
        // face came, or one that took it since, gets it back once the face
        // goes, and the face has it meanwhile.
        keyboard_ = at;
        if (face_ && face_->isVisible()) {
            enterFace();
        } else {
            at->setFocus(false);
        }
        return;
    }
    // What held it in the face went (the answer, once the call is
    // answered), or the page let go of it: it goes back into the face once
    // the face has settled.
    if (heldUnder(face_, at) || entering_) return;
    entering_ = true;
    QMetaObject::invokeMethod(this, &ClassicCallFirst::enterFace, Qt::QueuedConnection);
}

void ClassicCallFirst::comeBack() {
    if (!aside_) return;
    aside_ = false;
    if (!overlay_) return;
    disconnect(overlay_, nullptr, this, nullptr);
    // Qt's own rule: the overlay shows while it holds a popup.
    overlay_->setVisible(!overlay_->childItems().isEmpty());
    overlay_->setEnabled(true);
}

void ClassicCallFirst::giveKeyboardBack() {
    // A face come again meanwhile keeps the places for after it.
    if (shows_) return;
    const QPointer<QQuickItem> keyboard = std::exchange(keyboard_, nullptr);
    const QPointer<QQuickItem> before = std::exchange(before_, nullptr);
    entering_ = false;
    // Back where it was on the overlay (into the popup that last asked for
    // it), or else to the topmost popup that has the window's focus.
    if (overlay_) {
        QQuickItem* top = nullptr;
        for (QQuickItem* popup : overlay_->childItems()) {
            if (!popup->isVisible() || !popup->hasFocus()) continue;
            if (top == nullptr || popup->z() >= top->z()) top = popup;
        }
        if (keyboard && keyboard->isVisible() && overlay_->isAncestorOf(keyboard)) {
            keyboard->forceActiveFocus(Qt::OtherFocusReason);
            return;
        }
        if (top != nullptr) {
            top->forceActiveFocus(Qt::PopupFocusReason);
            return;
        }
    }
    // Else on the page: unless what came after the face took the keyboard
    // there (a chat the face opened, its field), to the item that held it as
    // the face came while that is still shown, or to the page's first stop.
    QQuickWindow* window = page_ ? page_->window() : (before ? before->window() : nullptr);
    if (window == nullptr) return;
    if (heldUnder(page_, window->activeFocusItem())) return;
    if (before && before->window() == window && before->isVisible() && before->isEnabled()) {
        before->forceActiveFocus(beforeReason_);
    } else if (QQuickItem* first = firstStop(page_)) {
        first->forceActiveFocus(Qt::TabFocusReason);
    }
}

}  // namespace qel
