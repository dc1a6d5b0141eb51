#pragma once

#include "QELChannel/Transport.h"
#include "QELChatStore/ChatStoreValues.h"
#include "QELClassicAccount/ClassicVoiceScope.h"
#include "QELClassicMessaging/Calls/ClassicVoiceSnapshot.h"
#include "QELWire/Bytes.h"

#include <asio/awaitable.hpp>

#include <compare>
#include <cstdint>
#include <memory>
#include <optional>

// The values the mailbox keeps for the features that extend it (files,
// message actions, calls, the shared canvas). The mailbox only stores them;
// each feature gives them their meaning.
namespace qel {

// One file record: its chat and its record identifier.
struct ClassicFileKey {
    ChatID chat;
    Bytes id;
    friend bool operator==(const ClassicFileKey&, const ClassicFileKey&) = default;
    friend auto operator<=>(const ClassicFileKey&, const ClassicFileKey&) = default;
};

// Deletions counted per login.
struct ClassicDeletionCount {
    std::int64_t own = 0;
    std::int64_t peer = 0;
    friend bool operator==(const ClassicDeletionCount&, const ClassicDeletionCount&) = default;
};

// The one open shared-canvas room (Canvas/ClassicCanvasRoom.h).
class ClassicCanvasRoom;

}  // namespace qel
