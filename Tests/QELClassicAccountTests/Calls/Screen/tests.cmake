# The screen viewer and the shared peer-video view.
qel_test(QELCallScreenTests
    SOURCES Calls/Screen/ScreenViewerTests.cpp
    LIBS QELClassicAccount)
