# Voice notes: the hold-to-record session, the one player with the
# listening settings and kept places, and the duration text.
list(APPEND QEL_CHATUI_SOURCES
    Notes/ClassicNoteCopy.h
    Notes/ClassicNoteCopy.cpp
    Notes/ClassicNoteListening.h
    Notes/ClassicNoteListening.cpp
    Notes/ClassicNotePlayer.h
    Notes/ClassicNotePlayer.cpp
    Notes/ClassicNoteSession.h
    Notes/ClassicNoteSession.cpp
    Notes/ClassicNoteTicker.h
    Notes/ClassicNoteTicker.cpp
    Notes/ClassicNoteViews.h
    Notes/ClassicNoteViews.cpp)
# The notes' fixed texts, and the recording panel's delete icon.
list(APPEND QEL_CHATUI_SOURCES
    Notes/ClassicNoteLabels.h Notes/ClassicNoteLabels.cpp)
list(APPEND QEL_CHATUI_RESOURCES
    Icons/Notes/trash.svg)
