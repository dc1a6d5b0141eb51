# Keeping the screen awake while the root view asks for it.
list(APPEND QEL_CHATUI_SOURCES
    ScreenAwake/ClassicAwakeSystem.h
    ScreenAwake/ClassicScreenAwake.h ScreenAwake/ClassicScreenAwake.cpp
    ScreenAwake/ScreenSaverAwake.h ScreenAwake/ScreenSaverAwake.cpp)
