# The chats model's plain parts: the values views get and the presentation
# the core keeps for them, with its update and event streams.
list(APPEND QEL_MESSAGING_SOURCES
    chats/ChatsValues.h
    chats/ChatStreams.h chats/ChatStreams.cpp
    chats/ChatPresentation.h chats/ChatPresentation.cpp)
