# The TLS wire engine between two engines over an in-memory pipe, and the
# deadline helper on a manual clock.
qel_test(QELCallWireTests
    SOURCES Calls/Wire/VoiceWireIOTests.cpp Calls/Wire/VoiceDeadlineTests.cpp
    LIBS QELClassicAccount QELLetters)
