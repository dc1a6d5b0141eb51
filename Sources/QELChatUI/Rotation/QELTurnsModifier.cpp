/*
 * Keeps at most one holder registered, while the view is both shown and enabled; update() ignores
 * repeats and follows each registration or release with apply().
 */
#include "QELChatUI/Rotation/QELTurnsModifier.h"

namespace qel {

QELTurnsModifier::QELTurnsModifier(QObject* parent) : QELTurnsModifier(QELRotation::shared(), parent) {}

QELTurnsModifier::QELTurnsModifier(QELRotation& rotation, QObject* parent) : QObject(parent), rotation_(rotation) {}

QELTurnsModifier::~QELTurnsModifier() { disappear(); }

void QELTurnsModifier::setEnabled(bool value) {
    if (value == enabled_) return;
    enabled_ = value;
    Q_EMIT enabledChanged();
    // Before appear() only the flag is stored; appear() then acts on it.
    if (shown_) update(value);
}

void QELTurnsModifier::appear() {
    shown_ = true;
    update(enabled_);
}

void QELTurnsModifier::disappear() {
    shown_ = false;
    update(false);
}

void QELTurnsModifier::update(bool value) {
    if (value) {
        if (hold_) return;
        const QUuid holder = QUuid::createUuid();
        rotation_.insertHolder(holder);
        rotation_.apply();
        hold_ = holder;
        return;
    }
    if (!hold_) return;
    const QUuid holder = *hold_;
    // Cleared before the calls out, so a maskChanged handler that disables again finds nothing to
    // release.
    hold_.reset();
    rotation_.removeHolder(holder);
    rotation_.apply();
}

}  // namespace qel
