# The desks the client model owns: the audio arbiter, the mailbox's
# delete-consent switch-offs and the faces of the voice-note, speech, photo
# and mesh desks.
list(APPEND QEL_CHATUI_SOURCES
    Desks/ClassicAudioUse.h
    Desks/ClassicAudioUse.cpp
    Desks/ClassicDeleteConsents.h
    Desks/ClassicDeleteConsents.cpp
    Desks/ClassicDeskInterfaces.h
    Desks/ClassicIdleDesks.cpp)
