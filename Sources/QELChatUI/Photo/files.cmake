# Photo editor: colour settings with their matrix and the opaque working
# copies; turns, mirroring and the crop frame.
list(APPEND QEL_CHATUI_SOURCES
    Photo/ChatPhotoColor.h Photo/ChatPhotoColor.cpp
    Photo/ChatPhotoCrop.h Photo/ChatPhotoCrop.cpp)
