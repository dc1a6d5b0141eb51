#pragma once

#include "QELMessaging/core/MessagingState.h"

#include <optional>

namespace qel {

// The activity of the window the home screen lives in.
enum class ChatsScenePhase { active, inactive, background };

// Which of the four whole-screen states the home screen shows.
class ChatsScreenKind {
public:
    enum class Kind { deviceOff, privacyCover, locked, list };

    static ChatsScreenKind deviceOff(DeviceOffReason reason) { return ChatsScreenKind(Kind::deviceOff, reason); }
    static ChatsScreenKind privacyCover() { return ChatsScreenKind(Kind::privacyCover, std::nullopt); }
    static ChatsScreenKind locked() { return ChatsScreenKind(Kind::locked, std::nullopt); }
    static ChatsScreenKind list() { return ChatsScreenKind(Kind::list, std::nullopt); }

    // A scene not in front covers everything; then a locked screen access
    // or a locked core; then a device-off halt; every other phase is told
    // inside the chat interface.
    static ChatsScreenKind resolve(const MessagingPhase& phase, bool accessLocked, ChatsScenePhase scene);

    Kind kind() const noexcept { return kind_; }
    // The reason of deviceOff; nothing otherwise.
    std::optional<DeviceOffReason> reason() const noexcept { return reason_; }

    friend bool operator==(const ChatsScreenKind&, const ChatsScreenKind&) = default;

private:
    ChatsScreenKind(Kind kind, std::optional<DeviceOffReason> reason) : kind_(kind), reason_(reason) {}

    Kind kind_;
    std::optional<DeviceOffReason> reason_;
};

}  // namespace qel
