/*
 * Remembers in `inChat` the call whose chat was opened from it. openChat and returnToCall change
 * it only while their target is still the active call, so a late request for an ended call has no
 * effect; synchronize clears it once the active call differs.
 */
#include "QELChatUI/Calls/ClassicCallChatNavigation.h"

#include "QELAccountKeys/AccountLogin.h"

namespace qel {

std::optional<ClassicCallChatTarget> ClassicCallChatTarget::make(std::optional<UUID> sessionID, UUID callID,
                                                                 std::string peer) {
    if (!sessionID) return std::nullopt;
    try {
        // The peer must already be in normalized form; one that normalize changes or throws on
        // gives no target.
        if (AccountLogin::normalize(peer) != peer) return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
    return ClassicCallChatTarget{*sessionID, callID, std::move(peer)};
}

bool ClassicCallChatNavigation::isInChat(const std::optional<ClassicCallChatTarget>& current) const {
    // Two empty optionals compare equal, so without has_value() having no call would count as
    // being in chat.
    return current.has_value() && current == inChat;
}

std::optional<std::string> ClassicCallChatNavigation::openChat(
    const ClassicCallChatTarget& target, const std::optional<ClassicCallChatTarget>& currentActive) {
    if (!currentActive || *currentActive != target) return std::nullopt;
    inChat = target;
    return target.peer;
}

void ClassicCallChatNavigation::returnToCall(const ClassicCallChatTarget& target,
                                             const std::optional<ClassicCallChatTarget>& currentActive) {
    if (isInChat(target) && currentActive && *currentActive == target) inChat.reset();
}

void ClassicCallChatNavigation::synchronize(const std::optional<ClassicCallChatTarget>& current) {
    if (inChat != current) inChat.reset();
}

}  // namespace qel
