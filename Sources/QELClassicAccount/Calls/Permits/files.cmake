# The foreground rule of the camera and of watching the peer's video.
target_sources(QELClassicAccount PRIVATE "${CMAKE_CURRENT_LIST_DIR}/ClassicVideoForeground.cpp")
