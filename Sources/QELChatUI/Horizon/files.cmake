# My data: the board as values (tiles, kinds, zones, moves), the screen's
# rules over it (layout, chips, menus, flick and drop), and the pictures of
# cloud-copy files (header-only size guard, video poster frames), the walk
# over the cloud listing, the desk's user texts, the code's clipboard
# expiry, and the desk itself with its access to the account and mailbox.
list(APPEND QEL_CHATUI_SOURCES
    Horizon/HorizonBoard.h Horizon/HorizonBoard.cpp
    Horizon/HorizonScreen.h Horizon/HorizonScreen.cpp
    Horizon/HorizonPictures.h Horizon/HorizonPictures.cpp Horizon/HorizonBounded.cpp
    Horizon/HorizonWalk.h Horizon/HorizonWalk.cpp
    Horizon/HorizonTexts.h Horizon/HorizonTexts.cpp
    Horizon/HorizonSeek.h Horizon/HorizonSeek.cpp
    Horizon/HorizonCodeClipboard.h Horizon/HorizonCodeClipboard.cpp
    Horizon/HorizonCloudAccess.h Horizon/HorizonCloudAccess.cpp
    Horizon/HorizonRefusal.h Horizon/HorizonRefusal.cpp
    Horizon/ClassicHorizonDesk.h Horizon/ClassicHorizonDesk.cpp)
# Opening what a tile holds, and the sound sheet's player.
list(APPEND QEL_CHATUI_SOURCES
    Horizon/HorizonOpened.h Horizon/HorizonOpening.cpp
    Horizon/HorizonPlayer.h Horizon/HorizonPlayer.cpp)
# The My data screen over the desk, and its tiles' thumbnail cache.
list(APPEND QEL_CHATUI_SOURCES
    Horizon/ClassicHorizonView.h Horizon/ClassicHorizonView.cpp
    Horizon/HorizonThumbnails.h Horizon/HorizonThumbnails.cpp)
# The screen's and the sound sheet's fixed texts, and the sheet's icons.
list(APPEND QEL_CHATUI_SOURCES
    Horizon/HorizonLabels.h Horizon/HorizonLabels.cpp)
list(APPEND QEL_CHATUI_RESOURCES
    Icons/Horizon/backward.end.fill.svg
    Icons/Horizon/forward.end.fill.svg
    Icons/Horizon/pause.fill.svg
    Icons/Horizon/play.fill.svg
    Icons/Horizon/waveform.svg)
# The actions menu's entry images.
list(APPEND QEL_CHATUI_RESOURCES
    Icons/Horizon/arrow.clockwise.svg
    Icons/Horizon/folder.svg
    Icons/Horizon/key.svg
    Icons/Horizon/list.bullet.svg
    Icons/Horizon/photo.svg)
