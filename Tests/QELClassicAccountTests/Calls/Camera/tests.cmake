# The camera device on hand-driven queues, the synthetic camera's frames
# through the packets and the codec, and Motion-JPEG camera frames.
qel_test(QELCallCameraTests
    SOURCES Calls/Camera/VideoDeviceTests.cpp Calls/Camera/CameraStreamTests.cpp Calls/Camera/MotionJpegTests.cpp
    LIBS QELClassicAccount)
# The Motion-JPEG frames are made by libavcodec's encoder in the test.
pkg_check_modules(QEL_CAMERA_TEST_CODECS REQUIRED IMPORTED_TARGET libavcodec libavutil libswscale)
target_link_libraries(QELCallCameraTests PRIVATE PkgConfig::QEL_CAMERA_TEST_CODECS)
