# Speech screens: dictation and voice-note texts, reading messages aloud
# with the voice choice, and the view objects of their rows, strips,
# cards and buttons.
list(APPEND QEL_CHATUI_SOURCES
    Speech/ClassicSpeakDesk.h
    Speech/ClassicSpeakDesk.cpp
    Speech/ClassicSpeakPlayer.h
    Speech/ClassicSpeakPlayer.cpp
    Speech/ClassicSpeakViews.h
    Speech/ClassicSpeakViews.cpp
    Speech/ClassicSpeechDesk.h
    Speech/ClassicSpeechDesk.cpp
    Speech/ClassicSpeechMailbox.h
    Speech/ClassicSpeechMailbox.cpp
    Speech/ClassicSpeechViews.h
    Speech/ClassicSpeechViews.cpp)
# The speech screens' fixed texts.
list(APPEND QEL_CHATUI_SOURCES
    Speech/ClassicSpeechLabels.h Speech/ClassicSpeechLabels.cpp)
