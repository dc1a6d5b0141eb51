#pragma once

// Which call's chat the user stepped into from the call face, so that the
// root view hides the face while that chat shows, offers the way back, and
// forgets the detour once its call is gone. Plain values.

#include "QELChatStore/ChatStoreValues.h"

#include <optional>
#include <string>

namespace qel {

// The chat of one call in one signed-in session.
struct ClassicCallChatTarget {
    UUID sessionID;
    UUID callID;
    std::string peer;  // normalised

    // None without a session, or when `peer` is not already a normalised
    // login (a login the rule would change is refused, not corrected).
    static std::optional<ClassicCallChatTarget> make(std::optional<UUID> sessionID, UUID callID, std::string peer);

    friend bool operator==(const ClassicCallChatTarget&, const ClassicCallChatTarget&) = default;
};

struct ClassicCallChatNavigation {
    std::optional<ClassicCallChatTarget> inChat;

    // `current` is present and is the chat stepped into.
    bool isInChat(const std::optional<ClassicCallChatTarget>& current) const;
    // Steps into `target`'s chat when it is the active call's; its peer,
    // or none (and nothing changes).
    std::optional<std::string> openChat(const ClassicCallChatTarget& target,
                                        const std::optional<ClassicCallChatTarget>& currentActive);
    // Back to the call when in `target`'s chat and it is still the active call's.
    void returnToCall(const ClassicCallChatTarget& target, const std::optional<ClassicCallChatTarget>& currentActive);
    // Forgets the detour unless it is `current`'s.
    void synchronize(const std::optional<ClassicCallChatTarget>& current);

    friend bool operator==(const ClassicCallChatNavigation&, const ClassicCallChatNavigation&) = default;
};

}  // namespace qel
