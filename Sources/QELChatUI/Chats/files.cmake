# The home screen over the messaging core: which whole-screen state it shows,
# the texts of the core's phase (standard library and the core's vocabulary
# only, tested without Qt), and the screen's view and chat list.
list(APPEND QEL_CHATUI_SOURCES
    Chats/ChatsScreenKind.h Chats/ChatsScreenKind.cpp
    Chats/ChatsCopy.h Chats/ChatsCopy.cpp
    Chats/ChatsListModel.h Chats/ChatsListModel.cpp
    Chats/ChatsHomeView.h Chats/ChatsHomeView.cpp
    Chats/ChatsState.h Chats/ChatsState.cpp
    Chats/ChatsAppSession.h Chats/ChatsAppSession.cpp)
