# The client model: its state, openings, watchers and closings, the actors'
# runtime thread, and the interfaces it takes (clock, background time,
# clipboard mark, call snapshots).
list(APPEND QEL_CHATUI_SOURCES
    Model/ChatBackgroundTime.h
    Model/ClassicClientClock.h
    Model/ClassicClientClock.cpp
    Model/ClassicClientModel.h
    Model/ClassicClientModel.cpp
    Model/ClassicClientOpening.cpp
    Model/ClassicClientWatching.cpp
    Model/ClassicClientRuntime.h
    Model/ClassicClientRuntime.cpp
    Model/ClassicClipboardMark.h
    Model/ClassicSpeechSetting.h
    Model/ClassicSpeechSetting.cpp
    Model/ClassicTask.h
    Model/ClassicTypedSecret.h
    Model/ClassicTask.cpp
    Model/ClassicTaskGroup.h
    Model/ClassicTaskGroup.cpp
    Model/ClassicVoiceStream.h)
