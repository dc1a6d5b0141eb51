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

}  // namespace

ClassicCallFirst::ClassicCallFirst(QObject* parent) : QObject(parent) { hooks().push_back(this); }

ClassicCallFirst::~ClassicCallFirst() {
    std::erase(hooks(), this);
    comeBack();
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

void ClassicCallFirst::setShows(bool value) {
    if (shows_ == value) return;
    shows_ = value;
    if (shows_) {
        stepAside();
    } else {
        comeBack();
    }
    Q_EMIT showsChanged();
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
    connect(window, &QQuickWindow::activeFocusItemChanged, this, &ClassicCallFirst::keyboardMoved);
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
    if (!aside_ || !overlay_) return;
    // A hidden popup keeps no keyboard: the popup that held it as the face
    // came, or one that took it since, gets it back once the face goes, and
    // the face has it meanwhile.
    QQuickWindow* window = overlay_->window();
    QQuickItem* at = window != nullptr ? window->activeFocusItem() : nullptr;
    if (at == nullptr || !overlay_->isAncestorOf(at)) return;
    keyboard_ = at;
    if (face_ && face_->isVisible()) {
        face_->forceActiveFocus(Qt::OtherFocusReason);
    } else {
        at->setFocus(false);
    }
}

void ClassicCallFirst::comeBack() {
    if (!aside_) return;
    aside_ = false;
    if (!overlay_) return;
    disconnect(overlay_, nullptr, this, nullptr);
    if (QQuickWindow* window = overlay_->window()) disconnect(window, nullptr, this, nullptr);
    // Qt's own rule: the overlay shows while it holds a popup.
    overlay_->setVisible(!overlay_->childItems().isEmpty());
    overlay_->setEnabled(true);
    // The face may still be going (its loader lets go of it after this,
    // and the keyboard with it): the keyboard is given back once it is gone.
    QMetaObject::invokeMethod(this, &ClassicCallFirst::giveKeyboardBack, Qt::QueuedConnection);
}

void ClassicCallFirst::giveKeyboardBack() {
    // A face come again meanwhile keeps the place for after it.
    if (aside_) return;
    QPointer<QQuickItem> keyboard = std::exchange(keyboard_, nullptr);
    if (!overlay_) return;
    // Back where it was on the overlay (into the popup that last asked for
    // it), or else to the topmost popup that has the window's focus.
    QQuickItem* top = nullptr;
    for (QQuickItem* popup : overlay_->childItems()) {
        if (!popup->isVisible() || !popup->hasFocus()) continue;
        if (top == nullptr || popup->z() >= top->z()) top = popup;
    }
    if (keyboard && keyboard->isVisible() && overlay_->isAncestorOf(keyboard)) {
        keyboard->forceActiveFocus(Qt::OtherFocusReason);
    } else if (top != nullptr) {
        top->forceActiveFocus(Qt::PopupFocusReason);
    }
}

}  // namespace qel
