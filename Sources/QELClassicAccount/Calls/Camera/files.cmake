# The camera of a call: V4L2 or the synthetic pattern, encoding, preview and
# the peer's camera video.
target_sources(QELClassicAccount PRIVATE
    "${CMAKE_CURRENT_LIST_DIR}/ClassicCameraSources.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ClassicVideoDevice.cpp")
