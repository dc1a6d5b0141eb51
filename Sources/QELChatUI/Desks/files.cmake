# The desks the client model owns: the mailbox's
# delete-consent switch-offs and the faces of the voice-note, speech, photo
# and mesh desks, idle and live.
list(APPEND QEL_CHATUI_SOURCES
    Desks/ClassicDeleteConsents.h
    Desks/ClassicDeleteConsents.cpp
    Desks/ClassicDeskInterfaces.h
    Desks/ClassicIdleDesks.cpp
    Desks/ClassicLiveDesks.h
    Desks/ClassicLiveDesks.cpp)
