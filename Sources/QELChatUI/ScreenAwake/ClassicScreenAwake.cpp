/*
 * Turns a yes-or-no wish to keep the screen awake into single requests to a system object, and
 * relays that object's state changes as a Qt signal. The wish and the outcome are separate: held()
 * can be true while systemState() is Failed.
 */
#include "QELChatUI/ScreenAwake/ClassicScreenAwake.h"

#include "QELChatUI/ScreenAwake/ScreenSaverAwake.h"

#include <QPointer>

namespace qel {

ClassicScreenAwake::ClassicScreenAwake(QObject* parent)
    : ClassicScreenAwake(std::make_shared<ScreenSaverAwake>(), parent) {}

ClassicScreenAwake::ClassicScreenAwake(std::shared_ptr<ClassicAwakeSystem> system, QObject* parent)
    : QObject(parent), system_(std::move(system)) {
    // The system object is shared and may outlive this one, so the callback goes through a guarded
    // pointer.
    QPointer<ClassicScreenAwake> self(this);
    system_->stateChanged = [self] {
        if (self) Q_EMIT self->systemStateChanged();
    };
}

ClassicScreenAwake::~ClassicScreenAwake() {
    release();
    system_->stateChanged = nullptr;
}

void ClassicScreenAwake::hold(bool value) {
    if (value == held_) return;
    // Stored before apply(), which may call stateChanged synchronously, so listeners already read
    // the new wish.
    held_ = value;
    system_->apply(value);
    Q_EMIT heldChanged();
}

ClassicScreenAwake::SystemState ClassicScreenAwake::systemState() const {
    switch (system_->state()) {
    case ClassicAwakeSystem::State::unavailable: return SystemState::Unavailable;
    case ClassicAwakeSystem::State::released: return SystemState::Released;
    case ClassicAwakeSystem::State::holding: return SystemState::Holding;
    case ClassicAwakeSystem::State::failed: return SystemState::Failed;
    }
    return SystemState::Failed;
}

}  // namespace qel
