/*
 * Picks the whole screen by testing from the most covering state down: the first match wins, so a
 * scene not in front hides even a lock or a halt.
 */
#include "QELChatUI/Chats/ChatsScreenKind.h"

namespace qel {

ChatsScreenKind ChatsScreenKind::resolve(const MessagingPhase& phase, bool accessLocked, ChatsScenePhase scene) {
    if (scene != ChatsScenePhase::active) return privacyCover();
    if (accessLocked) return locked();
    if (std::holds_alternative<MessagingPhase::Locked>(phase.value)) return locked();
    if (const HaltReason* halt = phase.haltReason()) {
        // Without a stated reason, this halt falls through to the list.
        if (halt->kind() == HaltReason::Kind::unverifiedDeviceOff && halt->deviceOff()) {
            return deviceOff(*halt->deviceOff());
        }
        if (halt->kind() == HaltReason::Kind::denied) return deviceOff(DeviceOffReason::denied);
    }
    return list();
}

}  // namespace qel
