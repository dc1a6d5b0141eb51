target_sources(QELClassicAccount PRIVATE
    "${CMAKE_CURRENT_LIST_DIR}/ClassicVoiceUDP.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/VoiceUDPSorting.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/VoiceUDPSocket.cpp")
