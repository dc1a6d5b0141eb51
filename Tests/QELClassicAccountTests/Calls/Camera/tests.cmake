# The camera device on hand-driven queues, and the synthetic camera's frames
# through the packets and the codec.
qel_test(QELCallCameraTests
    SOURCES Calls/Camera/VideoDeviceTests.cpp Calls/Camera/CameraStreamTests.cpp
    LIBS QELClassicAccount)
