# The call screens: the call face and its rules, its camera panel and
# full-screen video, the shared-screen panel and viewer, the incoming slider, the
# foreground ring, the way between the call and the peer's chat, and the
# look they share.
list(APPEND QEL_CHATUI_SOURCES
    Calls/ClassicVoiceLook.h Calls/ClassicVoiceLook.cpp
    Calls/ClassicCallMailbox.h Calls/ClassicCallMailbox.cpp
    Calls/ClassicCallHost.h Calls/ClassicCallHost.cpp
    Calls/ClassicForegroundRing.h Calls/ClassicForegroundRing.cpp Calls/PulseRingSound.cpp
    Calls/ClassicCallChatNavigation.h Calls/ClassicCallChatNavigation.cpp
    Calls/ClassicCallSliderRule.h Calls/ClassicCallSliderRule.cpp
    Calls/ClassicCallVideoCopy.h
    Calls/ClassicCallFullScreen.h Calls/ClassicCallFullScreen.cpp
    Calls/ClassicCallTicks.h Calls/ClassicCallTicks.cpp
    Calls/ClassicCallPictureItem.h Calls/ClassicCallPictureItem.cpp
    Calls/ClassicCallVideoPanel.h Calls/ClassicCallVideoPanel.cpp
    Calls/ClassicCallFullVideo.h Calls/ClassicCallFullVideo.cpp
    Calls/ClassicCallScreenView.h Calls/ClassicCallScreenView.cpp
    Calls/ClassicVoiceDiagnostics.h Calls/ClassicVoiceDiagnostics.cpp
    Calls/ClassicCallFace.h Calls/ClassicCallFace.cpp)
