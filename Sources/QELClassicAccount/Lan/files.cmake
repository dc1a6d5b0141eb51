# The LAN link: direct sessions with another device on the local network,
# their sealed store, the TCP stream and the listener.
target_sources(QELClassicAccount PRIVATE
    "${CMAKE_CURRENT_LIST_DIR}/LanAccept.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/LanFileDisk.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/LanFileNames.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/LanFrames.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/LanHandshake.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/LanIdentity.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/LanLink.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/LanLinkError.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/LanTCPHost.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/LanScalars.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/LanStore.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/LanStoreIdentity.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/LanTCP.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/LanTransfer.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/LanWire.cpp")
