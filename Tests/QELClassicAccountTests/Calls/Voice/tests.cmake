# The audio packets, the playout buffer, and two audio engines wired to each
# other by the test with the ticks driven and the clock injected.
qel_test(QELCallVoiceTests
    SOURCES
        Calls/Voice/ClassicVoicePacketsTests.cpp
        Calls/Voice/ClassicVoicePlayoutTests.cpp
        Calls/Voice/ClassicVoiceMediaTests.cpp
    LIBS QELClassicAccount)
