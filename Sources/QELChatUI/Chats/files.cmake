# The home screen over the messaging core: which whole-screen state it shows
# and the texts of the core's phase. These files use the standard library
# and the core's vocabulary only, never Qt.
list(APPEND QEL_CHATUI_SOURCES
    Chats/ChatsScreenKind.h Chats/ChatsScreenKind.cpp
    Chats/ChatsCopy.h Chats/ChatsCopy.cpp)
