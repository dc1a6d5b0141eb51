# The delete controls of an open chat: their values, texts and rules, the
# main-thread switch over the mailbox and client model interface, and the
# chat header's menu.
list(APPEND QEL_CHATUI_SOURCES
    Actions/ClassicDeleteMenu.h Actions/ClassicDeleteMenu.cpp
    Actions/ClassicDeleteClient.h Actions/ClassicDeleteClient.cpp
    Actions/ClassicDeleteSwitch.h Actions/ClassicDeleteSwitch.cpp
    Actions/ClassicDeleteSwitchMenu.h Actions/ClassicDeleteSwitchMenu.cpp)
