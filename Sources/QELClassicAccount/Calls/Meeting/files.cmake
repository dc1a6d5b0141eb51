target_sources(QELClassicAccount PRIVATE
    "${CMAKE_CURRENT_LIST_DIR}/ClassicVoiceMeeting.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ClassicVoiceRelayRoute.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/VoiceMeetingLines.cpp")
