# The video chunk packets, frame reassembly, the H.264 stream gate and codec.
pkg_check_modules(QEL_VIDEO_CODECS REQUIRED IMPORTED_TARGET x264 libavcodec libavutil libswscale)
target_sources(QELClassicAccount PRIVATE
    "${CMAKE_CURRENT_LIST_DIR}/ClassicAVCodecVideoDecoder.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ClassicH264Codec.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ClassicVideoAssembler.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ClassicVideoChunk.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ClassicVideoNAL.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ClassicVideoPackets.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ClassicVideoSupport.cpp")
target_link_libraries(QELClassicAccount PRIVATE PkgConfig::QEL_VIDEO_CODECS)
