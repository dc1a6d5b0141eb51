# The LAN link's desk and screen: the device's store, link and reception
# behind one interface, the published state, the transcript and the card's
# QR code (libqrencode).
list(APPEND QEL_CHATUI_SOURCES
    Lan/ClassicLanDesk.h
    Lan/ClassicLanDesk.cpp
    Lan/ClassicLanPlace.h
    Lan/ClassicLanPlace.cpp
    Lan/ClassicLanQR.h
    Lan/ClassicLanQR.cpp
    Lan/ClassicLanView.h
    Lan/ClassicLanView.cpp)
# The library target is made after every files.cmake is read.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QEL_QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
cmake_language(DEFER CALL target_link_libraries QELChatUI PRIVATE PkgConfig::QEL_QRENCODE)
