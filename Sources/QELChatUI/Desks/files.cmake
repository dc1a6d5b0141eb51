# The desks the client model owns: the audio arbiter, the delete-off ledger
# and the faces of the voice-note, speech, photo and mesh desks.
list(APPEND QEL_CHATUI_SOURCES
    Desks/ClassicAudioUse.h
    Desks/ClassicAudioUse.cpp
    Desks/ClassicDeleteOffLedger.h
    Desks/ClassicDeleteOffLedger.cpp
    Desks/ClassicDeskInterfaces.h
    Desks/ClassicIdleDesks.cpp)
