# The video chunk packets, reassembly, the H.264 gate and the codec.
qel_test(QELCallVideoTests
    SOURCES
        Calls/Video/VideoAssemblerTests.cpp
        Calls/Video/VideoPacketsTests.cpp
        Calls/Video/VideoNALTests.cpp
        Calls/Video/H264CodecTests.cpp
    LIBS QELClassicAccount)
