# The relay meeting over a scripted stream and the relay's UDP grant.
qel_test(QELCallMeetingTests
    SOURCES Calls/Meeting/MeetingTests.cpp
    LIBS QELClassicAccount QELLetters)
# Replaces the global operator new and delete to look into freed memory, so
# it runs in a program of its own.
qel_test(QELCallMeetingWipeTests
    SOURCES Calls/Meeting/MeetingWipeTests.cpp "${PROJECT_SOURCE_DIR}/Tests/Support/FreedMemory.cpp"
    LIBS QELClassicAccount QELLetters)
