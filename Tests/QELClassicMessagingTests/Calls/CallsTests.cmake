qel_test(ClassicCallsTests
    SOURCES
        Calls/VoiceCallTests.cpp
        Calls/VoiceSignalsTests.cpp
    LIBS QELClassicMessaging)
target_include_directories(ClassicCallsTests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
