# The relay meeting over a scripted stream and the relay's UDP grant.
qel_test(QELCallMeetingTests
    SOURCES Calls/Meeting/MeetingTests.cpp
    LIBS QELClassicAccount QELLetters)
