target_sources(QELClassicAccount PRIVATE "${CMAKE_CURRENT_LIST_DIR}/ClassicVoiceTrace.cpp")
