# The call trace and its report, on a manual clock.
qel_test(QELCallTraceTests
    SOURCES Calls/Trace/ClassicVoiceTraceTests.cpp
    LIBS QELClassicAccount)
