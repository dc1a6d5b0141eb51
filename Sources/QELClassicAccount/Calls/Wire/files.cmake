target_sources(QELClassicAccount PRIVATE
    "${CMAKE_CURRENT_LIST_DIR}/VoiceWireError.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/VoiceWireFraming.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/VoiceWireIO.cpp")
