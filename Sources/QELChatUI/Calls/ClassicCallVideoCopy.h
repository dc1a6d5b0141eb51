#pragma once

// The text of the strip that leads from the peer's chat back to the call.

#include "QELClassicMessaging/Calls/ClassicVoiceSnapshot.h"

#include <optional>
#include <string>

namespace qel::ClassicCallVideoCopy {

// "Вернуться к звонку", then " · камера включена" while the own camera
// sends, then " · собеседник включил камеру" while the peer offers video
// that is not watched.
inline std::string strip(const std::optional<ClassicVideoSnapshot>& video) {
    std::string text = "Вернуться к звонку";
    if (!video) return text;
    if (video->sending) text += " · камера включена";
    if (video->offered && !video->watching) text += " · собеседник включил камеру";
    return text;
}

}  // namespace qel::ClassicCallVideoCopy
