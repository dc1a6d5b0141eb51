# The UDP media path against a scripted network and its datagram sorting.
qel_test(QELCallUDPTests
    SOURCES Calls/UDP/VoiceUDPTests.cpp
    LIBS QELClassicAccount QELLetters)
