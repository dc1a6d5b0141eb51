# The peer's video on screen: the shared decoding view and the screen viewer.
target_sources(QELClassicAccount PRIVATE
    "${CMAKE_CURRENT_LIST_DIR}/ClassicPeerVideo.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ClassicScreenViewer.cpp")
