target_sources(QELClassicAccount PRIVATE
    "${CMAKE_CURRENT_LIST_DIR}/ClassicVoicePackets.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ClassicVoicePlayout.cpp")
