# The chat list's rules. These files use ICU and the standard library only,
# never Qt, so the fuzz build compiles them directly.
list(APPEND QEL_CHATUI_SOURCES
    ChatList/Detail/ChatText.h ChatList/Detail/ChatText.cpp
    ChatList/ClassicChatSearch.h ChatList/ClassicChatSearch.cpp
    ChatList/ClassicChatOrder.h ChatList/ClassicChatOrder.cpp
    ChatList/ClassicChatRowRules.h ChatList/ClassicChatRowRules.cpp
    ChatList/ClassicChatTime.h ChatList/ClassicChatTime.cpp)
# The list itself, a Qt model over those rules.
list(APPEND QEL_CHATUI_SOURCES
    ChatList/ClassicChatsList.h ChatList/ClassicChatsList.cpp)

