# The foreground gesture permits.
qel_test(QELCallPermitsTests
    SOURCES Calls/Permits/VideoForegroundTests.cpp
    LIBS QELClassicAccount)
