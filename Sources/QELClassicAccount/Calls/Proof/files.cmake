target_sources(QELClassicAccount PRIVATE
    "${CMAKE_CURRENT_LIST_DIR}/VoiceProofExchange.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/VoiceProofFrame.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/VoiceTranscript.cpp")
