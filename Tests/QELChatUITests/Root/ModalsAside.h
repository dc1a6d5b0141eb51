#pragma once

// The screens the modal walk passes on its way that hold no modal of their
// own, walked so that its record of what is drawn sees every screen of the
// app (ModalsAsideWalkTests.cpp).

#include "LegibleStand.h"
#include "VoiceScenes.h"

namespace qel::testing {

// Signed out: the registration page, from the sign-in form and back to it.
void signedOutScreensAside(LegibleStand& f);

// Signed in, from the home page and back to it: a header tool's help, a
// row's unread count, the
// home's notice of a lost photo edit, the protected-data screen, the new-chat form, the nearby
// page, an incoming call, a reply's banner, the voice note's notice, the
// photo editor at each section, a group's members, a chat's offer row, a
// message's status help, a canvas invitation's banner, a received voice
// note with the row of its words, a tile carried across My data's board
// and the voice screens that wait on the speech server.
void screensAside(LegibleStand& f, VoiceDesks& voices);

}  // namespace qel::testing
