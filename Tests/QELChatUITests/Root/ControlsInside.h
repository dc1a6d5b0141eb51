#pragma once

// The controls opened inside the screens, walked over the controls walk's
// session (ControlsInsideWalkTests.cpp).

namespace qel::testing {

struct LegibleStand;

// The context menus of the home's chat rows, a group record and a message
// bubble, from the keyboard and a screen reader. The walk has made Dana's
// and Gleb's chats and the group with Bob; the home is shown.
void contextMenus(LegibleStand& f);

}  // namespace qel::testing
