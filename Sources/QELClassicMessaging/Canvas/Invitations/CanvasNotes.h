#pragma once

#include <string_view>

namespace qel::CanvasNotes {

// The notes an invitation leaves in its chat. The user's own invitation is
// the user's doing and stands on the user's side of the transcript; the
// peer's stands on the peer's.
inline constexpr std::string_view hosted = "Вы пригласили собеседника на общий холст";
inline constexpr std::string_view invited = "Приглашение на общий холст";

}  // namespace qel::CanvasNotes
